#include "bank/user_maintenance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "bank/caller_account.h"
#include "bank/sysop_menu.h"
#include "bank/sysop_screen.h"
#include "bank/time_bank_state.h"
#include "sysop_fixture.h"

namespace {
class UserMaintenance : public SysopDoor {};

// Each test deletes from this file; the sysop's own account is record 3.
class DeleteUser : public SysopDoor {
 protected:
  void SetUp() override {
    SysopDoor::SetUp();
    store({{"Ann Able", 3}, {"Bob Baker", 40}, {"Carl Cole", 5}, {kSysop, 12}, {"Eve Early", 0}});
  }
};

// A name 35 characters long; a record holds its first 30.
const std::string kLongName = "Maximilian Bartholomew Worthingtons";
const std::string kLongNameStored = kLongName.substr(0, 30);
}  // namespace

TEST(ProperCaseName, FirstLetterOfEachWordUpperTheRestLower) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"jOHN smith", "John Smith"},
      {"mary-ann  o'neil", "Mary-ann  O'neil"},  // only a blank starts a word
      {"3rd MAN", "3rd Man"},                    // a digit takes the word's first place
      {"  LEAD trail  ", "  Lead Trail  "},
      {"McDONALD", "Mcdonald"},
      {"\x8Enders \x84ric", "\x8Enders \x84ric"},  // CP437 letters pass unchanged
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(properCaseName(c.typed), c.stored) << c.typed;
}

TEST_F(UserMaintenance, BlankNameEndsAtOnceAndTouchesNothing) {
  const char* const blanks[] = {"\r", "   \r"};
  FileFailure (*const operations[])(TimeBankState&) = {addNewUser, deleteUser};
  for (auto operation : operations) {
    for (const char* keys : blanks) {
      SCOPED_TRACE(keys);
      const std::string before = store({{"Ann Able", 3}, {kSysop, 12}});
      EXPECT_EQ(run(keys, operation), -1);
      EXPECT_EQ(keyboard.pending(), 0u);
      EXPECT_EQ(stored(), before);
      EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 1, 12}));
      EXPECT_EQ(panelText(5), "Welcome, Sam Sysop");
      EXPECT_EQ(panelText(9), "Enter BLANK Line to Quit");
      EXPECT_EQ(attributeAt(46, 9), 0x0E);
      EXPECT_EQ(panelText(11), "Full Name :");
    }
  }
}

TEST_F(UserMaintenance, NewAccountsAreAppendedWithTheTypedBalance) {
  const std::string before = store({{"Ann Able", 3}, {kSysop, 12}, {"Bob Baker", 40}, {"Dan Dale", 8}});
  EXPECT_EQ(run("john smith\r15\r"
                "pAT lEE\r 0\r"
                "Kim Ko\r$1F\r"
                "\r",
                addNewUser),
            -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  // The first added to a file of 4 is record 4; typed numbers as inputNumber reads them.
  EXPECT_EQ(stored(), before + recordBytes({"John Smith", 4, 15}) + recordBytes({"Pat Lee", 5, 0}) +
                          recordBytes({"Kim Ko", 6, 31}));
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 1, 12}));
  EXPECT_EQ(bellsSent(), 0u);
  // The name is shown again as it is stored, and the balance typed below it in white.
  EXPECT_TRUE(sent(at(58, 11) + "John Smith" + color(15, 0) + at(58, 12) + "15"));
  EXPECT_TRUE(sent(color(10, 0) + at(46, 11) + "Full Name :                 " + color(10, 0) + at(46, 12) +
                   "Balance   :                 " + color(15, 0) + at(58, 11)));
}

