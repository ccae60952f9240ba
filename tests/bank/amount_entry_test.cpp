/*
 * Drives the entry of deposit and withdrawal amounts with queued keys and checks its effect on the
 * bank state, the screen and the bytes sent to the caller. A test sets limit, balance and minutes
 * with account(), and enter() then draws the fields, types the keys and runs enterAmount until it
 * returns. Drawing must come first, because it chooses between deposit and withdrawal and sets the
 * field positions. Key strings mostly end in Q, since the entry goes on asking after an accepted
 * or refused amount.
 */
#include "bank/amount_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bank/time_bank_state.h"
#include "bank_fixture.h"
#include "door/session.h"
#include "platform/services.h"

namespace {
constexpr char kEsc = '\x1B';
// Each color sequence starts with 0, a full reset, so it has the same effect whatever color was
// set before.
const std::string kWhite = "\x1B[0;1;37;40m";
const std::string kLightRed = "\x1B[0;1;31;40m";

// The caller's bytes without the escape sequences: the texts as read.
std::string withoutSequences(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kEsc && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) ++i;
      // The index now stands on the final letter, and the loop's own increment skips it. For
      // ESC[15;46Hlimit it stops on H, and copying resumes at "limit".
      continue;
    }
    text.push_back(bytes[i]);
  }
  return text;
}

// Selects the fields enter() draws; the draw functions in turn set bank.depositMode, which decides
// the direction of the transfer.
enum class Screen { deposit, withdraw };

class AmountEntry : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    goRemote();
  }

  // Draws the fields, types the keys and runs the entry; the exit code, -1 on return.
  int enter(Screen screen, const std::string& keys) {
    if (screen == Screen::deposit) {
      drawDepositFields(bank);
    } else {
      drawWithdrawFields(bank);
    }
    // Drops the output of the drawing, so bells and texts found afterwards come from the entry
    // itself.
    line.sent.clear();
    keyboard.type(keys.c_str());
    return exitCodeOn(enterAmount);
  }

  // Also starts each case on a fresh screen.
  void account(int16_t max, int32_t balance, int16_t minutes) {
    services().console = ConsoleCells{};
    services().console.setWindow(1, 1, kScreenColumns, 23);
    bank.maxBalance = max;
    // Derived from the limit as the number of digits that may be typed: 30 gives 2, 100 gives 3
    // and 0 gives 1.
    bank.maxDigits = decimalLength(max);
    bank.currentAccount = {"Caller", 0, balance};
    bank.callMinutes = minutes;
  }

  size_t bellsSent() const { return static_cast<size_t>(std::count(line.sent.begin(), line.sent.end(), '\a')); }
  std::string textSent() const { return withoutSequences(line.sent); }
  // The panel starts at column 46, which is index 45. A trimmed row may be shorter than that, and
  // substr would throw if it started past the end.
  std::string panelText(int row) const {
    std::string text = trimmedRow(row);
    return text.size() > 45 ? text.substr(45) : "";
  }
};

constexpr char kOverLimit[] = "You can not deposit any more";
constexpr char kMoreThanCall[] = "You can't Deposit more time";
constexpr char kMoreThanBalance[] = "You can't Withdraw more time";
}  // namespace

TEST_F(AmountEntry, TransfersAndRefusals) {
  struct Case {
    Screen screen;
    int16_t max;
    int32_t balance;
    int16_t minutes;
    const char* keys;
    int32_t balanceAfter;
    int16_t minutesAfter;
    const char* refusal;  // the message's first line, or null
  };
  // In the first case 25 + 5 reaches the limit of 30 exactly and is allowed, and 40 - 5 leaves 35
  // minutes. In the refused cases the first ENTER submits the amount, the second dismisses the
  // message and Q leaves. ENTER on an empty field also leaves.
  const Case cases[] = {
      {Screen::deposit, 30, 25, 40, "5\rQ", 30, 35, nullptr},
      {Screen::deposit, 30, 25, 40, "6\r\rQ", 25, 40, kOverLimit},
      {Screen::deposit, 100, 0, 10, "11\r\rQ", 0, 10, kMoreThanCall},
      {Screen::deposit, 20, 20, 5, "6\r\rQ", 20, 5, kOverLimit},  // the limit is tested first
      {Screen::withdraw, 20, 10, 30, "11\r\rQ", 10, 30, kMoreThanBalance},
      {Screen::withdraw, 100, 50, 30, "15\rQ", 35, 45, nullptr},  // above the minutes at door start
      {Screen::deposit, 100, 10, 30, "0\rQ", 10, 30, nullptr},
      {Screen::deposit, 100, 0, 30, "5\r5\r\r", 10, 20, nullptr},  // two deposits, then an empty ENTER
      {Screen::deposit, 100, 0, 30, "12Q", 0, 30, nullptr},        // Q drops the typed digits
      {Screen::deposit, 100, 0, 30, "12q", 0, 30, nullptr},
      {Screen::deposit, 100, 0, 30, "12\b3\rQ", 13, 17, nullptr},
      {Screen::withdraw, 100, 40, 30, "40\rQ", 0, 70, nullptr},     // the whole balance
      {Screen::deposit, 100, 0, 30, "30\rQ", 30, 0, nullptr},       // every minute of the call
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    account(c.max, c.balance, c.minutes);
    EXPECT_EQ(enter(c.screen, c.keys), -1);
    // No key may be left over, which would mean that the entry returned too early.
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(bank.currentAccount.balance, c.balanceAfter);
    EXPECT_EQ(bank.callMinutes, c.minutesAfter);
    std::string text = textSent();
    for (const char* refusal : {kOverLimit, kMoreThanCall, kMoreThanBalance}) {
      bool shown = text.find(refusal) != std::string::npos;
      // This compares pointers, not texts. It works because the table and the loop use the same
      // constant arrays, and a null refusal equals none of them.
      EXPECT_EQ(shown, c.refusal == refusal) << refusal;
    }
  }
}

