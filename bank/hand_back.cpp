#include "bank/hand_back.h"

#include <climits>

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

void checkHandBackFolder(CheckReport& report) {
  const std::string what = "Hand-back folder (line 6) " + quoted(timeBank.handBackDir) +
                           (timeBank.handBackDir.empty() ? " (the door's folder)" : "");
  if (!timeBank.handBackDir.empty() && timeBank.handBackDir.back() != '/' && timeBank.handBackDir.back() != '\\') {
    report.problem(what,
                   "does not end in / or \\, so the door looks for " + quoted(timeBank.handBackDir + kHandBackFileName),
                   "end it with /");
  } else if (!directoryExists(timeBank.handBackDir.empty() ? "." : timeBank.handBackDir)) {
    report.problem(what, "not found", "create it, or correct line 6");
  } else {
    report.ok(what);
  }
}

std::string doorsTmpFix(StartupCause cause) {
  switch (cause) {
    case StartupCause::missing:
      return "a classic BBS writes it before it starts the door (check configuration line 6, or give --handback "
             "doorstmp:PATH); no BBS package of today writes one: give the hand-back yours reads, --handback "
             "moduser, wwiv:PATH, lastus:PATH or none";
    case StartupCause::unopenable:
      return "the door's user must be able to read and write it";
    default:
      break;
  }
  return "the BBS writes at least 256 bytes; the door changes bytes 6 and 7";
}

class DoorsTmpHandBack : public BbsHandBack {
 public:
  std::string file() const override {
    const CountedString& path = doorOptions.handBackPath;
    return path.empty() ? timeBank.handBackDir + kHandBackFileName : fileAtPath(path, kHandBackFileName);
  }
  StartupProblem problemAtStartup() const override {
    RecordFile handBackFile(bankFiles());
    int error = handBackFile.open(file());
    const std::string path = nativePath(file());  // as a Linux path in the messages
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
  bool takesWithdrawals() const override { return true; }
  int32_t largestNetDeposit() const override { return -1; }
  std::optional<HandBackEdit> planEdit(int32_t) const override {
    return doorsTmpEdit(file(), doorSession.minutesLeft);
  }
  void addCheckLines(CheckReport& report, bool configurationRead) const override {
    if (doorOptions.handBackPath.empty()) {
      if (!configurationRead) {
        report.notChecked("Hand-back file", "configuration line 6 unread");
        return;
      }
      checkHandBackFolder(report);
    }
    const std::string path = file();
    const std::string what = "Hand-back file " + quoted(fileExists(path) ? findCaseBlind(path) : nativePath(path));
    if (StartupProblem problem = problemAtStartup()) {
      report.problem(what, problem, doorsTmpFix(problem.cause));
      return;
    }
    RecordFile opened(bankFiles());
    int error = opened.open(path);
    int64_t size = error == 0 ? opened.size(error) : 0;
    report.ok(what, std::to_string(size) + " bytes, readable and writable");
  }
};

// The BBS adds line 9 to the caller's minute bank, which counts into the
// time left; lines 1-8 are left empty, which changes nothing there.
class ModUserHandBack : public BbsHandBack {
 public:
  std::string file() const override {
    const CountedString& path = doorOptions.handBackPath;
    if (!path.empty()) return fileAtPath(path, kModUserFileName);
    return (doorConfig.dropFilePath.empty() ? std::string() : withTrailingSeparator(doorConfig.dropFilePath)) +
           kModUserFileName;
  }
  bool takesWithdrawals() const override { return true; }
  // The bank may not go below nothing; without its size, only what this call
  // took out may go back in.
  int32_t largestNetDeposit() const override { return doorOptions.bankMinutes < 0 ? 0 : doorOptions.bankMinutes; }
  bool knowsItsBound() const override { return doorOptions.bankMinutes >= 0; }
  std::optional<HandBackEdit> planEdit(int32_t minutesLeft) const override {
    HandBackEdit edit{file(), kWholeFile, {}, {}};
    // A file left from an earlier call is replaced; none is the usual case.
    readWholeFile(edit.path, edit.before, bankFiles());
    for (int line = 1; line <= 8; ++line) edit.after += "\r\n";
    // What the call's time changed by: withdrawals less deposits, as the
    // account took them.
    edit.after += std::to_string(minutesLeft - timeBank.callStartMinutes) + "\r\n";
    return edit;
  }
  void addCheckLines(CheckReport& report, bool configurationRead) const override {
    if (!configurationRead && doorOptions.handBackPath.empty()) {
      report.notChecked("Hand-back file", "it goes beside the drop file, and the configuration is unread");
      return;
    }
    const std::string what = "Hand-back file " + quoted(nativePath(file()));
    const std::string folder = folderOf(file());
    if (!directoryExists(folder)) {
      report.problem(what, "its folder " + quoted(folder) + " is not there", "create it, or correct --handback");
    } else if (!folderTakesNewFiles(folder)) {
      report.problem(what, "the door cannot write in its folder " + quoted(folder), "let the door's user write there");
    } else {
      report.ok(what, "the door can write it in its folder");
    }
  }
};

class NoHandBack : public BbsHandBack {
 public:
  bool takesWithdrawals() const override { return false; }
  int32_t largestNetDeposit() const override { return 0; }
  std::optional<HandBackEdit> planEdit(int32_t) const override { return std::nullopt; }
  void addCheckLines(CheckReport& report, bool) const override {
    report.ok("Hand-back", "none: nothing goes back to the BBS, so callers can bank no minutes");
  }
};
}  // namespace

