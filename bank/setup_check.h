// kelvaro --check: everything the door needs, checked without a caller and
// without changing any file (no account created, no lock left behind, no
// log line), one line per item, each file read with the reader a start
// uses. Returns the exit code the program ends with: 0 when the set-up is
// usable, 1 otherwise (or the file error that stopped the check).
#pragma once

#include <functional>

#include "platform/file_error.h"

struct BankCall;

struct TimeBankState;

// Reads configuration line 6 into bank.handBackDir on the way. `readCall`
// gives the call's records as the door's check has read them (the layer
// above reads the records; the drop file is read inside the check).
[[nodiscard]] FileResult<int> checkSetUp(TimeBankState& bank, const std::function<BankCall()>& readCall);
