// The sysop's options, offered in the main menu to the sysop only: the
// balance editors under "Change User(s) Time", adding and deleting accounts.
#pragma once

#include "platform/file_error.h"

struct TimeBankState;

// Returns when the sysop presses Q; currentAccount is the caller's again.
[[nodiscard]] FileFailure sysopOptionsMenu(TimeBankState& bank);
// "Change User(s) Time": every balance at once, or one account at a time.
[[nodiscard]] FileFailure changeTimeMenu(TimeBankState& bank);
