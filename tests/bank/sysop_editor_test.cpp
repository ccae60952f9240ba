/*
 * Types keys into the sysop's menus and balance editors and checks the outcome in three places:
 * the accounts file, the screen, and the bytes sent down the line. store() writes the accounts and
 * run() then plays the keys against one menu or editor. The sysop has an account too, held in
 * bank.currentAccount as well as in the file, so a new balance for it must reach both or the save
 * at the quit would bring the old one back. Accounts are stepped through by position but written
 * by name, since other nodes may change the file meanwhile.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bank/atm_screens.h"
#include "bank/balance_editor.h"
#include "bank/caller_account.h"
#include "bank/main_menu.h"
#include "bank/sysop_menu.h"
#include "bank/time_bank_state.h"
#include "sysop_fixture.h"

namespace {
// 0xC4 is the horizontal line of code page 437, and 27 of them make the rule across the panel.
const std::string kRule(27, '\xC4');

class SysopMenus : public SysopDoor {};

class SingleUserEditor : public SysopDoor {
 protected:
  void SetUp() override {
    SysopDoor::SetUp();
    // Kept as the bytes an untouched file must still have. The sysop is third, which is record
    // number 2 in the file but "Account # 3" on the screen.
    five_ = store({{"Ann Able", 3}, {"Bob Baker", 40}, {kSysop, 12}, {"Dan Dale", 8}, {"Eve Early", 0}});
  }
  std::string five_;
};
}  // namespace

TEST_F(SysopMenus, OptionsMenuLayoutWrongKeysAndQuit) {
  store({{kSysop, 12}});
  // The x, the 1 and the ENTER are all wrong keys here and ring once each.
  EXPECT_EQ(run("x1\rQ", sysopOptionsMenu), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(bellsSent(), 3u);
  EXPECT_EQ(panelText(5), "Welcome, Sam Sysop");
  EXPECT_EQ(panelText(9), "Sysop Options :");
  EXPECT_EQ(panelText(11), "Change User(s) Time");
  EXPECT_EQ(panelText(12), "Add New User");
  EXPECT_EQ(panelText(13), "Delete User");
  EXPECT_EQ(panelText(15), "Choice : Q");
  EXPECT_TRUE(sent(color(14, 0) + at(46, 13) + "D" + color(10, 0) + "elete User    "));
  EXPECT_EQ(attributeAt(46, 9), 0x0A);
  EXPECT_EQ(attributeAt(46, 11), 0x0E);  // the hot letter
  EXPECT_EQ(attributeAt(47, 11), 0x0A);
  EXPECT_EQ(attributeAt(55, 15), 0x0F);  // the echo
  // The Quit button is pressed, then half a second.
  EXPECT_EQ(cell(34, 11), (Cell{'Q', 0x5E}));
  EXPECT_EQ(events.waitedMs, 100u + 500u);
  EXPECT_EQ(stored(), records({{kSysop, 12}}));
}

TEST_F(SysopMenus, RipModeMenusSitInTheTextWindowAndLeaveAtOnce) {
  store({{kSysop, 12}});
  bank.ripMode = true;
  EXPECT_EQ(run("cqq", sysopOptionsMenu), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  // RIP mode shows no pressed button and makes no pause, so leaving costs no waiting time.
  EXPECT_EQ(events.waitedMs, 0u);
  EXPECT_EQ(trimmedRow(7), "  Sysop Options :");
  EXPECT_EQ(trimmedRow(13), "  Choice : Q");
  EXPECT_TRUE(sent(at(3, 7) + "Change User(s) Time :"));
}

TEST_F(SysopMenus, AllUsersAnsweredNoWritesNothing) {
  const std::string before = store({{"Ann Able", 3}, {kSysop, 12}});
  // C and A lead to the question for all users, x is a wrong answer, n declines, and the two Qs
  // leave the inner and the outer menu.
  EXPECT_EQ(run("CAxnQQ", sysopOptionsMenu), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(bellsSent(), 1u);  // the x
  // The \a between the question and "No" is the bell for the wrong x: the question stays as it is
  // and the answer follows on the same row.
  EXPECT_TRUE(sent(color(15, 0) + at(46, 11) + "Affect ALL Users" + color(0, 0) + at(46, 12) +
                   "Single User Modification" + color(12, 0) + at(46, 14) + "Are you sure? (" + color(14, 0) + "Y" +
                   color(12, 0) + "/" + color(14, 0) + "N" + color(12, 0) + ")? : \a" + color(15, 0) + "No"));
  // The answer's half second, then two Quit buttons with theirs.
  EXPECT_EQ(events.waitedMs, 500u + 2 * 600u);
}

TEST_F(SysopMenus, EveryBalanceBecomesTheNewOneAndTheSysopKeepsItAtTheQuit) {
  store({{"Ann Able", 3}, {kSysop, 12}, {"Bob Baker", 40}});
  // Banking 5 of these 30 minutes leaves the 25 that DOORS.TMP must show after the quit.
  bank.callMinutes = 30;
  // A deposit of 5 first, in memory only; then every balance set to 7; then the quit.
  EXPECT_EQ(run("D5\rQ"
                "SCAY7\rQQ"
                "Q",
                mainMenu),
            -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  // The sysop's 7 must survive the save at the quit: neither the 17 from before nor 7 plus this
  // call's deposit of 5 may end up in the file.
  EXPECT_EQ(stored(), records({{"Ann Able", 7}, {kSysop, 7}, {"Bob Baker", 7}}));
  EXPECT_EQ(minutesIn(readFile("DOORS.TMP")), 25);
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 1, 7}));
  EXPECT_FALSE(bank.newBalanceEntry);
  // Each account is shown with what it had; the sysop's with this call's deposit.
  EXPECT_TRUE(sent(color(10, 0) + at(46, 15) + "New Balance : " + color(15, 0) + "7"));
  EXPECT_TRUE(sent(at(46, 13) + "User : " + color(14, 0) + "Bob Baker     "));
  EXPECT_TRUE(sent(at(46, 14) + "Old Balance : " + color(14, 0) + "40   "));
  // The file still says 12 for the sysop at this point; 17 comes from adding the deposit not yet
  // saved.
  EXPECT_TRUE(sent("Old Balance : " + color(14, 0) + "17   "));
  EXPECT_TRUE(sent(color(15, 0) + "Yes"));
}

TEST_F(SysopMenus, NoNewBalanceChangesNothing) {
  // In the second entry the first Q gives up the new balance and the other two leave the menus,
  // hence one Q more than in the first.
  const char* const entries[] = {
      "CAY\rQQ",   // nothing typed
      "CAY12QQQ",  // Q in the entry, whatever was typed
  };
  for (const char* keys : entries) {
    SCOPED_TRACE(keys);
    line.sent.clear();
    events.waitedMs = 0;
    const std::string before = store({{"Ann Able", 3}, {kSysop, 12}});
    EXPECT_EQ(run(keys, sysopOptionsMenu), -1);
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 1, 12}));
    EXPECT_FALSE(bank.newBalanceEntry);
    EXPECT_TRUE(sent(color(10, 0) + at(46, 11) + "Enter New Balance : "));
    EXPECT_TRUE(sent(color(14, 0) + at(46, 13) + "NO MODIFACTIONS WILL BE DONE"));
    EXPECT_GE(events.waitedMs, 1500u);
  }
}

TEST_F(SingleUserEditor, ScreenLayoutLeavesThePicture) {
  services().console.gotoXY(40, 4);
  // The characters fill columns 40 to 79. Clearing the panel's 46 to 73 leaves six of them on
  // either side.
  services().console.writeText(std::string(40, 'x'));
  EXPECT_EQ(run("Q", adjustSingleUser), -1);
  EXPECT_EQ(trimmedRow(4), std::string(39, ' ') + "xxxxxx" + std::string(28, ' ') + "xxxxxx");  // 46-73 blanked
  EXPECT_EQ(panelText(5), "Adjust Single User's Time :");
  EXPECT_EQ(panelText(6), kRule);
  EXPECT_EQ(panelText(7), "User    : Ann Able");
  EXPECT_EQ(panelText(8), "Balance : 3");
  EXPECT_EQ(panelText(9), kRule);
  EXPECT_EQ(panelText(10), "Account # 1 of 5");
  EXPECT_EQ(panelText(11), "   +    - Next User");
  EXPECT_EQ(panelText(13), "   -    - Previous User");
  EXPECT_EQ(panelText(15), " Enter  - Select User");
  struct Colour {
    int column, row;
    uint8_t attribute;
  };
  // The high digit of an attribute is the background and the low one the text: 0x4F is white on
  // red for the keys of the legend, 0x0E yellow on black.
  const Colour colours[] = {
      {46, 5, 0x0A},  {46, 6, 0x0F},  {46, 7, 0x0A},  {56, 7, 0x0E},  {56, 8, 0x0E},  {46, 10, 0x09},
      {56, 10, 0x0F}, {61, 10, 0x0F}, {46, 11, 0x4F}, {53, 11, 0x0E}, {46, 15, 0x4F}, {53, 15, 0x0E},
  };
  for (const Colour& c : colours) EXPECT_EQ(attributeAt(c.column, c.row), c.attribute) << c.column << "," << c.row;
  // Looking at other accounts must not load them over the sysop's own, which the quit saves.
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
  EXPECT_EQ(stored(), five_);
}

TEST_F(SingleUserEditor, StepsStayWithinTheFile) {
  struct Case {
    const char* keys;
    const char* numberLine;
    const char* userLine;
    size_t bells;
  };
  // Five accounts allow four steps forward, so the fifth + rings and stays on the last. A - on the
  // first account rings in the same way. Of x, TAB, 0 and q, the first three ring and the small q
  // leaves.
  const Case cases[] = {
      {"Q", "Account # 1 of 5", "User    : Ann Able", 0},  // always the first account
      {"-Q", "Account # 1 of 5", "User    : Ann Able", 1},
      {"+++Q", "Account # 4 of 5", "User    : Dan Dale", 0},  // + on 3 of 5 shows 4 of 5
      {"+++++Q", "Account # 5 of 5", "User    : Eve Early", 1},
      {"++-Q", "Account # 2 of 5", "User    : Bob Baker", 0},
      {"x\t0q", "Account # 1 of 5", "User    : Ann Able", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Bells are counted from what was sent, so the earlier case's have to go first.
    line.sent.clear();
    EXPECT_EQ(run(c.keys, adjustSingleUser), -1);
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(panelText(10), c.numberLine);
    EXPECT_EQ(panelText(7), c.userLine);
    EXPECT_EQ(bellsSent(), c.bells);
    EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
  }
  EXPECT_EQ(stored(), five_);
}

TEST_F(SysopMenus, EveryTextStaysInsideThePanel) {
  // Thirty characters, as long as a stored name gets, the caller's own too.
  const std::string caller = "Bartholomew Q. Featherstonehau";
  const std::string other = "Maximilian Worthington-Smythes";
  const std::string typed = "Cornelius Archibald Wolfenstein Jr";  // 34
  writableDoorSession.userName = writableDoorConfig.sysopName = caller;
  bank.call = bankCallFromRecords();
  for (bool rip : {false, true}) {
    SCOPED_TRACE(rip ? "RIP" : "ANSI");
    SetUp();
    // Set again after SetUp(), and bank.call rebuilt from it, so that each mode runs with the long
    // name.
    writableDoorSession.userName = writableDoorConfig.sysopName = caller;
    bank.call = bankCallFromRecords();
    bank.ripMode = rip;
    bank.maxBalance = 30000;
    bank.maxDigits = 5;
    store({{caller, 12}, {other, 40}});
    if (!rip) {
      std::filesystem::copy_file(std::filesystem::path(KELVARO_SOURCE_DIR) / "demo/files" / kAtmPictureFile,
                                 directory_ / kAtmPictureFile);
      showAnsiAtm(bank);
    }
    std::vector<uint8_t> picture;
    // Taken after the picture is drawn and before a key is read, as the state that must remain
    // around the panel.
    saveScreenRect(1, 1, 80, 23, picture);
    // The single-user editor on the second account, a new balance for all,
    // an account added and one not found.
    const std::string keys =
        "CS+\r7\rQ"
        "AY9\rQ"
        "A" +
        typed +
        "\r40000\r5\r\r"
        "D" +
        typed + "\r\rQ";
    // The keys set the second account to 7, then all accounts to 9, then add the long name and
    // finally try to delete it. The typed balance of 40000 lies above the maximum of 30000, the 5
    // after it within. The delete types all 34 characters, while the stored name was cut to 30, so
    // it finds no one.
    EXPECT_EQ(run(keys.c_str(), sysopOptionsMenu), -1);
    EXPECT_EQ(keyboard.pending(), 0u);
    // The new account is the third record, and its name begins one byte into it. Only the first 30
    // of the 34 characters typed are kept.
    EXPECT_EQ(stored().substr(2 * kAccountRecordSize + 1, 30), typed.substr(0, 30));
    // Whatever lies outside the panel is as it was (in RIP mode, where a
    // clear blanks the whole screen in some colour: empty).
    const int lastColumn = rip ? 36 : kPanelRight;
    for (int row = 1; row <= 23; ++row) {
      for (int column = 1; column <= 80; ++column) {
        bool inPanel =
            column <= lastColumn && (rip || (column >= kPanelLeft && row >= kPanelTop && row <= kPanelBottom));
        if (inPanel) continue;
        // Two bytes a cell, the character and then its attribute, row by row: column 46 of row 4
        // is at (3 * 80 + 45) * 2 = 570.
        size_t at = (static_cast<size_t>(row - 1) * 80 + static_cast<size_t>(column - 1)) * 2;
        if (rip) {
          ASSERT_EQ(cell(column, row).character, ' ') << column << "," << row;
        } else {
          ASSERT_EQ(cell(column, row), (Cell{picture[at], picture[at + 1]})) << column << "," << row;
        }
      }
    }
  }
}

TEST_F(SysopMenus, StoredNamesAreShownAsTextInBothEditors) {
  // A name holding the sequences that clear the screen and send the cursor home. If it were sent
  // as it is, the caller's terminal would carry them out.
  const std::string hostile = "X\x1B[2J\x1B[1;1HGOTCHA";
  store({{hostile, 3}, {kSysop, 12}});
  EXPECT_EQ(run("Q", adjustSingleUser), -1);
  // The screen's cells keep the ESC as a character, while the line gets a '?' in its place.
  EXPECT_EQ(panelText(7), "User    : X\x1B[2J\x1B[1;1HGOTCHA");
  EXPECT_EQ(panelText(5), "Adjust Single User's Time :");  // not cleared away
  EXPECT_TRUE(sent("X?[2J?[1;1HGOTCHA"));
  line.sent.clear();
  EXPECT_EQ(run("7\r", setAllBalances), -1);
  // "User : " takes 7 of the panel's 28 columns and the name 17, which leaves room for 4 blanks.
  EXPECT_TRUE(sent("X?[2J?[1;1HGOTCHA    " + color(10, 0)));  // cut at the panel's edge
  EXPECT_EQ(panelText(5), "Welcome, Sam Sysop");
  // No clear-screen sequence may be on the line at all, whether from the name or from the editor.
  EXPECT_EQ(line.sent.find("\x1B[2J"), std::string::npos);
}

TEST_F(SingleUserEditor, OneAccountRingsBothWays) {
  store({{kSysop, 12}});
  // With a single account, the first is also the last, so neither step can move.
  EXPECT_EQ(run("+-Q", adjustSingleUser), -1);
  EXPECT_EQ(bellsSent(), 2u);
  EXPECT_EQ(panelText(10), "Account # 1 of 1");
}

TEST_F(SingleUserEditor, NewBalanceIsWrittenToTheAccountShown) {
  bank.maxBalance = 20;
  bank.maxDigits = 2;
  // Above the sysop's own limit; a third digit rings.
  EXPECT_EQ(run("+\r453\rQ", adjustSingleUser), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(bellsSent(), 1u);
  EXPECT_EQ(stored(), records({{"Ann Able", 3}, {"Bob Baker", 45}, {kSysop, 12}, {"Dan Dale", 8}, {"Eve Early", 0}}));
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
  EXPECT_FALSE(bank.newBalanceEntry);
  // The prompt is gone again: number line, legend and the new balance.
  EXPECT_TRUE(sent(color(10, 0) + at(46, 11) + "Enter New Balance : "));
  EXPECT_EQ(panelText(8), "Balance : 45");
  EXPECT_EQ(panelText(10), "Account # 2 of 5");
  EXPECT_EQ(panelText(11), "   +    - Next User");
  EXPECT_EQ(panelText(12), "");
  EXPECT_EQ(panelText(15), " Enter  - Select User");
}

TEST_F(SingleUserEditor, SysopsOwnNewBalanceSurvivesTheQuit) {
  // The file says 12 and memory 17, with the 5 noted as this call's transfer: the state in the
  // middle of a call, before the save.
  bank.currentAccount.balance = 17;  // a deposit of 5 in this call, not saved yet
  bank.callTransfers.amounts = {5};
  EXPECT_EQ(run("++Q", adjustSingleUser), -1);
  // The editor reads the accounts from the file but must show the sysop's with the unsaved
  // deposit, 12 + 5.
  EXPECT_EQ(panelText(8), "Balance : 17");
  EXPECT_EQ(run("++\r9\rQ", adjustSingleUser), -1);
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 9}));
  EXPECT_FALSE(saveAccount(bank));
  // 9 and not 14: the new balance stands for everything up to now, so the save must not add the
  // earlier deposit once more.
  EXPECT_EQ(stored(), records({{"Ann Able", 3}, {"Bob Baker", 40}, {kSysop, 9}, {"Dan Dale", 8}, {"Eve Early", 0}}));
}

TEST_F(SingleUserEditor, NoNewBalanceLeavesTheAccountAndThePrompt) {
  // The + moves to Bob Baker and ENTER selects him. In the second entry the first Q ends the
  // typing and the next one leaves the editor.
  const char* const entries[] = {
      "+\r\rQ",   // nothing typed
      "+\r12QQ",  // Q in the entry
  };
  for (const char* keys : entries) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(run(keys, adjustSingleUser), -1);
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(stored(), five_);
    EXPECT_FALSE(bank.newBalanceEntry);
    EXPECT_EQ(panelText(8), "Balance : 40");
    // Giving up the entry does not redraw the number line and the legend, as a written balance
    // does; the prompt stays in their place.
    EXPECT_EQ(panelText(10), "");
    EXPECT_EQ(panelText(11).substr(0, 19), "Enter New Balance :");
    EXPECT_EQ(panelText(13), "");
  }
}

TEST_F(SingleUserEditor, RipModeClearsTheScreenAndStartsAtTheTop) {
  bank.ripMode = true;
  EXPECT_EQ(run("+Q", adjustSingleUser), -1);
  EXPECT_EQ(events.waitedMs, 0u);
  // The window starts at the top left, so each row is two higher than in the panel: row 5 there is
  // row 3 here, and 10 is 8.
  EXPECT_EQ(trimmedRow(3), "  Adjust Single User's Time :");
  EXPECT_EQ(trimmedRow(5), "  User    : Bob Baker");
  EXPECT_EQ(trimmedRow(8), "  Account # 2 of 5");
}

TEST_F(SingleUserEditor, ANewBalanceFindsTheAccountShownByNameAfterAnotherNodesDelete) {
  struct Case {
    const char* deletedMeanwhile;
    Accounts after;
    const char* numberLine;
    bool reported;
  };
  // Both deletes remove a record at or before the one shown, so position 2 now belongs to the
  // sysop. Writing there by position would give the sysop Bob Baker's 45.
  const Case cases[] = {
      // Bob Baker moves down to where Ann Able was, and gets the balance there.
      {"Ann Able", {{"Bob Baker", 45}, {kSysop, 12}, {"Dan Dale", 8}, {"Eve Early", 0}}, "Account # 1 of 4", false},
      // Bob Baker himself is gone: said so, and not brought back.
      {"Bob Baker", {{"Ann Able", 3}, {kSysop, 12}, {"Dan Dale", 8}, {"Eve Early", 0}}, "Account # 2 of 4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deletedMeanwhile);
    line.sent.clear();
    store({{"Ann Able", 3}, {"Bob Baker", 40}, {kSysop, 12}, {"Dan Dale", 8}, {"Eve Early", 0}});
    const std::string deleted = c.deletedMeanwhile;
    anotherNodeAfter(
        3, [deleted] { deleteAccount(deleted, NameMatch::exact, linuxFileSystem()); });  // while the balance is typed
    EXPECT_EQ(run("+\r45\rQ", adjustSingleUser), -1);
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(stored(), records(c.after));
    EXPECT_EQ(panelText(10), c.numberLine);
    EXPECT_EQ(panelText(11), "   +    - Next User");
    // Compared with a flag so that the message must also be absent when the account was found.
    EXPECT_EQ(sent(color(12, 0) + at(46, 11) + "\aUser was deleted meanwhile"), c.reported);
    // With the account gone nothing was written, so the balance shown stays the old 40.
    EXPECT_EQ(panelText(8), c.reported ? "Balance : 40" : "Balance : 45");
    // The sysop's record has moved up to number 1, but the copy in memory still says 2, so that
    // number is no sure guide to the record.
    EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
  }
}

TEST_F(SingleUserEditor, ADamagedRecordNumberNeitherSticksNorRedirectsTheNewBalance) {
  // Bob Baker's stored number is wrong; the browse goes by position.
  for (int32_t damaged : {100000000, 2, -1}) {
    SCOPED_TRACE(damaged);
    std::string bytes = five_;
    AccountBytes bob = encodeAccountRecord({"Bob Baker", damaged, 40});
    // Overwrites the second record only: it starts one record size into the file and has the same
    // length.
    bytes.replace(kAccountRecordSize, kAccountRecordSize, std::string(bob.begin(), bob.end()));
    storeBytes(bytes);
    EXPECT_EQ(run("++Q", adjustSingleUser), -1);
    EXPECT_EQ(panelText(10), "Account # 3 of 5");
    EXPECT_EQ(run("+\r9\rQ", adjustSingleUser), -1);
    EXPECT_EQ(panelText(10), "Account # 2 of 5");
    // The result is the same for all three numbers, so writing the balance also puts a proper
    // record number back.
    EXPECT_EQ(stored(), records({{"Ann Able", 3}, {"Bob Baker", 9}, {kSysop, 12}, {"Dan Dale", 8}, {"Eve Early", 0}}));
    EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
  }
}

TEST_F(SysopMenus, AllOfManyAccountsAreSetAtOnceAndAFewOfThemShownWithACount) {
  Accounts many;
  // Balances repeat from 0 to 49, so Caller 998 starts with 998 % 50 = 48, the old balance looked
  // for in the log below.
  for (int k = 0; k < 1000; ++k) many.push_back({"Caller " + std::to_string(k), k % 50});
  // Placed in the middle, so the sysop's account is neither the first nor the last of the run.
  many[500] = {kSysop, 12};
  store(many);
  EXPECT_EQ(run("CAY7\rQQ", sysopOptionsMenu), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  for (auto& account : many) account.second = 7;
  EXPECT_EQ(stored(), records(many));
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 500, 7}));
  // About thirty names a tenth of a second each, beside the answer's half
  // second, the keypad's press and two Quit buttons.
  EXPECT_GE(events.waitedMs, 500u + 100u + 2900u + 1200u);
  EXPECT_LE(events.waitedMs, 500u + 100u + 3100u + 1200u);
  const std::string count = color(10, 0) + at(46, 12) + "Account " + color(15, 0);
  // The first and the last account are among those shown, so the count visibly runs from 1 to
  // 1000.
  EXPECT_TRUE(sent(count + "1" + color(10, 0) + " of " + color(15, 0) + "1000   "));
  EXPECT_TRUE(sent(count + "1000" + color(10, 0) + " of " + color(15, 0) + "1000   "));
  EXPECT_TRUE(sent("Caller 999     "));
  EXPECT_FALSE(sent("Caller 998     "));
  // Caller 998 is skipped on the screen, yet its change must still be in the log: showing fewer
  // names may not mean logging fewer.
  EXPECT_NE(readFile(kAccountLogFileName).find("| Caller 998 | set all balances | balance 48 -> 7 |"),
            std::string::npos);
}
