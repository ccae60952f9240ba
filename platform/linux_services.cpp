#include "platform/linux_services.h"

#include <unistd.h>

#include "platform/message_display.h"
#include "platform/poll_event_wait.h"
#include "platform/serial_line_posix.h"
#include "platform/services.h"
#include "platform/socket_line.h"
#include "platform/standard_io_line.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"

namespace {
TerminalDisplay terminalDisplay;

void dropLocalConsole() {
  static MessageDisplay messages(STDERR_FILENO);
  static NoKeyboard noKeys;
  Services& svc = services();
  if (svc.display == &messages) return;
  messages.start(svc.console, terminalDisplay.stepAside(svc.console));
  svc.display = &messages;
  svc.keyboard = &noKeys;
}
}  // namespace

void setUpLinuxServices() {
  static SystemClock clock;
  static TerminalKeyboard keyboard;
  static PollEventWait events;
  static PosixChildProcess childProcess;
  Services& svc = services();
  svc.clock = &clock;
  svc.display = &terminalDisplay;
  svc.keyboard = &keyboard;
  svc.events = &events;
  svc.openLine = openSerialLine;
  svc.openSocketLine = openSocketLine;
  svc.openStandardIoLine = openStandardIoLine;
  svc.dropLocalConsole = dropLocalConsole;
  svc.childProcess = &childProcess;
  terminalDisplay.start(svc.console);
}
