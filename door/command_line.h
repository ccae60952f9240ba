// The door's command line: the classic parameters (the configuration file,
// then "/L", an IRQ number or the security-level file) and the options of a
// native door, which may stand before, between or after them. Options are
// words that begin with "--", written in full; every other word is a
// parameter, so a parameter such as "-1" keeps its old meaning; a word of
// a minus and a letter ("-x") is an unknown option, not a file's name.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "door/session.h"

struct ParsedCommandLine {
  std::vector<std::string> parameters;  // in their order, options taken out
  DoorOptions options;                  // the given options over `options` passed in
  bool help = false;
  bool version = false;
  std::string error;  // the first problem, as the text after "■ ERROR: "; empty when none
};

// --handback's kinds belong to the application, which hands its table to
// the reader here and to the texts made from it (--help, the manual page):
// the word, whether a PATH may or must follow it, and what the texts say.
enum class HandBackPath { none, optional, required };
struct HandBackKeyword {
  const char* keyword;  // in lower case; --handback takes it in any case
  HandBackPath path;
  const char* help;      // its line in --help
  const char* manual;    // the manual page's words for the kind
  const char* fileName;  // the file it writes, for the lists of files; nullptr for none
  const char* fileHelp;  // that file's line
};
// The kinds, the default first.
using HandBackKinds = std::span<const HandBackKeyword>;

// Parses `arguments` (without the program name) on top of `options`;
// --handback takes the words of `handBackKinds`.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, const DoorOptions& options,
                                   HandBackKinds handBackKinds);

// One line naming the parameters and every option.
std::string usageLine();
// What follows the usage line after an option error: where the options are listed.
std::string optionErrorHint();
// The usage line, then one line for each option, way to the caller,
// drop-file kind, hand-back kind and file, and the pointer to the manual page; CR LF line ends.
std::string helpText(HandBackKinds handBackKinds);
// The program's name and version.
std::string versionText();
// The manual page's OPTIONS, FILES and drop-file kinds (troff), from the
// same tables as --help, so the two cannot disagree.
std::string manualOptions(HandBackKinds handBackKinds);
std::string manualFiles(HandBackKinds handBackKinds);
std::string manualDropFileKinds();
std::string manualCallerLines();

// Start-up's first step: the command line's words (without the program
// name) parsed over `options` and returned. Shows the help or the version and ends for
// --help and --version, and ends with a start-up error and the usage line
// for an option it cannot take (exit code 1 with --check, which says so by
// its code). Tells the start who hears of a refusal (StartupAudience): the
// sysop's log unless --check, and with --stdio the caller once the words are
// sound; an option error with --stdio goes to standard error, not stdout.
ParsedCommandLine readCommandLine(const std::vector<std::string>& words, const DoorOptions& options,
                                  HandBackKinds handBackKinds);