TEST_F(UserMaintenance, BalanceOutsideZeroTo32767IsAskedForAgain) {
  const std::string before = store({{kSysop, 12}});
  // Each refused with the bell and the field cleared; the next one taken.
  const char* const refused[] = {"40000", "70000", "-5", "32768", "$8000", "-2147483648"};
  std::string keys = "new one\r";
  for (const char* balance : refused) keys += std::string(balance) + "\r";
  keys += "32767\r\r";
  EXPECT_EQ(run(keys.c_str(), addNewUser), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(stored(), before + recordBytes({"New One", 1, 32767}));
  EXPECT_EQ(bellsSent(), std::size(refused));
  EXPECT_TRUE(sent("40000" + color(7, 0) + "\r\n" + color(15, 0) + "\a" + color(10, 0) + at(46, 12) +
                   "Balance   :                 " + color(15, 0) + at(58, 12) + "70000"));
}

TEST_F(UserMaintenance, NamesAreMatchedWhateverTheirLetterCase) {
  // Names as a BBS writes them, which the proper-case form of a typed name cannot be.
  const std::string before = store({{"DJ McDonald", 9}, {kSysop, 12}, {"Anne-Marie LeBlanc", 4}});
  EXPECT_EQ(run("dj mcdonald\r\r", addNewUser), -1);
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(sent("USER ALREADY EXISTS,RE-ENTER"));

  EXPECT_EQ(run("ANNE-MARIE LEBLANC\rdj mcdonald\r\r", deleteUser), -1);
  EXPECT_EQ(stored(), records({{kSysop, 12}}));
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 0, 12}));
  // The stored form is shown over the typed one before it is erased.
  EXPECT_TRUE(sent(at(58, 11) + "Dj Mcdonald" + color(15, 0) + at(58, 11) + "DJ McDonald"));
}

TEST_F(UserMaintenance, TheCallersOwnAccountStaysWhateverTheCaseTyped) {
  writableDoorSession.userName = writableDoorConfig.sysopName = "DJ McDonald";
  bank.call = bankCallFromRecords();
  const std::string before = store({{"Ann Able", 3}, {"DJ McDonald", 12}});
  EXPECT_EQ(run("dj mcdonald\r\r", deleteUser), -1);
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(sent("Can't erase your own account"));
}

TEST_F(UserMaintenance, ExistingNameInAnyCaseIsRefused) {
  const std::string before = store({{"John Smith", 9}, {kSysop, 12}});
  const char* const typed[] = {"john smith\r", "JOHN SMITH\r", "John Smith\r"};
  for (const char* keys : typed) {
    SCOPED_TRACE(keys);
    line.sent.clear();
    events.waitedMs = 0;
    EXPECT_EQ(run((std::string(keys) + "\r").c_str(), addNewUser), -1);
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(sent(color(12, 0) + at(46, 12) + "\aUSER ALREADY EXISTS,RE-ENTER"));
    EXPECT_EQ(bellsSent(), 1u);
    EXPECT_EQ(events.waitedMs, 1500u);
  }
  // The sysop types again after a refusal.
  EXPECT_EQ(run("john smith\rann able\r4\r\r", addNewUser), -1);
  EXPECT_EQ(stored(), before + recordBytes({"Ann Able", 2, 4}));
}

TEST_F(UserMaintenance, LongNameIsStoredAndMatchedByItsFirstThirty) {
  const std::string before = store({{kSysop, 12}});
  EXPECT_EQ(run((kLongName + "\r7\r\r").c_str(), addNewUser), -1);
  const std::string added = before + recordBytes({kLongNameStored, 1, 7});
  EXPECT_EQ(stored(), added);
  // The caller with that name logs on to this account, so a second is refused.
  EXPECT_EQ(run((kLongName + "\r\r").c_str(), addNewUser), -1);
  EXPECT_EQ(stored(), added);
  EXPECT_TRUE(sent("USER ALREADY EXISTS,RE-ENTER"));

  // Delete finds nothing by a name longer than a record holds, and never the
  // account of its first 30 characters; by those 30 it finds it.
  line.sent.clear();
  EXPECT_EQ(run((kLongName + "\r\r").c_str(), deleteUser), -1);
  EXPECT_EQ(stored(), added);
  EXPECT_TRUE(sent("User was not found, RE-ENTER"));
  EXPECT_EQ(run((kLongNameStored + "\r\r").c_str(), deleteUser), -1);
  EXPECT_EQ(stored(), before);
}

