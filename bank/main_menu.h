// The main menu of the ATM: deposit, withdraw, the sysop's options, quit.
#pragma once

struct TimeBankState;

// Returns after the caller has quit (the minutes and the account are saved).
void mainMenu(TimeBankState& bank);
// The main menu's quit: hands the minutes back and saves the account.
void quitTimeBank(TimeBankState& bank);
