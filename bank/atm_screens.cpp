#include "bank/atm_screens.h"

#include <algorithm>
#include <string>

#include "account/account.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "door/caller_identity.h"
#include "door/key_input.h"
#include "door/line_input.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/services.h"
#include "rip/rip_encoder.h"

namespace {
constexpr char kLowerHalf = '\xDC';
constexpr char kUpperHalf = '\xDF';
constexpr char kBoxLine = '\xC4';
constexpr int kPressMs = 100;
// The whole panel, so that no text that reached its last column stays there.
constexpr int kPanelClearWidth = kPanelRight - kPanelLeft + 1;

struct Position {
  int column;
  int row;
};
constexpr Position kRipWelcome{3, 2};
constexpr Position kAnsiWelcome{46, 5};

void putAt(int column, int row, const std::string& text) {
  gotoXY(column, row);
  sendString(text);
}

void blankPanelRows(int firstRow, int lastRow) {
  const std::string blanks(kPanelClearWidth, ' ');
  for (int row = firstRow; row <= lastRow; ++row) putAt(kPanelLeft, row, blanks);
}

void pause(int ms) { services().events->pause(ms); }

// One RIP command button: the common style, then the button at x 178.
void ripCommandButton(int16_t labelBackground, int16_t bright, int16_t dark, int16_t surface, int16_t group, int16_t y,
                      const char* hotkey, int16_t flags, const char* label, const char* hostCommand) {
  ripButtonStyle(100, 22, 2, 7960, 3, 15, labelBackground, bright, dark, surface, group, 2, 14, 7);
  ripButton(178, y, 0, 0, hotkey, flags, "", label, hostCommand);
}
}  // namespace

uint8_t menuKey(const TimeBankState& bank) { return bank.ripMode ? ripGetKey() : getKey(); }

int panelLastColumn(const TimeBankState& bank) {
  // RIP columns count from the text window's own left edge, so the last one is 82 - 47 + 1 = 36;
  // the ANSI picture uses the screen column, 73.
  return bank.ripMode ? kRipWindowRight - kRipWindowLeft + 1 : kPanelRight;
}

size_t panelRoomFrom(const TimeBankState& bank, int column) {
  // Clamped at 0 before the cast, since a cursor beyond the edge would otherwise turn a negative
  // count into a huge size. In ANSI mode column 55 leaves 73 - 55 + 1 = 19 cells.
  return static_cast<size_t>(std::max(panelLastColumn(bank) - column + 1, 0));
}

void sendTextInPanel(const TimeBankState& bank, const std::string& text) {
  sendText(text.substr(0, std::min(text.size(), panelRoomFrom(bank, services().console.whereX()))));
}

void showAnsiAtm(const TimeBankState& bank) { displayFile(kAtmPictureFile, false, bank.files); }

void showRipAtm() {
  // The commands start on a line of their own, not on the clear screen's.
  sendString("\r\n");
  // Old mouse fields and windows go first, so that nothing of an earlier screen stays clickable or
  // clips the new drawing.
  ripKillMouseFields();
  ripResetWindows();
  // The machine's body.
  ripButtonStyle(600, 200, 2, 33536, 15, 15, 8, 15, 8, 7, 0, 2, 14, 7);
  ripButton(15, 15, 0, 0, "", 2, "", "", "");
  // The keypad: each key sends its digit.
  ripButtonStyle(20, 20, 2, 38704, 3, 15, 0, 15, 1, 9, 1, 2, 14, 7);
  ripFontStyle(0, 0, 1);
  struct RipKey {
    const char* digit;
    int16_t x, y;
  };
  constexpr RipKey kRipKeys[] = {{"1", 50, 40},  {"2", 85, 40},  {"3", 120, 40}, {"4", 50, 75},   {"5", 85, 75},
                                 {"6", 120, 75}, {"7", 50, 110}, {"8", 85, 110}, {"9", 120, 110}, {"0", 85, 145}};
  // All ten keys rely on the button and font styles set just above; the command buttons that
  // follow replace the button style.
  for (const RipKey& key : kRipKeys) ripButton(key.x, key.y, 0, 0, key.digit, 0, "", key.digit, key.digit);
  // The command buttons; Enter sends a carriage return.
  ripCommandButton(8, 9, 8, 1, 3, 40, "D", 0, "Deposit", "D");
  ripCommandButton(8, 10, 8, 2, 3, 75, "W", 0, "Withdraw", "W");
  ripCommandButton(8, 12, 8, 4, 3, 110, "Q", 0, "Quit", "Q");
  ripCommandButton(0, 15, 8, 7, 8, 145, "E", 2, "Enter", "^M");
  // The display panel.
  ripButtonStyle(253, 138, 2, 4912, 10, 15, 8, 8, 15, 0, 0, 2, 14, 7);
  ripButton(328, 46, 0, 0, "", 2, "", "", "");
  // The title in black over a white copy one pixel lower and further right.
  ripFontStyle(7, 0, 2);
  ripColor(15);
  ripTextXY(25, 180, kDoorVersion);
  ripColor(0);
  ripTextXY(24, 179, kDoorVersion);
  ripFontStyle(2, 0, 4);
  ripTextXY(25, 201, "Bank your spare minutes for the next call");
  ripLineStyle(0, 0, 1);
  ripLine(25, 202, 266, 202);
  // Every text of the bank goes into this window over the panel, and the
  // chat and the shell paint back only what is in it.
  ripTextWindow(kRipWindowLeft, kRipWindowTop, kRipWindowRight, kRipWindowBottom, 1, 1);
  // Gives the session the same size as the RIP window, 36 columns by 17 rows; the two calls must
  // change together.
  setCallerTextWindow(kRipWindowRight - kRipWindowLeft + 1, kRipWindowBottom - kRipWindowTop + 1);
  ripNoMore();
}