TEST_F(AmountEntry, OverLimitMessageNamesTheLimitAndTheTextStaysForCorrection) {
  account(30, 25, 40);
  // 25 + 6 is over the limit of 30. After the message the backspace removes the 6 that stayed in
  // the field, and 5 then fits.
  EXPECT_EQ(enter(Screen::deposit, "6\r"
                                   "x\r"  // the message waits for ENTER alone, without bells
                                   "\b5\rQ"),
            -1);
  EXPECT_NE(line.sent.find("\x1B[15;46Hlimit is, " + kWhite + "30" + kLightRed + " Min./Account."),
            std::string::npos);
  std::string text = textSent();
  EXPECT_NE(text.find("time into your account. The"), std::string::npos);
  EXPECT_NE(text.find("Press [ENTER] to Continue."), std::string::npos);
  // One refusal rings three bells; the x typed during the message adds none.
  EXPECT_EQ(bellsSent(), 3u);
  EXPECT_EQ(bank.currentAccount.balance, 30);
  EXPECT_EQ(bank.callMinutes, 35);
  // The message is gone from the panel again.
  for (int row = 13; row <= 16; ++row) EXPECT_EQ(panelText(row), "") << row;
}

TEST_F(AmountEntry, RefusedAmountIsShownAgainAtTheEntry) {
  account(100, 0, 10);
  drawDepositFields(bank);
  keyboard.type("11\r\r");
  keyboard.type("Q");
  enterAmount(bank);
  // Q abandons the amount but does not wipe it from the screen, so the redrawn 11 can still be
  // read here.
  EXPECT_EQ(panelText(12), "Deposit Amount  : 11");
}

// A deposit of 15 moves 25 and 40 to 40 and 25. The withdrawal of 25 takes the balance from two
// digits to one, so the old second digit must be blanked or more than "0" would remain.
TEST_F(AmountEntry, AcceptedTransferRedrawsBothNumbers) {
  account(100, 25, 40);
  EXPECT_EQ(enter(Screen::deposit, "15\rQ"), -1);
  EXPECT_EQ(panelText(9), "Account Balance : 40");
  EXPECT_EQ(panelText(10), "Deposit Total   : 25");
  EXPECT_EQ(panelText(12), "Deposit Amount  :");
  EXPECT_EQ(services().console.cell(64, 9).attribute, 0x0A);

  account(100, 25, 40);
  EXPECT_EQ(enter(Screen::withdraw, "25\rQ"), -1);
  EXPECT_EQ(panelText(9), "Account Balance   : 0");
  EXPECT_EQ(panelText(10), "Minutes Remaining : 65");
}

TEST_F(AmountEntry, KeysThatDoNotFitRingTheBell) {
  struct Case {
    int16_t max;
    const char* keys;
    size_t bells;
    const char* shown;  // the entry field afterwards
  };
  // A digit is refused when the field is full or the value would pass 32767: 4000 is accepted, but
  // another 0 would make 40000. The refused key rings once and leaves the field as it was.
  const Case cases[] = {
      {20, "123", 1, "12"},          // maxDigits 2
      {20, "\b", 1, ""},             // nothing to erase
      {20, "x*\x1B", 3, ""},         // not a key of the entry
      {32767, "40000", 1, "4000"},   // nothing above 32767 can be typed
      {32767, "32767", 0, "32767"},
      {32767, "12345\b", 0, "1234"},  // the erase covers all five digits
      {0, "00", 1, "0"},             // maxDigits 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    account(c.max, 0, 30);
    EXPECT_EQ(enter(Screen::deposit, std::string(c.keys) + "Q"), -1);
    EXPECT_EQ(bellsSent(), c.bells);
    std::string field = std::string("Deposit Amount  : ") + c.shown;
    // Panel rows come back without trailing blanks, so the expected text is trimmed too. This
    // matters when the field is empty and the label ends in a blank.
    field.erase(field.find_last_not_of(' ') + 1);
    EXPECT_EQ(panelText(12), field);
  }
}

