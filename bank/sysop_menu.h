// The sysop's options, offered in the main menu to the sysop only: the
// balance editors under "Change User(s) Time", adding and deleting accounts.
#pragma once

struct TimeBankState;

// Returns when the sysop presses Q; currentAccount is the caller's again.
void sysopOptionsMenu(TimeBankState& bank);
// "Change User(s) Time": every balance at once, or one account at a time.
void changeTimeMenu(TimeBankState& bank);
