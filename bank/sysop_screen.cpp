/*
 * Gives the maintenance screens their shared steps: moving the caller's account out of
 * currentAccount and back, drawing coloured text and reading menu letters. setCallerAside has to
 * run first, because putCallerBack, isCallersAccount and accountForEditing rely on the copy it
 * makes in callerCopy.
 */
#include "bank/sysop_screen.h"

#include "account/account_file.h"
#include "bank/atm_screens.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "platform/services.h"

namespace {
constexpr int kQuitPauseMs = 500;

// Bytes outside a to z pass through unchanged.
char upperCase(uint8_t key) { return static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key); }
}  // namespace

void setCallerAside(TimeBankState& bank) { bank.callerCopy = bank.currentAccount; }

void putCallerBack(TimeBankState& bank) { bank.currentAccount = bank.callerCopy; }

bool isCallersAccount(const TimeBankState& bank, const std::string& name) { return name == bank.callerCopy.name; }

void callersBalanceSet(TimeBankState& bank, int32_t balance) {
  // currentAccount is left alone and gets the new balance when putCallerBack runs. Emptying the
  // transfers makes net() 0, so accountForEditing adds nothing to the balance just set.
  bank.callerCopy.balance = balance;
  bank.callTransfers = {};
}

FileResult<bool> accountForEditing(const TimeBankState& bank, int32_t position, AccountRecord& record, int32_t& count) {
  const FileResult<bool> read = readAccountAt(position, record, count, bank.files);
  if (!read.value) return read;
  // Only the record in memory is adjusted: with 100 stored and transfers of +30 and -10, the sysop
  // sees 120.
  if (isCallersAccount(bank, record.name)) record.balance += bank.callTransfers.net();
  return read;
}

PanelPosition sysopPanelOrigin(const TimeBankState& bank) {
  return bank.ripMode ? PanelPosition{3, 7} : PanelPosition{46, 9};
}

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

char readLetter(const TimeBankState& bank, std::string_view letters) {
  for (;;) {
    char key = upperCase(menuKey(bank));
    // A key of 0 is refused like an unlisted one: the bell rings and the loop reads again.
    if (key != 0 && letters.find(key) != std::string_view::npos) return key;
    sendBell();
  }
}

char readMenuChoice(const TimeBankState& bank, std::string_view letters) {
  char choice = readLetter(bank, letters);
  sendInk(kWhite, std::string(1, choice));
  return choice;
}

void leaveWithQuitEffect(const TimeBankState& bank) {
  if (bank.ripMode) return;
  pressMenuButton(bank, quitButton);
  pauseMs(kQuitPauseMs);
}

void pauseMs(int ms) { services().events->pause(ms); }
