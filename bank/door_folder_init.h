// kelvaro --init DIR --for PACKAGE [--sysop LOGIN] [--bbs BBSDIR] [--nodes N]
// [--force]: a ready door folder for one BBS package, made as the user who
// runs it. It holds KELVARO.CFG (the package's kind, the sysop's login on
// line 4), SECURITY.LVL and ATM.ANS from the run-time files, and the
// package's entry with this machine's paths filled in: Synchronet's
// install-xtrn.ini and SCFG values, WWIV's chain and start script, Maximus's
// TOML option, ENiGMA's menu block, Mystic's data field, Talisman's start
// script, or one KELVARO.CFG and command line per node of a classic BBS. It
// replaces no file without --force, writes no command line longer than the
// package takes, says what it wrote and the one step left inside the BBS,
// and ends with the door's --check of each entry (what the BBS writes only
// at a call, such as the drop file, set aside): exit code 0 when the folder
// is ready.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

struct DoorFolderRequest {
  std::string folder;      // DIR, made absolute
  std::string package;     // --for
  std::string sysopLogin;  // --sysop: configuration line 4; empty when not given
  std::string bbsFolder;   // --bbs; empty: the package's usual place
  int nodes = 1;           // --nodes, for a classic BBS
  bool force = false;      // --force: files already there are replaced
};

// The run-time files --init starts from.
struct DoorFolderTemplates {
  std::string atmPicture;     // ATM.ANS
  std::string configuration;  // KELVARO.CFG
  std::string levels;         // SECURITY.LVL
};

struct PlannedFile {
  std::string name;  // relative to the door folder
  std::string bytes;
  bool executable = false;
};

struct DoorFolderPlan {
  std::string problem;                  // not empty: nothing can be made, and why
  std::vector<std::string> subfolders;  // relative, made before the files
  std::vector<PlannedFile> files;
  std::vector<std::string> entryLines;  // the command lines the BBS runs, as the sysop enters them
  std::string stepLeft;                 // the one step left to do inside the BBS
  std::string note;                     // what the sysop should know besides (or empty)
  // The words of the door's --check for each entry, run in the door folder.
  std::vector<std::vector<std::string>> checks;
  // The hand-back file is one the BBS writes at a call (or just before it).
  bool handBackWrittenAtCall = false;
};

// Any word is --init.
bool asksForDoorFolder(const std::vector<std::string>& words);
// The request of the words; an empty text, or what is wrong with them.
std::string readDoorFolderRequest(const std::vector<std::string>& words, const std::string& currentFolder,
                                  DoorFolderRequest& request);
// What --init makes for `request`, the door at `programPath`.
DoorFolderPlan planDoorFolder(const DoorFolderRequest& request, const std::string& programPath,
                              const DoorFolderTemplates& templates);
// The package names --for takes, for messages and the manual.
std::string doorFolderPackages();
// Synchronet's limit on a command line (LEN_CMD in its source).
constexpr size_t kSynchronetCommandLineLimit = 100;

// Whether a problem line of the check's report is about a file the BBS
// writes only at a call: those are set aside.
bool checkProblemIsWrittenAtCall(const std::string& reportLine, bool handBackWrittenAtCall);

// The whole of --init on the program's words: returns the exit code the
// program ends with (0 ready, 1 refused or not ready).
[[nodiscard]] int runDoorFolderInit(FileSystem& files, const std::vector<std::string>& words);
