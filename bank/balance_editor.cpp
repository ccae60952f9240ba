#include "bank/balance_editor.h"

#include <climits>
#include <string>
#include <vector>

#include "account/account_file.h"
#include "bank/amount_entry.h"
#include "bank/atm_screens.h"
#include "bank/sysop_screen.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "platform/program_exit.h"

namespace {
constexpr uint8_t kCarriageReturn = 13;
constexpr int kShowEachAccountMs = 100;
constexpr int32_t kMostAccountsShown = 30;
constexpr int kNoChangePauseMs = 1500;
// The whole panel's width, so that the border right of it stays.
const std::string kPanelBlanks(kPanelRight - kPanelLeft + 1, ' ');
const std::string kRule(27, '\xC4');

// In the panel's ink, cut at its edge.
void sendInkInPanel(const TimeBankState& bank, Ink ink, const std::string& text) {
  useInk(ink);
  sendTextInPanel(bank, text);
}

// Reads a new balance at the cursor; -1 when none was typed.
int16_t enterNewBalance(TimeBankState& bank) {
  bank.newBalanceEntry = true;
  enterAmount(bank);
  bank.newBalanceEntry = false;
  return bank.enteredBalance;
}

// The single-user screen, from its base position. It browses by position
// in the file; a balance set is written to the account shown, found again by
// its name, since another node may have moved or deleted it meanwhile.
class SingleUserScreen {
 public:
  SingleUserScreen(TimeBankState& bank, PanelPosition at) : bank_(bank), at_(at) {}

  // The first account, whoever the caller is; an empty file is a read error.
  FileFailure start() {
    const FileResult<bool> first = accountForEditing(bank_, 0, bank_.currentAccount, accounts_);
    if (first.error) return first.error;
    if (!first.value) return fileFailure(dosError::diskReadError, "reading", kAccountFileName);
    position_ = 0;
    draw();
    return std::nullopt;
  }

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
    sendAt(at_.column, at_.row + 4, kGreen, "User    :                   ");
    gotoXY(at_.column + 10, at_.row + 4);
    sendInkInPanel(bank_, kYellow, bank_.currentAccount.name);
    drawBalanceLine();
  }

  void drawBalanceLine() const {
    sendAt(at_.column, at_.row + 5, kGreen, "Balance :                   ");
    useInk(kYellow);
    gotoXY(at_.column + 10, at_.row + 5);
    sendNumber(static_cast<int16_t>(bank_.currentAccount.balance));
  }

  void drawNumberLine() const {
    sendAt(at_.column, at_.row + 7, kBlue, "Account # ");
    // In full: a file may hold more accounts than a 16-bit number shows.
    sendInkInPanel(bank_, kWhite, std::to_string(int64_t{position_} + 1));
    sendInkInPanel(bank_, kBlue, " of ");
    sendInkInPanel(bank_, kWhite, std::to_string(accounts_) + "   ");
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

  // "+" and "-": the neighbouring position, while it lies in the file.
  FileFailure step(int direction) {
    const int64_t to = int64_t{position_} + direction;
    AccountRecord record;
    FileResult<bool> there;
    if (to >= 0 && to <= INT32_MAX) there = accountForEditing(bank_, static_cast<int32_t>(to), record, accounts_);
    if (there.error) return there.error;
    if (!there.value) {
      sendBell();
      return std::nullopt;
    }
    bank_.currentAccount = record;
    position_ = static_cast<int32_t>(to);
    drawAccountLines();
    drawNumberLine();
    return std::nullopt;
  }

  // ENTER: a new balance for the account shown. Nothing typed leaves the
  // prompt where the legend was, until the next change redraws it.
  FileFailure changeBalance() {
    blankLowerRows();
    sendAt(at_.column, at_.row + 8, kGreen, "Enter New Balance : ");
    int16_t balance = enterNewBalance(bank_);
    if (balance == -1) return std::nullopt;
    blankLowerRows();
    const AccountChange change = setAccountBalance(bank_.currentAccount.name, position_, balance, bank_.files);
    if (change.error) return change.error;
    accounts_ = change.recordCount;
    if (change.found) {
      position_ = change.position;
      bank_.currentAccount.balance = balance;
      if (isCallersAccount(bank_, bank_.currentAccount.name)) callersBalanceSet(bank_, balance);
    } else {
      // Deleted on another node: reported, not brought back.
      sendAt(at_.column, at_.row + 8, kRed, "");
      sendBell();
      sendString("User was deleted meanwhile");
      pauseMs(kNoChangePauseMs);
      blankLowerRows();
    }
    drawNumberLine();
    drawKeyLegend();
    if (change.found) drawBalanceLine();
    return std::nullopt;
  }

 private:
  void legendLine(int row, const char* key, const char* meaning) const {
    sendAt(at_.column, row, kWhiteOnRed, key);
    sendInk(kYellow, meaning);
  }

  TimeBankState& bank_;
  PanelPosition at_;
  int32_t position_ = 0;
  int32_t accounts_ = 0;  // as counted at the last read
};

// Of many accounts only every so many are shown, so that the whole display
// pauses a few seconds at most; the last one is always shown.
bool shownWhileSetting(int32_t index, int32_t accounts) {
  const int32_t every = (accounts + kMostAccountsShown - 1) / kMostAccountsShown;
  return index % every == 0 || index == accounts - 1;
}
}  // namespace

