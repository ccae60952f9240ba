// The time bank's main sequence, from the door's start-up to the exit, and
// the one figure that ties the bank to the call's time (callMinutes, kept with
// the rest of the bank's state in bank/time_bank_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bank/time_bank_state.h"
#include "platform/file_error.h"
#include "platform/file_system.h"

struct TimeBankState;

// What the bank uses of the call's records, read from them: the one place
// in the bank that reads doorSession, doorConfig, doorOptions and
// commandLine (start-up fills TimeBankState::call with it).
BankCall bankCallFromRecords();

// doorStartup for the bank's run on `bank` with the program's command-line
// words: the hand-back kinds offered to the command line, the start's check of the hand-back (or --check instead)
// and, at every end, endCallForCaller. What the door calls
// back reaches `bank`, so it must outlive the end of the program.
void startTimeBankDoor(TimeBankState& bank, const std::vector<std::string>& words);
// The door's one end on an error handed up from below it: the caller hears
// why first when the account file stayed locked (the lock is given back by
// then), then "Runtime error N" as every file error ends.
[[noreturn]] void endOnBankError(const FileError& error);
// The same when there is one; returns when there is none.
void endOnBankError(const FileFailure& error);
void askGraphicsMode(TimeBankState& bank);
// The caller's last bytes at every end, while the line works: a RIP caller's
// terminal put back, with the reason of an idle or time limit's end after
// it, and on a run-time error one line saying whether the call was saved.
void endCallForCaller(const TimeBankState& bank);
// The run of the door on the command line's `words` (without the program's
// name): doorStartup, then the ATM, the account, the limits, the menu,
// the closing screen and the end of the program. Every disk call of the
// bank goes through `files`, kept in the run's TimeBankState, which this
// builds and hands on.
[[noreturn]] void runTimeBank(FileSystem& files, const std::vector<std::string>& words);
void drawClosingScreen(const TimeBankState& bank);
// What a caller whose account name is another BBS user's sees: the name is
// taken, the balance of nothing; shown for the closing screen's time.
void showNameTaken(const TimeBankState& bank);
