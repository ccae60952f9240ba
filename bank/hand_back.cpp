#include "bank/hand_back.h"

#include <climits>

#include "bank/time_bank_state.h"
#include "door/startup.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/text_reader.h"

namespace {
constexpr char kSquare[] = "\xFE";
// A call left with no minutes at all would log the caller off at once.
constexpr int16_t kLeastHandBack = 2;

class DoorsTmpHandBack : public BbsHandBack {
 public:
  std::string file() const override {
    const CountedString& path = doorOptions.handBackPath;
    return path.empty() ? timeBank.handBackDir + kHandBackFileName : fileAtPath(path, kHandBackFileName);
  }
  StartupProblem problemAtStartup() const override {
    RecordFile handBackFile;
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
    readWholeFile(edit.path, edit.before);
    for (int line = 1; line <= 8; ++line) edit.after += "\r\n";
    // What the call's time changed by: withdrawals less deposits, as the
    // account took them.
    edit.after += std::to_string(minutesLeft - timeBank.callStartMinutes) + "\r\n";
    return edit;
  }
};

class NoHandBack : public BbsHandBack {
 public:
  bool takesWithdrawals() const override { return false; }
  int32_t largestNetDeposit() const override { return 0; }
  std::optional<HandBackEdit> planEdit(int32_t) const override { return std::nullopt; }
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
  int error = readFileField(path, 0, kHandBackBlockSize, block);
  if (error != 0) runtimeError(error, fileOperation("reading", path));
  // The word alone is written: the BBS reads the old minutes or the new
  // ones, never half of them, and every other byte stays as it was.
  uint16_t bits = static_cast<uint16_t>(minutes);
  std::string after{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  return HandBackEdit{path, kHandBackMinutesOffset, block.substr(kHandBackMinutesOffset, 2), after};
}

void applyHandBackEditOrEnd(const HandBackEdit& edit) {
  int error = applyHandBackEdit(edit);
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
