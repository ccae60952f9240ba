/*
 * Draws the deposit and withdraw panels, reads an amount key by key and moves that many minutes
 * between the call and the account, in memory only. drawDepositFields or drawWithdrawFields comes
 * first: it sets the direction and the place of the balance in the TimeBankState, and leaves the
 * cursor where the digits go. enterAmount then takes that cursor position as its input field and
 * loops over keys until the caller quits or presses Enter on an empty field. Each transfer is
 * checked against the account, the call and the BBS before anything changes, and a refusal leaves
 * both totals as they were. When a new balance is being entered, the same loop only hands the
 * typed number back in enteredBalance.
 */
#include "bank/amount_entry.h"

#include <algorithm>
#include <string>

#include "account/account.h"
#include "bank/atm_screens.h"
#include "bank/balance_limits.h"
#include "bank/hand_back.h"
#include "bank/sysop_notice.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCarriageReturn = 13;
// The call's minutes and enteredBalance are 16 bits, so a typed amount within this limit converts
// to either without wrapping.
constexpr int32_t kLargestAmount = INT16_MAX;
// Wide enough for a five-digit number and a sign. Without it, 100 redrawn as 90 would leave its
// last 0 on the screen.
constexpr char kSixBlanks[] = "      ";

FieldPosition fieldOrigin(const TimeBankState& bank) {
  return bank.ripMode ? FieldPosition{3, 7} : FieldPosition{46, 9};
}

// The cursor ends up after the text; drawWithdrawFields relies on this to place the input field
// right behind its label.
void putAt(int column, int row, const std::string& text) {
  gotoXY(column, row);
  sendString(text);
}

// A refusal naming the minutes the BBS still has room for, in white.
void showBbsRoom(FieldPosition at, const char* first, int32_t room, const char* last) {
  putAt(at.column, at.row, first);
  setColor(15, 0);
  gotoXY(at.column, at.row + 1);
  // The number goes out as 16 bits, so the room is clamped first: -5 is shown as 0 and 40000 as
  // 32767.
  sendNumber(static_cast<int16_t>(std::clamp<int32_t>(room, 0, INT16_MAX)));
  setColor(12, 0);
  sendString(" more minutes");
  putAt(at.column, at.row + 2, last);
}

// Label in green, number in light green.
void drawNumberField(int column, int row, const char* label, int32_t value) {
  setColor(2, 0);
  putAt(column, row, label);
  setColor(10, 0);
  sendNumber(static_cast<int16_t>(value));
}

// The digits stay text so that they can be echoed and erased as typed, leading zeros included.
// std::stoi throws on an empty string, hence the 0 for that case.
struct TypedAmount {
  std::string text;
  int32_t value() const { return text.empty() ? 0 : std::stoi(text); }
};

class AmountEntry {
 public:
  // The cursor is read once, here, so it must already stand at the input field; later echoes,
  // erasures and blanks return to this position.
  explicit AmountEntry(TimeBankState& bank) : bank_(bank) {
    const ConsoleCells& console = services().console;
    column_ = console.whereX();
    row_ = console.whereY();
  }

  void run() {
    gotoXY(column_, row_);
    for (;;) {
      uint8_t key = menuKey(bank_);
      if (key == 'Q' || key == 'q') {
        pressMenuButton(bank_, quitButton);
        // -1 stands for no balance entered, which keeps it apart from a typed 0. Enter on an empty
        // field gives the same -1.
        if (bank_.newBalanceEntry) bank_.enteredBalance = -1;
        return;
      }
      if (key == kBackspace) {
        eraseDigit();
      } else if (key >= '0' && key <= '9') {
        typeDigit(static_cast<char>(key));
      } else if (key == kCarriageReturn) {
        if (bank_.newBalanceEntry) {
          bank_.enteredBalance = typed_.text.empty() ? int16_t{-1} : static_cast<int16_t>(typed_.value());
          return;
        }
        // Neither transfer leaves the loop. A successful one empties the field, so a second Enter
        // ends the entry; a refused amount stays, and Enter would try it again until it is edited.
        if (typed_.text.empty()) return;
        if (bank_.depositMode) {
          deposit(typed_.value());
        } else {
          withdraw(typed_.value());
        }
      } else {
        sendBell();
      }
    }
  }

 private:
  void eraseDigit() {
    if (typed_.text.empty()) {
      sendBell();
      return;
    }
    // Four blanks cover the usual field; a five-digit amount needs five.
    putAt(column_, row_, std::string(std::max<size_t>(4, typed_.text.size()), ' '));
    typed_.text.pop_back();
    putAt(column_, row_, typed_.text);
  }

