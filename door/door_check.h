// The door runtime's items of a check of the set-up: the configuration
// file, the drop file, parameter 2 as an IRQ and the serial port, each read
// with the step a start uses, so the check and a start never disagree.
// Nothing is written, and nobody is asked for a name.
#pragma once

#include <string>
#include <vector>

#include "door/check_report.h"
#include "door/session.h"
#include "platform/file_system.h"

// What a check reads (the command line's parameters and options, the files
// through `files`), the records it reads the configuration and the drop
// file into, and how far it got.
struct DoorCheck {
  const std::vector<std::string>& parameters;  // the command line's, the options taken out
  const DoorOptions& options;
  FileSystem& files;
  DoorConfig& config;
  DoorSession& session;
  bool configurationRead = false;  // lines 1-5 were read into `config`
  bool dropFileKindKnown = false;  // line 1 names a kind: config.bbsType is its row
  bool dropFileRead = false;       // `session` holds the caller of the drop file
};

// The file and its lines 1, 2 and 5; with a local logon ("/L") only those a
// start reads.
void checkDoorConfiguration(CheckReport& report, DoorCheck& check);
// The drop file of line 1's kind, where line 2 or --drop puts it.
void checkDropFile(CheckReport& report, DoorCheck& check);
// Whose account a call opens: the drop-file line that names it (with a
// warning where the BBS may let two users share that name), whether the
// BBS's user number binds it, and the rule that opens the sysop's menu.
void checkCallerIdentity(CheckReport& report, const DoorCheck& check);
// Parameter 2 as the nonstandard IRQ; a line only when a start would stop.
void checkIrqParameter(CheckReport& report, const std::vector<std::string>& parameters);
// The serial port the drop file names, unless another line takes the caller.
void checkSerialPort(CheckReport& report, const DoorCheck& check);

// The same on the records start-up assigned before it ran the check
// (commandLine, doorOptions), reading into doorConfig and doorSession, where
// the application's own items of the check find them, through `files`.
DoorCheck checkDoorConfiguration(CheckReport& report, FileSystem& files);
void checkIrqParameter(CheckReport& report);
