// The main menu of the ATM: deposit, withdraw, the sysop's options, quit.
#pragma once

#include "platform/file_error.h"

struct TimeBankState;

// Returns after the caller has quit (the minutes and the account are saved).
[[nodiscard]] FileFailure mainMenu(TimeBankState& bank);
// The main menu's quit: hands the minutes back and saves the account.
[[nodiscard]] FileFailure quitTimeBank(TimeBankState& bank);