  void typeDigit(char digit) {
    // No amount the bank can hold is longer than maxDigits or above 32767.
    bool tooLong = static_cast<int>(typed_.text.size()) >= bank_.maxDigits;
    // The length is tested first, so std::stoi is not run on a text that is already full. With
    // room for five digits, 3276 followed by 7 is accepted, while 3276 followed by 8 makes 32768
    // and only rings the bell.
    if (tooLong || TypedAmount{typed_.text + digit}.value() > kLargestAmount) {
      sendBell();
      return;
    }
    typed_.text += digit;
    pressKeypadKey(bank_, digit - '0');
    // Cursor and colour are set again after the keypad call, and the whole amount is rewritten
    // from its first column, so the echo does not depend on where that call leaves them.
    gotoXY(column_, row_);
    setColor(15, 0);
    sendString(typed_.text);
  }

  void showTypedAgain() {
    setColor(15, 0);
    putAt(column_, row_, typed_.text);
  }

  void deposit(int32_t amount) {
    // The sum is made in 64 bits so that it cannot overflow before it is compared with the limit.
    if (int64_t{bank_.currentAccount.balance} + amount > bank_.maxBalance) {
      showAmountError(bank_, AmountRefusal::overLimit);
      showTypedAgain();
      setColor(10, 0);
    } else if (amount > bank_.callMinutes) {
      showAmountError(bank_, AmountRefusal::moreThanCall);
      showTypedAgain();
    } else if (amount > depositRoom(bank_)) {
      showAmountError(bank_, handBackRefusal(bank_));
      showTypedAgain();
    } else {
      // The checks above guarantee that the call's minutes do not fall below 0. With a balance of
      // 5 and 30 minutes left, depositing 10 gives 15 and 20 and records +10.
      bank_.callMinutes = static_cast<int16_t>(bank_.callMinutes - amount);
      bank_.currentAccount.balance += amount;
      bank_.callTransfers.amounts.push_back(amount);
      redrawAfterTransfer();
    }
  }

  void withdraw(int32_t amount) {
    if (amount > bank_.currentAccount.balance) {
      showAmountError(bank_, AmountRefusal::moreThanBalance);
      showTypedAgain();
    } else if (bank_.callMinutes + amount > INT16_MAX) {
      // The minutes handed back are 16 bits; more would wrap to a negative time.
      showAmountError(bank_, AmountRefusal::moreThanCallHolds);
      showTypedAgain();
    } else if (amount > withdrawalRoom(bank_)) {
      showAmountError(bank_, AmountRefusal::moreThanBbsGives);
      showTypedAgain();
    } else {
      bank_.callMinutes = static_cast<int16_t>(bank_.callMinutes + amount);
      bank_.currentAccount.balance -= amount;
      // Withdrawals are recorded as negative amounts, deposits as positive, so the sign alone
      // tells the direction.
      bank_.callTransfers.amounts.push_back(-amount);
      redrawAfterTransfer();
    }
  }

  // Relies on balanceField from the last draw call, with the call's minutes one row below the
  // balance. It ends with an empty input field, white text and the cursor back at its start, ready
  // for another amount.
  void redrawAfterTransfer() {
    setColor(10, 0);
    putAt(bank_.balanceField.column, bank_.balanceField.row + 1, kSixBlanks);
    gotoXY(bank_.balanceField.column, bank_.balanceField.row + 1);
    sendNumber(bank_.callMinutes);
    putAt(bank_.balanceField.column, bank_.balanceField.row, kSixBlanks);
    gotoXY(bank_.balanceField.column, bank_.balanceField.row);
    sendNumber(static_cast<int16_t>(bank_.currentAccount.balance));
    typed_.text.clear();
    putAt(column_, row_, kSixBlanks);
    setColor(15, 0);
    gotoXY(column_, row_);
  }

  TimeBankState& bank_;
  int column_ = 0;
  int row_ = 0;
  TypedAmount typed_;
};
}  // namespace

void drawDepositFields(TimeBankState& bank) {
  FieldPosition at = fieldOrigin(bank);
  drawNumberField(at.column, at.row, "Account Balance : ", bank.currentAccount.balance);
  // The label is 18 characters long, so the number starts right after it; the withdraw labels take
  // 20. redrawAfterTransfer writes there, so label and offset must change together.
  bank.balanceField = {at.column + 18, at.row};
  drawNumberField(at.column, at.row + 1, "Deposit Total   : ", bank.callMinutes);
  setColor(2, 0);
  putAt(at.column, at.row + 3, "Deposit Amount  : ");
  gotoXY(at.column + 18, at.row + 3);
  setColor(15, 0);
  bank.depositMode = true;
}

