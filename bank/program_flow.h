// The time bank's main sequence, from the door's start-up to the exit, and
// the one figure that ties the bank to the call's time.
#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

// The caller chose RIPscrip screens.
extern bool ripMode;
// Minutes of this call not in the bank: the minutes left at door start, less
// deposits, plus withdrawals. Handed back at the quit.
extern int16_t callMinutes;
// This call's deposits (positive) and withdrawals (negative), in order: the
// quit applies their sum to the balance as it is stored then, which other
// nodes may have changed, and logs each of them.
struct CallTransfers {
  std::vector<int32_t> amounts;
  int32_t net() const { return std::accumulate(amounts.begin(), amounts.end(), int32_t{0}); }
};
extern CallTransfers callTransfers;
// callMinutes as the call came into the bank; less callMinutes, it is what
// the whole call banked (deposits less withdrawals), which the sysop's
// editors do not clear as they do callTransfers.
extern int16_t callStartMinutes;

// The minutes handed back for `minutes` left: a call left with none gets 2.
int16_t handBackMinutes(int32_t minutes);

void askGraphicsMode();
// Everything after doorStartup: the ATM, the account, the limits, the menu,
// the closing screen and the end of the program.
[[noreturn]] void runTimeBank();
// The main menu's quit: hands the minutes back and saves the account.
void quitTimeBank();
void drawClosingScreen();
