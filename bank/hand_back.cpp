#include "bank/hand_back.h"

#include <climits>
#include <vector>

#include "bank/hand_back_user_record.h"
#include "bank/time_bank_state.h"
#include "door/check_report.h"
#include "door/startup.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/text_reader.h"

namespace {
constexpr char kSquare[] = "\xFE";
// A call left with no minutes at all would log the caller off at once.
constexpr int16_t kLeastHandBack = 2;

// Used only when --handback gave no PATH. An empty folder stands for the current one and is tested
// as ".".
void checkHandBackFolder(const CountedString& folder, FileSystem& files, CheckReport& report) {
  const std::string what =
      "Hand-back folder (line 6) " + quoted(folder) + (folder.empty() ? " (the door's folder)" : "");
  // The file name is appended to the folder as it stands, with no separator put in: "/bbs/temp"
  // would give "/bbs/tempDOORS.TMP". Hence this is tested before the folder's existence.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
    report.problem(what, "does not end in / or \\, so the door looks for " + quoted(folder + kHandBackFileName),
                   "end it with /");
  } else if (!directoryExists(folder.empty() ? "." : folder, files)) {
    report.problem(what, "not found", "create it, or correct line 6");
  } else {
    report.ok(what);
  }
}

// The kinds but the default, "a, b or c", each with the PATH it needs.
std::string otherHandBackKinds() {
  // Starts at 1 because row 0 is the default, the kind the message has just said did not work out.
  // With the present table the result reads "moduser, wwiv:PATH, lastus:PATH or none".
  const HandBackKinds kinds = handBackKeywords();
  std::string list;
  for (size_t i = 1; i < kinds.size(); ++i) {
    if (i > 1) list += i + 1 == kinds.size() ? " or " : ", ";
    list += kinds[i].keyword + std::string(kinds[i].path == HandBackPath::required ? ":PATH" : "");
  }
  return list;
}

// The advice that goes with each cause from DoorsTmpHandBack::problemAtStartup(); a file that is
// too short takes the text after the switch.
std::string doorsTmpFix(StartupCause cause) {
  switch (cause) {
    case StartupCause::missing:
      return "a classic BBS writes it before it starts the door (check configuration line 6, or give --handback "
             "doorstmp:PATH); no BBS package of today writes one: give the hand-back yours reads, --handback " +
             otherHandBackKinds();
    case StartupCause::unopenable:
      return "the door's user must be able to read and write it";
    default:
      break;
  }
  return "the BBS writes at least 256 bytes; the door changes bytes 6 and 7";
}

