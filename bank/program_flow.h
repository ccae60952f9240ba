// The time bank's main sequence, from the door's start-up to the exit, and
// the one figure that ties the bank to the call's time (callMinutes, kept with
// the rest of the bank's state in bank/time_bank_state.h).
#pragma once

#include <cstdint>

#include "platform/file_system.h"

void askGraphicsMode();
// Everything after doorStartup: the ATM, the account, the limits, the menu,
// the closing screen and the end of the program. Every disk call of the
// bank's account steps goes through `files`.
[[noreturn]] void runTimeBank(FileSystem& files);
void drawClosingScreen();
