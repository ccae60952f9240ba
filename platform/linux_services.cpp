#include "platform/linux_services.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/child_process.h"
#include "platform/cp437.h"
#include "platform/local_terminal_display.h"
#include "platform/local_terminal_keyboard.h"
#include "platform/poll_event_wait.h"
#include "platform/serial_line_device.h"
#include "platform/services.h"
#include "platform/socket_line_device.h"
#include "platform/standard_error_display.h"
#include "platform/standard_io_line_device.h"

namespace {
LocalTerminalDisplay localTerminalDisplay;
StandardErrorDisplay* messagesOnStandardError = nullptr;

bool sameFile(int first, int second) {
  struct stat a {};
  struct stat b {};
  return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void reportOnStandardError(const std::string& text) {
  Services& svc = services();
  // The console's own text is there already: the messages display writes to
  // stderr, the local terminal display to stdout, which may be the same file.
  if (svc.display == messagesOnStandardError) return;
  if (svc.display == &localTerminalDisplay && sameFile(STDOUT_FILENO, STDERR_FILENO)) return;
  // The first line names the program, as every program's message does.
  std::string lines = std::string(program_invocation_short_name) + ": ";
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    lines += cp437ToUtf8(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  ssize_t ignored = ::write(STDERR_FILENO, lines.data(), lines.size());
  (void)ignored;
}

void dropLocalConsole(bool callerOnStandardIo) {
  // A BBS that joins stderr to the caller's stdout puts the messages on the
  // caller's line: with the caller on stdio they go nowhere (the sysop has
  // KELVARO.LOG); else the line carries CP437 like every screen of the door.
  const bool joined = sameFile(STDOUT_FILENO, STDERR_FILENO);
  static StandardErrorDisplay messages(callerOnStandardIo && joined ? -1 : STDERR_FILENO, joined);
  static NoKeyboard noKeys;
  messagesOnStandardError = &messages;
  Services& svc = services();
  if (svc.display == &messages) return;
  messages.start(svc.console, localTerminalDisplay.stepAside(svc.console));
  svc.display = &messages;
  svc.keyboard = &noKeys;
}
}  // namespace

LineDevice* openLinuxLine(const LineChoice& choice, std::string& failure) {
  switch (choice.kind) {
    case LineChoice::Kind::socket:
      return openSocketLine(choice.fd, choice.telnet);
    case LineChoice::Kind::standardIo:
      return openStandardIoLine();
    case LineChoice::Kind::serialPort:
      break;
  }
  return openSerialLine(choice.port, failure);
}

void setUpLinuxServices() {
  static SystemClock clock;
  static LocalTerminalKeyboard keyboard;
  static PollEventWait events;
  static PosixChildProcess childProcess;
  Services& svc = services();
  svc.clock = &clock;
  svc.display = &localTerminalDisplay;
  svc.keyboard = &keyboard;
  svc.events = &events;
  svc.openLine = openLinuxLine;
  svc.dropLocalConsole = dropLocalConsole;
  svc.reportOnStandardError = reportOnStandardError;
  svc.childProcess = &childProcess;
  localTerminalDisplay.start(svc.console);
}
