// Start-up and shut-down of the door.
#pragma once

#include <string>

#include "door/session.h"
#include "door/startup_problem.h"

// Reads the command line, the configuration and the drop file, runs the
// application's own start-up check of its files (when given), opens the line
// and lays out the screen. With --check the application's check of the whole
// set-up runs instead, right after the command line, and ends the program.
void doorStartup(void (*checkApplicationFiles)() = nullptr, void (*checkSetUp)() = nullptr);
void doorShutdown();
// What doorShutdown sends the caller last, while the line still works and
// before its final flush: the caller's terminal put back as the call found
// it (a RIP caller's reset). The application sets it before doorStartup.
void setCallerTerminalReset(void (*resetCallerTerminal)());
void readDoorConfig();
CountedString firstNameOf(const CountedString& userName);

// The steps of readDoorConfig, in their order, for a check that makes them
// without starting the door.
// Parameter 2 is "/L" (in any letter case): no drop file is read.
bool isLocalLogon();
// A local logon with --stdio, which leaves no console to type the name at.
StartupProblem localLogonProblem();
// Lines 1-5 of the configuration file: line 1 into `typeText`, the rest into
// doorConfig.
StartupProblem readConfigFile(CountedString& typeText);
// doorConfig.dropFilePath (and dropFileName) from --drop, or line 2 with a
// "\" at its end.
void placeDropFile();
// doorConfig.bbsType, the kind of line 1's keyword (door/drop_files.h).
StartupProblem chooseDropFileKind(const CountedString& typeText);
// The drop file of the chosen kind into doorSession, with the command line's options over it.
StartupProblem readDropFile();
// Parameter 2 as the serial port's nonstandard IRQ, which must lie in 0-15.
StartupProblem takeIrqParameter();
// No socket (--socket, DOOR32.SYS) or standard I/O takes the caller, so the
// drop file's serial port does.
bool callerOnSerialPort();