// Puts the absolute number of minutes left into a file the BBS has already written, so the file
// must exist, open and hold the full block before the door starts. It sets no bound on deposits.
class DoorsTmpHandBack : public BbsHandBack {
 public:
  std::string file(const TimeBankState& bank) const override {
    const CountedString& path = bank.call.handBackPath;
    return path.empty() ? bank.handBackDir + kHandBackFileName : fileAtPath(path, kHandBackFileName, bank.files);
  }
  StartupProblem problemAtStartup(const TimeBankState& bank) const override {
    RecordFile handBackFile(bank.files);
    // The same open serves both tests: a missing file is told apart from one that is there but
    // refuses to open, because the sysop's remedy differs.
    int error = handBackFile.open(file(bank));
    const std::string path = nativePath(file(bank));  // as a Linux path in the messages
    if (error == dosError::fileNotFound || error == dosError::pathNotFound) {
      return startupProblem(StartupCause::missing, {kSquare, " ERROR: Hand-back file '", path,
                                                    "' not found! No BBS package of today writes one: choose "
                                                    "yours with --handback."});
    }
    if (error != 0) {
      return startupProblem(StartupCause::unopenable,
                            {kSquare, " ERROR: Hand-back file '", path, "' cannot be opened for writing!"});
    }
    if (handBackFile.size(error) < kHandBackBlockSize) {
      return startupProblem(StartupCause::content,
                            {kSquare, " ERROR: Hand-back file '", path, "' is shorter than 256 bytes!"});
    }
    return {};
  }
  bool takesWithdrawals(const TimeBankState&) const override { return true; }
  // A negative bound means no bound: depositRoom() turns it into INT32_MAX.
  int32_t largestNetDeposit(const TimeBankState&) const override { return -1; }
  // Unlike the kinds that hand back a change, this one needs only the minutes left, not
  // callStartMinutes. A file that fails here gives an error and no edit, so nothing is written.
  PlannedEdit planEdit(const TimeBankState& bank, int32_t minutesLeft) const override {
    const FileResult<HandBackEdit> edit = doorsTmpEdit(file(bank), handBackMinutes(minutesLeft), bank.files);
    if (edit.error) return {std::nullopt, edit.error};
    return {edit.value, std::nullopt};
  }
  void addCheckLines(const TimeBankState& bank, CheckReport& report, bool configurationRead) const override {
    // The folder matters only without PATH, and it is known only if the configuration was read. A
    // folder problem does not end the check: the file gets its own line as well.
    if (bank.call.handBackPath.empty()) {
      if (!configurationRead) {
        report.notChecked("Hand-back file", "configuration line 6 unread");
        return;
      }
      checkHandBackFolder(bank.handBackDir, bank.files, report);
    }
    const std::string path = file(bank);
    const std::string what =
        "Hand-back file " + quoted(fileExists(path, bank.files) ? findCaseBlind(path, bank.files) : nativePath(path));
    // The very test start-up runs, so the report cannot pass a file that start-up would refuse.
    if (StartupProblem problem = problemAtStartup(bank)) {
      report.problem(what, problem, doorsTmpFix(problem.cause));
      return;
    }
    // Opened once more only to show the size in the report.
    RecordFile opened(bank.files);
    int error = opened.open(path);
    int64_t size = error == 0 ? opened.size(error) : 0;
    report.ok(what, std::to_string(size) + " bytes, readable and writable");
  }
};

// The BBS adds line 9 to the caller's minute bank, which counts into the
// time left; lines 1-8 are left empty, which changes nothing there.
class ModUserHandBack : public BbsHandBack {
 public:
  // Without PATH and without a drop-file path, the bare name is left, which means the current
  // folder.
  std::string file(const TimeBankState& bank) const override {
    const CountedString& path = bank.call.handBackPath;
    if (!path.empty()) return fileAtPath(path, kModUserFileName, bank.files);
    return (bank.call.dropFilePath.empty() ? std::string() : withTrailingSeparator(bank.call.dropFilePath)) +
           kModUserFileName;
  }
  bool takesWithdrawals(const TimeBankState&) const override { return true; }
  // The bank may not go below nothing; without its size, only what this call
  // took out may go back in.
  int32_t largestNetDeposit(const TimeBankState& bank) const override {
    // With a bank of 30 minutes at most 30 net may be deposited. A negative size means the drop
    // file gave none: the bound is then 0, yet after a withdrawal of 10 depositRoom() still allows
    // 10 back.
    return bank.call.bankMinutes < 0 ? 0 : bank.call.bankMinutes;
  }
  bool knowsItsBound(const TimeBankState& bank) const override { return bank.call.bankMinutes >= 0; }
  PlannedEdit planEdit(const TimeBankState& bank, int32_t minutesLeft) const override {
    HandBackEdit edit{file(bank), kWholeFile, {}, {}};
    // A file left from an earlier call is replaced; none is the usual case.
    readWholeFile(edit.path, edit.before, bank.files);
    for (int line = 1; line <= 8; ++line) edit.after += "\r\n";
    // What the call's time changed by: withdrawals less deposits, as the
    // account took them.
    edit.after += std::to_string(minutesLeft - bank.callStartMinutes) + "\r\n";
    return {edit, std::nullopt};
  }
  void addCheckLines(const TimeBankState& bank, CheckReport& report, bool configurationRead) const override {
    // PATH needs nothing from the configuration, so an unread configuration stops the check only
    // when the file's place depends on it.
    if (!configurationRead && bank.call.handBackPath.empty()) {
      report.notChecked("Hand-back file", "it goes beside the drop file, and the configuration is unread");
      return;
    }
    const std::string what = "Hand-back file " + quoted(nativePath(file(bank)));
    const std::string folder = folderOf(file(bank));
    // The folder is checked and not the file, since the file is normally absent until the door
    // writes it at quit.
    if (!directoryExists(folder, bank.files)) {
      report.problem(what, "its folder " + quoted(folder) + " is not there", "create it, or correct --handback");
    } else if (!folderTakesNewFiles(folder, bank.files)) {
      report.problem(what, "the door cannot write in its folder " + quoted(folder), "let the door's user write there");
    } else {
      report.ok(what, "the door can write it in its folder");
    }
  }
};

