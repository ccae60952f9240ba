// The largest balance a caller may hold, per security level, from the
// security-level data file named by parameter 2; and the digits an amount
// may have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_error.h"

struct TimeBankState;

struct SecurityLimit {
  int16_t maxBalance = 0;
  bool levelMatched = false;  // a level line matched (the caller hears a bell)
};

// One line of the security-level file as the lookup reads it.
struct SecurityLevelLine {
  int lineNumber = 0;  // from 1
  std::string text;
  int16_t level = 0;       // the level it is for (line 1: none)
  bool namesLevel = true;  // false for a level beyond 32 bits, which no caller has
  int16_t maximum = 0;
  // Its numbers are plain decimal numbers within 16 bits (and a level line
  // has its comma); otherwise the door reads what the sysop hardly meant:
  // 0 for a field with anything else in it, a cut or capped value.
  bool wellFormed = true;
};

struct SecurityLevels {
  SecurityLevelLine defaultLine;              // line 1: the maximum of an unlisted level
  std::vector<SecurityLevelLine> levelLines;  // the "level,maximum" lines after it
};

// The file's text as the lookup reads it.
SecurityLevels readSecurityLevels(const std::string& fileText);

// The lookup: the first line whose level equals `level` wins, else line 1.
SecurityLimit securityLimitFor(const SecurityLevels& levels, int16_t level);
SecurityLimit securityLimitFor(const std::string& fileText, int16_t level);

// The length of the decimal text of `value` ("-5" is 2).
int16_t decimalLength(int16_t value);

// Sets maxBalance from the file, or shows the error screen and keeps it; a
// file that cannot be read is the error returned.
[[nodiscard]] FileFailure loadSecurityLimit(TimeBankState& bank);
// The start-up step: loadSecurityLimit, then maxDigits from maxBalance.
[[nodiscard]] FileFailure setBalanceLimits(TimeBankState& bank);
// The "Can not find the Security Level data file" screen; waits for ENTER.
void showSecurityFileError(const TimeBankState& bank);
