#include "bank/user_maintenance.h"

#include <string>

#include "account/account_file.h"
#include "bank/atm_screens.h"
#include "bank/sysop_screen.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "door/line_input.h"

namespace {
constexpr int kNameColumnOffset = 12;
constexpr int kRefusalPauseMs = 1500;
constexpr int kDeletePauseMs = 600;
// Label and blanks to the panel's edge: they clear what the previous entry left.
constexpr char kNameLabel[] = "Full Name :                 ";
constexpr char kBalanceLabel[] = "Balance   :                 ";

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// A name is typed at the Full Name field and shown again as it will be
// stored; an empty or all-blank line comes back empty.
// Both fields end at the panel's edge, however much is typed.
CountedString typeName(const TimeBankState& bank, PanelPosition at) {
  const int column = at.column + kNameColumnOffset;
  useInk(kWhite);
  gotoXY(column, at.row + 2);
  CountedString typed = inputLine(panelRoomFrom(bank, column));
  if (typed.find_first_not_of(' ') == CountedString::npos) return {};
  CountedString name = properCaseName(typed);
  gotoXY(column, at.row + 2);
  sendTextInPanel(bank, name);
  return name;
}

// Typed names are matched whatever their letter case: the proper-case form
// cannot give every name a BBS writes ("DJ McDonald").
constexpr NameMatch kTypedNameMatch = NameMatch::ignoringCase;

// A new account's balance, 0 to 32767: anything else rings the bell and is
// asked for again, rather than wrap round to some other number.
int16_t typeBalance(const TimeBankState& bank, PanelPosition at) {
  for (;;) {
    const int column = at.column + kNameColumnOffset;
    useInk(kWhite);
    gotoXY(column, at.row + 3);
    int32_t balance = wideNumberFromText(inputLine(panelRoomFrom(bank, column)));
    if (balance >= 0 && balance <= INT16_MAX) return static_cast<int16_t>(balance);
    sendBell();
    sendAt(at.column, at.row + 3, kGreen, kBalanceLabel);
  }
}

// The name is taken: a red line with a bell on the balance row.
void refuseExistingName(PanelPosition at) {
  useInk(kRed);
  gotoXY(at.column, at.row + 3);
  sendBell();
  sendString("USER ALREADY EXISTS,RE-ENTER");
  pauseMs(kRefusalPauseMs);
}

// A red line with a bell at the message row, left for a moment, then cleared.
void refuseName(PanelPosition at, const char* message) {
  useInk(kRed);
  gotoXY(at.column, at.row + 4);
  sendBell();
  sendString(message);
  pauseMs(kRefusalPauseMs);
  useInk(kRed);
  gotoXY(at.column, at.row + 4);
  sendBell();
  sendString(std::string(28, ' '));
}

// Both editors work in currentAccount, so the caller's is set aside first;
// their panel starts with the quit hint.
PanelPosition openMaintenancePanel(TimeBankState& bank) {
  setCallerAside(bank);
  drawWelcome(bank);
  const PanelPosition at = sysopPanelOrigin(bank);
  sendAt(at.column, at.row, kYellow, "Enter BLANK Line to Quit");
  return at;
}
}  // namespace

CountedString properCaseName(const CountedString& name) {
  CountedString result = name;
  bool wordStart = true;
  for (char& c : result) {
    if (c == ' ') {
      wordStart = true;
    } else if (wordStart) {
      if (isLower(c)) c = static_cast<char>(c - 'a' + 'A');
      wordStart = false;
    } else if (isUpper(c)) {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

FileFailure addNewUser(TimeBankState& bank) {
  const PanelPosition at = openMaintenancePanel(bank);
  for (;;) {
    sendAt(at.column, at.row + 2, kGreen, kNameLabel);
    sendAt(at.column, at.row + 3, kGreen, kBalanceLabel);
    CountedString name = typeName(bank, at);
    if (name.empty()) break;
    // By what a record can hold of it: a caller of that name logs on there.
    const std::string stored = accountNameFor(name);
    const FileResult<int32_t> existing = findAccount(stored, nullptr, kTypedNameMatch, bank.files);
    if (existing.error) return existing.error;
    if (existing.value >= 0) {
      refuseExistingName(at);
      continue;
    }
    int16_t balance = typeBalance(bank, at);
    // Another node may have added the name while the balance was typed.
    const AccountChange added = addAccount(stored, balance, kTypedNameMatch, bank.files);
    if (added.error) return added.error;
    if (added.found) refuseExistingName(at);
  }
  putCallerBack(bank);
  return std::nullopt;
}

FileFailure deleteUser(TimeBankState& bank) {
  const PanelPosition at = openMaintenancePanel(bank);
  for (;;) {
    sendAt(at.column, at.row + 2, kGreen, kNameLabel);
    CountedString name = typeName(bank, at);
    if (name.empty()) break;
    // A name longer than a record holds is no account's name.
    if (name.size() > kMaxAccountNameLength) {
      refuseName(at, "User was not found, RE-ENTER");
      continue;
    }
    // The caller's account is in use: the save at the quit would only
    // bring it back.
    if (sameNameIgnoringCase(name, bank.callerCopy.name)) {
      refuseName(at, "Can't erase your own account");
      continue;
    }
    // Found and removed in one step, before the pauses, which a hang-up may end.
    const AccountChange deleted = deleteAccount(name, kTypedNameMatch, bank.files);
    if (deleted.error) return deleted.error;
    if (!deleted.found) {
      refuseName(at, "User was not found, RE-ENTER");
      continue;
    }
    // The name as stored, which the letter case of the typed one may not match.
    useInk(kWhite);
    gotoXY(at.column + kNameColumnOffset, at.row + 2);
    sendTextInPanel(bank, deleted.record.name);
    useInk(kRed);
    gotoXY(at.column, at.row + 4);
    sendBell();
    sendString("ERASING USER, PLEASE WAIT.");
    if (bank.callerCopy.recordNumber > deleted.position) --bank.callerCopy.recordNumber;
    pauseMs(kDeletePauseMs);
    sendAt(at.column, at.row + 4, kRed, "User Deleted.             ");
    pauseMs(kDeletePauseMs);
    sendAt(at.column, at.row + 4, kRed, std::string(26, ' '));
  }
  putCallerBack(bank);
  return std::nullopt;
}
