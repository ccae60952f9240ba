// What the sysop's maintenance screens share: the caller's own account kept
// aside while other accounts pass through currentAccount, the panel's
// colours and positions, and the way a menu letter is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account/account.h"
#include "platform/file_error.h"

struct TimeBankState;

void setCallerAside(TimeBankState& bank);
void putCallerBack(TimeBankState& bank);
// Whether an account is the caller's own, by its name: records move when
// other nodes delete.
bool isCallersAccount(const TimeBankState& bank, const std::string& name);
// The sysop set the caller's own balance: the set replaces what this call
// had banked so far, so the quit keeps it.
void callersBalanceSet(TimeBankState& bank, int32_t balance);
// The record at `position` and the file's record count; the caller's own
// shows this call's transfers, which are not stored yet. False when the
// position is outside the file.
[[nodiscard]] FileResult<bool> accountForEditing(const TimeBankState& bank, int32_t position, AccountRecord& record,
                                                 int32_t& count);

struct Ink {
  int foreground;
  int background;
};
constexpr Ink kGreen{10, 0};
constexpr Ink kYellow{14, 0};
constexpr Ink kWhite{15, 0};
constexpr Ink kRed{12, 0};
constexpr Ink kBlue{9, 0};
constexpr Ink kWhiteOnRed{15, 4};
// Black on black: text written in it blanks its cells.
constexpr Ink kUnseen{0, 0};

struct PanelPosition {
  int column;
  int row;
};
// The Sysop Options, Change User(s) Time, add and delete screens.
PanelPosition sysopPanelOrigin(const TimeBankState& bank);

void useInk(Ink ink);
void sendAt(int column, int row, Ink ink, const std::string& text);
// At the cursor.
void sendInk(Ink ink, const std::string& text);
// A yellow hot letter and the rest of the entry in green.
void sendMenuEntry(int column, int row, char letter, const std::string& rest);

// Reads keys until one of `letters` (upper case) arrives in either case;
// every other key rings the bell. Returns it in upper case.
char readLetter(const TimeBankState& bank, std::string_view letters);
// readLetter, then the letter echoed in white after "Choice : ".
char readMenuChoice(const TimeBankState& bank, std::string_view letters);
// Leaving a menu or editor with Q: the Quit button and a short pause on the
// ANSI picture, nothing in RIP mode.
void leaveWithQuitEffect(const TimeBankState& bank);
void pauseMs(int ms);
