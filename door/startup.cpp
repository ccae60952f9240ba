#include "door/startup.h"

#include "door/both_sides_output.h"
#include "door/caller_identity.h"
#include "door/caller_line.h"
#include "door/caller_line_rules.h"
#include "door/charset_probe.h"
#include "door/command_line.h"
#include "door/dos_shell.h"
#include "door/drop_files.h"
#include "door/key_input.h"
#include "door/session_writable.h"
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

CountedString localLogonName() {
  consoleWrite(std::string(kSquare) + " Local Logon\r\n");
  CountedString name;
  do {
    consoleWrite(std::string(kSquare) + " Please enter your name: ");
    name = readConsoleLine(kMaxTextLength, leaveAtLogon, leaveAtLogon);
  } while (isBlankName(name));
  return name;
}

// A caller on a socket or on standard I/O is never a local call, whatever
// speed the drop file gives.
constexpr int32_t kNetworkCallSpeed = 38400;

// What the application hands in for the end of the call.
struct DoorEnd {
  std::function<void()> resetCallerTerminal;
};
DoorEnd doorEnd;

void dropLocalConsole(bool callerOnStandardIo) {
  Services& svc = services();
  if (svc.dropLocalConsole) svc.dropLocalConsole(callerOnStandardIo);
}

void openCallerLine(const LineChoice& choice, const DoorConfig& config, const DoorSession& session) {
  std::string failure;
  const bool opened = callerLineOpen(choice, &failure);
  switch (choice.kind) {
    case LineChoice::Kind::serialPort:
      // A local call needs no port; a caller on one that cannot be opened
      // could never be heard.
      if (!opened && session.baudRate != 0) {
        std::string port = "COM" + std::to_string(choice.port);
        setupFailure("Unable to open " + port + (failure.empty() ? "" : " (" + failure + ")"));
      }
      serialSetParams(config.lockedBaud != 0 ? config.lockedBaud : session.baudRate, 8, 0, 1);
      return;
    case LineChoice::Kind::socket: {
      // A sysop sees the node only on a terminal; nothing goes to a pipe or a file.
      Display* display = services().display;
      if (display && !display->seenBySysop()) dropLocalConsole(false);
      break;
    }
    case LineChoice::Kind::standardIo:
      break;
  }
}

// Parameter 2 as an integer: leading blanks allowed, anything else counts as 0.
int32_t integerParameter(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  int32_t value = 0;
  if (start == std::string::npos || !parseDosInteger(text.substr(start), value)) return 0;
  return value;
}
// --drop names the drop file itself, or the folder it is in.
void useDropOption(const std::string& path, DoorConfig& config, FileSystem& files) {
  if (path.back() == '/' || path.back() == '\\' || directoryExists(path, files)) {
    config.dropFilePath = withTrailingSeparator(path);
    config.dropFileName.clear();
    return;
  }
  size_t slash = path.find_last_of("/\\");
  config.dropFilePath = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  config.dropFileName = path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The end of the refusal of a handle that cannot carry the caller.
const char* socketFaultText(SocketLineFault fault) {
  switch (fault) {
    case SocketLineFault::listening:
      return " is a listening socket, not a caller's connection!";
    case SocketLineFault::notConnectedStream:
      return " is not a connected stream socket!";
    default:
      return " is not an open socket!";
  }
}

// What the BBS's command-line tokens say over the drop file.
void applyCallOptions(const DoorOptions& options, DoorSession& session) {
  if (options.aliasIsName && !session.alias.empty()) session.userName = session.alias;
  if (options.minutesLeft >= 0) session.minutesLeft = options.minutesLeft;
}

// The call's records, built by the steps before any of them is assigned.
struct CallRecords {
  std::vector<std::string> parameters;
  DoorOptions options;
  DoorConfig config;
  DoorSession session;
  int16_t nonstandardIrq = 0;
};

// The one place start-up assigns the records the door's runtime reads.
void takeCallRecords(CallRecords call) {
  writableCommandLine = std::move(call.parameters);
  writableDoorOptions = std::move(call.options);
  writableDoorConfig = std::move(call.config);
  writableDoorSession = std::move(call.session);
  callerLine.nonstandardIrq = call.nonstandardIrq;
}

void layOutScreen() {
  ConsoleCells& console = services().console;
  console.textAttr = 0x07;
  console.setWindow(1, 1, kScreenColumns, kScreenRows);
  console.clearWindow();
  if (services().display) services().display->takeOverScreen(console);
  console.setWindow(1, 1, kScreenColumns, 23);
  drawStatusBar(true);
}
}  // namespace

