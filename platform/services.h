// The outside services the door runs on. main() fills this with the Linux
// implementations; unit tests fill it with the fakes of tests/support/.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/console_cells.h"
#include "platform/display.h"
#include "platform/event_wait.h"
#include "platform/keyboard.h"
#include "platform/line_device.h"

class ChildProcess;

struct Services {
  ConsoleCells console;              // the local screen's video memory
  Display* display = nullptr;   // paints `console`
  Keyboard* keyboard = nullptr;
  Clock* clock = nullptr;
  EventWait* events = nullptr;
  LineDevice* line = nullptr;   // the open line to the caller, or null
  // Opens the line of any kind; null when it cannot be used, with the
  // device and the reason in `failure` where there is one to give.
  LineDevice* (*openLine)(const LineChoice& choice, std::string& failure) = nullptr;
  // Sends what the door has buffered for the line; every wait calls it first.
  void (*sendLineOutput)() = nullptr;
  // From now on there is no local console: nothing is drawn, no key is read,
  // and messages go to stderr (the caller has stdin and stdout, or nobody
  // watches the node). With the caller on standard I/O, a stderr that is the
  // caller's line too (the BBS's pty) gets nothing: it is not the sysop's.
  void (*dropLocalConsole)(bool callerOnStandardIo) = nullptr;
  // A line for the log of whoever started the door (stderr), where a fault
  // of its set-up must be seen even when nobody watches the console; left
  // out when the console is shown there already.
  void (*reportOnStandardError)(const std::string& text) = nullptr;
  ChildProcess* childProcess = nullptr;  // starts the sysop's command interpreter
};

Services& services();
