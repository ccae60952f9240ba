#include "door/door_check.h"

#include <cerrno>
#include <cstring>

#include "door/drop_files.h"
#include "door/startup.h"
#include "platform/files.h"
#include "platform/serial_line_device.h"

namespace {
constexpr int16_t kSocketCommType = 2;  // DOOR32.SYS line 1

std::string configurationFix(StartupCause cause) {
  switch (cause) {
    case StartupCause::missing:
      return commandLine.empty() ? "give the configuration file's name as the first parameter"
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

void checkDropFileFolder(CheckReport& report) {
  const bool fromOption = !doorOptions.dropPath.empty();
  const std::string what = std::string(fromOption ? "Drop-file folder (--drop) " : "Drop-file folder (line 2) ") +
                           quoted(nativePath(doorConfig.dropFilePath.empty() ? "." : doorConfig.dropFilePath));
  if (directoryExists(doorConfig.dropFilePath.empty() ? "." : doorConfig.dropFilePath)) {
    report.ok(what);
  } else {
    report.problem(what, "not found", fromOption ? "create it, or correct --drop" : "create it, or correct line 2");
  }
}

void checkPortSpeed(CheckReport& report) {
  const int32_t speed = doorConfig.lockedBaud;
  report.ok("Port speed (line 5) " + std::to_string(speed),
            speed == 0 ? "the caller's own speed" : "the port is locked at it");
}

std::string dropFileFix(StartupCause cause) {
  switch (cause) {
    case StartupCause::missing:
      return "the BBS writes it before it starts the door: check line 2 (or --drop) and the kind on line 1";
    case StartupCause::unopenable:
      return doorConfig.bbsType->opensForWriting ? "the door's user must be able to read and write it"
                                                 : "the door's user must be able to read it";
    case StartupCause::unreadable:
      return "it is damaged or not a plain file: let the BBS write it again";
    case StartupCause::content:
    case StartupCause::none:
      break;
  }
  return "is line 1's kind the drop file this BBS writes? It is read line by line as that kind";
}

// The caller's line as the start will choose it: --socket, else --stdio,
// else DOOR32.SYS's socket, else the drop file's port (or none: local).
std::string whereTheCallerIs() {
  if (doorOptions.socketFd >= 0) return "on socket " + std::to_string(doorOptions.socketFd) + " (--socket)";
  if (doorOptions.stdioLine) return "on standard I/O (--stdio)";
  if (doorSession.commType == kSocketCommType) {
    return "on socket " + std::to_string(doorSession.commHandle) + " (DOOR32.SYS line 2)";
  }
  if (localMode()) return "a local call";
  return "COM" + std::to_string(doorSession.comPort) + " at " + std::to_string(doorSession.baudRate);
}
}  // namespace

DoorCheck checkDoorConfiguration(CheckReport& report) {
  DoorCheck check;
  CountedString typeText;
  const std::string what = "Configuration file " + (commandLine.empty() ? "(parameter 1)" : quoted(commandLine[0]));
  if (StartupProblem problem = readConfigFile(typeText)) {
    report.problem(what, problem, configurationFix(problem.cause));
    return check;
  }
  check.configurationRead = true;
  report.ok(what);
  if (isLocalLogon()) {
    report.ok("Drop-file kind and folder (lines 1 and 2)", "a local logon reads neither");
  } else {
    const std::string kindWhat = "Drop-file kind (line 1) " + quoted(typeText);
    if (StartupProblem problem = chooseDropFileKind(typeText)) {
      report.problem(kindWhat, problem, "write one of " + dropFileKeywords());
    } else {
      check.dropFileKindKnown = true;
      report.ok(kindWhat);
    }
    placeDropFile();
    checkDropFileFolder(report);
  }
  checkPortSpeed(report);
  return check;
}

void checkDropFile(CheckReport& report, DoorCheck& check) {
  if (check.configurationRead && isLocalLogon()) {
    if (StartupProblem problem = localLogonProblem()) {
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
  const std::string path = dropFilePathFor(*doorConfig.bbsType);
  const std::string what = "Drop file " + quoted(fileExists(path) ? findCaseBlind(path) : nativePath(path));
  if (StartupProblem problem = readDropFile()) {
    report.problem(what, problem, dropFileFix(problem.cause));
    return;
  }
  check.dropFileRead = true;
  report.ok(what, doorSession.userName + ", " + std::to_string(doorSession.minutesLeft) + " minutes left, level " +
                      std::to_string(doorSession.securityLevel) + ", " + whereTheCallerIs());
}

void checkIrqParameter(CheckReport& report) {
  if (StartupProblem problem = takeIrqParameter()) {
    report.problem("Parameter 2 " + quoted(commandLine[1]), problem,
                   "give an IRQ from 0 to 15, the security-level file's name, or /L");
  }
}

void checkSerialPort(CheckReport& report, const DoorCheck& check) {
  const char* what = "Serial port";
  if (!check.dropFileRead) {
    if (check.configurationRead && isLocalLogon()) report.ok(what, "none for a local logon");
    return;
  }
  if (!callerOnSerialPort()) {
    report.ok(what, "not used: the caller comes on a socket or standard I/O, which the BBS hands over at the start");
    return;
  }
  const int port = doorSession.comPort;
  if (port < 1 || port > 4) {
    if (localMode()) {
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
  SerialDeviceProbe probe = probeSerialDevice(device);
  if (probe.error != 0) {
    report.problem(portWhat,
                   probe.error == ENOTTY ? std::string("not a serial device")
                                         : std::string("cannot be opened: ") + std::strerror(probe.error),
                   "check the device, that the door's user may use it (the dialout group), or set KELVARO_COM" +
                       std::to_string(port) + " to the right one");
    return;
  }
  report.ok(portWhat, !probe.hasModemLines ? "opens; no modem lines to show a carrier"
                      : probe.carrier      ? "opens; carrier on"
                                           : "opens; carrier off, as it is with no caller");
}
