// Deposit and withdrawal: the two field layouts and the typed amounts that
// move minutes between the call (callMinutes) and the account in memory.
#pragma once

#include <cstdint>

struct FieldPosition {
  int column = 0;
  int row = 0;
};

extern bool depositMode;
// Where the balance number starts; callMinutes is one row below it.
extern FieldPosition balanceField;
// Set while the sysop types a new balance: ENTER only hands the number back.
extern bool newBalanceEntry;
// The number typed in newBalanceEntry mode; -1 when nothing was typed.
extern int16_t enteredBalance;

enum class AmountRefusal {
  overLimit,
  moreThanCall,
  moreThanBalance,
  moreThanBbsTakes,   // more than the hand-back can give back to the BBS
  bbsGaveNoBank,      // the BBS did not say what it could take back
  bbsMovesNoMinutes,  // the BBS takes nothing back at all
  moreThanCallHolds,  // a withdrawal that would take the call's minutes past 32767
};

void drawDepositFields();
void drawWithdrawFields();
// Reads amounts from the cursor position until Q or an empty ENTER.
void enterAmount();
void showAmountError(AmountRefusal reason);
// Why the hand-back refuses a deposit that does not fit depositRoom().
AmountRefusal handBackRefusal();
