#include "platform/linux_services.h"

#include "platform/poll_event_wait.h"
#include "platform/serial_line_posix.h"
#include "platform/services.h"
#include "platform/terminal_display.h"
#include "platform/terminal_keyboard.h"

void setUpLinuxServices() {
  static SystemClock clock;
  static TerminalDisplay display;
  static TerminalKeyboard keyboard;
  static PollEventWait events;
  static PosixChildProcess childProcess;
  Services& svc = services();
  svc.clock = &clock;
  svc.display = &display;
  svc.keyboard = &keyboard;
  svc.events = &events;
  svc.openLine = openSerialLine;
  svc.childProcess = &childProcess;
  display.start(svc.console);
}