CountedString firstNameOf(const CountedString& userName) {
  return userName.substr(0, userName.find(' '));
}

bool isLocalLogon(const std::vector<std::string>& parameters) {
  return parameters.size() >= 2 && upperCase(parameters[1]) == "/L";
}

StartupProblem localLogonProblem(const std::vector<std::string>& parameters, const DoorOptions& options) {
  if (!options.stdioLine || !isLocalLogon(parameters)) return {};
  return startupProblem(StartupCause::content, {kSquare, " ERROR: No local logon (/L) with --stdio!"});
}

bool callerOnSerialPort(const DoorOptions& options, const DoorSession& session) {
  return callerLineRuleFor(options, session).kind == LineChoice::Kind::serialPort;
}

StartupProblem parseConfigFile(const std::string& configName, std::string bytes, CountedString& typeText,
                               DoorConfig& config) {
  TextReader reader(std::move(bytes));
  CountedString type = reader.readLineText();
  DoorConfig read = config;
  read.dropFilePath = withoutTrailingBlanks(reader.readLineText());
  reader.readLineText();
  read.sysopName = reader.readLineText();
  read.lockedBaud = reader.readLineNumber();
  if (reader.failed()) {
    return startupProblem(StartupCause::content, {kSquare, " Error in configuration file '", configName, "'!"});
  }
  typeText = std::move(type);
  config = std::move(read);
  return {};
}

StartupProblem readConfigFile(const std::vector<std::string>& parameters, FileSystem& files, CountedString& typeText,
                              DoorConfig& config) {
  if (parameters.empty()) {
    return startupProblem(StartupCause::missing,
                          {kSquare, " ERROR: Config file name not specified on command line!\r\n", usageLine()});
  }
  const std::string& configName = parameters[0];
  std::string bytes;
  int error = readWholeFile(configName, bytes, files);
  // A file that opened but could not be read is a read error, like a bad line.
  if (error == dosError::diskReadError) {
    return startupProblem(StartupCause::unreadable, {kSquare, " Error in configuration file '", configName, "'!"});
  }
  if (error != 0) {
    return startupProblem(error == dosError::fileNotFound || error == dosError::pathNotFound ? StartupCause::missing
                                                                                              : StartupCause::unopenable,
                          {kSquare, " ERROR: Unable to open file '", configName, "'!"});
  }
  return parseConfigFile(configName, std::move(bytes), typeText, config);
}

void placeDropFile(const DoorOptions& options, DoorConfig& config, FileSystem& files) {
  if (!options.dropPath.empty()) {
    useDropOption(options.dropPath, config, files);
  } else {
    // The folder ends in the separator it is written with; an empty line is the root, as it always was.
    CountedString& path = config.dropFilePath;
    bool dosStyle = path.find('\\') != CountedString::npos && path.find('/') == CountedString::npos;
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += dosStyle ? '\\' : '/';
  }
}

StartupProblem chooseDropFileKind(const CountedString& typeText, DoorConfig& config) {
  CountedString keyword = upperCase(typeText);
  config.bbsType = dropFileKindOf(keyword);
  if (config.bbsType) return {};
  return startupProblem(StartupCause::content, {kSquare, " Error in configuration--invalid BBS type '", keyword, "'!"});
}

StartupProblem readDropFile(const DoorConfig& config, const DoorOptions& options, FileSystem& files,
                            DoorSession& session) {
  DoorSession caller = session;
  if (StartupProblem problem = loadDropFile(*config.bbsType, config, files, caller)) return problem;
  applyCallOptions(options, caller);
  caller.accountName = accountNameOf(*config.bbsType, options, caller);
  if (isBlankName(caller.userName)) {
    return startupProblem(StartupCause::content, {kSquare, " ERROR: The drop file gives no caller name!"});
  }
  session = std::move(caller);
  return {};
}

