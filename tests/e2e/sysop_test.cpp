// End-to-end: the sysop's account maintenance on the real door. The caller
// is the configured sysop (line 4 of the configuration); the account file is
// read back after the quit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/amount_typing.h"
#include "support/bank_files.h"
#include "support/door_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Every quit shows the closing screen for five seconds.
constexpr auto kQuitTimeout = 30s;
constexpr char kAccounts[] = "ZORERAZE.DAT";
constexpr char kHandBack[] = "HANDBACK/DOORS.TMP";

class SysopEndToEnd : public DoorTest {
 protected:
  void SetUp() override {
    work.write("KELVARO.CFG", "GAP\r\n.\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("SECURITY.LVL", "20\r\n10,60\r\n");
    work.makeDirectory("HANDBACK");
    work.write(kHandBack, std::string(256, '\0'));
    work.write("DOOR.SYS", localDoorSys("Sam Sysop", 10, 30));
  }

  // The sysop's door up to the Sysop Options menu, in ANSI mode.
  DoorProcess& sysopOptions() {
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"});
    EXPECT_TRUE(door.waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?"));
    door.type("a");
    EXPECT_TRUE(door.waitForText("ysop Options"));
    door.type("s");
    EXPECT_TRUE(door.waitForText("Sysop Options :"));
    return door;
  }

  // A key, then the text it leads to.
  void press(DoorProcess& door, std::string_view keys, std::string_view then) {
    door.type(keys);
    ASSERT_TRUE(door.waitForText(then));
  }

  // Digits one at a time, each once the field after `label` shows it, then ENTER.
  void typeAmount(DoorProcess& door, const std::string& label, const std::string& digits) {
    ASSERT_TRUE(typeAmountAsShown([&](std::string_view keys) { door.type(keys); },
                                  [&](std::string_view text) { return door.waitForText(text); }, label, digits));
  }

  // From the Sysop Options menu: back to the main menu and out.
  void quitFromSysopOptions(DoorProcess& door) {
    press(door, "q", "Main Menu Options :");
    press(door, "q", "Kelvaro Version " KELVARO_VERSION);
    ASSERT_TRUE(door.waitForExit(kQuitTimeout));
    EXPECT_EQ(door.exitCode(), 0);
  }
};

TEST_F(SysopEndToEnd, EveryBalanceSetToSevenStaysSevenAfterTheQuit) {
  work.write(kAccounts,
             accountRecord("Ann Able", 0, 3) + accountRecord("Sam Sysop", 1, 12) + accountRecord("Bob Baker", 2, 40));
  DoorProcess& door = sysopOptions();
  press(door, "c", "Change User(s) Time :");
  press(door, "a", "Are you sure? (Y/N)? :");
  press(door, "y", "Enter New Balance :");
  press(door, "7\r", "New Balance : 7");
  ASSERT_TRUE(door.waitForText("Change User(s) Time :"));
  press(door, "q", "Sysop Options :");
  quitFromSysopOptions(door);

  EXPECT_EQ(work.read(kAccounts),
            accountRecord("Ann Able", 0, 7) + accountRecord("Sam Sysop", 1, 7) + accountRecord("Bob Baker", 2, 7));
  EXPECT_EQ(minutesIn(work.read(kHandBack)), 30);
}

TEST_F(SysopEndToEnd, SingleUserEditorBrowsesAndChangesTheAccountShown) {
  work.write(kAccounts,
             accountRecord("Sam Sysop", 0, 12) + accountRecord("Ann Able", 1, 3) + accountRecord("Bob Baker", 2, 40));
  DoorProcess& door = sysopOptions();
  press(door, "c", "Change User(s) Time :");
  press(door, "s", "Account # 1 of 3");
  EXPECT_TRUE(door.screen().contains("User    : Sam Sysop"));
  press(door, "+", "Account # 2 of 3");
  EXPECT_TRUE(door.screen().contains("User    : Ann Able"));
  EXPECT_TRUE(door.screen().contains("Balance : 3"));
  press(door, "\r", "Enter New Balance :");
  typeAmount(door, "Enter New Balance : ", "25");
  ASSERT_TRUE(door.waitForText("Balance : 25"));
  ASSERT_TRUE(door.waitForText("Account # 2 of 3"));
  press(door, "q", "Change User(s) Time :");
  press(door, "q", "Sysop Options :");
  quitFromSysopOptions(door);

  EXPECT_EQ(work.read(kAccounts),
            accountRecord("Sam Sysop", 0, 12) + accountRecord("Ann Able", 1, 25) + accountRecord("Bob Baker", 2, 40));
}

TEST_F(SysopEndToEnd, AddedAndDeletedAccountsAndTheSysopsRecordInItsNewPlace) {
  work.write(kAccounts,
             accountRecord("Ann Able", 0, 3) + accountRecord("Sam Sysop", 1, 12) + accountRecord("Bob Baker", 2, 40));
  DoorProcess& door = sysopOptions();
  press(door, "a", "Enter BLANK Line to Quit");
  press(door, "jane doe\r", "Jane Doe");
  press(door, "15\r", "Full Name :");
  door.type("\r");
  ASSERT_TRUE(door.waitForText("Sysop Options :"));

  press(door, "d", "Enter BLANK Line to Quit");
  press(door, "sam sysop\r", "Can't erase your own account");
  ASSERT_TRUE(door.waitForTextGone("Can't erase your own account"));
  press(door, "ann able\r", "User Deleted.");
  ASSERT_TRUE(door.waitForTextGone("User Deleted."));
  door.type("\r");
  ASSERT_TRUE(door.waitForText("Sysop Options :"));

  // A deposit after the maintenance is saved in the sysop's record, now record 0.
  press(door, "q", "Main Menu Options :");
  press(door, "d", "Deposit Amount  :");
  typeAmount(door, "Deposit Amount  : ", "5");
  ASSERT_TRUE(door.waitForText("Account Balance : 17"));
  press(door, "q", "Main Menu Options :");
  press(door, "q", "Kelvaro Version " KELVARO_VERSION);
  ASSERT_TRUE(door.waitForExit(kQuitTimeout));
  EXPECT_EQ(door.exitCode(), 0);

  EXPECT_EQ(work.read(kAccounts),
            accountRecord("Sam Sysop", 0, 17) + accountRecord("Bob Baker", 1, 40) + accountRecord("Jane Doe", 2, 15));
  EXPECT_EQ(minutesIn(work.read(kHandBack)), 25);
}

}  // namespace
}  // namespace e2e