void drawWelcome(const TimeBankState& bank) {
  Position at = bank.ripMode ? kRipWelcome : kAnsiWelcome;
  if (bank.ripMode) {
    clearScreen();
  } else {
    blankPanelRows(kPanelTop, 15);
  }
  setColor(2, 0);
  putAt(at.column, at.row, "Welcome, ");
  setColor(14, 0);
  // The caller is greeted by the name the BBS greets, and another account
  // (the sysop's editors show them here) by its own.
  const bool callersOwn = bank.currentAccount.name == accountNameFor(bank.call.accountName);
  sendTextInPanel(bank, callersOwn ? bank.call.userName : bank.currentAccount.name);
  setColor(15, 0);
  putAt(at.column, at.row + 2, "Account Information");
  putAt(at.column, at.row + 3, std::string(27, kBoxLine));
}

void clearInfoArea(const TimeBankState& bank) {
  if (bank.ripMode) {
    drawWelcome(bank);  // which clears the RIP window first
  } else {
    blankPanelRows(9, 15);
  }
}

void pressKeypadKey(const TimeBankState& bank, int digit) {
  // The range check must come before the table lookup, which has entries for 0 to 9 only.
  if (bank.ripMode || digit < 0 || digit > 9) return;
  const KeypadKey key = kKeypadKeys[digit];
  setColor(1, 7);
  // Half blocks draw the face half a row lower and one column to the right, over its own shadow,
  // which makes the key look pushed in.
  putAt(key.column, key.row, std::string(" ") + std::string(5, kLowerHalf));
  putAt(key.column + 1, key.row + 1, std::string(5, kUpperHalf));
  pause(kPressMs);
  setColor(15, 1);
  putAt(key.column, key.row, std::string("  ") + static_cast<char>('0' + digit) + "  ");
  setColor(8, 7);
  // Continues at the cursor: the face fills five cells, so this shadow cell lands in the sixth.
  // The colour stays dark grey on light grey afterwards, so the next text must set its own.
  sendString(std::string(1, kLowerHalf));
  putAt(key.column + 1, key.row + 1, std::string(5, kUpperHalf));
}

void pressMenuButton(const TimeBankState& bank, int number) {
  // Numbers outside 1 to 3 are dropped, which also keeps the unused entry 0 of kButtonFaces from
  // being drawn.
  if (bank.ripMode || number < withdrawButton || number > quitButton) return;
  const ButtonFace& button = kButtonFaces[number];
  setColor(button.faceColor, 7);
  // Thirteen cells cover the twelve of the face and the one of its shadow.
  putAt(kButtonColumn, button.row, std::string(13, ' '));
  putAt(kButtonColumn, button.row, std::string(" ") + std::string(12, kLowerHalf));
  putAt(kButtonColumn + 1, button.row + 1, std::string(12, kUpperHalf));
  pause(kPressMs);
  gotoXY(kButtonColumn, button.row);
  setColor(15, button.faceColor);
  sendString(button.faceText);
  setColor(8, 7);
  sendString(std::string(1, kLowerHalf));
  putAt(kButtonColumn + 1, button.row + 1, std::string(12, kUpperHalf));
  // The letter's offset in the face text gives its column: "W" is at offset 2 of "  Withdraw  ",
  // so 30 - 1 + 2 + 1 = 32. The hot letter must occur in the face text.
  int letterColumn = kButtonColumn - 1 + static_cast<int>(std::string(button.faceText).find(button.hotLetter)) + 1;
  gotoXY(letterColumn, button.row);
  setColor(14, button.faceColor);
  sendString(std::string(1, button.hotLetter));
  setColor(15, 0);
}
