// End-to-end: kelvaro --check in a scratch folder, on a sound set-up and on
// set-ups with one fault each, reading the lines it prints and the files it
// leaves (it must change none).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bank_files.h"
#include "support/door_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs the real kelvaro binary with --check on scratch folders and compares the report, the exit
// code and the folder's state with what is expected. The set-up tests start from a sound folder
// that a case then changes; the program runs to its end there, and its output is matched by the
// beginning or the ending of its lines. Where snapshots are taken before and after a run, they
// show that the check itself wrote nothing. The fixture's pseudo-terminal stands for the caller's
// COM1, so it must be open before a run and stay open through it.
const std::string kConfig = "GAP\r\n.\r\n\r\nSam Sysop\r\n0\r\nHANDBACK/\r\n";
// The first line is the minutes for a level not listed, the others are level,minutes. The 120 of
// level 50 is the highest limit, against which the balance warnings are measured.
const std::string kLevels = "20\r\n10,30\r\n50,120\r\n";

// A node as a BBS leaves it for the door: a remote caller on COM1.
void soundSetUp(const WorkDir& work) {
  work.write("KELVARO.CFG", kConfig);
  work.write("DOOR.SYS", doorSys({.port = "COM1:", .speed = "19200", .level = 10, .minutesLeft = 30, .userNumber = 7}));
  work.write("SECURITY.LVL", kLevels);
  work.makeDirectory("HANDBACK");
  work.write("HANDBACK/DOORS.TMP", doorsTmpBlock());
  // Counts to the 15 bytes the report must name: 4 for the clear-screen sequence, 9 for the text
  // with its blanks, 2 for the line end.
  work.write("ATM.ANS", "\x1B[2J the ATM \r\n");
  // The numbers follow the places 0 and 1, the names differ and both balances lie within 0 to 120,
  // the second right on the limit, so none of the account warnings applies.
  work.write("ZORERAZE.DAT", accountRecord("Jane Caller", 0, 25) + accountRecord("Sam Spade", 1, 120));
  work.write("ZORERAZE.LCK", "");
  work.write("KELVARO.LOG",
             "2024-05-01 14:03:22 | node 1 | Jane Caller | new account | balance - -> 0 | minutes - | caller\n");
}

// Every file under the folder with its bytes and modification time.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    // The mode and the time in nanoseconds catch a file rewritten with the same bytes. A
    // subfolder's time also moves when an entry is added to it or removed.
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      state.append(" ").append(bytes.str());
    }
    files[fs::relative(entry.path(), folder).string()] = state;
  }
  return files;
}

// A final line end adds no empty string, so back() is the report's last line. An empty text gives
// an empty vector, to be tested for before back() is used.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The -1 stands until check() has stored the real exit code; output is the same text as lines,
// unsplit.
struct CheckRun {
  int exitCode = -1;
  std::vector<std::string> lines;
  std::string output;
};

class CheckEndToEnd : public DoorTest {
 protected:
  void SetUp() override { ASSERT_TRUE(modem_.isOpen()); }

  // kelvaro --check with these parameters and options, the caller's port
  // COM1 on a pty unless `environment` says otherwise.
  CheckRun check(const WorkDir& folder, std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    // The list given replaces the default rather than adding to it, so a case with an environment
    // of its own must name a COM1 device itself. That is how the cases with a bad serial device
    // leave the pty out.
    if (environment.empty()) environment = {"KELVARO_COM1=" + modem_.slaveName()};
    arguments.insert(arguments.begin(), "--check");
    // Made here and not through the fixture's start(), since the folder may be another than the
    // fixture's. The process object ends with this call, so its results are stored in the CheckRun
    // first.
    DoorProcess door(folder.path(), {.arguments = arguments, .plainStdout = true, .environment = environment});
    CheckRun run;
    // EXPECT and not ASSERT: the fatal form returns without a value and cannot stand in a function
    // that returns a CheckRun.
    EXPECT_TRUE(door.waitForExit());
    run.exitCode = door.exitCode();
    run.output = door.plainOutput();
    run.lines = linesOf(run.output);
    return run;
  }

  PseudoTerminal modem_ = openCallerLine();
};

const std::vector<std::string> kStart = {"KELVARO.CFG", "SECURITY.LVL"};

// The BBS's word for the sysop: its sysop level.
const std::vector<std::string> kSoundStart = {"KELVARO.CFG", "SECURITY.LVL", "--sysop-level", "100"};

