/*
 * Runs two nested menus as loops: a pass redraws the screen, reads one letter and runs the
 * matching editor. An editor that ends without an error leads back to a fresh drawing of its menu,
 * while a file error leaves both loops at once. Q in the inner menu returns to the outer one.
 */
#include "bank/sysop_menu.h"

#include "bank/atm_screens.h"
#include "bank/balance_editor.h"
#include "bank/sysop_screen.h"
#include "bank/user_maintenance.h"

namespace {
constexpr int kAnswerPauseMs = 500;

// The "A" choice asks first, over the menu lines, since it overwrites every
// account's balance.
bool confirmAllUsers(const TimeBankState& bank, PanelPosition at) {
  // The menu's own rows are reused: the chosen entry turns white, the other is blanked, and the
  // question covers "Choice : A" on row + 5.
  sendAt(at.column, at.row + 2, kWhite, "Affect ALL Users");
  sendAt(at.column, at.row + 3, kUnseen, "Single User Modification");
  sendAt(at.column, at.row + 5, kRed, "Are you sure? (");
  sendInk(kYellow, "Y");
  sendInk(kRed, "/");
  sendInk(kYellow, "N");
  sendInk(kRed, ")? : ");
  // Q is not in the list, so the question ends only with Y or N.
  bool yes = readLetter(bank, "YN") == 'Y';
  sendInk(kWhite, yes ? "Yes" : "No");
  pauseMs(kAnswerPauseMs);
  return yes;
}
}  // namespace

FileFailure sysopOptionsMenu(TimeBankState& bank) {
  for (;;) {
    FileFailure error;
    drawWelcome(bank);
    const PanelPosition at = sysopPanelOrigin(bank);
    sendAt(at.column, at.row, kGreen, "Sysop Options :");
    sendMenuEntry(at.column, at.row + 2, 'C', "hange User(s) Time");
    sendMenuEntry(at.column, at.row + 3, 'A', "dd New User");
    sendMenuEntry(at.column, at.row + 4, 'D', "elete User    ");
    sendAt(at.column, at.row + 6, kGreen, "Choice : ");
    switch (readMenuChoice(bank, "CADQ")) {
      case 'C':
        error = changeTimeMenu(bank);
        break;
      case 'A':
        error = addNewUser(bank);
        break;
      case 'D':
        error = deleteUser(bank);
        break;
      // Only Q gets here, since readMenuChoice returns no letter outside its list.
      default:
        leaveWithQuitEffect(bank);
        return std::nullopt;
    }
    if (error) return error;
  }
}

FileFailure changeTimeMenu(TimeBankState& bank) {
  for (;;) {
    FileFailure error;
    drawWelcome(bank);
    const PanelPosition at = sysopPanelOrigin(bank);
    sendAt(at.column, at.row, kGreen, "Change User(s) Time :");
    sendMenuEntry(at.column, at.row + 2, 'A', "ffect ALL Users");
    sendMenuEntry(at.column, at.row + 3, 'S', "ingle User Modification");
    sendAt(at.column, at.row + 5, kGreen, "Choice : ");
    switch (readMenuChoice(bank, "ASQ")) {
      case 'A':
        // On N the error stays empty, so the loop draws this menu again with no balance changed.
        if (confirmAllUsers(bank, at)) error = setAllBalances(bank);
        break;
      case 'S':
        error = adjustSingleUser(bank);
        break;
      default:
        leaveWithQuitEffect(bank);
        return std::nullopt;
    }
    if (error) return error;
  }
}
