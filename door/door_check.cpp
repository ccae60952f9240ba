/*
 * Turns the outcome of the start-up steps into report lines, each problem paired with advice on
 * how to cure it. A DoorCheck carries the state from one check to the next: checkDoorConfiguration
 * fills config and sets configurationRead and dropFileKindKnown, then checkDropFile fills session
 * and sets dropFileRead. checkCallerIdentity and checkSerialPort change nothing in it and must run
 * after those two, since the flags tell them which records hold real values. A step that failed is
 * reported once; later checks that depend on it stay silent or say "not checked". The IRQ check
 * needs nothing but the parameters.
 */
#include "door/door_check.h"

#include <cerrno>
#include <cstring>

#include "door/caller_identity.h"
#include "door/caller_line_rules.h"
#include "door/drop_files.h"
#include "door/session_writable.h"
#include "door/startup.h"
#include "platform/files.h"
#include "platform/serial_line_device.h"

namespace {
std::string configurationFix(StartupCause cause, const std::vector<std::string>& parameters) {
  switch (cause) {
    case StartupCause::missing:
      return parameters.empty() ? "give the configuration file's name as the first parameter"
                                : "check its name and the folder the door runs in";
    case StartupCause::unopenable:
      return "it must be a file the door's user may read";
    case StartupCause::unreadable:
      return "it must be a plain file";
    case StartupCause::content:
    case StartupCause::none:
      break;
  }
  return "line 5, the port speed, must be a number: 0 for the caller's own speed";
}

// Expects placeDropFile to have run, because the folder tested is config.dropFilePath;
// options.dropPath decides just the label and which setting the advice names. An empty path stands
// for the current folder and is both tested and shown as ".".
void checkDropFileFolder(CheckReport& report, const DoorOptions& options, const DoorConfig& config, FileSystem& files) {
  const bool fromOption = !options.dropPath.empty();
  const std::string what = std::string(fromOption ? "Drop-file folder (--drop) " : "Drop-file folder (line 2) ") +
                           quoted(nativePath(config.dropFilePath.empty() ? "." : config.dropFilePath));
  if (directoryExists(config.dropFilePath.empty() ? "." : config.dropFilePath, files)) {
    report.ok(what);
  } else {
    report.problem(what, "not found", fromOption ? "create it, or correct --drop" : "create it, or correct line 2");
  }
}

void checkPortSpeed(CheckReport& report, const DoorConfig& config) {
  const int32_t speed = config.lockedBaud;
  report.ok("Port speed (line 5) " + std::to_string(speed),
            speed == 0 ? "the caller's own speed" : "the port is locked at it");
}

std::string dropFileFix(StartupCause cause, const DoorConfig& config) {
  switch (cause) {
    case StartupCause::missing:
      return "the BBS writes it before it starts the door: check line 2 (or --drop) and the kind on line 1";
    case StartupCause::unopenable:
      return config.bbsType->opensForWriting ? "the door's user must be able to read and write it"
                                             : "the door's user must be able to read it";
    case StartupCause::unreadable:
      return "it is damaged or not a plain file: let the BBS write it again";
    case StartupCause::content:
    case StartupCause::none:
      break;
  }
  // A content failure often means that another kind's file was parsed: the readers go by line
  // position, so a number expected on one line meets text from a different layout.
  return "is line 1's kind the drop file this BBS writes? It is read line by line as that kind";
}

// The caller's line as the start will choose it (door/caller_line_rules.h):
// the drop file's port, or none (local), when no other rule applies.
std::string whereTheCallerIs(const DoorOptions& options, const DoorSession& session) {
  const CallerLineRule& rule = callerLineRuleFor(options, session);
  switch (rule.kind) {
    case LineChoice::Kind::socket:
      return "on socket " + std::to_string(rule.socketFd(options, session)) + " (" + rule.givenBy + ")";
    case LineChoice::Kind::standardIo:
      return std::string("on standard I/O (") + rule.givenBy + ")";
    case LineChoice::Kind::serialPort:
      break;
  }
  // Speed 0 marks a local call whatever the port says. With comPort 2 and baudRate 2400 the text
  // is "COM2 at 2400".
  if (session.baudRate == 0) return "a local call";
  return "COM" + std::to_string(session.comPort) + " at " + std::to_string(session.baudRate);
}
}  // namespace

void checkDoorConfiguration(CheckReport& report, DoorCheck& check) {
  CountedString typeText;
  const std::string what =
      "Configuration file " + (check.parameters.empty() ? "(parameter 1)" : quoted(check.parameters[0]));
  if (StartupProblem problem = readConfigFile(check.parameters, check.files, typeText, check.config)) {
    report.problem(what, problem, configurationFix(problem.cause, check.parameters));
    return;
  }
  check.configurationRead = true;
  report.ok(what);
  if (isLocalLogon(check.parameters)) {
    report.ok("Drop-file kind and folder (lines 1 and 2)", "a local logon reads neither");
  } else {
    const std::string kindWhat = "Drop-file kind (line 1) " + quoted(typeText);
    if (StartupProblem problem = chooseDropFileKind(typeText, check.config)) {
      report.problem(kindWhat, problem, "write one of " + dropFileKeywords());
    } else {
      check.dropFileKindKnown = true;
      report.ok(kindWhat);
    }
    // Must come before the folder check, which looks at the path this step settles from the
    // options and the configuration.
    placeDropFile(check.options, check.config, check.files);
    checkDropFileFolder(report, check.options, check.config, check.files);
  }
  checkPortSpeed(report, check.config);
}