TEST_F(CheckEndToEnd, ASoundSetUpPassesAndNoFileChanges) {
  soundSetUp(work);
  const auto before = snapshot(work.path());
  CheckRun run = check(work, kSoundStart);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), "Usable: every item is ok.");
  // Stops one short of the end, as the last line is the summary and has no ': ok'. Adding 1 to i
  // avoids the wrap that size() - 1 would have on an empty list.
  for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
    EXPECT_NE(run.lines[i].find(": ok"), std::string::npos) << run.lines[i];
  }
  for (const char* item : {"Configuration file 'KELVARO.CFG': ok", "Drop-file kind (line 1) 'GAP': ok",
                           "Drop-file folder (line 2) './': ok", "Port speed (line 5) 0: ok",
                           "Drop file './DOOR.SYS': ok (Jane Caller, 30 minutes left, level 10, COM1 at 19200)",
                           "Account name: DOOR.SYS line 10, the user name: ok (this caller's is 'Jane Caller')",
                           "Account binding: DOOR.SYS line 26, the user number: ok (binds each account to its BBS "
                           "user at its first call (ZORERAZE.UID); this caller is user 7)",
                           "Sysop menu: ok (the account name 'Sam Sysop' (configuration line 4) with level 100 and "
                           "above (DOOR.SYS line 15); not this caller)",
                           "Security-level file 'SECURITY.LVL': ok (20 minutes for a level not listed; level 10: 30, "
                           "level 50: 120)",
                           "Hand-back folder (line 6) 'HANDBACK/': ok",
                           "Hand-back file 'HANDBACK/DOORS.TMP': ok (256 bytes, readable and writable)",
                           "ATM picture 'ATM.ANS': ok (15 bytes)", "Account file 'ZORERAZE.DAT': ok (2 accounts)",
                           "Account lock 'ZORERAZE.LCK': ok (taken and released)",
                           "Account journal 'ZORERAZE.JNL': ok (no step left half done)",
                           "Account log 'KELVARO.LOG': ok (can be appended)", "Serial port COM1 '"}) {
    // A line end is put before both the output and the item, so an item counts only at the start
    // of a line, the first line included. The serial port's item stops at the quote because the
    // pty's name is not known beforehand.
    EXPECT_NE(("\n" + run.output).find(std::string("\n") + item), std::string::npos) << item << "\n" << run.output;
  }
  EXPECT_EQ(snapshot(work.path()), before);

  // A fresh folder: the files a first call creates are not created by the check.
  WorkDir fresh;
  soundSetUp(fresh);
  for (const char* name : {"ZORERAZE.DAT", "ZORERAZE.LCK", "KELVARO.LOG"}) fs::remove(fresh.path(name));
  run = check(fresh, kSoundStart);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Account file 'ZORERAZE.DAT': ok (not there yet"), std::string::npos) << run.output;
  for (const char* name : {"ZORERAZE.DAT", "ZORERAZE.LCK", "KELVARO.LOG"}) EXPECT_FALSE(fresh.exists(name)) << name;
}

// A row of the fault table. The defaults let a row give just what differs: exit code 1, the usual
// two parameters, and an empty environment, which makes check() use the pty.
struct FaultCase {
  const char* what;
  std::function<void(const WorkDir&)> fault;
  std::string line;  // a line of the report starts with it
  int exitCode = 1;  // 0: a warning, the set-up still usable
  std::vector<std::string> arguments = kStart;
  std::vector<std::string> environment = {};
};

// The returned function runs later, in the loop over the cases, so it must hold copies of the name
// and the bytes. It is called after soundSetUp and so overwrites the sound file of that name.
std::function<void(const WorkDir&)> writing(const std::string& name, const std::string& bytes) {
  return [=](const WorkDir& work) { work.write(name, bytes); };
}
std::function<void(const WorkDir&)> removing(const std::string& name) {
  return [=](const WorkDir& work) { fs::remove(work.path(name)); };
}
// A folder under a file's name cannot be opened for writing even by root, whom permission bits
// would not stop.
std::function<void(const WorkDir&)> folderFor(const std::string& name) {
  return [=](const WorkDir& work) {
    // A file in the way would keep the folder from being made. ZORERAZE.JNL is not part of the
    // sound set-up, and for it this line does nothing.
    fs::remove(work.path(name));
    work.makeDirectory(name);
  };
}
// Maximus's struct _usr as lastus.bbs holds it (468 bytes on Maximus NG's
// 64-bit build): name[36] at 0, alias[21] at 72, timeremaining at 110.
std::string lastUserRecord(const std::string& name) {
  // Zeros fill the fields not set here and also end the name, which must stay shorter than 36
  // bytes to keep its zero within the field.
  std::string record(468, '\0');
  record.replace(0, name.size(), name);
  record[110] = 30;
  return record;
}