TEST_F(AmountEntry, WithdrawalThatWouldOverflowTheCallMinutesIsRefused) {
  // The minutes are a signed 16-bit number: 32760 + 10 would be 32770, past the maximum of 32767.
  // The balance alone would allow the withdrawal. Below, 7 lands exactly on 32767 and is accepted.
  account(100, 100, 32760);
  EXPECT_EQ(enter(Screen::withdraw, "10\r\rQ"), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(bank.currentAccount.balance, 100);
  EXPECT_EQ(bank.callMinutes, 32760);
  // Refused in words, like the other refusals, and the amount stays typed.
  EXPECT_EQ(bellsSent(), 3u);
  // The first line is the same as in the refusal for too small a balance; only the second line
  // tells the two apart.
  EXPECT_NE(line.sent.find(kLightRed + "\x1B[13;46H" + kMoreThanBalance + "\x1B[14;46Hthan one call can hold."),
            std::string::npos);
  EXPECT_NE(textSent().find("Press [ENTER] to Continue."), std::string::npos);
  EXPECT_EQ(panelText(12), "Withdraw Amount : 10");

  account(100, 100, 32760);
  EXPECT_EQ(enter(Screen::withdraw, "7\rQ"), -1);
  EXPECT_EQ(bank.callMinutes, 32767);
}

TEST_F(AmountEntry, NewBalanceEntryOnlyHandsTheNumberBack) {
  struct Case {
    const char* keys;
    int16_t entered;
  };
  const Case cases[] = {
      {"\r", -1},    // nothing typed
      {"12Q", -1},   // Q whatever was typed
      {"0\r", 0},
      {"45\r", 45},  // above maxBalance: the limits play no part
  };
  bank.newBalanceEntry = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    account(20, 7, 30);
    bank.depositMode = true;
    // No case expects 99, so a result of -1 proves that the entry wrote it and did not just leave
    // the old value.
    bank.enteredBalance = 99;
    keyboard.type(c.keys);
    EXPECT_EQ(exitCodeOn(enterAmount), -1);
    EXPECT_EQ(bank.enteredBalance, c.entered);
    EXPECT_EQ(bank.currentAccount.balance, 7);
    EXPECT_EQ(bank.callMinutes, 30);
  }
}

TEST_F(AmountEntry, FieldLayouts) {
  // 70000 - 65536 = 4464 is what both screens show.
  account(100, 70000, 40);  // the balance shows as its low 16 bits
  drawDepositFields(bank);
  EXPECT_TRUE(bank.depositMode);
  // The number follows its label: 46 plus the 18 characters of "Account Balance : " is 64. The
  // withdrawal label is two characters longer, which gives 66.
  EXPECT_EQ(bank.balanceField.column, 64);
  EXPECT_EQ(bank.balanceField.row, 9);
  EXPECT_EQ(panelText(9), "Account Balance : 4464");
  EXPECT_EQ(panelText(10), "Deposit Total   : 40");
  EXPECT_EQ(panelText(12), "Deposit Amount  :");
  EXPECT_EQ(services().console.cell(46, 12).attribute, 0x02);
  // The cursor is left where the first digit of the amount goes, with the color for typing already
  // set.
  EXPECT_EQ(services().console.whereX(), 64);
  EXPECT_EQ(services().console.whereY(), 12);
  EXPECT_EQ(services().console.textAttr, 0x0F);

  drawWithdrawFields(bank);
  EXPECT_FALSE(bank.depositMode);
  EXPECT_EQ(bank.balanceField.column, 66);
  EXPECT_EQ(panelText(9), "Account Balance   : 4464");
  EXPECT_EQ(panelText(10), "Minutes Remaining : 40");
  EXPECT_EQ(services().console.cell(46, 9).attribute, 0x02);
  EXPECT_EQ(services().console.cell(46, 12).attribute, 0x0A);  // light green, unlike the deposit label
  EXPECT_EQ(services().console.whereX(), 64);
  EXPECT_EQ(services().console.whereY(), 12);

  bank.ripMode = true;
  drawDepositFields(bank);
  EXPECT_EQ(bank.balanceField.column, 21);
  EXPECT_EQ(bank.balanceField.row, 7);
  // In this mode the label begins at column 3, so index 2, and the amount is again three rows
  // below the balance.
  EXPECT_EQ(trimmedRow(10).substr(2, 17), "Deposit Amount  :");
}

TEST_F(AmountEntry, KeypadAndQuitButtonAreShownPressedInAnsiModeOnly) {
  account(100, 0, 30);
  EXPECT_EQ(enter(Screen::deposit, "12Q"), -1);
  // Each press shown takes 100 ms, so three of them add up to 300.
  EXPECT_EQ(events.waitedMs, 300u);  // two keys and the Quit button
  EXPECT_EQ(services().console.cell(34, 11).character, 'Q');
  EXPECT_EQ(services().console.cell(34, 11).attribute, 0x5E);

  // The waited time adds up over runs, so it is cleared before checking that RIP mode does not
  // wait at all.
  events.waitedMs = 0;
  bank.ripMode = true;
  EXPECT_EQ(enter(Screen::deposit, "12Q"), -1);
  EXPECT_EQ(events.waitedMs, 0u);
}