// The result holds references to the start-up records and to `files`, not copies, so `files` must
// outlive it. Its three flags are its own.
DoorCheck checkDoorConfiguration(CheckReport& report, FileSystem& files) {
  DoorCheck check{commandLine, doorOptions, files, writableDoorConfig, writableDoorSession};
  checkDoorConfiguration(report, check);
  return check;
}

// A local logon has no drop file, so it is settled first and leaves dropFileRead false; the later
// checks then treat session as holding no caller.
void checkDropFile(CheckReport& report, DoorCheck& check) {
  if (check.configurationRead && isLocalLogon(check.parameters)) {
    if (StartupProblem problem = localLogonProblem(check.parameters, check.options)) {
      report.problem("Local logon (/L)", problem, "a local logon needs the console: leave out --stdio");
    } else {
      report.ok("Drop file", "none for a local logon: the door asks for the caller's name");
    }
    return;
  }
  if (!check.dropFileKindKnown) {
    report.notChecked("Drop file", check.configurationRead ? "line 1 names no kind" : "no configuration");
    return;
  }
  // bbsType may be dereferenced from here on because dropFileKindKnown was tested above.
  const std::string path = dropFilePathFor(*check.config.bbsType, check.config);
  // Shows the name as findCaseBlind finds it on disk when the file exists, otherwise the path that
  // was looked for.
  const std::string what =
      "Drop file " + quoted(fileExists(path, check.files) ? findCaseBlind(path, check.files) : nativePath(path));
  if (StartupProblem problem = readDropFile(check.config, check.options, check.files, check.session)) {
    report.problem(what, problem, dropFileFix(problem.cause, check.config));
    return;
  }
  check.dropFileRead = true;
  const DoorSession& caller = check.session;
  report.ok(what, caller.userName + ", " + std::to_string(caller.minutesLeft) + " minutes left, level " +
                      std::to_string(caller.securityLevel) + ", " + whereTheCallerIs(check.options, caller));
}

namespace {
void checkAccountName(CheckReport& report, const DoorCheck& check, const DropFileKind& kind) {
  const DoorOptions& options = check.options;
  const std::string file = upperCase(kind.fileName);
  const std::string what = "Account name: " + accountNameSource(&kind, options);
  const std::string caller = check.dropFileRead ? "this caller's is " + quoted(check.session.accountName) : "";
  if (kind.keysOnLogin && options.realNameIsKey) {
    report.warning(what,
                   "Synchronet (unless its new-user settings forbid duplicate real names), WWIV and ENiGMA let "
                   "two users give the same real name: the second would reach the first's account, or, bound to "
                   "another user number, lock its owner out",
                   "leave out --real-name: the login, line 7, is unique on the BBS");
  } else if (!kind.keysOnLogin && !kind.userNumberLine) {
    report.warning(what,
                   "the name is all " + file +
                       " says of the caller: where the BBS lets two users give the same name (some write the real "
                       "name here), one reaches the other's account",
                   "use DOOR32.SYS if the BBS writes it: its login is unique and its user number binds the account");
  } else {
    report.ok(what, caller);
  }
  // Stands apart from the chain above, so one kind can draw two warnings: DORINFO1.DEF with
  // --real-name gets the shared-name warning and this one.
  if (options.realNameIsKey && !kind.keysOnLogin) {
    report.warning("Option --real-name",
                   "only DOOR32.SYS has a login apart from the real name; " + file + " ignores it", "leave it out");
  }
}

// userNumberLine is null for a kind that carries no user number, so it must be tested before it is
// joined into the text.
void checkAccountBinding(CheckReport& report, const DoorCheck& check, const DropFileKind& kind) {
  const std::string file = upperCase(kind.fileName);
  if (!kind.userNumberLine) {
    report.ok("Account binding", std::string("none: ") + file + " gives no user number");
    return;
  }
  const std::string what = "Account binding: " + file + " " + kind.userNumberLine + ", the user number";
  // User number 0 means "none given": the text readers turn an empty or non-numeric line into 0
  // instead of failing.
  if (check.dropFileRead && check.session.userNumber == 0) {
    report.warning(what, "this drop file gives none, so its caller's account is not bound to a BBS user",
                   "let the BBS write the caller's user number there");
    return;
  }
  report.ok(what, std::string("binds each account to its BBS user at its first call (ZORERAZE.UID)") +
                      (check.dropFileRead ? "; this caller is user " + std::to_string(check.session.userNumber) : ""));
}

// `kind` is null for a local logon. The caller's own result is added when a drop file was read,
// and left out of the two warnings for a rule that is off.
void checkSysopRule(CheckReport& report, const DoorCheck& check, const DropFileKind* kind) {
  const SysopRule rule = sysopRuleFor(kind, check.options, check.config);
  const char* what = "Sysop menu";
  std::string caller;
  if (check.dropFileRead) {
    caller = sysopRuleAdmits(rule, check.config, check.session) ? "; this caller gets it" : "; not this caller";
  }
  // Nothing to warn about without a sysop name, for a local logon, or when the rule is on and asks
  // for more than the name. Past this test `kind` is not null, which the lines below rely on.
  if (check.config.sysopName.empty() || !kind || (!rule.off && !rule.nameAlone)) {
    report.ok(what, rule.description + caller);
    return;
  }
  const std::string file = upperCase(kind->fileName);
  const std::string level =
      std::string("--sysop-level N, the BBS's sysop level (") + file + " " + kind->levelLine + ")";
  if (rule.nameAlone) {
    report.warning(what, rule.description + ": any caller who gives that name gets it" + caller, "add " + level);
  } else if (kind->keysOnLogin) {
    report.warning(what, rule.description,
                   std::string("add --sysop-user N, your own user number (") + file + " " + kind->userNumberLine +
                       "), or " + level);
  } else {
    report.warning(what, rule.description, "use " + level);
  }
}
}  // namespace

