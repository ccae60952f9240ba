#include "bank/balance_editor.h"

#include <string>

#include "bank/account.h"
#include "bank/amount_entry.h"
#include "bank/atm_screens.h"
#include "bank/program_flow.h"
#include "bank/sysop_screen.h"
#include "door/terminal_output.h"

namespace {
constexpr uint8_t kCarriageReturn = 13;
constexpr int kPanelWidth = 27;
constexpr int kShowEachAccountMs = 100;
constexpr int kNoChangePauseMs = 1500;
const std::string kPanelBlanks(kPanelWidth, ' ');
const std::string kRule(kPanelWidth, '\xC4');

// Reads a new balance at the cursor; -1 when none was typed.
int16_t enterNewBalance() {
  newBalanceEntry = true;
  enterAmount();
  newBalanceEntry = false;
  return enteredBalance;
}

// The single-user screen, from its base position.
class SingleUserScreen {
 public:
  SingleUserScreen(PanelPosition at, int32_t accounts) : at_(at), accounts_(accounts) {}

  void draw() const {
    sendAt(at_.column, at_.row + 2, kGreen, "Adjust Single User's Time :");
    sendAt(at_.column, at_.row + 3, kWhite, kRule);
    drawAccountLines();
    sendAt(at_.column, at_.row + 6, kWhite, kRule);
    drawNumberLine();
    drawKeyLegend();
  }

  // The name and balance of currentAccount over blanked fields.
  void drawAccountLines() const {
    sendAt(at_.column, at_.row + 4, kGreen, "User    :                    ");
    useInk(kYellow);
    gotoXY(at_.column + 10, at_.row + 4);
    sendText(currentAccount.name);
    drawBalanceLine();
  }

  void drawBalanceLine() const {
    sendAt(at_.column, at_.row + 5, kGreen, "Balance :                    ");
    useInk(kYellow);
    gotoXY(at_.column + 10, at_.row + 5);
    sendNumber(static_cast<int16_t>(currentAccount.balance));
  }

  void drawNumberLine() const {
    sendAt(at_.column, at_.row + 7, kBlue, "Account # ");
    // In full: a file may hold more accounts than a 16-bit number shows.
    sendInk(kWhite, std::to_string(int64_t{currentAccount.recordNumber} + 1));
    sendInk(kBlue, " of ");
    sendInk(kWhite, std::to_string(accounts_) + "   ");
  }

  void drawKeyLegend() const {
    legendLine(at_.row + 8, "   +   ", " - Next User");
    legendLine(at_.row + 10, "   -   ", " - Previous User");
    legendLine(at_.row + 12, " Enter ", " - Select User ");
  }

  // Rows of the number line and the legend, where the new balance is typed.
  void blankLowerRows() const {
    for (int row = at_.row + 7; row <= at_.row + 12; ++row) {
      gotoXY(at_.column, row);
      sendString(kPanelBlanks);
    }
  }

  void step(int64_t toRecord) {
    if (toRecord < 0 || toRecord >= accounts_) {
      sendBell();
      return;
    }
    currentAccount = accountForEditing(static_cast<int32_t>(toRecord));
    drawAccountLines();
    drawNumberLine();
  }

  // ENTER: a new balance for the account shown. Nothing typed leaves the
  // prompt where the legend was, until the next change redraws it.
  void changeBalance() {
    blankLowerRows();
    sendAt(at_.column, at_.row + 8, kGreen, "Enter New Balance : ");
    int16_t balance = enterNewBalance();
    if (balance == -1) return;
    blankLowerRows();
    drawNumberLine();
    drawKeyLegend();
    currentAccount.balance = balance;
    if (isCallersRecord(currentAccount)) callerCopy.balance = balance;
    writeAccountRecord(currentAccount);
    drawBalanceLine();
  }

 private:
  void legendLine(int row, const char* key, const char* meaning) const {
    sendAt(at_.column, row, kWhiteOnRed, key);
    sendInk(kYellow, meaning);
  }

  PanelPosition at_;
  int32_t accounts_;
};
}  // namespace

void setAllBalances() {
  const PanelPosition at = ripMode ? PanelPosition{3, 9} : PanelPosition{46, 11};
  drawWelcome();
  sendAt(at.column, at.row, kGreen, "Enter New Balance : ");
  int16_t balance = enterNewBalance();
  if (balance == -1) {
    sendAt(at.column, at.row + 2, kYellow, "NO MODIFACTIONS WILL BE DONE");
    pauseMs(kNoChangePauseMs);
    return;
  }

  setCallerAside();
  sendAt(at.column, at.row + 4, kGreen, "New Balance : ");
  useInk(kWhite);
  sendNumber(balance);
  const int32_t accounts = accountRecordCount();
  for (int32_t index = 0; index < accounts; ++index) {
    currentAccount = accountForEditing(index);
    sendAt(at.column, at.row + 2, kGreen, "User : ");
    useInk(kYellow);
    sendText(currentAccount.name + "     ");
    sendAt(at.column, at.row + 3, kGreen, "Old Balance : ");
    useInk(kYellow);
    sendNumber(static_cast<int16_t>(currentAccount.balance));
    sendString("   ");
    pauseMs(kShowEachAccountMs);
    currentAccount.balance = balance;
    if (isCallersRecord(currentAccount)) callerCopy.balance = balance;
    writeAccountRecord(currentAccount);
  }
  putCallerBack();
}

void adjustSingleUser() {
  const PanelPosition at = ripMode ? PanelPosition{3, 1} : PanelPosition{46, 3};
  if (ripMode) {
    clearScreen();
  } else {
    for (int row = kPanelTop; row <= 15; ++row) {
      gotoXY(kPanelLeft, row);
      sendString(kPanelBlanks);
    }
  }
  setCallerAside();
  // Counted once: nothing is added or removed while the editor runs.
  const int32_t accounts = accountRecordCount();
  // Always the first account, whoever the caller is.
  currentAccount = accountForEditing(0);
  SingleUserScreen screen(at, accounts);
  screen.draw();
  for (;;) {
    uint8_t key = menuKey();
    if (key == '+') {
      screen.step(int64_t{currentAccount.recordNumber} + 1);
    } else if (key == '-') {
      screen.step(int64_t{currentAccount.recordNumber} - 1);
    } else if (key == kCarriageReturn) {
      screen.changeBalance();
    } else if (key == 'Q' || key == 'q') {
      putCallerBack();
      leaveWithQuitEffect();
      return;
    } else {
      sendBell();
    }
  }
}
