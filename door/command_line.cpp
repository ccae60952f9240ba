/*
 * Turns the words of the command line into door options and parameters, and makes the help and
 * manual texts from the same option table. parseCommandLine first sorts the words, then runs
 * getopt_long over the option words alone; the code it returns is a table row's index plus one,
 * and that row's setter checks and stores the value. Problems are collected rather than thrown,
 * and the one of the earliest word is kept. readCommandLine wraps this for start-up: it decides
 * who hears of a refusal, and ends the program for an error, the help or the version. The
 * hand-back table is passed through every step, since the application owns it.
 */
#include "door/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "door/caller_line_rules.h"
#include "door/drop_file_readers.h"
#include "door/startup_problem.h"
#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
// The square of the "■ ERROR: " prefix as its CP437 byte, not as UTF-8.
constexpr char kSquare[] = "\xFE";
constexpr int kMinutesInADay = 24 * 60;
// The largest value that still fits 16 bits, 32767; setBank cuts larger figures down to it.
constexpr int32_t kLargestBank = INT16_MAX;

// Text for troff: a backslash and a minus written as troff wants them.
std::string troffText(const std::string& text) {
  // Built character by character, so what is written is not escaped again: "--real-name" becomes
  // "\-\-real\-name". Text that has been through here once must not go through a second time, or
  // its new backslashes would be printed.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// A whole decimal number from `low` to `high`, nothing else.
bool parseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [stop, problem] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks and takes no plus sign, and the test on `stop` refuses a tail, as
  // in "12x". A figure too large for 64 bits comes back as a problem. `value` may be written even
  // when the range test fails, so callers use it only after true.
  return !text.empty() && problem == std::errc() && stop == end && value >= low && value <= high;
}

