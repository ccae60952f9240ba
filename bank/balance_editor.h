// The sysop's two balance editors: one new balance for every account, and a
// browser that changes the balance of the account it shows.
#pragma once

#include "platform/file_error.h"

struct TimeBankState;

// Asks for the new balance and writes it into every record, in file order.
// An empty entry or Q writes nothing. Each returns the file error that
// stopped it, for the top to end on.
[[nodiscard]] FileFailure setAllBalances(TimeBankState& bank);
// Shows the accounts one at a time from the first: "+" and "-" step, ENTER
// types a new balance for the one shown, Q leaves.
[[nodiscard]] FileFailure adjustSingleUser(TimeBankState& bank);
