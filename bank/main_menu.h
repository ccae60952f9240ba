// The main menu of the ATM: deposit, withdraw, the sysop's options, quit.
#pragma once

// Returns after the caller has quit (the minutes and the account are saved).
void mainMenu();