CountedString lowerCase(const std::string& text) {
  CountedString result = text;
  for (char& c : result) {
    // Only the ASCII letters change, whatever the locale; bytes above 127, such as CP437 letters,
    // stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool setDrop(DoorOptions& options, const std::string& value, HandBackKinds) {
  options.dropPath = value;
  // "--drop=" gives an empty value and is refused, so an empty path is reported rather than taken
  // for a folder.
  return !value.empty();
}

bool setSocket(DoorOptions& options, const std::string& value, HandBackKinds) {
  int64_t fd = 0;
  // 0 is a valid descriptor. A negative one is refused here because the caller-line rule takes
  // only a value of 0 or more as a given socket. The upper limit makes the cast to int exact.
  if (!parseNumber(value, 0, INT32_MAX, fd)) return false;
  options.socketFd = static_cast<int>(fd);
  return true;
}

// The four setters here return the value of their assignment, which is true, so a flag can be
// switched on but never refused.
bool setStdio(DoorOptions& options, const std::string&, HandBackKinds) { return options.stdioLine = true; }
bool setRaw(DoorOptions& options, const std::string&, HandBackKinds) { return options.rawSocket = true; }
bool setAlias(DoorOptions& options, const std::string&, HandBackKinds) { return options.aliasIsName = true; }
bool setRealName(DoorOptions& options, const std::string&, HandBackKinds) { return options.realNameIsKey = true; }

bool setSysopUser(DoorOptions& options, const std::string& value, HandBackKinds) {
  int64_t number = 0;
  // 0 is accepted; the limit is that of the 32-bit field, so the cast loses nothing.
  if (!parseNumber(value, 0, INT32_MAX, number)) return false;
  options.sysopUserNumber = static_cast<int32_t>(number);
  return true;
}

bool setSysopLevel(DoorOptions& options, const std::string& value, HandBackKinds) {
  int64_t level = 0;
  // A level beyond 16 bits is refused, not cut down as setBank and setMinutes do: 32767 passes,
  // 32768 is an invalid value.
  if (!parseNumber(value, 0, INT16_MAX, level)) return false;
  options.sysopLevel = static_cast<int32_t>(level);
  return true;
}

// KIND or KIND:PATH.
bool setHandBack(DoorOptions& options, const std::string& value, HandBackKinds handBackKeywords) {
  // The first colon splits the word, so the path may hold colons itself: "KIND:C:\BBS" gives the
  // path "C:\BBS". Without a colon, npos makes the first substr take the whole value.
  size_t colon = value.find(':');
  CountedString kind = lowerCase(value.substr(0, colon));
  CountedString path = colon == std::string::npos ? CountedString() : value.substr(colon + 1);
  // A colon promises a path: "KIND:" is refused even for a kind whose path is optional.
  if (colon != std::string::npos && path.empty()) return false;
  for (const HandBackKeyword& entry : handBackKeywords) {
    if (kind != entry.keyword) continue;
    // Without a path only `required` refuses, with one only `none` does; `optional` passes both
    // ways.
    if (path.empty() ? entry.path == HandBackPath::required : entry.path == HandBackPath::none) return false;
    // Kind and path are set together, so a later --handback without a path also clears the path of
    // an earlier one.
    options.handBack = entry.keyword;
    options.handBackPath = path;
    return true;
  }
  return false;
}

// --handback's word with the PATH its kind takes.
std::string handBackForm(const HandBackKeyword& kind) {
  const char* path = kind.path == HandBackPath::required   ? ":PATH"
                     : kind.path == HandBackPath::optional ? "[:PATH]"
                                                           : "";
  // The brackets mark a path that may be left out, as in "KIND[:PATH]"; a kind that takes no path
  // shows its bare word.
  return kind.keyword + std::string(path);
}

std::string handBackHelp(HandBackKinds) { return "how the minutes go back to the BBS (the kinds below)"; }

// One kind a line, as an indented list under the option's paragraph.
std::string handBackManual(HandBackKinds kinds) {
  // .RS and .RE indent the list under the option's own paragraph. The fixed words hold no minus or
  // backslash, so only the table's texts need troffText.
  std::string text = "How the minutes go back to the BBS, one of:\n.RS\n";
  for (size_t i = 0; i < kinds.size(); ++i) {
    text += ".TP\n.B " + troffText(handBackForm(kinds[i])) + "\n" + (i == 0 ? "The default: " : "") +
            troffText(kinds[i].manual) + ".\n";
  }
  // No line end after .RE: manualOptions adds one after each option's text.
  return text + ".RE";
}

bool setBank(DoorOptions& options, const std::string& value, HandBackKinds) {
  int64_t minutes = 0;
  // Two limits apply: 40000 is accepted and stored as 32767, while 3000000000 is beyond 32 bits
  // and refused as a bad value.
  if (!parseNumber(value, 0, INT32_MAX, minutes)) return false;
  // No caller can deposit more than a call's 16-bit minutes anyway.
  options.bankMinutes = static_cast<int32_t>(std::min<int64_t>(minutes, kLargestBank));
  return true;
}

bool setMinutes(DoorOptions& options, const std::string& value, HandBackKinds) {
  int64_t minutes = 0;
  // 9999 is taken and stored as 1440. The minimum is found in 64 bits before the cast, since a
  // figure such as 70000 would not survive a direct cast to 16 bits.
  if (!parseNumber(value, 0, INT32_MAX, minutes)) return false;
  // A figure beyond a day is a BBS's "unlimited", not a call's time.
  options.minutesLeft = static_cast<int16_t>(std::min<int64_t>(minutes, kMinutesInADay));
  return true;
}

bool setCharset(DoorOptions& options, const std::string& value, HandBackKinds) {
  // Case does not matter, but the spelling does: "UTF8" is taken, "utf-8" is not. A refused name
  // leaves the charset as it was.
  CountedString name = lowerCase(value);
  if (name == "cp437") {
    options.charset = CallerCharset::cp437;
  } else if (name == "utf8") {
    options.charset = CallerCharset::utf8;
  } else if (name == "auto") {
    options.charset = CallerCharset::ask;
  } else {
    return false;
  }
  return true;
}

bool setCheck(DoorOptions& options, const std::string&, HandBackKinds) { return options.checkSetUp = true; }
// Serves both --help and --version and stores nothing; parseCommandLine tells the two apart by
// their row index.
bool setHelp(DoorOptions&, const std::string&, HandBackKinds) { return true; }
// kelvaro --init is a run of its own (bank/door_folder_init.h), read before
// this table; the row is its line of --help and of the manual.
bool refuseInit(DoorOptions&, const std::string&, HandBackKinds) { return false; }

// A row has either both `help` and `manual` or both functions that make them. optionHelp and
// optionManual call the function when the text is nullptr, so a row with neither would call
// through a null pointer.
struct OptionEntry {
  const char* name;
  const char* value;   // what the value is called; nullptr for an option without one
  const char* help;    // one line of --help
  const char* manual;  // the manual page's paragraph
  // false: a bad value
  bool (*set)(DoorOptions& options, const std::string& value, HandBackKinds handBackKinds);
  // Both texts made from the table the application hands in, for an option
  // whose help and manual above are nullptr.
  std::string (*madeHelp)(HandBackKinds handBackKinds) = nullptr;
  // Must return text already escaped for troff, because its requests and escapes are passed on
  // unchanged.
  std::string (*madeManual)(HandBackKinds handBackKinds) = nullptr;
};

// The order of the rows is the order of --help and of the manual page. It also numbers the options
// for getopt_long, and the version and help rows are found by counting from the end, so a new row
// goes above "version".
constexpr OptionEntry kOptions[] = {
    {"drop", "PATH", "the drop file, or its folder (for configuration line 2)",
     "The drop file, or the folder it is in, instead of configuration line 2. A file is read as the kind of "
     "configuration line 1 whatever its name (DORINFO2.DEF on node 2).",
     setDrop},
    {"socket", "FD", "the caller is on this inherited socket",
     "The caller is on this socket, inherited from the BBS, whatever the drop file says. The door handles telnet "
     "on it unless --raw; it never closes the socket or changes its settings.",
     setSocket},
    {"stdio", nullptr, "the caller is on standard input and output",
     "The caller is on the door's standard input and output (the BBS keeps telnet or SSH). There is no sysop "
     "console then: messages go to standard error, unless that is the caller's line too, and a refused start "
     "sends the caller one plain line that the door is not available.",
     setStdio},
    {"raw", nullptr, "no telnet on the socket (an SSH caller)",
     "No telnet on the socket: it carries plain bytes (a caller the BBS took in by SSH).", setRaw},
    {"alias", nullptr, "greet by the alias (classic kinds: key on it)",
     "Greets the caller by the drop file's alias. On the classic kinds the alias also names the caller's account "
     "(DOOR.SYS line 36, TRIBBS.SYS line 19, CHAIN.TXT line 2; the others give none); on DOOR32.SYS the login, "
     "line 7, names it anyway.",
     setAlias},
    {"real-name", nullptr, "DOOR32.SYS line 6 keys accounts: unsafe if names repeat",
     "DOOR32.SYS: the real name (line 6), not the login (line 7), names the caller's account. Only for a BBS that "
     "keeps real names unique: Synchronet lets them repeat unless its new-user settings forbid it, WWIV and "
     "ENiGMA always do, and a second user who gives a real name already in use reaches its account's minutes, "
     "or, where the account is bound to its BBS user, locks its owner out by calling first.",
     setRealName},
    {"sysop-user", "N", "the sysop's user number on the BBS",
     "The sysop's user number on the BBS (DOOR32.SYS line 5, CHAIN.TXT line 1, ...): with the account name of "
     "configuration line 4, it opens the sysop menu.",
     setSysopUser},
    {"sysop-level", "N", "callers at this security level or above may be sysop",
     "The lowest security level of a sysop on the BBS: with the account name of configuration line 4, a caller "
     "at this level or above gets the sysop menu. On DOOR32.SYS the menu needs this or --sysop-user; on the "
     "classic kinds the name alone opens it without them.",
     setSysopLevel},
    {"handback", "KIND[:PATH]", nullptr, nullptr, setHandBack, handBackHelp, handBackManual},
    {"bank", "MINUTES", "the caller's minute bank on the BBS",
     "The caller's minute bank on the BBS, which bounds deposits with --handback moduser.", setBank},
    {"minutes", "N", "the caller's minutes left, instead of the drop file's",
     "The caller's minutes left, instead of the drop file's; more than a day counts as a day.", setMinutes},
    {"charset", "NAME", "cp437 (the default), utf8 or auto (ask the terminal)",
     "What the caller's terminal shows: cp437 (the default), utf8, or auto to ask the terminal at the start of "
     "the call. Leave the default when the BBS translates the door's CP437 for its callers itself.",
     setCharset},
    {"check", nullptr, "check the set-up without a caller, change nothing",
     "Checks the set-up instead of starting, without a caller and without changing a file: one line per item, "
     "ok or what is wrong and how to fix it. Exit code 0 when the set-up is usable, 1 otherwise.",
     setCheck},
    {"init", "DIR", "make a door folder: DIR --for PACKAGE (see kelvaro(1))",
     "Makes DIR a ready door folder for one BBS package, as the user who runs it: kelvaro --init DIR --for "
     "PACKAGE [--sysop LOGIN] [--bbs BBSDIR] [--nodes N] [--force]. PACKAGE is synchronet, "
     "wwiv, maximus, enigma, mystic, talisman or classic; LOGIN the sysop's login on the BBS (configuration line "
     "4); BBSDIR the BBS's own folder where the entry names its files; N the nodes of a classic BBS, each with its "
     "own configuration. It writes KELVARO.CFG, SECURITY.LVL, ATM.ANS and the package's entry, replaces no file "
     "without --force, says the one step left inside the BBS, and ends with the check of what it made: exit "
     "code 0 when the folder is ready.",
     refuseInit},
    {"version", nullptr, "show the version (also -V)", "Shows the program's name and version, and ends (also -V).",
     setHelp},
    {"help", nullptr, "show this text (also -h, -?)",
     "Shows the usage line, the options, the drop-file and hand-back kinds and the files, and ends (also -h and "
     "-?).",
     setHelp},
};
// The last two only show a text.
constexpr size_t kVersionOption = std::size(kOptions) - 2;
constexpr size_t kHelpOption = std::size(kOptions) - 1;

struct FileHelp {
  const char* name;
  const char* help;
};

// The door's files, one row each; the hand-back kinds add theirs.
constexpr FileHelp kFiles[] = {
    {"CONFIGFILE", "kind, drop folder, -, sysop, speed, DOORS.TMP folder"},
    {"LEVELFILE", "the default largest balance, then level,minutes lines"},
    {"DOOR.SYS, ...", "the drop file of the kind and in the folder configured"},
    {"ATM.ANS", "the ATM picture of the ANSI screens"},
    {"ZORERAZE.DAT", "the accounts, shared by every node"},
    {"ZORERAZE.UID", "which BBS user number each account belongs to"},
    {"ZORERAZE.LCK", "the accounts' lock; leave it in place"},
    {"ZORERAZE.JNL", "the change under way, for a node killed in it; leave it"},
    {"ZORERAZE.TMP", "a rewritten account file before it takes the place"},
    {"KELVARO.LOG", "changes of accounts, refused starts, run-time errors"},
};

// kFiles, then the file of each hand-back kind that writes one.
template <typename Row>
void forEachFile(HandBackKinds handBackKinds, Row row) {
  // The fixed files come first, then the hand-back files in the order of their kinds; --help and
  // the manual page both list them through here.
  for (const FileHelp& file : kFiles) row(std::string(file.name), std::string(file.help));
  for (const HandBackKeyword& kind : handBackKinds) {
    // A kind that names a file must have `fileHelp` too, since a std::string cannot be made from
    // nullptr. The row's text ends with the option that brings the file about, " (--handback
    // KIND)".
    if (kind.fileName)
      row(std::string(kind.fileName), std::string(kind.fileHelp) + " (--handback " + kind.keyword + ")");
  }
}

// A drop-file kind's file as its messages name it.
std::string dropFileShown(const DropFileKind& kind) { return upperCase(kind.fileName); }

std::string optionHelp(const OptionEntry& entry, HandBackKinds kinds) {
  return entry.help ? entry.help : entry.madeHelp(kinds);
}
std::string optionManual(const OptionEntry& entry, HandBackKinds kinds) {
  // A made text is not escaped here: it contains finished troff, and a second pass would turn its
  // "\-" into "\e\-".
  return entry.manual ? troffText(entry.manual) : entry.madeManual(kinds);
}

// Compares the whole name, case included, so "--HELP" and "--sock" find nothing. The name comes
// without its minuses and without "=value".
const OptionEntry* findOption(const std::string& name) {
  for (const OptionEntry& entry : kOptions) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

std::string optionWithValue(const OptionEntry& entry) {
  return std::string("--") + entry.name + (entry.value ? std::string(" ") + entry.value : "");
}

// The problem of the earliest word is the one reported.
struct FirstProblem {
  // SIZE_MAX stands for no problem yet, so the first one noted is taken. Problems do not arrive in
  // word order, because the sorting pass ends before getopt starts: for "--socket x --bogus",
  // "--bogus" is noted first at word 2, then the bad socket at word 0 replaces it.
  size_t word = SIZE_MAX;
  std::string text;
  void note(size_t at, const std::string& problem) {
    // Strictly less: of two problems with the same word, the first one noted stays.
    if (at < word) word = at, text = problem;
  }
};
}  // namespace

// One row: --help lists the options, one a line.
std::string usageLine() { return "Usage: kelvaro CONFIGFILE [/L | IRQ | LEVELFILE] [OPTION]..."; }

namespace {
std::string helpRow(const std::string& name, const std::string& help) {
  // Indent, name column and CR LF take 27 of the 127 usable bytes, which leaves 100 for the help
  // text. snprintf cuts a longer row at its end, the CR LF included, so table texts must stay
  // within that. A name over 22 characters is not cut but pushes its help to the right and uses up
  // that room.
  char row[128];
  std::snprintf(row, sizeof row, "  %-22s %s\r\n", name.c_str(), help.c_str());
  return row;
}
}  // namespace

std::string optionErrorHint() { return "kelvaro --help lists the options, kelvaro(1) explains them."; }

std::string helpText(HandBackKinds handBackKinds) {
  // usageLine carries no line end of its own, because readCommandLine also puts it into the error
  // message.
  std::string text = usageLine() + "\r\nOptions:\r\n";
  for (const OptionEntry& entry : kOptions) text += helpRow(optionWithValue(entry), optionHelp(entry, handBackKinds));
  text += "Caller's lines (the first that applies):\r\n";
  for (const CallerLineRule& rule : callerLineRules()) text += helpRow(rule.name, rule.help);
  text += "Drop-file kinds (configuration line 1):\r\n";
  for (const DropFileKind& kind : dropFileKinds()) text += helpRow(kind.keyword, dropFileShown(kind));
  text += "Hand-back kinds (--handback):\r\n";
  // Counted by index because the default is known only by its place, the first row.
  for (size_t i = 0; i < handBackKinds.size(); ++i) {
    const HandBackKeyword& kind = handBackKinds[i];
    text += helpRow(handBackForm(kind), std::string(kind.help) + (i == 0 ? " (the default)" : ""));
  }
  text += "Files:\r\n";
  forEachFile(handBackKinds, [&](const std::string& name, const std::string& help) { text += helpRow(name, help); });
  return text + "See kelvaro(1).\r\n";
}

std::string manualOptions(HandBackKinds handBackKinds) {
  std::string text;
  for (const OptionEntry& entry : kOptions) {
    std::string name = troffText(std::string("--") + entry.name);
    // .BI sets its arguments in bold and italic by turns, without a space between them. The space
    // therefore belongs to the quoted name: .BI "\-\-drop " PATH. An option without a value needs
    // only .B.
    text += entry.value ? ".TP\n.BI \"" + name + " \" " + troffText(entry.value) + "\n" : ".TP\n.B " + name + "\n";
    // troff takes a line that begins with a dot or a quote for a request: no text begins so.
    text += optionManual(entry, handBackKinds) + "\n";
  }
  return text;
}

std::string manualFiles(HandBackKinds handBackKinds) {
  std::string text;
  forEachFile(handBackKinds, [&](const std::string& name, const std::string& help) {
    // Both texts are escaped here, after forEachFile has put "(--handback KIND)" together with its
    // plain minuses.
    text += ".TP\n.B " + troffText(name) + "\n" + troffText(help) + "\n";
  });
  return text;
}

std::string manualCallerLines() {
  std::string text;
  for (const CallerLineRule& rule : callerLineRules()) {
    // The names need escaping as much as the help does, since two of the rows are options:
    // "--stdio" must print with real minuses.
    text += ".TP\n.B " + troffText(rule.name) + "\n" + troffText(rule.help) + "\n";
  }
  return text;
}

std::string manualDropFileKinds() {
  std::string text;
  for (const DropFileKind& kind : dropFileKinds()) {
    // The keyword is the tag and the file name in capitals its text, the same pair that --help
    // shows.
    text += ".TP\n.B " + troffText(kind.keyword) + "\n" + troffText(dropFileShown(kind)) + "\n";
  }
  return text;
}

std::string versionText() { return std::string("kelvaro ") + KELVARO_VERSION; }

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, const DoorOptions& options,
                                   HandBackKinds handBackKinds) {
  ParsedCommandLine parsed;
  // The options passed in are the starting point: what no word sets keeps its value.
  parsed.options = options;
  FirstProblem problem;

  // Sort the words first: getopt would take "-1" for an option. Each option
  // word goes to getopt with the value word that belongs to it.
  std::vector<std::string> optionWords = {"kelvaro"};
  // Runs parallel to optionWords, one entry a word, so that a place getopt reports can be traced
  // back to the caller's word. The 0 for the program name only fills its slot.
  std::vector<size_t> wordAt = {0};  // where each of them stands in `arguments`
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (!optionsEnded && word == "--") {
      // The "--" itself is dropped, and every word after it becomes a parameter, even one that
      // looks like an option.
      optionsEnded = true;
      continue;
    }
    // The short forms every program knows; no configuration file is named so.
    if (!optionsEnded && (word == "-h" || word == "-?" || word == "-V")) {
      (word == "-V" ? parsed.version : parsed.help) = true;
      // Handled without getopt, whose table holds long names only.
      continue;
    }
    // A minus and a letter is an option no configuration file is named
    // after; a minus and a digit is the IRQ it always was.
    if (!optionsEnded && word.size() >= 2 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]))) {
      // Noted without stopping: a --check or --stdio later in the line must still be read, because
      // readCommandLine uses them to decide where the error is shown.
      problem.note(i, "Unknown option '" + word + "'!");
      continue;
    }
    // Two characters or fewer cannot name an option here, so "/L", "-1", a lone "-" and an empty
    // word are kept as parameters in their place.
    if (optionsEnded || word.size() <= 2 || word.compare(0, 2, "--") != 0) {
      parsed.parameters.push_back(word);
      continue;
    }
    size_t equals = word.find('=');
    // The name lies between the two minuses and any "=": in "--socket=5" the sign is at 8, so 6
    // characters from 2 give "socket". getopt_long would accept a shortened name, so the exact
    // match has to be made before it sees the word.
    const OptionEntry* entry = findOption(word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
    // Written in full only: an abbreviation could change its meaning when an option is added.
    if (!entry) {
      // The message leaves out "=value"; without an equals sign npos keeps the whole word.
      problem.note(i, "Unknown option '" + word.substr(0, equals) + "'!");
      continue;
    }
    optionWords.push_back(word);
    wordAt.push_back(i);
    // The next word is the value whatever it looks like: in "--socket --stdio" the second word is
    // the socket's value and fails as a number. When no word follows, none is added, and getopt
    // reports the missing value below.
    if (entry->value && equals == std::string::npos && i + 1 < arguments.size()) {
      optionWords.push_back(arguments[++i]);
      wordAt.push_back(i);
    }
  }

  std::vector<option> table;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    // With a null flag pointer getopt_long returns the last field as its code. Counting from 1
    // keeps 0 from naming a row. The codes must also stay clear of ':' (58) and '?' (63), which
    // report errors, so the table must stay below 58 rows.
    table.push_back(
        {kOptions[i].name, kOptions[i].value ? required_argument : no_argument, nullptr, static_cast<int>(i) + 1});
  }
  // getopt_long looks for an all-zero entry to find the end of the table.
  table.push_back({});
  std::vector<char*> argv;
  // The pointers lead into the strings of optionWords, so that vector must not change until the
  // scan is over.
  for (std::string& word : optionWords) argv.push_back(word.data());
  argv.push_back(nullptr);

  opterr = 0;  // the door reports problems itself
  optind = 0;  // a fresh scan each time
  for (;;) {
    // The leading colon of the short-option string makes a missing value come back as ':' instead
    // of '?'; no short options are declared.
    int code = getopt_long(static_cast<int>(optionWords.size()), argv.data(), ":", table.data(), nullptr);
    if (code == -1) break;
    // The option's own word: the one before a value that came as a word of its own.
    size_t at = wordAt[static_cast<size_t>(optarg && optarg == argv[optind - 1] ? optind - 2 : optind - 1)];
    // ':' is an option at the end of the line without its value, '?' a flag given one, as in
    // "--stdio=1".
    if (code == ':' || code == '?') {
      if (optopt < 1 || static_cast<size_t>(optopt) > std::size(kOptions)) continue;  // only known names get here
      // After an error optopt holds the code of the option concerned, again its row index plus
      // one.
      const OptionEntry& entry = kOptions[optopt - 1];
      problem.note(at, code == ':' ? std::string("Option '--") + entry.name + "' needs " + entry.value + "!"
                                   : std::string("Option '--") + entry.name + "' takes no value!");
      continue;
    }
    size_t index = static_cast<size_t>(code - 1);
    std::string value = optarg ? optarg : "";
    // The setters run in the order of the words, so of two valid uses the later wins: "--bank 5
    // --bank 9" stores 9. A refusal is noted and the scan goes on.
    if (!kOptions[index].set(parsed.options, value, handBackKinds)) {
      problem.note(at, "Invalid value '" + value + "' for option '--" + kOptions[index].name + "'!");
    }
    if (index == kHelpOption) parsed.help = true;
    if (index == kVersionOption) parsed.version = true;
  }
  // Stays empty when nothing was noted. The options are returned even with an error, set as far as
  // they were good.
  parsed.error = problem.text;
  return parsed;
}

