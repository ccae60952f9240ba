#include "door/startup.h"

#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/charset_probe.h"
#include "door/command_line.h"
#include "door/dos_shell.h"
#include "door/drop_files.h"
#include "door/key_input.h"
#include "door/status_bar.h"
#include "door/sysop_chat.h"
#include "platform/console_line_input.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/services.h"
#include "platform/socket_line_device.h"
#include "platform/text_reader.h"

namespace {
constexpr char kSquare[] = "\xFE";  // the small square that starts every message

void consoleWrite(const std::string& text) { services().console.writeText(text); }

[[noreturn]] void setupFailure(const std::string& text) {
  startupError(startupProblem(StartupCause::unopenable, {kSquare, " ERROR: ", text, "!"}));
}

// Every nameless caller would share one account.
bool isBlankName(const CountedString& name) { return name.find_first_not_of(" \t") == CountedString::npos; }

// A terminal smaller than the door's screen hides part of it (the second
// status row on a 24-row one): it is asked to grow, and when it does not the
// sysop is told, until a key. A caller on the line is kept waiting for that
// no more than a few seconds.
void warnOfSmallTerminal() {
  constexpr int kRemoteWarningMs = 10'000;
  int columns = 0;
  int rows = 0;
  Display* display = services().display;
  if (!display || display->makeRoomForScreen(columns, rows)) return;
  consoleWrite(std::string(kSquare) + " This terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
               ": the door's screen is 80x25 and will not be seen whole. Press a key to go on.\r\n");
  waitForConsoleKey(localMode() ? -1 : kRemoteWarningMs);
}

// Esc or Ctrl+C at the name prompt leaves the door, as F9 does later on.
[[noreturn]] void leaveAtLogon() {
  consoleWrite("\r\n");
  endProgram(0);
}

void localLogon() {
  consoleWrite(std::string(kSquare) + " Local Logon\r\n");
  do {
    consoleWrite(std::string(kSquare) + " Please enter your name: ");
    doorSession.userName = readConsoleLine(kMaxTextLength, leaveAtLogon, leaveAtLogon);
  } while (isBlankName(doorSession.userName));
}

constexpr int16_t kCommTypeSocket = 2;  // DOOR32.SYS line 1
// A caller on a socket or on standard I/O is never a local call, whatever
// speed the drop file gives.
constexpr int32_t kNetworkCallSpeed = 38400;

// What the application hands in for the end of the call.
struct DoorEnd {
  void (*resetCallerTerminal)() = nullptr;
};
DoorEnd doorEnd;

void dropLocalConsole() {
  Services& svc = services();
  if (svc.dropLocalConsole) svc.dropLocalConsole();
}

bool socketNamed() {
  return doorOptions.socketFd >= 0 || (!doorOptions.stdioLine && doorSession.commType == kCommTypeSocket);
}

// --socket, else --stdio, else the socket DOOR32.SYS names, else the drop
// file's serial port. A socket that is not one falls back on --stdio.
LineChoice chooseCallerLine() {
  if (!socketNamed()) {
    return doorOptions.stdioLine ? LineChoice::standardIo() : LineChoice::serialPortNumber(doorSession.comPort);
  }
  const int socketFd = doorOptions.socketFd >= 0 ? doorOptions.socketFd : doorSession.commHandle;
  if (isSocketDescriptor(socketFd)) return LineChoice::socket(socketFd, !doorOptions.rawSocket);
  if (doorOptions.stdioLine) return LineChoice::standardIo();
  startupError({kSquare, " ERROR: Handle ", std::to_string(socketFd), " is not an open socket!"});
}

void openCallerLine() {
  const LineChoice choice = chooseCallerLine();
  std::string failure;
  const bool opened = callerLineOpen(choice, &failure);
  switch (choice.kind) {
    case LineChoice::Kind::serialPort:
      // A local call needs no port; a caller on one that cannot be opened
      // could never be heard.
      if (!opened && !localMode()) {
        std::string port = "COM" + std::to_string(choice.port);
        setupFailure("Unable to open " + port + (failure.empty() ? "" : " (" + failure + ")"));
      }
      serialSetParams(doorConfig.lockedBaud != 0 ? doorConfig.lockedBaud : doorSession.baudRate, 8, 0, 1);
      return;
    case LineChoice::Kind::socket: {
      // A sysop sees the node only on a terminal; nothing goes to a pipe or a file.
      Display* display = services().display;
      if (display && !display->seenBySysop()) dropLocalConsole();
      break;
    }
    case LineChoice::Kind::standardIo:
      break;
  }
  if (doorSession.baudRate <= 0) doorSession.baudRate = kNetworkCallSpeed;
}

// Parameter 2 as an integer: leading blanks allowed, anything else counts as 0.
int32_t integerParameter(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  int32_t value = 0;
  if (start == std::string::npos || !parseDosInteger(text.substr(start), value)) return 0;
  return value;
}
// --drop names the drop file itself, or the folder it is in.
void useDropOption() {
  const std::string& path = doorOptions.dropPath;
  if (path.back() == '/' || path.back() == '\\' || directoryExists(path)) {
    doorConfig.dropFilePath = withTrailingSeparator(path);
    doorConfig.dropFileName.clear();
    return;
  }
  size_t slash = path.find_last_of("/\\");
  doorConfig.dropFilePath = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  doorConfig.dropFileName = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// What the BBS's command-line tokens say over the drop file.
void applyCallOptions() {
  if (doorOptions.aliasIsName && !doorSession.alias.empty()) doorSession.userName = doorSession.alias;
  if (doorOptions.minutesLeft >= 0) doorSession.minutesLeft = doorOptions.minutesLeft;
}
}  // namespace

CountedString firstNameOf(const CountedString& userName) {
  return userName.substr(0, userName.find(' '));
}

bool isLocalLogon() { return commandLine.size() >= 2 && upperCase(commandLine[1]) == "/L"; }

StartupProblem localLogonProblem() {
  if (!doorOptions.stdioLine || !isLocalLogon()) return {};
  return startupProblem(StartupCause::content, {kSquare, " ERROR: No local logon (/L) with --stdio!"});
}

bool callerOnSerialPort() { return !socketNamed() && !doorOptions.stdioLine; }

StartupProblem readConfigFile(CountedString& typeText) {
  if (commandLine.empty()) {
    return startupProblem(StartupCause::missing,
                          {kSquare, " ERROR: Config file name not specified on command line!\r\n", usageLine()});
  }
  const std::string& configName = commandLine[0];
  std::string bytes;
  int error = readWholeFile(configName, bytes);
  // A file that opened but could not be read is a read error, like a bad line.
  if (error == dosError::diskReadError) {
    return startupProblem(StartupCause::unreadable, {kSquare, " Error in configuration file '", configName, "'!"});
  }
  if (error != 0) {
    return startupProblem(error == dosError::fileNotFound || error == dosError::pathNotFound ? StartupCause::missing
                                                                                              : StartupCause::unopenable,
                          {kSquare, " ERROR: Unable to open file '", configName, "'!"});
  }

  TextReader reader(std::move(bytes));
  typeText = reader.readLineText();
  doorConfig.dropFilePath = withoutTrailingBlanks(reader.readLineText());
  reader.readLineText();
  doorConfig.sysopName = reader.readLineText();
  doorConfig.lockedBaud = reader.readLineNumber();
  if (reader.failed()) {
    return startupProblem(StartupCause::content, {kSquare, " Error in configuration file '", configName, "'!"});
  }
  return {};
}

void placeDropFile() {
  if (!doorOptions.dropPath.empty()) {
    useDropOption();
  } else {
    // The folder ends in the separator it is written with; an empty line is the root, as it always was.
    CountedString& path = doorConfig.dropFilePath;
    bool dosStyle = path.find('\\') != CountedString::npos && path.find('/') == CountedString::npos;
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += dosStyle ? '\\' : '/';
  }
}

StartupProblem chooseDropFileKind(const CountedString& typeText) {
  CountedString keyword = upperCase(typeText);
  doorConfig.bbsType = dropFileKindOf(keyword);
  if (doorConfig.bbsType) return {};
  return startupProblem(StartupCause::content, {kSquare, " Error in configuration--invalid BBS type '", keyword, "'!"});
}

StartupProblem readDropFile() {
  if (StartupProblem problem = loadDropFile(*doorConfig.bbsType)) return problem;
  applyCallOptions();
  if (isBlankName(doorSession.userName)) {
    return startupProblem(StartupCause::content, {kSquare, " ERROR: The drop file gives no caller name!"});
  }
  return {};
}

StartupProblem takeIrqParameter() {
  if (commandLine.size() < 2) return {};
  int32_t irq = integerParameter(commandLine[1]);
  if (irq < 0 || irq > 15) return startupProblem(StartupCause::content, {kSquare, " ERROR: Invalid Nonstandard IRQ!"});
  callerLine.nonstandardIrq = static_cast<int16_t>(irq);
  return {};
}

void readDoorConfig() {
  CountedString typeText;
  endOnStartupProblem(readConfigFile(typeText));

  if (isLocalLogon()) {
    localLogon();
    applyCallOptions();
    return;
  }

  placeDropFile();
  endOnStartupProblem(chooseDropFileKind(typeText));
  endOnStartupProblem(readDropFile());

  if (doorConfig.lockedBaud != 0) {
    consoleWrite(std::string(kSquare) + " Serial port locked at: " + std::to_string(doorConfig.lockedBaud) + "\r\n");
  }
}

void doorStartup(void (*checkApplicationFiles)(), void (*checkSetUp)()) {
  setShutdownHandler(doorShutdown);
  resetKeyInput();
  setHotKeyActions({sysopChat, dosShell});
  readCommandLine();
  if (doorOptions.checkSetUp && checkSetUp) checkSetUp();
  // The caller has stdin and stdout: not a byte of the console goes there,
  // and no name can be typed at it for a local logon.
  if (doorOptions.stdioLine) {
    dropLocalConsole();
    endOnStartupProblem(localLogonProblem());
  }
  readDoorConfig();
  doorSession.firstName = firstNameOf(doorSession.userName);

  endOnStartupProblem(takeIrqParameter());
  if (checkApplicationFiles) checkApplicationFiles();
  openCallerLine();

  warnOfSmallTerminal();
  doorSession.startMilliseconds = services().clock->milliseconds();

  ConsoleCells& console = services().console;
  console.textAttr = 0x07;
  console.setWindow(1, 1, kScreenColumns, kScreenRows);
  console.clearWindow();
  if (services().display) services().display->takeOverScreen(console);
  console.setWindow(1, 1, kScreenColumns, 23);
  drawStatusBar(true);
  chooseCallerCharset();
}

void setCallerTerminalReset(void (*resetCallerTerminal)()) { doorEnd.resetCallerTerminal = resetCallerTerminal; }

void doorShutdown() {
  setColor(7, 0);
  // Nobody hears a line whose caller has gone.
  if (doorEnd.resetCallerTerminal && carrierDetect()) doorEnd.resetCallerTerminal();
  callerLineClose();
  ConsoleCells& console = services().console;
  console.textAttr = 0x07;
  console.setWindow(1, 24, kScreenColumns, kScreenRows);
  console.clearWindow();
}
