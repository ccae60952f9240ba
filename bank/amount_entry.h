// Deposit and withdrawal: the two field layouts and the typed amounts that
// move minutes between the call (callMinutes) and the account in memory.
#pragma once

#include <cstdint>

struct TimeBankState;

enum class AmountRefusal {
  overLimit,
  moreThanCall,
  moreThanBalance,
  moreThanBbsTakes,   // more than the hand-back can give back to the BBS
  bbsGaveNoBank,      // the BBS did not say what it could take back
  bbsMovesNoMinutes,  // the BBS takes nothing back at all
  moreThanCallHolds,  // a withdrawal that would take the call's minutes past 32767
  moreThanBbsGives,   // more than the hand-back's field can hold
  recordNotCallers,   // the BBS's user record is not the caller's (or cannot be written)
};

void drawDepositFields(TimeBankState& bank);
void drawWithdrawFields(TimeBankState& bank);
// Reads amounts from the cursor position until Q or an empty ENTER.
void enterAmount(TimeBankState& bank);
void showAmountError(const TimeBankState& bank, AmountRefusal reason);
// Why the hand-back refuses a deposit that does not fit depositRoom(), or
// every withdrawal.
AmountRefusal handBackRefusal(const TimeBankState& bank);
