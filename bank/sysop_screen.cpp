#include "bank/sysop_screen.h"

#include "account/account_file.h"
#include "bank/atm_screens.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "platform/services.h"

namespace {
constexpr int kQuitPauseMs = 500;

char upperCase(uint8_t key) { return static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key); }
}  // namespace

void setCallerAside() { timeBank.callerCopy = timeBank.currentAccount; }

void putCallerBack() { timeBank.currentAccount = timeBank.callerCopy; }

bool isCallersAccount(const std::string& name) { return name == timeBank.callerCopy.name; }

void callersBalanceSet(int32_t balance) {
  timeBank.callerCopy.balance = balance;
  timeBank.callTransfers = {};
}

bool accountForEditing(int32_t position, AccountRecord& record, int32_t& count) {
  if (!readAccountAt(position, record, count, bankFiles())) return false;
  if (isCallersAccount(record.name)) record.balance += timeBank.callTransfers.net();
  return true;
}

PanelPosition sysopPanelOrigin() { return timeBank.ripMode ? PanelPosition{3, 7} : PanelPosition{46, 9}; }

void useInk(Ink ink) { setColor(ink.foreground, ink.background); }

void sendAt(int column, int row, Ink ink, const std::string& text) {
  useInk(ink);
  gotoXY(column, row);
  sendString(text);
}

void sendInk(Ink ink, const std::string& text) {
  useInk(ink);
  sendString(text);
}

void sendMenuEntry(int column, int row, char letter, const std::string& rest) {
  sendAt(column, row, kYellow, std::string(1, letter));
  sendInk(kGreen, rest);
}

char readLetter(std::string_view letters) {
  for (;;) {
    char key = upperCase(menuKey());
    if (key != 0 && letters.find(key) != std::string_view::npos) return key;
    sendBell();
  }
}

char readMenuChoice(std::string_view letters) {
  char choice = readLetter(letters);
  sendInk(kWhite, std::string(1, choice));
  return choice;
}

void leaveWithQuitEffect() {
  if (timeBank.ripMode) return;
  pressMenuButton(quitButton);
  pauseMs(kQuitPauseMs);
}

void pauseMs(int ms) { services().events->pause(ms); }
