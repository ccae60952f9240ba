// The time bank's main sequence, from the door's start-up to the exit, and
// the one figure that ties the bank to the call's time (callMinutes, kept with
// the rest of the bank's state in bank/time_bank_state.h).
#pragma once

#include <cstdint>

#include "platform/file_system.h"

struct TimeBankState;

// doorStartup for the bank's run on `bank`: the hand-back kinds offered to
// the command line, the start's check of the hand-back (or --check instead)
// and, at every end, a RIP caller's terminal put back. What the door calls
// back reaches `bank`, so it must outlive the end of the program.
void startTimeBankDoor(TimeBankState& bank);
void askGraphicsMode(TimeBankState& bank);
// Everything after doorStartup: the ATM, the account, the limits, the menu,
// the closing screen and the end of the program. Every disk call of the
// bank goes through `files`, kept in the run's TimeBankState, which this
// builds and hands on.
[[noreturn]] void runTimeBank(FileSystem& files);
void drawClosingScreen(const TimeBankState& bank);
