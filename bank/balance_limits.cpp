/*
 * Turns the text of the security-level file into the largest balance the caller may hold and the
 * digit count derived from it. Fields are parsed leniently: a bad number becomes 0 or a capped
 * value and is flagged in wellFormed, but the lookup still uses it. The start-up step runs file
 * read, parse, lookup and digit count in that order, passing its result on through maxBalance in
 * the shared state.
 */
#include "bank/balance_limits.h"

#include <algorithm>

#include "bank/atm_screens.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/text_reader.h"

namespace {
constexpr uint8_t kCarriageReturn = 13;
// Past this many minutes a number is "huge"; it only has to exceed 32 bits.
constexpr int64_t kHugeMagnitude = int64_t{1} << 40;

// A field of the file: blanks, an optional sign, decimal digits and nothing
// else. Digits beyond any useful size saturate instead of overflowing.
bool parseField(const std::string& field, int64_t& value) {
  // Blanks are skipped only in front: "  20" gives 20, while "20 " fails at the digit check below.
  size_t i = field.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    negative = field[i] == '-';
    ++i;
  }
  // A sign with no digit after it is no number.
  if (i >= field.size()) return false;
  int64_t magnitude = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    // Capping at every step keeps the product within 64 bits however long the field is, and the
    // loop still checks the remaining characters.
    magnitude = std::min(magnitude * 10 + (field[i] - '0'), kHugeMagnitude);
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

bool within16Bits(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// A maximum beyond 16 bits means "as much as can be held", or as little.
int16_t maximumFrom(const std::string& field, bool& wellFormed) {
  int64_t value = 0;
  if (!parseField(field, value)) {
    wellFormed = false;
    return 0;
  }
  // Judged before the clamp, so 40000 yields 32767 but is still marked as not well formed.
  wellFormed = within16Bits(value);
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// A level is compared the way the drop files deliver it: the low 16 bits of a
// 32-bit number. A level beyond 32 bits names no caller.
bool levelFrom(const std::string& field, int16_t& level, bool& wellFormed) {
  int64_t value = 0;
  // An unreadable level counts as level 0 and still names a level, so "abc,50" gives callers of
  // level 0 a maximum of 50.
  if (!parseField(field, value)) {
    wellFormed = false;
    level = 0;
    return true;
  }
  wellFormed = within16Bits(value);
  if (value < INT32_MIN || value > INT32_MAX) return false;
  // Keeps the low 16 bits: 65546 becomes level 10.
  level = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
  return true;
}

void showErrorLine(int x, int y, const char* text) {
  gotoXY(x, y);
  sendString(text);
}
}  // namespace

SecurityLevels readSecurityLevels(const std::string& fileText) {
  SecurityLevels levels;
  TextReader reader(fileText);
  SecurityLevelLine& first = levels.defaultLine;
  first.lineNumber = 1;
  first.text = reader.readLineText();
  first.maximum = maximumFrom(first.text, first.wellFormed);
  for (int number = 2; !reader.atEnd(); ++number) {
    SecurityLevelLine line;
    line.lineNumber = number;
    line.text = reader.readLineText();
    size_t comma = line.text.find(',');
    std::string levelField = comma == std::string::npos ? std::string() : line.text.substr(0, comma);
    // Without a comma the whole line is the maximum and the empty level field reads as 0. Only the
    // first comma splits, so "10,20,30" has the maximum field "20,30", which reads as 0.
    std::string maximumField = comma == std::string::npos ? line.text : line.text.substr(comma + 1);
    bool levelWellFormed = true;
    bool maximumWellFormed = true;
    line.namesLevel = levelFrom(levelField, line.level, levelWellFormed);
    line.maximum = maximumFrom(maximumField, maximumWellFormed);
    line.wellFormed = comma != std::string::npos && levelWellFormed && maximumWellFormed;
    levels.levelLines.push_back(std::move(line));
  }
  return levels;
}

SecurityLimit securityLimitFor(const SecurityLevels& levels, int16_t level) {
  for (const SecurityLevelLine& line : levels.levelLines) {
    // namesLevel must be tested too: a level beyond 32 bits leaves level at 0, which would
    // otherwise match callers of level 0.
    if (line.namesLevel && line.level == level) return {line.maximum, true};
  }
  return {levels.defaultLine.maximum, false};
}

SecurityLimit securityLimitFor(const std::string& fileText, int16_t level) {
  return securityLimitFor(readSecurityLevels(fileText), level);
}

int16_t decimalLength(int16_t value) { return static_cast<int16_t>(std::to_string(value).size()); }

void showSecurityFileError(const TimeBankState& bank) {
  int x = bank.ripMode ? 3 : 46;
  int y = bank.ripMode ? 2 : 5;
  if (bank.ripMode) {
    clearScreen();
  } else {
    for (int row = 4; row <= 15; ++row) showErrorLine(46, row, "                           ");
  }
  for (int i = 0; i < 3; ++i) sendBell();
  setColor(12, 0);
  showErrorLine(x, y, "ERROR:");
  setColor(14, 0);
  sendString(" Can not find the");
  showErrorLine(x, y + 1, "Security Level data file.");
  showErrorLine(x, y + 2, "Now defaulting to the 20");
  showErrorLine(x, y + 3, "Minutes Maximum Account ");
  showErrorLine(x, y + 4, "Balance size. please tell");
  showErrorLine(x, y + 5, "the sysop of this problem.");
  showErrorLine(x, y + 6, "So He/She can correct it.");
  setColor(10, 0);
  showErrorLine(x, y + 8, "Press [ENTER] to continue.");
  // Keys other than ENTER are read and dropped.
  while (menuKey(bank) != kCarriageReturn) {
  }
}

FileFailure loadSecurityLimit(TimeBankState& bank) {
  const std::vector<std::string>& parameters = bank.call.parameters;
  std::string name = parameters.size() >= 2 ? parameters[1] : std::string();
  std::string text;
  // A missing or empty parameter takes the same path as a file that is not found.
  int error = name.empty() ? dosError::fileNotFound : readWholeFile(name, text, bank.files);
  if (error == dosError::diskReadError) return fileFailure(error, "reading", name);
  // Every error but a disk read error ends here: maxBalance keeps its earlier value and the
  // start-up goes on.
  if (error != 0) {
    showSecurityFileError(bank);
    return std::nullopt;
  }
  SecurityLimit limit = securityLimitFor(text, bank.call.securityLevel);
  if (limit.levelMatched) sendBell();
  bank.maxBalance = limit.maxBalance;
  return std::nullopt;
}

FileFailure setBalanceLimits(TimeBankState& bank) {
  if (FileFailure error = loadSecurityLimit(bank)) return error;
  // Must follow the load, since it measures the final maxBalance: 500 allows 3 digits. After a
  // returned error maxDigits stays as it was.
  bank.maxDigits = decimalLength(bank.maxBalance);
  return std::nullopt;
}
