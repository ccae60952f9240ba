// The sysop's two balance editors: one new balance for every account, and a
// browser that changes the balance of the account it shows.
#pragma once

struct TimeBankState;

// Asks for the new balance and writes it into every record, in file order.
// An empty entry or Q writes nothing.
void setAllBalances(TimeBankState& bank);
// Shows the accounts one at a time from the first: "+" and "-" step, ENTER
// types a new balance for the one shown, Q leaves.
void adjustSingleUser(TimeBankState& bank);
