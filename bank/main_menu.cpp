/*
 * Loops over the ATM's choices until the caller quits or a file error stops the loop. Each pass
 * draws the welcome screen and the menu afresh, waits for a letter the switch handles and runs
 * that choice. Deposits and withdrawals ask the hand-back first, so where it can move no minutes a
 * refusal is shown in place of the amount entry. File errors travel up as the return value; an
 * empty one means the quit went through.
 */
#include "bank/main_menu.h"

#include "bank/amount_entry.h"
#include "bank/atm_screens.h"
#include "bank/caller_account.h"
#include "bank/hand_back.h"
#include "bank/sysop_menu.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "platform/services.h"

namespace {
constexpr int kQuitPauseMs = 500;

struct Position {
  int column;
  int row;
};

void menuLine(int column, int row, char letter, const char* rest) {
  gotoXY(column, row);
  setColor(14, 0);
  sendString(std::string(1, letter));
  setColor(10, 0);
  sendString(rest);
}

// Loops with a bell until the key is a letter of the menu, so the switch in mainMenu needs no
// default. Lower case is folded first: d (100) becomes 100 - 97 + 65 = 68, which is D. S rings the
// bell for a caller who is no sysop, since its menu line is not drawn then.
char readChoice(const TimeBankState& bank, bool sysop) {
  for (;;) {
    uint8_t key = menuKey(bank);
    char choice = static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
    if (choice == 'D' || choice == 'W' || choice == 'Q' || (choice == 'S' && sysop)) return choice;
    sendBell();
  }
}
}  // namespace

FileFailure mainMenu(TimeBankState& bank) {
  const Position at = bank.ripMode ? Position{3, 7} : Position{46, 9};
  for (;;) {
    drawWelcome(bank);
    bool sysop = bank.call.callerIsSysop;
    setColor(10, 0);
    gotoXY(at.column, at.row);
    sendString("Main Menu Options :");
    menuLine(at.column, at.row + 2, 'D', "eposit Time");
    menuLine(at.column, at.row + 3, 'W', "ithdraw Time");
    if (sysop) menuLine(at.column, at.row + 4, 'S', "ysop Options");
    setColor(10, 0);
    gotoXY(at.column, at.row + 6);
    sendString("Choice : ");

    char choice = readChoice(bank, sysop);
    setColor(15, 0);
    sendString(std::string(1, choice));
    switch (choice) {
      case 'D':
        pressMenuButton(bank, depositButton);
        clearInfoArea(bank);
        drawDepositFields(bank);
        // Where the BBS can take nothing back, the balance shows and the refusal says why.
        if (depositRoom(bank) <= 0) {
          showAmountError(bank, handBackRefusal(bank));
        } else {
          enterAmount(bank);
        }
        break;
      case 'W':
        pressMenuButton(bank, withdrawButton);
        clearInfoArea(bank);
        drawWithdrawFields(bank);
        if (!handBack(bank).takesWithdrawals(bank)) {
          showAmountError(bank, handBackRefusal(bank));
        } else {
          enterAmount(bank);
        }
        break;
      case 'S':
        // A file error here leaves the menu at once, without the save that a quit makes.
        if (FileFailure error = sysopOptionsMenu(bank)) return error;
        break;
      case 'Q':
        return quitTimeBank(bank);
    }
  }
}

FileFailure quitTimeBank(TimeBankState& bank) {
  // The save comes before the button and the pause, so a failed save returns without either, and a
  // call that ends during the pause has its account saved already.
  if (FileFailure error = saveAccount(bank)) return error;
  if (!bank.ripMode) {
    pressMenuButton(bank, quitButton);
    services().events->pause(kQuitPauseMs);
  }
  return std::nullopt;
}