// Keeps minutes from moving in either direction: withdrawals are refused, the net deposit bound is
// 0, and the empty plan makes writeHandBackFor() succeed without touching a file.
class NoHandBack : public BbsHandBack {
 public:
  bool takesWithdrawals(const TimeBankState&) const override { return false; }
  int32_t largestNetDeposit(const TimeBankState&) const override { return 0; }
  PlannedEdit planEdit(const TimeBankState&, int32_t) const override { return {}; }
  void addCheckLines(const TimeBankState&, CheckReport& report, bool) const override {
    report.ok("Hand-back", "none: nothing goes back to the BBS, so callers can bank no minutes");
  }
};
}  // namespace

// The order of the rows carries meaning: handBack() falls back to the first, and
// otherHandBackKinds() leaves the first out. The rows hold references, so the kind objects are
// static like the table, and the span stays valid for the rest of the program.
std::span<const HandBackKindRow> handBackKinds() {
  static const DoorsTmpHandBack doorsTmp;
  static const ModUserHandBack modUser;
  static const NoHandBack none;
  // One row a kind: the next BBS is a class and a row here.
  static const HandBackKindRow kKinds[] = {
      {{"doorstmp", HandBackPath::optional, "DOORS.TMP's bytes 6-7: the minutes left",
        "bytes 6-7 of DOORS.TMP in the folder of configuration line 6, or at PATH", kHandBackFileName,
        "the minutes left go back here"},
       doorsTmp},
      {{"moduser", HandBackPath::optional, "MODUSER.DAT gets the minute bank's change",
        "MODUSER.DAT in the drop file's folder, or at PATH", kModUserFileName, "the minute-bank change goes here"},
       modUser},
      // The BBS's user file lies where the BBS was installed: no place of its own.
      {{"wwiv", HandBackPath::required, "WWIV's user.lst (or its folder): the caller's extratime",
        "the extratime of the caller's record in WWIV's user.lst, or its data folder", "user.lst",
        "WWIV's users: extra time changes"},
       wwivHandBack()},
      {{"lastus", HandBackPath::required, "Maximus's lastus.bbs (or its folder): timeremaining",
        "timeremaining in Maximus's lastus.bbs, or the node folder that holds it", "lastus.bbs",
        "Maximus: the minutes left change"},
       lastUserHandBack()},
      {{"none", HandBackPath::none, "nothing: the caller only sees the balance", "the caller only sees the balance",
        nullptr, nullptr},
       none},
  };
  return kKinds;
}

HandBackKinds handBackKeywords() {
  // Built once from the table on first use, so the command line's words and PATH rules cannot
  // differ from the kinds that exist.
  static const std::vector<HandBackKeyword> keywords = [] {
    std::vector<HandBackKeyword> words;
    for (const HandBackKindRow& kind : handBackKinds()) words.push_back(kind.option);
    return words;
  }();
  return keywords;
}

// An empty or unknown keyword gives the first row, so callers get a usable object in every case
// and need no test.
const BbsHandBack& handBack(const TimeBankState& bank) {
  const std::span<const HandBackKindRow> kinds = handBackKinds();
  for (const HandBackKindRow& kind : kinds) {
    if (bank.call.handBack == kind.option.keyword) return kind.handBack;
  }
  return kinds.front().handBack;
}