ParsedCommandLine readCommandLine(const std::vector<std::string>& words, const DoorOptions& options,
                                  HandBackKinds handBackKinds) {
  ParsedCommandLine parsed = parseCommandLine(words, options, handBackKinds);
  // Read before the error is looked at, so a faulty line that also holds --check leaves the log
  // alone.
  const bool checking = parsed.options.checkSetUp;
  // --check changes no file, the log included. An option error may be the
  // sysop's typing, so the caller hears of the door only once the words are sound.
  setStartupAudience({.sysopLog = !checking, .callerOnStandardIo = false});
  if (!parsed.error.empty()) {
    // Standard output is the caller's: the sysop's words go to standard error.
    Services& svc = services();
    // The hook may be unset, so it is tested first. It has to run before the error is shown, or
    // the sysop's words would reach the caller.
    if (parsed.options.stdioLine && svc.dropLocalConsole) svc.dropLocalConsole(true);
    // Start-up ends with this error, and it comes before the help: "--help --bogus" reports the
    // unknown option instead of listing the options.
    startupError(startupProblem(StartupCause::content,
                                {kSquare, " ERROR: ", parsed.error, "\r\n", usageLine(), "\r\n", optionErrorHint()}));
  }
  if (parsed.help || parsed.version) {
    // With both flags set the help is shown. It brings its own line ends, while the version text
    // gets one here.
    services().console.writeText(parsed.help ? helpText(handBackKinds) : versionText() + "\r\n");
    endProgram(0);
  }
  // Replaces the audience set above now that the words are sound: a caller on standard output may
  // hear of a later refusal, except in a check, which runs without a caller.
  setStartupAudience({.sysopLog = !checking, .callerOnStandardIo = parsed.options.stdioLine && !checking});
  return parsed;
}