const BbsHandBack& handBack() {
  static const DoorsTmpHandBack doorsTmp;
  static const ModUserHandBack modUser;
  static const NoHandBack none;
  // One entry a kind: the next BBS is a class and a line here.
  static const struct {
    HandBackKind kind;
    const BbsHandBack& handBack;
  } kKinds[] = {
      {HandBackKind::doorsTmp, doorsTmp},   {HandBackKind::modUser, modUser},
      {HandBackKind::wwiv, wwivHandBack()}, {HandBackKind::lastus, lastUserHandBack()},
      {HandBackKind::none, none},
  };
  for (const auto& entry : kKinds) {
    if (entry.kind == doorOptions.handBack) return entry.handBack;
  }
  return doorsTmp;
}

std::string fileAtPath(const std::string& path, const char* fileName) {
  if (path.back() == '/' || path.back() == '\\' || directoryExists(path)) return withTrailingSeparator(path) + fileName;
  return path;
}

int32_t depositRoom() {
  int32_t largest = handBack().largestNetDeposit();
  return largest < 0 ? INT32_MAX : largest - (timeBank.callStartMinutes - timeBank.callMinutes);
}

int32_t withdrawalRoom() {
  int32_t largest = handBack().largestNetWithdrawal();
  return largest < 0 ? INT32_MAX : largest - (timeBank.callMinutes - timeBank.callStartMinutes);
}

CountedString readConfigLine(int n) {
  std::string bytes;
  const std::string name = commandLine.empty() ? std::string() : commandLine[0];
  int error = readWholeFile(name, bytes);
  if (error != 0) runtimeError(error, fileOperation("reading", name));
  TextReader reader(std::move(bytes));
  CountedString line;
  for (int i = 1; i <= n; ++i) line = reader.readLineText();
  return line;
}

void readHandBackDir() { timeBank.handBackDir = withoutTrailingBlanks(readConfigLine(6)); }

void checkHandBackAtStartup() {
  readHandBackDir();
  endOnStartupProblem(handBack().problemAtStartup());
  handBack().readAtStartup();
}

HandBackEdit doorsTmpEdit(const CountedString& path, int16_t minutes) {
  // The door owns only the first block; a shorter file ends short here.
  std::string block;
  int error = readFileField(path, 0, kHandBackBlockSize, block, bankFiles());
  if (error != 0) runtimeError(error, fileOperation("reading", path));
  // The word alone is written: the BBS reads the old minutes or the new
  // ones, never half of them, and every other byte stays as it was.
  uint16_t bits = static_cast<uint16_t>(minutes);
  std::string after{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  return HandBackEdit{path, kHandBackMinutesOffset, block.substr(kHandBackMinutesOffset, 2), after};
}

void applyHandBackEditOrEnd(const HandBackEdit& edit) {
  int error = applyHandBackEdit(edit, bankFiles());
  if (error != 0) runtimeError(error, fileOperation("writing", edit.path));
}

void writeHandBackMinutes(const CountedString& path, int16_t minutes) {
  applyHandBackEditOrEnd(doorsTmpEdit(path, minutes));
}

int16_t handBackMinutes(int32_t minutes) { return minutes == 0 ? kLeastHandBack : static_cast<int16_t>(minutes); }

void writeHandBackFor(int32_t minutesLeft) {
  const std::optional<HandBackEdit> edit = handBack().planEdit(minutesLeft);
  if (edit) applyHandBackEditOrEnd(*edit);
}

void writeHandBack() { writeHandBackFor(doorSession.minutesLeft); }