FileFailure setAllBalances(TimeBankState& bank) {
  const PanelPosition at = bank.ripMode ? PanelPosition{3, 9} : PanelPosition{46, 11};
  drawWelcome(bank);
  sendAt(at.column, at.row, kGreen, "Enter New Balance : ");
  int16_t balance = enterNewBalance(bank);
  if (balance == -1) {
    sendAt(at.column, at.row + 2, kYellow, "NO MODIFACTIONS WILL BE DONE");
    pauseMs(kNoChangePauseMs);
    return std::nullopt;
  }

  setCallerAside(bank);
  sendAt(at.column, at.row + 4, kGreen, "New Balance : ");
  useInk(kWhite);
  sendNumber(balance);
  // Every balance at once; the names follow, so a hang-up while they are
  // shown leaves the change whole.
  const int32_t callersChange = bank.callTransfers.net();
  const FileResult<std::vector<AccountRecord>> set = setAllAccountBalances(balance, bank.files);
  if (set.error) return set.error;
  const std::vector<AccountRecord>& before = set.value;
  const int32_t accounts = static_cast<int32_t>(before.size());
  for (int32_t index = 0; index < accounts; ++index) {
    const AccountRecord& account = before[static_cast<size_t>(index)];
    const bool callers = isCallersAccount(bank, account.name);
    if (callers) callersBalanceSet(bank, balance);
    if (!shownWhileSetting(index, accounts)) continue;
    sendAt(at.column, at.row + 1, kGreen, "Account ");
    sendInkInPanel(bank, kWhite, std::to_string(int64_t{index} + 1));
    sendInkInPanel(bank, kGreen, " of ");
    sendInkInPanel(bank, kWhite, std::to_string(accounts) + "   ");
    sendAt(at.column, at.row + 2, kGreen, "User : ");
    sendInkInPanel(bank, kYellow, account.name + "     ");
    sendAt(at.column, at.row + 3, kGreen, "Old Balance : ");
    useInk(kYellow);
    // The caller's own as the caller sees it, with this call's transfers.
    sendNumber(static_cast<int16_t>(account.balance + (callers ? callersChange : 0)));
    sendString("   ");
    pauseMs(kShowEachAccountMs);
  }
  putCallerBack(bank);
  return std::nullopt;
}

FileFailure adjustSingleUser(TimeBankState& bank) {
  const PanelPosition at = bank.ripMode ? PanelPosition{3, 1} : PanelPosition{46, 3};
  if (bank.ripMode) {
    clearScreen();
  } else {
    for (int row = kPanelTop; row <= 15; ++row) {
      gotoXY(kPanelLeft, row);
      sendString(kPanelBlanks);
    }
  }
  setCallerAside(bank);
  SingleUserScreen screen(bank, at);
  FileFailure error = screen.start();
  while (!error) {
    uint8_t key = menuKey(bank);
    if (key == '+') {
      error = screen.step(1);
    } else if (key == '-') {
      error = screen.step(-1);
    } else if (key == kCarriageReturn) {
      error = screen.changeBalance();
    } else if (key == 'Q' || key == 'q') {
      putCallerBack(bank);
      leaveWithQuitEffect(bank);
      return std::nullopt;
    } else {
      sendBell();
    }
  }
  return error;
}
