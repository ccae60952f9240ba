// The largest balance a caller may hold, per security level, from the
// security-level data file named by parameter 2; and the digits an amount
// may have.
#pragma once

#include <cstdint>
#include <string>

extern int16_t maxBalance;  // 20 until the file says otherwise
extern int16_t maxDigits;

constexpr int16_t kDefaultMaxBalance = 20;

struct SecurityLimit {
  int16_t maxBalance = 0;
  bool levelMatched = false;  // a level line matched (the caller hears a bell)
};

// The lookup on the file's text: line 1 is the default, every further line
// "level,maximum"; the first line whose level equals `level` wins.
SecurityLimit securityLimitFor(const std::string& fileText, int16_t level);

// The length of the decimal text of `value` ("-5" is 2).
int16_t decimalLength(int16_t value);

// Sets maxBalance from the file, or shows the error screen and keeps it.
void loadSecurityLimit();
// The start-up step: loadSecurityLimit, then maxDigits from maxBalance.
void setBalanceLimits();
// The "Can not find the Security Level data file" screen; waits for ENTER.
void showSecurityFileError();
