#include "platform/linux_services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/cp437.h"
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
MessageDisplay* messagesOnStandardError = nullptr;

bool sameFile(int first, int second) {
  struct stat a {};
  struct stat b {};
  return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void reportOnStandardError(const std::string& text) {
  Services& svc = services();
  // The console's own text is there already: the messages display writes to
  // stderr, the terminal display to stdout, which may be the same file.
  if (svc.display == messagesOnStandardError) return;
  if (svc.display == &terminalDisplay && sameFile(STDOUT_FILENO, STDERR_FILENO)) return;
  std::string line = "kelvaro: " + cp437ToUtf8(text) + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

void dropLocalConsole() {
  static MessageDisplay messages(STDERR_FILENO);
  static NoKeyboard noKeys;
  messagesOnStandardError = &messages;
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
  svc.reportOnStandardError = reportOnStandardError;
  svc.childProcess = &childProcess;
  terminalDisplay.start(svc.console);
}
