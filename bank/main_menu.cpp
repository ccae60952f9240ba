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

char readChoice(bool sysop) {
  for (;;) {
    uint8_t key = menuKey();
    char choice = static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
    if (choice == 'D' || choice == 'W' || choice == 'Q' || (choice == 'S' && sysop)) return choice;
    sendBell();
  }
}
}  // namespace

void mainMenu() {
  const Position at = timeBank.ripMode ? Position{3, 7} : Position{46, 9};
  for (;;) {
    drawWelcome();
    bool sysop = callerIsSysop();
    setColor(10, 0);
    gotoXY(at.column, at.row);
    sendString("Main Menu Options :");
    menuLine(at.column, at.row + 2, 'D', "eposit Time");
    menuLine(at.column, at.row + 3, 'W', "ithdraw Time");
    if (sysop) menuLine(at.column, at.row + 4, 'S', "ysop Options");
    setColor(10, 0);
    gotoXY(at.column, at.row + 6);
    sendString("Choice : ");

    char choice = readChoice(sysop);
    setColor(15, 0);
    sendString(std::string(1, choice));
    switch (choice) {
      case 'D':
        pressMenuButton(depositButton);
        clearInfoArea();
        drawDepositFields();
        // Where the BBS can take nothing back, the balance shows and the refusal says why.
        if (depositRoom() <= 0) {
          showAmountError(handBackRefusal());
        } else {
          enterAmount();
        }
        break;
      case 'W':
        pressMenuButton(withdrawButton);
        clearInfoArea();
        drawWithdrawFields();
        if (!handBack().takesWithdrawals()) {
          showAmountError(handBackRefusal());
        } else {
          enterAmount();
        }
        break;
      case 'S':
        sysopOptionsMenu();
        break;
      case 'Q':
        quitTimeBank();
        return;
    }
  }
}

void quitTimeBank() {
  saveAccount();
  if (!timeBank.ripMode) {
    pressMenuButton(quitButton);
    services().events->pause(kQuitPauseMs);
  }
}