void drawWithdrawFields(TimeBankState& bank) {
  FieldPosition at = fieldOrigin(bank);
  drawNumberField(at.column, at.row, "Account Balance   : ", bank.currentAccount.balance);
  bank.balanceField = {at.column + 20, at.row};
  drawNumberField(at.column, at.row + 1, "Minutes Remaining : ", bank.callMinutes);
  // Still light green: this label is brighter than the deposit one.
  putAt(at.column, at.row + 3, "Withdraw Amount : ");
  setColor(15, 0);
  bank.depositMode = false;
}

void enterAmount(TimeBankState& bank) { AmountEntry(bank).run(); }

// Picks the reason once an amount exceeds depositRoom. The order matters: a record that blocks all
// movement comes first, then a BBS that moves minutes in neither direction, then an unknown bound
// with no room. Only what remains gets the message that names a number of minutes.
AmountRefusal handBackRefusal(const TimeBankState& bank) {
  const BbsHandBack& bbs = handBack(bank);
  if (!bbs.whyNoMinutesMove(bank).empty()) return AmountRefusal::recordNotCallers;
  if (!bbs.takesWithdrawals(bank) && bbs.largestNetDeposit(bank) == 0) return AmountRefusal::bbsMovesNoMinutes;
  if (!bbs.knowsItsBound(bank) && depositRoom(bank) <= 0) return AmountRefusal::bbsGaveNoBank;
  return AmountRefusal::moreThanBbsTakes;
}

void showAmountError(const TimeBankState& bank, AmountRefusal reason) {
  // The message takes four rows starting below the input row: in the text layout the input is on
  // row 12 and the message on rows 13 to 16, so the fields need no redrawing.
  FieldPosition at = bank.ripMode ? FieldPosition{3, 12} : FieldPosition{46, 13};
  for (int i = 0; i < 3; ++i) sendBell();
  setColor(12, 0);
  switch (reason) {
    case AmountRefusal::overLimit:
      putAt(at.column, at.row, "You can not deposit any more");
      putAt(at.column, at.row + 1, "time into your account. The");
      putAt(at.column, at.row + 2, "limit is, ");
      setColor(15, 0);
      sendNumber(bank.maxBalance);
      setColor(12, 0);
      sendTextInPanel(bank, " Min./Account.");  // a five-digit limit would reach the frame
      break;
    case AmountRefusal::moreThanCall:
      putAt(at.column, at.row, "You can't Deposit more time");
      putAt(at.column, at.row + 1, "than you have time for.");
      break;
    case AmountRefusal::moreThanBalance:
      putAt(at.column, at.row, "You can't Withdraw more time");
      putAt(at.column, at.row + 1, "than what's in your account.");
      break;
    case AmountRefusal::moreThanBbsTakes:
      showBbsRoom(at, "The BBS can take back only", depositRoom(bank), "of this call.");
      break;
    case AmountRefusal::bbsGaveNoBank:
      putAt(at.column, at.row, "This BBS did not say how");
      putAt(at.column, at.row + 1, "many minutes it can take");
      putAt(at.column, at.row + 2, "back: you can not deposit.");
      break;
    case AmountRefusal::bbsMovesNoMinutes:
      putAt(at.column, at.row, "This BBS can not move your");
      putAt(at.column, at.row + 1, "minutes: here you can only");
      putAt(at.column, at.row + 2, "see your balance.");
      break;
    case AmountRefusal::moreThanCallHolds:
      putAt(at.column, at.row, "You can't Withdraw more time");
      putAt(at.column, at.row + 1, "than one call can hold.");
      break;
    case AmountRefusal::moreThanBbsGives:
      showBbsRoom(at, "The BBS can give only", withdrawalRoom(bank), "to this call.");
      break;
    case AmountRefusal::recordNotCallers:
      // The sysop learns which record and why; the caller, that nothing moves.
      noticeToSysop(handBack(bank).whyNoMinutesMove(bank));
      putAt(at.column, at.row, "Your record on this BBS can");
      putAt(at.column, at.row + 1, "not be checked: here you can");
      putAt(at.column, at.row + 2, "only see your balance.");
      break;
  }
  setColor(14, 0);
  putAt(at.column, at.row + 3, "Press [ENTER] to Continue.");
  // Other keys are swallowed here, so they cannot reach the amount being typed.
  while (menuKey(bank) != kCarriageReturn) {
  }
  setColor(12, 0);
  // 28 blanks match the longest fixed lines, such as "You can't Withdraw more time"; a longer text
  // would leave its end behind. The cursor and colour are not restored, which is why deposit and
  // withdraw show the typed amount again afterwards.
  for (int row = at.row; row <= at.row + 3; ++row) putAt(at.column, row, std::string(28, ' '));
}
