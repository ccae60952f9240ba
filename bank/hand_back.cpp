#include "bank/hand_back.h"

#include <climits>
#include <cstring>

#include "bank/time_bank_state.h"
#include "door/startup.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/text_reader.h"

namespace {
constexpr char kSquare[] = "\xFE";
// A call left with no minutes at all would log the caller off at once.
constexpr int16_t kLeastHandBack = 2;

// --handback's PATH: a folder (the kind's file goes in it) or the file itself.
std::string fileAtPath(const std::string& path, const char* fileName) {
  if (path.back() == '/' || path.back() == '\\' || directoryExists(path)) return withTrailingSeparator(path) + fileName;
  return path;
}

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
      return startupProblem(StartupCause::missing, {kSquare, " ERROR: Hand-back file '", path, "' not found!"});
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
  void write(int32_t) const override { writeHandBackMinutes(file(), doorSession.minutesLeft); }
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
  void write(int32_t minutesLeft) const override {
    std::string text;
    for (int line = 1; line <= 8; ++line) text += "\r\n";
    // What the call's time changed by: withdrawals less deposits, as the
    // account took them.
    text += std::to_string(minutesLeft - timeBank.callStartMinutes) + "\r\n";
    int error = replaceWholeFile(file(), text);
    if (error != 0) runtimeError(error, fileOperation("writing", file()));
  }
};

class NoHandBack : public BbsHandBack {
 public:
  bool takesWithdrawals() const override { return false; }
  int32_t largestNetDeposit() const override { return 0; }
  void write(int32_t) const override {}
};
}  // namespace

const BbsHandBack& handBack() {
  static const DoorsTmpHandBack doorsTmp;
  static const ModUserHandBack modUser;
  static const NoHandBack none;
  switch (doorOptions.handBack) {
    case HandBackKind::modUser:
      return modUser;
    case HandBackKind::none:
      return none;
    case HandBackKind::doorsTmp:
      break;
  }
  return doorsTmp;
}

int32_t depositRoom() {
  int32_t largest = handBack().largestNetDeposit();
  return largest < 0 ? INT32_MAX : largest - (timeBank.callStartMinutes - timeBank.callMinutes);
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
}

void writeHandBackMinutes(const CountedString& path, int16_t minutes) {
  RecordFile file;
  int error = file.open(path);
  if (error != 0) runtimeError(error, fileOperation("opening", path));
  // The door owns only the first block; a shorter file ends short here.
  uint8_t block[kHandBackBlockSize];
  error = file.readAt(0, block, sizeof block);
  if (error != 0) runtimeError(error, fileOperation("reading", path));
  // The whole block in one write: the BBS reads the old minutes or the new
  // ones, never half a word, and every other byte goes back as it was.
  uint8_t updated[kHandBackBlockSize];
  std::memcpy(updated, block, sizeof block);
  uint16_t bits = static_cast<uint16_t>(minutes);
  updated[kHandBackMinutesOffset] = static_cast<uint8_t>(bits & 0xFF);
  updated[kHandBackMinutesOffset + 1] = static_cast<uint8_t>(bits >> 8);
  error = file.writeAt(0, updated, sizeof updated);
  if (error != 0) {
    file.writeAt(0, block, sizeof block);
    runtimeError(error, fileOperation("writing", path));
  }
  error = file.close();
  if (error != 0) runtimeError(error, fileOperation("closing", path));
}

int16_t handBackMinutes(int32_t minutes) { return minutes == 0 ? kLeastHandBack : static_cast<int16_t>(minutes); }

void writeHandBackFor(int32_t minutesLeft) { handBack().write(minutesLeft); }

void writeHandBack() { writeHandBackFor(doorSession.minutesLeft); }