StartupProblem irqParameter(const std::vector<std::string>& parameters, int16_t& irq) {
  if (parameters.size() < 2) return {};
  int32_t value = integerParameter(parameters[1]);
  if (value < 0 || value > 15) {
    return startupProblem(StartupCause::content, {kSquare, " ERROR: Invalid Nonstandard IRQ!"});
  }
  irq = static_cast<int16_t>(value);
  return {};
}

StartupProblem chooseCallerLine(const DoorOptions& options, const DoorSession& session, LineChoice& choice) {
  const CallerLineRule& rule = callerLineRuleFor(options, session);
  switch (rule.kind) {
    case LineChoice::Kind::serialPort:
      choice = LineChoice::serialPortNumber(session.comPort);
      return {};
    case LineChoice::Kind::standardIo:
      choice = LineChoice::standardIo();
      return {};
    case LineChoice::Kind::socket:
      break;
  }
  const int socketFd = rule.socketFd(options, session);
  const SocketLineFault fault = socketLineFault(socketFd);
  if (fault == SocketLineFault::none) {
    choice = LineChoice::socket(socketFd, !options.rawSocket);
  } else if (options.stdioLine) {
    choice = LineChoice::standardIo();  // a socket that is not one leaves the caller on --stdio
  } else {
    return startupProblem(StartupCause::content,
                          {kSquare, " ERROR: Handle ", std::to_string(socketFd), socketFaultText(fault)});
  }
  return {};
}

DoorRecords readDoorConfig(const std::vector<std::string>& parameters, const DoorOptions& options, FileSystem& files,
                           const DoorSession& session) {
  DoorRecords records{.config = {}, .session = session};
  CountedString typeText;
  endOnStartupProblem(readConfigFile(parameters, files, typeText, records.config));

  if (isLocalLogon(parameters)) {
    records.session.userName = localLogonName();
    applyCallOptions(options, records.session);
    records.session.accountName = records.session.userName;
    return records;
  }

  placeDropFile(options, records.config, files);
  endOnStartupProblem(chooseDropFileKind(typeText, records.config));
  endOnStartupProblem(readDropFile(records.config, options, files, records.session));

  if (records.config.lockedBaud != 0) {
    consoleWrite(std::string(kSquare) + " Serial port locked at: " + std::to_string(records.config.lockedBaud) +
                 "\r\n");
  }
  return records;
}

void doorStartup(FileSystem& files, const DoorStartInputs& inputs, const std::function<void()>& checkApplicationFiles,
                 const std::function<void()>& checkSetUp) {
  setShutdownHandler(doorShutdown);
  resetKeyInput();
  setHotKeyActions({sysopChat, dosShell});
  ParsedCommandLine commandWords = readCommandLine(inputs.words, inputs.options, inputs.handBackKinds);
  CallRecords call;
  call.parameters = std::move(commandWords.parameters);
  call.options = commandWords.options;
  if (call.options.checkSetUp && checkSetUp) {
    // The check reads the configuration and the drop file itself, and ends.
    call.session = inputs.session;
    takeCallRecords(call);
    checkSetUp();
  }
  // The caller has stdin and stdout: not a byte of the console goes there,
  // and no name can be typed at it for a local logon.
  if (call.options.stdioLine) {
    dropLocalConsole(true);
    endOnStartupProblem(localLogonProblem(call.parameters, call.options));
  }
  DoorRecords records = readDoorConfig(call.parameters, call.options, files, inputs.session);
  call.config = std::move(records.config);
  call.session = std::move(records.session);
  call.session.firstName = firstNameOf(call.session.userName);
  endOnStartupProblem(irqParameter(call.parameters, call.nonstandardIrq));
  LineChoice line;
  endOnStartupProblem(chooseCallerLine(call.options, call.session, line));
  if (line.kind != LineChoice::Kind::serialPort && call.session.baudRate <= 0) {
    call.session.baudRate = kNetworkCallSpeed;
  }
  takeCallRecords(std::move(call));

  if (checkApplicationFiles) checkApplicationFiles();
  openCallerLine(line, doorConfig, doorSession);
  warnOfSmallTerminal();
  // The call's minutes count from here, after any wait of the start.
  writableDoorSession.startMilliseconds = services().clock->milliseconds();
  layOutScreen();
  chooseCallerCharset();
}

void setCallerTerminalReset(std::function<void()> resetCallerTerminal) {
  doorEnd.resetCallerTerminal = std::move(resetCallerTerminal);
}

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