// Example: a bound of 40, a call begun with 40 minutes and now at 25 has banked 15, so 25 may
// still go in. Minutes taken out widen the room: at 50 the difference is -10 and the room is 50.
int32_t depositRoom(const TimeBankState& bank) {
  int32_t largest = handBack(bank).largestNetDeposit(bank);
  return largest < 0 ? INT32_MAX : largest - (bank.callStartMinutes - bank.callMinutes);
}

// The mirror of depositRoom(): with a bound of 100, a start of 40 and 55 now, 15 have been taken
// out and 85 remain.
int32_t withdrawalRoom(const TimeBankState& bank) {
  int32_t largest = handBack(bank).largestNetWithdrawal(bank);
  return largest < 0 ? INT32_MAX : largest - (bank.callMinutes - bank.callStartMinutes);
}

FileResult<CountedString> readConfigLine(int n, const BankCall& call, FileSystem& files) {
  std::string bytes;
  const std::string name = call.parameters.empty() ? std::string() : call.parameters[0];
  int error = readWholeFile(name, bytes, files);
  if (error != 0) return {{}, fileFailure(error, "reading", name)};
  TextReader reader(std::move(bytes));
  CountedString line;
  // Each pass overwrites the last line, so only line n survives; the earlier ones are read just to
  // get past them.
  for (int i = 1; i <= n; ++i) line = reader.readLineText();
  return {line, std::nullopt};
}

FileFailure readHandBackDir(TimeBankState& bank) {
  const FileResult<CountedString> line = readConfigLine(6, bank.call, bank.files);
  // Blanks at the end must go, because the file name is appended directly to this text. After a
  // read error the folder is left empty and the error is returned.
  bank.handBackDir = withoutTrailingBlanks(line.value);
  return line.error;
}

FileResult<StartupProblem> checkHandBackAtStartup(TimeBankState& bank) {
  if (FileFailure error = readHandBackDir(bank)) return {{}, error};
  StartupProblem problem = handBack(bank).problemAtStartup(bank);
  // The kind takes its readings only once its file has passed; they go into the bank, where the
  // later questions about room find them.
  if (!problem) handBack(bank).readAtStartup(bank);
  return {problem, std::nullopt};
}

FileResult<HandBackEdit> doorsTmpEdit(const CountedString& path, int16_t minutes, FileSystem& files) {
  // The door owns only the first block; a shorter file ends short here.
  std::string block;
  // Asks for the whole 256-byte block although two bytes change, so a file that is too short fails
  // here and is not edited.
  int error = readFileField(path, 0, kHandBackBlockSize, block, files);
  if (error != 0) return {{}, fileFailure(error, "reading", path)};
  // The word alone is written: the BBS reads the old minutes or the new
  // ones, never half of them, and every other byte stays as it was.
  uint16_t bits = static_cast<uint16_t>(minutes);
  // Low byte first: 300 minutes is 0x012C and becomes the bytes 2C 01. Going through uint16_t
  // keeps the shift free of sign bits.
  std::string after{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  return {HandBackEdit{path, kHandBackMinutesOffset, block.substr(kHandBackMinutesOffset, 2), after}, std::nullopt};
}

FileFailure makeHandBackEdit(const HandBackEdit& edit, FileSystem& files) {
  return fileFailure(applyHandBackEdit(edit, files), "writing", edit.path);
}

// Only exactly zero is raised; a call left with 1 minute hands back 1.
int16_t handBackMinutes(int32_t minutes) { return minutes == 0 ? kLeastHandBack : static_cast<int16_t>(minutes); }

FileFailure writeHandBackFor(const TimeBankState& bank, int32_t minutesLeft) {
  const BbsHandBack::PlannedEdit edit = handBack(bank).planEdit(bank, minutesLeft);
  // The error is looked at first, because a plan without a value is no failure: it means there is
  // nothing to write, as for "none" or a user record whose minutes did not change.
  if (edit.error) return edit.error;
  return edit.value ? makeHandBackEdit(*edit.value, bank.files) : std::nullopt;
}