// WWIV's user.lst: 1024-byte records, record 0 none, the name (the handle)
// at 0 and the real name at 31 of each.
std::string wwivUserFile(const std::string& handle, const std::string& realName) {
  // The handle must stay under 31 bytes: the real name is written over whatever lies from 31 on.
  std::string user(1024, '\0');
  user.replace(0, handle.size(), handle);
  user.replace(31, realName.size(), realName);
  // The empty record 0 in front puts user 1 at byte 1 * 1024 = 1024, the position the report names
  // in the case with user 1.
  return std::string(1024, '\0') + user;
}

std::string configWithLine(int number, const std::string& text) {
  std::vector<std::string> lines = {"GAP", ".", "", "Sam Sysop", "0", "HANDBACK/"};
  // Lines count from 1 as in the report, the vector from 0: configWithLine(5, "fast") replaces
  // index 4, the port speed. A number outside 1 to 6 would index outside the vector.
  lines[static_cast<size_t>(number - 1)] = text;
  std::string config;
  for (const std::string& line : lines) config += line + "\r\n";
  return config;
}

// Each row gives the start of one report line, long enough to name the fault. The numbers follow
// from the row's files: a 39-byte account and 3 bytes of a cut one give "3 of 39 bytes" and the
// advice to cut at 39; balances of 500 and -3 are both outside 0 to 120, so 2 are counted.
TEST_F(CheckEndToEnd, EachFaultIsNamedOnItsLine) {
  const std::string nobody = doorSys({.port = "COM1:", .speed = "19200", .name = ""});
  const std::string twoJanes = accountRecord("Jane Caller", 0, 25) + accountRecord("Jane Caller", 1, 5);
  const FaultCase cases[] = {
      {"no configuration file", removing("KELVARO.CFG"),
       "Configuration file 'KELVARO.CFG': PROBLEM: the door stops with \"ERROR: Unable to open file 'KELVARO.CFG'!\"; "
       "check its name"},
      {"a port speed that is no number", writing("KELVARO.CFG", configWithLine(5, "fast")),
       "Configuration file 'KELVARO.CFG': PROBLEM: the door stops with \"Error in configuration file 'KELVARO.CFG'!\"; "
       "line 5, the port speed, must be a number"},
      {"an unknown drop-file kind", writing("KELVARO.CFG", configWithLine(1, "wildcat")),
       "Drop-file kind (line 1) 'wildcat': PROBLEM: the door stops with \"Error in configuration--invalid BBS type "
       "'WILDCAT'!\"; write one of GAP, "},  // the kinds' table gives the rest
      {"a drop-file folder that is not there", writing("KELVARO.CFG", configWithLine(2, "/nowhere/node1")),
       "Drop-file folder (line 2) '/nowhere/node1/': PROBLEM: not found"},
      {"no drop file", removing("DOOR.SYS"),
       "Drop file './door.sys': PROBLEM: the door stops with \"ERROR: ./DOOR.SYS not found!\"; the BBS writes it"},
      {"a drop file without a caller", writing("DOOR.SYS", nobody),
       "Drop file './DOOR.SYS': PROBLEM: the door stops with \"ERROR: The drop file gives no caller name!\"; is line "
       "1's kind"},
      {"a drop file of another kind", writing("DOOR.SYS", "Jane Caller\r\n19200\r\nSpringfield\r\nx\r\n"),
       "Drop file './DOOR.SYS': PROBLEM: the door stops with \"ERROR: Could not read from file: ./DOOR.SYS\""},
      {"an IRQ out of range",
       [](const WorkDir&) {},
       "Parameter 2 '16': PROBLEM: the door stops with \"ERROR: "
       "Invalid Nonstandard IRQ!\"",
       1,
       {"KELVARO.CFG", "16"}},
      {"no security-level file", removing("SECURITY.LVL"),
       "Security-level file 'SECURITY.LVL': PROBLEM: not found: every caller sees \"Can not find the Security Level "
       "data file\""},
      {"a blank after a level's minutes", writing("SECURITY.LVL", "20\r\n10,30 \r\n"),
       "Security-level file 'SECURITY.LVL', line 2: PROBLEM: '10,30 ' is not level,minutes: the door reads it as "
       "level 10 with 0 minutes"},
      {"a default that is no number", writing("SECURITY.LVL", "twenty\r\n10,30\r\n"),
       "Security-level file 'SECURITY.LVL', line 1: PROBLEM: 'twenty' is not a number of minutes"},
      {"a level listed twice", writing("SECURITY.LVL", "20\r\n10,30\r\n50,120\r\n10,45\r\n"),
       "Security-level file 'SECURITY.LVL', line 4: WARNING: level 10 again: the door uses line 2 (30 minutes)", 0},
      {"LF line ends, as Linux editors write", writing("SECURITY.LVL", "20\n10,30\n50,120\n"),
       "Security-level file 'SECURITY.LVL': ok (20 minutes for a level not listed; level 10: 30, level 50: 120)", 0},
      {"a hand-back folder without its slash", writing("KELVARO.CFG", configWithLine(6, "HANDBACK")),
       "Hand-back folder (line 6) 'HANDBACK': PROBLEM: does not end in / or \\, so the door looks for "
       "'HANDBACKDOORS.TMP'"},
      {"no DOORS.TMP", removing("HANDBACK/DOORS.TMP"),
       "Hand-back file 'HANDBACK/DOORS.TMP': PROBLEM: the door stops with \"ERROR: Hand-back file "
       "'HANDBACK/DOORS.TMP' not found! No BBS package of today writes one: choose yours with --handback.\""},
      {"a DOORS.TMP too short", writing("HANDBACK/DOORS.TMP", std::string(100, '\0')),
       "Hand-back file 'HANDBACK/DOORS.TMP': PROBLEM: the door stops with \"ERROR: Hand-back file "
       "'HANDBACK/DOORS.TMP' is shorter than 256 bytes!\""},
      {"MODUSER.DAT's folder not there",
       [](const WorkDir&) {},
       "Hand-back file '/nowhere/MODUSER.DAT': PROBLEM: its folder '/nowhere' is not there",
       1,
       {"KELVARO.CFG", "SECURITY.LVL", "--handback", "moduser:/nowhere/"}},
      {"lastus.bbs not where the option says",
       [](const WorkDir&) {},
       "Hand-back file '/nowhere/run/node/01/lastus.bbs': PROBLEM: its folder is not there: every transfer is "
       "refused; Maximus writes it before the door in the node's folder under the BBS, not the drop-file folder",
       1,
       {"KELVARO.CFG", "SECURITY.LVL", "--handback", "lastus:/nowhere/run/node/01/"}},
      {"lastus.bbs of the caller",
       [](const WorkDir& work) {
         work.makeDirectory("node/01");
         // Capitals here against 'Jane Caller' in the drop file: the match must not depend on
         // letter case, and the report shows the drop file's spelling.
         work.write("node/01/lastus.bbs", lastUserRecord("JANE CALLER"));
       },
       "Caller's record in lastus.bbs: ok (it names 'Jane Caller', at byte 0)",
       0,
       {"KELVARO.CFG", "SECURITY.LVL", "--handback", "lastus:node/01"}},
      {"lastus.bbs of another caller",
       [](const WorkDir& work) {
         work.makeDirectory("node/01");
         work.write("node/01/lastus.bbs", lastUserRecord("Sam Spade"));
       },
       "Caller's record in lastus.bbs: PROBLEM: the record names 'Sam Spade', not the caller 'Jane Caller': every "
       "transfer is refused",
       1,
       {"KELVARO.CFG", "SECURITY.LVL", "--handback", "lastus:node/01"}},
      {"WWIV's user file with a drop file that gives no user number",
       [](const WorkDir& work) {
         work.write("DOOR.SYS", doorSys({.port = "COM1:", .speed = "19200", .level = 10, .minutesLeft = 30}));
         work.makeDirectory("data");
         work.write("data/user.lst", wwivUserFile("JANIE", "Jane Caller"));
       },
       "Caller's record in user.lst: PROBLEM: the drop file gives no user number",
       1,
       {"KELVARO.CFG", "SECURITY.LVL", "--handback", "wwiv:data"}},
      {"WWIV's user file with the caller as user 1",
       [](const WorkDir& work) {
         work.write("KELVARO.CFG", configWithLine(1, "DOOR32"));
         work.write("DOOR32.SYS", "0\r\n0\r\n0\r\nThe Harbor\r\n1\r\nJane Caller\r\nJANIE\r\n10\r\n30\r\n1\r\n1\r\n");
         work.makeDirectory("data");
         work.write("data/user.lst", wwivUserFile("JANIE", "Jane Caller"));
       },
       "Caller's record in user.lst: ok (it names 'Jane Caller', at byte 1024)",
       0,
       {"KELVARO.CFG", "SECURITY.LVL", "--handback", "wwiv:data/user.lst"}},
      {"no ATM picture", removing("ATM.ANS"), "ATM picture 'ATM.ANS': PROBLEM: not found: ANSI callers see no ATM"},
      {"a last account record cut short", writing("ZORERAZE.DAT", accountRecord("Jane Caller", 0, 25) + "\x05Ja"),
       "Account file 'ZORERAZE.DAT': PROBLEM: 1 account and a last record cut short (3 of 39 bytes): a caller not "
       "found before it ends with \"Runtime error 100\"; keep a copy, then cut the file to its whole records: "
       "truncate -s 39 ZORERAZE.DAT"},
      {"record numbers out of their order",
       writing("ZORERAZE.DAT", accountRecord("Jane Caller", 4, 25) + accountRecord("Sam Spade", 1, 120)),
       "Account file 'ZORERAZE.DAT': WARNING: 1 record holds a number other than its place (the first, at 0, "
       "holds 4)",
       0},
      {"a name twice", writing("ZORERAZE.DAT", twoJanes),
       "Account file 'ZORERAZE.DAT': WARNING: 1 account repeats an earlier name (the first, 'Jane Caller' at 1, "
       "repeats the one at 0)",
       0},
      {"a balance beyond every level's limit",
       writing("ZORERAZE.DAT", accountRecord("Jane Caller", 0, 500) + accountRecord("Sam Spade", 1, -3)),
       "Account file 'ZORERAZE.DAT': WARNING: 2 balances lie outside 0 to 120 minutes, the most any level may hold "
       "(the first: 'Jane Caller' with 500)",
       0},
      {"an account file that is a folder", folderFor("ZORERAZE.DAT"),
       "Account file 'ZORERAZE.DAT': PROBLEM: access denied: every caller's start ends with \"Runtime error 5\""},
      {"a lock file that is a folder", folderFor("ZORERAZE.LCK"),
       "Account lock 'ZORERAZE.LCK': PROBLEM: access denied"},
      {"a journal cut short", writing("ZORERAZE.JNL", "KELVARO JOURNAL 1\nstep 71"),
       "Account journal 'ZORERAZE.JNL': WARNING: holds a step cut short before it changed anything", 0},
      {"a journal that is a folder", folderFor("ZORERAZE.JNL"),
       "Account journal 'ZORERAZE.JNL': PROBLEM: cannot be read: access denied"},
      {"a log that is a folder", folderFor("KELVARO.LOG"),
       "Account log 'KELVARO.LOG': PROBLEM: cannot be appended: Is a directory"},
      {"a serial device that is not there",
       [](const WorkDir&) {},
       "Serial port COM1 '/nowhere/ttyS0': PROBLEM: cannot be opened: No such file or directory",
       1,
       kStart,
       {"KELVARO_COM1=/nowhere/ttyS0"}},
      {"a serial device that is a plain file",
       [](const WorkDir&) {},
       "Serial port COM1 '/dev/null': PROBLEM: not a serial device",
       1,
       kStart,
       {"KELVARO_COM1=/dev/null"}},
      {"an option the door does not know",
       [](const WorkDir&) {},
       "\a\a\u25A0 ERROR: Unknown option '--fast'!",
       1,
       {"KELVARO.CFG", "--fast"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir folder;
    soundSetUp(folder);
    c.fault(folder);
    // Taken after the fault is in place, so that the fault does not count as a change made by the
    // check.
    const auto before = snapshot(folder.path());
    CheckRun run = check(folder, c.arguments, c.environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    bool named = false;
    // With position 0, rfind looks at the start of the line and nowhere else, so this is a
    // starts-with test.
    for (const std::string& line : run.lines) named = named || line.rfind(c.line, 0) == 0;
    EXPECT_TRUE(named) << "no line begins with\n" << c.line << "\nin\n" << run.output;
    // Exit code 0 covers warnings as well, so the summary must begin with Usable but need not say
    // that every item is ok.
    if (c.exitCode == 0 && !run.lines.empty()) {
      EXPECT_EQ(run.lines.back().rfind("Usable", 0), 0u) << run.output;
    }
    // Holds for the faulty folders too: a cut journal or a damaged account file is reported and
    // left as found.
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// The caller's line is described as the start will choose it.
TEST_F(CheckEndToEnd, TheDropFileLineNamesTheCallersLineAsTheStartUsesIt) {
  // Each row changes how the caller's line is given and expects the words that end the drop-file
  // line. Exit codes are not compared here; that wording is the subject.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::function<void(const WorkDir&)> change;
    std::string ending;
  } cases[] = {
      {"the drop file's port", kStart, [](const WorkDir&) {}, ", COM1 at 19200)"},
      {"--stdio", {"KELVARO.CFG", "SECURITY.LVL", "--stdio"}, [](const WorkDir&) {}, ", on standard I/O (--stdio))"},
      {"--socket", {"KELVARO.CFG", "SECURITY.LVL", "--socket", "5"}, [](const WorkDir&) {},
       ", on socket 5 (--socket))"},
      {"DOOR32.SYS's socket",
       kStart,
       [](const WorkDir& work) {
         work.write("KELVARO.CFG", "DOOR32\r\n.\r\n\r\nSam Sysop\r\n0\r\nHANDBACK/\r\n");
         work.write("DOOR32.SYS", "2\r\n9\r\n38400\r\nBBS\r\n1\r\nJane Caller\r\nJane\r\n10\r\n30\r\n1\r\n1\r\n");
       },
       ", on socket 9 (DOOR32.SYS line 2))"},
      {"a local call", kStart,
       [](const WorkDir& work) { work.write("DOOR.SYS", doorSys({.port = "COM0:", .minutesLeft = 30})); },
       ", a local call)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir folder;
    soundSetUp(folder);
    c.change(folder);
    CheckRun run = check(folder, c.arguments);
    bool named = false;
    for (const std::string& line : run.lines) {
      // Both ends are tested on the same line. "Drop file " with a blank keeps out the lines on
      // the drop-file kind and folder, which are written with a hyphen.
      named = named || (line.rfind("Drop file ", 0) == 0 && line.ends_with(c.ending));
    }
    EXPECT_TRUE(named) << run.output;
  }
}

// The account files are there and writable, the folder is not: a delete's
// rename would fail, so the set-up is not usable.
TEST_F(CheckEndToEnd, AFolderTheDoorCannotRenameInIsAProblem) {
  soundSetUp(work);
  // The iterator does not return the top folder itself. What lies in it is opened to any user
  // here, so the top folder's own mode, set below, is what stops the door.
  for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  }
  std::vector<std::string> arguments = {"--check", "KELVARO.CFG", "SECURITY.LVL"};
  std::string binary = KELVARO_BINARY;
  if (geteuid() == 0) {
    // Root may write anywhere: the door runs as nobody, for whom the folder is read-only.
    fs::permissions(work.path(), fs::perms(0755));
    // Turns the call into setpriv with its options, then the door's path, then --check and the
    // rest. The path must be put in before the next line gives binary its new value.
    arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", binary});
    binary = "/usr/bin/setpriv";
    if (!fs::exists(binary)) GTEST_SKIP() << "setpriv (util-linux) is needed to run as another user";
  } else {
    fs::permissions(work.path(), fs::perms(0555));
  }
  DoorProcess door(work.path(), {.arguments = arguments, .plainStdout = true, .binary = binary});
  ASSERT_TRUE(door.waitForExit());
  // Write permission comes back before the expectations: without it an ordinary user could not
  // delete the folder's files afterwards.
  fs::permissions(work.path(), fs::perms(0700));
  EXPECT_EQ(door.exitCode(), 1);
  EXPECT_NE(door.plainOutput().find("Account file 'ZORERAZE.DAT': PROBLEM: 2 accounts, but the door cannot replace "
                                    "it in its folder"),
            std::string::npos)
      << door.plainOutput();
}

TEST_F(CheckEndToEnd, VersionAndHelp) {
  DoorProcess& version = start({"--version"}, {.plainStdout = true});
  ASSERT_TRUE(version.waitForExit());
  EXPECT_EQ(version.exitCode(), 0);
  EXPECT_EQ(version.plainOutput(), "kelvaro " KELVARO_VERSION "\n");

  DoorProcess& help = start({"--help"}, {.plainStdout = true});
  ASSERT_TRUE(help.waitForExit());
  // Each text begins with the line end before it, so the option or file name must head a row of
  // the help and not merely occur in it.
  for (const char* row : {"\n  --check ", "\n  --version ", "\nFiles:\n", "\n  ZORERAZE.DAT ", "\n  DOORS.TMP "}) {
    EXPECT_NE(help.plainOutput().find(row), std::string::npos) << row << "\n" << help.plainOutput();
  }
}

}  // namespace
}  // namespace e2e
