// Start-up and shut-down of the door.
//
// Start-up is a pipeline of steps, each a function of what it reads: the
// command line's words give the parameters and the options
// (readCommandLine), the configuration file's bytes and the options the
// DoorConfig, the drop file of its kind (read through the FileSystem handed
// in) the DoorSession, and the options with the session the caller's line.
// doorStartup runs them and assigns the call's records (commandLine,
// doorOptions, doorConfig, doorSession) once, in one place; the door's
// runtime reads them from there. Tests and the check of the set-up call the
// steps on values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/session.h"
#include "door/startup_problem.h"
#include "platform/file_system.h"
#include "platform/line_device.h"

// What a start reads besides the files: the command line's words (without
// the program name), and the values the options and the caller's session
// start from, which the words and the drop file then change (a run's are
// the defaults; a test may give others), and the application's hand-back
// kinds, which --handback takes (none: every --handback is refused).
struct DoorStartInputs {
  DoorStartInputs(std::vector<std::string> words, DoorOptions options = {}, DoorSession session = {},
                  HandBackKinds handBackKinds = {})
      : words(std::move(words)),
        options(std::move(options)),
        session(std::move(session)),
        handBackKinds(handBackKinds) {}
  std::vector<std::string> words;
  DoorOptions options;
  DoorSession session;
  HandBackKinds handBackKinds;
};

// Reads the command line, the configuration and the drop file (through
// `files`), runs the application's own start-up check of its files (when
// given), opens the line and lays out the screen. With --check the
// application's check of the whole set-up runs instead, right after the
// command line, and ends the program.
void doorStartup(FileSystem& files, const DoorStartInputs& inputs,
                 const std::function<void()>& checkApplicationFiles = {}, const std::function<void()>& checkSetUp = {});
void doorShutdown();
// What doorShutdown sends the caller last, while the line still works and
// before its final flush: the caller's terminal put back as the call found
// it (a RIP caller's reset). The application sets it before doorStartup.
void setCallerTerminalReset(std::function<void()> resetCallerTerminal);
CountedString firstNameOf(const CountedString& userName);

// The steps, in their order.

// Parameter 2 is "/L" (in any letter case): no drop file is read.
bool isLocalLogon(const std::vector<std::string>& parameters);
// A local logon with --stdio, which leaves no console to type the name at.
StartupProblem localLogonProblem(const std::vector<std::string>& parameters, const DoorOptions& options);
// Lines 1-5 of the bytes of configuration file `configName`: line 1 into
// `typeText`, lines 2, 4 and 5 into `config`; on a problem neither changes.
StartupProblem parseConfigFile(const std::string& configName, std::string bytes, CountedString& typeText,
                               DoorConfig& config);
// The configuration file that parameter 1 names, read through `files`, then
// parsed.
StartupProblem readConfigFile(const std::vector<std::string>& parameters, FileSystem& files, CountedString& typeText,
                              DoorConfig& config);
// config.dropFilePath (and dropFileName) from --drop, or line 2 with a
// separator at its end.
void placeDropFile(const DoorOptions& options, DoorConfig& config, FileSystem& files);
// config.bbsType, the kind of line 1's keyword (door/drop_files.h).
StartupProblem chooseDropFileKind(const CountedString& typeText, DoorConfig& config);
// The drop file of config's kind, read through `files` into `session`, with
// the command line's options over it; on a problem `session` is unchanged.
StartupProblem readDropFile(const DoorConfig& config, const DoorOptions& options, FileSystem& files,
                            DoorSession& session);

// What the configuration and the drop file give.
struct DoorRecords {
  DoorConfig config;
  DoorSession session;
};
// The steps from the configuration file to the caller, whose record starts
// from `session`: a local logon asks the console for the name instead of
// reading a drop file. Ends the start on the first problem.
DoorRecords readDoorConfig(const std::vector<std::string>& parameters, const DoorOptions& options, FileSystem& files,
                           const DoorSession& session);

// Parameter 2 as the serial port's nonstandard IRQ, which must lie in 0-15;
// `irq` stays 0 when parameter 2 is no number.
StartupProblem irqParameter(const std::vector<std::string>& parameters, int16_t& irq);
// The line of the first rule of door/caller_line_rules.h that applies
// (--socket, else --stdio, else the socket DOOR32.SYS names, else the drop
// file's serial port). A socket that is not one falls back on --stdio.
StartupProblem chooseCallerLine(const DoorOptions& options, const DoorSession& session, LineChoice& choice);
// No socket (--socket, DOOR32.SYS) or standard I/O takes the caller, so the
// drop file's serial port does.
bool callerOnSerialPort(const DoorOptions& options, const DoorSession& session);