void checkCallerIdentity(CheckReport& report, const DoorCheck& check) {
  // Silent here, since checkDoorConfiguration has already reported the failure.
  if (!check.configurationRead) return;
  if (isLocalLogon(check.parameters)) {
    report.ok("Account name", accountNameSource(nullptr, check.options));
    checkSysopRule(report, check, nullptr);
    return;
  }
  if (!check.dropFileKindKnown) {
    report.notChecked("Account name and sysop menu", "line 1 names no kind");
    return;
  }
  const DropFileKind& kind = *check.config.bbsType;
  checkAccountName(report, check, kind);
  checkAccountBinding(report, check, kind);
  checkSysopRule(report, check, &kind);
}

// The number read into irq is dropped; what counts is whether irqParameter objects. parameters[1]
// is read after a problem is returned, so a problem must mean that a second parameter exists.
void checkIrqParameter(CheckReport& report, const std::vector<std::string>& parameters) {
  int16_t irq = 0;
  if (StartupProblem problem = irqParameter(parameters, irq)) {
    report.problem("Parameter 2 " + quoted(parameters[1]), problem,
                   "give an IRQ from 0 to 15, the security-level file's name, or /L");
  }
}

void checkIrqParameter(CheckReport& report) { checkIrqParameter(report, commandLine); }

void checkSerialPort(CheckReport& report, const DoorCheck& check) {
  const char* what = "Serial port";
  // Without a caller there is no port to test. A local logon gets a line saying so; any other case
  // was already reported by checkDropFile.
  if (!check.dropFileRead) {
    if (check.configurationRead && isLocalLogon(check.parameters)) report.ok(what, "none for a local logon");
    return;
  }
  if (!callerOnSerialPort(check.options, check.session)) {
    report.ok(what, "not used: the caller comes on a socket or standard I/O, which the BBS hands over at the start");
    return;
  }
  const int port = check.session.comPort;
  // Outside 1 to 4 the speed decides. DOOR.SYS's "COM0:" gives port 0 and speed 0, a local call;
  // "COM5:" at 2400 gives port 5, a problem.
  if (port < 1 || port > 4) {
    if (check.session.baudRate == 0) {
      report.ok(what, "not used: a local call");
    } else {
      report.problem(std::string(what) + " " + std::to_string(port),
                     "the drop file names a remote call on it, and the door drives COM1 to COM4 only",
                     "let the BBS name COM1-COM4, and map it to its device with KELVARO_COM1 ... KELVARO_COM4");
    }
    return;
  }
  const std::string device = serialDevicePath(port);
  const std::string portWhat = "Serial port COM" + std::to_string(port) + " " + quoted(device);
  // probe.error is an errno value, 0 on success. ENOTTY gets its own wording, because the path
  // then leads to something that is not a terminal device, and strerror's text would not tell the
  // sysop that plainly.
  SerialDeviceProbe probe = probeSerialDevice(device);
  if (probe.error != 0) {
    report.problem(portWhat,
                   probe.error == ENOTTY ? std::string("not a serial device")
                                         : std::string("cannot be opened: ") + std::strerror(probe.error),
                   "check the device, that the door's user may use it (the dialout group), or set KELVARO_COM" +
                       std::to_string(port) + " to the right one");
    return;
  }
  // hasModemLines is tested first, since carrier means nothing without those lines. A carrier that
  // is off still counts as ok: a check is normally run with nobody connected.
  report.ok(portWhat, !probe.hasModemLines ? "opens; no modem lines to show a carrier"
                      : probe.carrier      ? "opens; carrier on"
                                           : "opens; carrier off, as it is with no caller");
}
