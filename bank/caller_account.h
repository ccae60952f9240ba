// The caller's account over the call, on the account file that every node
// shares: found or created at the logon, and at the quit written back under
// the lock together with the hand-back, with this call's change applied to
// the balance as it is stored then.
#pragma once

#include <string>

#include "platform/file_error.h"

struct TimeBankState;

// The logon: the node on the log's lines, then the caller's account into currentAccount (one bell for a
// new account), by the account name and bound to the BBS's user number
// (account/account_file.h); bank.accountTaken when the name is another
// user's.
[[nodiscard]] FileFailure openCallersAccount(TimeBankState& bank);

// The quit: the hand-back first, then the account, both under the account
// file's lock. doorSession.minutesLeft becomes callMinutes plus whatever of
// the change the stored balance refused (a deposit over the limit comes back
// to the call, a withdrawal of minutes no longer there goes back to the
// account), so no minute is made or lost; currentAccount becomes the account
// as stored. An account deleted during the call is created again, and the
// sysop's console says so.
[[nodiscard]] FileFailure saveCallersAccount(TimeBankState& bank);
// The save at the quit: saveCallersAccount, so that when the hand-back fails,
// neither the minutes nor the balance reach a file.
[[nodiscard]] FileFailure saveAccount(TimeBankState& bank);

// What the caller is told when a run-time error ends the call: whether its
// deposits and withdrawals were saved, which they are once the quit's step
// is done or far enough that the next node's recovery finishes it.
std::string runtimeErrorNotice(const TimeBankState& bank);

// The lock could not be had (a step handed up FileErrorCause::locked): a
// message on both sides, before the top ends with the run-time error.
void tellCallerAccountFileLocked();