TEST_F(DeleteUser, GapClosesAndLaterRecordsAreRenumbered) {
  EXPECT_EQ(run("carl cole\r\r", deleteUser), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(stored(), records({{"Ann Able", 3}, {"Bob Baker", 40}, {kSysop, 12}, {"Eve Early", 0}}));
  // The sysop's own account moved down with the others.
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
  EXPECT_EQ(bank.callerCopy, bank.currentAccount);

  size_t erasing = sentAt(color(12, 0) + at(46, 13) + "\aERASING USER, PLEASE WAIT.");
  size_t deleted = sentAt(color(12, 0) + at(46, 13) + "User Deleted.             ");
  size_t cleared = sentAt(color(12, 0) + at(46, 13) + std::string(26, ' '));
  ASSERT_NE(erasing, std::string::npos);
  ASSERT_NE(deleted, std::string::npos);
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_LT(erasing, deleted);
  EXPECT_LT(deleted, cleared);
  EXPECT_EQ(events.waitedMs, 600u + 600u);
  EXPECT_EQ(bellsSent(), 1u);

  // At the quit the sysop's record is written at its new place, and no other.
  bank.currentAccount.balance = 20;
  bank.callTransfers.amounts = {8};
  EXPECT_FALSE(saveAccount(bank));
  EXPECT_EQ(stored(), records({{"Ann Able", 3}, {"Bob Baker", 40}, {kSysop, 20}, {"Eve Early", 0}}));
}

TEST_F(DeleteUser, SeveralDeletesInOneRun) {
  // The last record moves nothing; one after the sysop's leaves its number.
  EXPECT_EQ(run("eve early\rbob baker\r\r", deleteUser), -1);
  EXPECT_EQ(stored(), records({{"Ann Able", 3}, {"Carl Cole", 5}, {kSysop, 12}}));
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
}

TEST_F(DeleteUser, NameNotInTheFileIsReportedAndNothingChanges) {
  const std::string before = stored();
  EXPECT_EQ(run("carl\r\r", deleteUser), -1);
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(sent(color(12, 0) + at(46, 13) + "\aUser was not found, RE-ENTER"));
  EXPECT_TRUE(sent(color(12, 0) + at(46, 13) + "\a" + std::string(28, ' ')));
  EXPECT_EQ(bellsSent(), 2u);
  EXPECT_EQ(events.waitedMs, 1500u);
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 3, 12}));
}

TEST_F(DeleteUser, TheSysopsOwnAccountStays) {
  const std::string before = stored();
  EXPECT_EQ(run("sam sysop\r\r", deleteUser), -1);
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(sent(color(12, 0) + at(46, 13) + "\aCan't erase your own account"));
  EXPECT_EQ(bellsSent(), 2u);
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 3, 12}));
}

TEST_F(DeleteUser, MovedRecordsKeepTheirBytesButTheNumber) {
  // Leftovers after a name are not the door's to clean up; a cut last record goes with the shortening.
  AccountBytes odd = encodeAccountRecord({"Odd Padding", 2, 33});
  odd[20] = 'z';
  const std::string oddBytes(odd.begin(), odd.end());
  storeBytes(records({{"Ann Able", 3}, {kSysop, 12}}) + oddBytes + std::string(10, 'c'));
  EXPECT_EQ(run("ann able\r\r", deleteUser), -1);
  std::string moved = oddBytes;
  moved[31] = 1;
  EXPECT_EQ(stored(), recordBytes({kSysop, 0, 12}) + moved);
}

TEST_F(DeleteUser, AMoveThatCannotBeWrittenLeavesTheFileAsItWas) {
  const std::string before = stored();
  // Writes stop ten bytes into the third record: the move comes up short.
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = 2 * kAccountRecordSize + 10;
  setrlimit(RLIMIT_FSIZE, &tight);
  int exitCode = run("ann able\r\r", deleteUser);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(exitCode, 101);
  EXPECT_EQ(stored(), before);
  std::string screen;  // the message starts at the cursor and may wrap
  for (int row = 1; row <= 25; ++row) screen += screenRow(row);
  EXPECT_NE(screen.find("Runtime error 101"), std::string::npos);
}

TEST_F(DeleteUser, ReachedFromTheSysopOptions) {
  EXPECT_EQ(run("Dann able\r\rAzed zane\r1\r\rQ", sysopOptionsMenu), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(stored(), records({{"Bob Baker", 40}, {"Carl Cole", 5}, {kSysop, 12}, {"Eve Early", 0}, {"Zed Zane", 1}}));
  EXPECT_EQ(bank.currentAccount, (AccountRecord{kSysop, 2, 12}));
}

TEST_F(UserMaintenance, ANameAddedOnAnotherNodeWhileTheBalanceIsTypedIsRefused) {
  const std::string before = store({{kSysop, 12}});
  // The name and its ENTER are 9 keys; the other node adds it then.
  anotherNodeAfter(9, [] { addAccount("Zed Zane", 1, NameMatch::exact, linuxFileSystem()); });
  EXPECT_EQ(run("zed zane\r5\r\r", addNewUser), -1);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(stored(), before + recordBytes({"Zed Zane", 1, 1}));
  EXPECT_TRUE(sent(color(12, 0) + at(46, 12) + "\aUSER ALREADY EXISTS,RE-ENTER"));
}
