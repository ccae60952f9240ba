// Golden screens: the door's screens after scripted calls, the caller's (a
// CP437 terminal on the line; for RIP the command stream and the text window)
// and the sysop's (the door's own terminal), compared with the dumps under
// tests/golden/. An intended change is accepted with tests/golden/update.
//
// Each screen is taken once the door has answered with the text waited for
// and sleeps again with everything it sent read, so no pause decides it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bank_files.h"
#include "support/caller_modem.h"
#include "support/door_test.h"
#include "support/golden_screen.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kQuestion[] = "Do you want (R)ipScrip, or (A)nsi Graphics? ";
constexpr char kAccounts[] = "ZORERAZE.DAT";
constexpr char kDepositLabel[] = "Deposit Amount  : ";
constexpr char kWithdrawLabel[] = "Withdraw Amount : ";
constexpr char kPressEnter[] = "Press [ENTER] to Continue.";
constexpr char kClosingLastLine[] = "until your next call.";
constexpr std::string_view kBackspace = "\b";

class GoldenScreens : public DoorTest {
 protected:
  // Level 20 may bank 20 minutes.
  void SetUp() override {
    work.write("KELVARO.CFG", "GAP\r\n.\r\nKelvaro time bank\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("SECURITY.LVL", "20\r\n10,60\r\n20,20\r\n");
    work.makeDirectory("HANDBACK");
    work.write("HANDBACK/DOORS.TMP", std::string(256, '\0'));
    std::filesystem::copy_file(std::filesystem::path(KELVARO_SOURCE_DIR) / "demo/files/ATM.ANS", work.path("ATM.ANS"));
  }

  // A caller on COM1 at 19200 bit/s, up to the graphics question.
  DoorProcess& remoteCall(CallerModem& modem, DoorSysCaller caller, std::vector<std::string> environment = {}) {
    EXPECT_TRUE(modem.isOpen());
    caller.port = "COM1:";
    caller.speed = "19200";
    work.write("DOOR.SYS", doorSys(caller));
    environment.push_back("KELVARO_COM1=" + modem.deviceName());
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"}, {.environment = environment});
    EXPECT_TRUE(modem.waitForText(kQuestion));
    return door;
  }

  // Until the door sleeps and all it wrote to both sides has been read.
  ::testing::AssertionResult settle(DoorProcess& door, CallerModem* modem) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!(door.idle() && (!modem || modem->drain()) && door.idle())) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the door never settled\n" << door.describe();
      }
      door.settle(10ms);
    }
    return ::testing::AssertionSuccess();
  }

  void expectSysopScreen(const std::string& name, DoorProcess& door, CallerModem* modem = nullptr) {
    ASSERT_TRUE(settle(door, modem));
    EXPECT_TRUE(matchesGoldenScreen(name + ".sysop", screenDump(door.screen())));
    savePicture(name + ".sysop", door.screen());
  }

  void expectBothScreens(const std::string& name, DoorProcess& door, CallerModem& modem) {
    ASSERT_TRUE(settle(door, &modem));
    EXPECT_TRUE(matchesGoldenScreen(name + ".caller", screenDump(modem.screen())));
    EXPECT_TRUE(matchesGoldenScreen(name + ".sysop", screenDump(door.screen())));
    savePicture(name + ".caller", modem.screen());
    savePicture(name + ".sysop", door.screen());
  }

  // A RIP caller's side: what came since the last screen, and the text window.
  void expectRipScreens(const std::string& name, DoorProcess& door, CallerModem& modem) {
    ASSERT_TRUE(settle(door, &modem));
    std::string_view fresh = std::string_view(modem.received()).substr(ripSeen_);
    ripSeen_ = modem.received().size();
    ripTextWindow_.feed(ripTextWindowBytes(fresh));
    EXPECT_TRUE(matchesGoldenScreen(name + ".caller",
                                    "stream\n" + ripStreamDump(fresh) + "text window, " + screenDump(ripTextWindow_)));
    EXPECT_TRUE(matchesGoldenScreen(name + ".sysop", screenDump(door.screen())));
  }

  // Digits one at a time, each once the field shows the ones before, then ENTER.
  void typeAmount(CallerModem& modem, const std::string& label, const std::string& digits) {
    for (size_t typed = 1; typed <= digits.size(); ++typed) {
      modem.send(digits.substr(typed - 1, 1));
      ASSERT_TRUE(modem.waitForText(label + digits.substr(0, typed)));
    }
    modem.send("\r");
  }

  // ENTER on a refusal, then the digits rubbed out again.
  void dismissRefusal(CallerModem& modem, const std::string& label, const std::string& digits) {
    modem.send("\r");
    ASSERT_TRUE(modem.waitFor([](const VtScreen& screen) { return !screen.contains(kPressEnter); }, "no refusal"));
    for (size_t left = digits.size(); left-- > 0;) {
      modem.send(kBackspace);
      std::string shown = label + digits.substr(0, left) + " ";
      ASSERT_TRUE(modem.waitForText(shown));
    }
  }

  // The configured sysop at the local keyboard, at the main menu.
  DoorProcess& sysopAtTheMainMenu() {
    work.write(kAccounts,
               accountRecord("Sam Sysop", 0, 12) + accountRecord("Ann Able", 1, 3) + accountRecord("Bob Baker", 2, 40));
    work.write("DOOR.SYS", localDoorSys("Sam Sysop", 10, 30));
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"});
    EXPECT_TRUE(door.waitForText(kQuestion));
    door.type("a");
    EXPECT_TRUE(door.waitForText("ysop Options"));
    return door;
  }

  // The sysop's keys, the text they lead to, and the screen then if named.
  void press(DoorProcess& door, std::string_view keys, std::string_view then, const char* screen = nullptr) {
    door.type(keys);
    ASSERT_TRUE(door.waitForText(then));
    if (screen) expectSysopScreen(screen, door);
  }

  // From the graphics answer on, a caller who may bank 20 minutes, holds 2
  // and has 10 left: both deposit refusals, a deposit, the withdrawal
  // refusal, a withdrawal, the sysop's hot-key help and the closing screen.
  void bankCall(DoorProcess& door, CallerModem& modem, const std::string& folder,
                const std::function<void(const std::string&)>& expectScreens) {
    ASSERT_TRUE(modem.waitForText("Choice :"));
    expectScreens(folder + "/02-main-menu");

    modem.send("d");
    ASSERT_TRUE(modem.waitForText(kDepositLabel));
    expectScreens(folder + "/03-deposit");
    typeAmount(modem, kDepositLabel, "15");
    ASSERT_TRUE(modem.waitForText(kPressEnter));
    expectScreens(folder + "/04-deposit-more-than-the-call");
    dismissRefusal(modem, kDepositLabel, "15");
    typeAmount(modem, kDepositLabel, "5");
    ASSERT_TRUE(modem.waitForText("Account Balance : 7"));
    expectScreens(folder + "/05-deposit-done");
    typeAmount(modem, kDepositLabel, "14");
    ASSERT_TRUE(modem.waitForText(kPressEnter));
    expectScreens(folder + "/06-deposit-over-the-limit");
    dismissRefusal(modem, kDepositLabel, "14");

    modem.send("q");
    ASSERT_TRUE(modem.waitForText("Choice :"));
    modem.send("w");
    ASSERT_TRUE(modem.waitForText(kWithdrawLabel));
    expectScreens(folder + "/07-withdrawal");
    typeAmount(modem, kWithdrawLabel, "30");
    ASSERT_TRUE(modem.waitForText(kPressEnter));
    expectScreens(folder + "/08-withdrawal-more-than-the-balance");
    dismissRefusal(modem, kWithdrawLabel, "30");
    typeAmount(modem, kWithdrawLabel, "4");
    ASSERT_TRUE(modem.waitForText("Minutes Remaining : 9"));
    expectScreens(folder + "/09-withdrawal-done");

    modem.send("q");
    ASSERT_TRUE(modem.waitForText("Choice :"));
    door.type(keys::home);
    ASSERT_TRUE(door.waitForText("[F6] Take 5 Minutes"));
    expectSysopScreen(folder + "/10-hot-key-help", door, &modem);
    door.type(keys::home);
    ASSERT_TRUE(door.waitForText("[HOME] For Help"));

    modem.send("q");
    ASSERT_TRUE(modem.waitForText(kClosingLastLine));
    expectScreens(folder + "/11-closing");
  }

  size_t ripSeen_ = 0;
  VtScreen ripTextWindow_{80, 25, TerminalCharset::cp437};
};

// An ANSI caller from the graphics question to the closing screen.
TEST_F(GoldenScreens, AnsiCall) {
  work.write(kAccounts, accountRecord("Jane Caller", 0, 2));
  CallerModem modem;
  DoorProcess& door = remoteCall(modem, {.level = 20, .minutesLeft = 10});
  expectBothScreens("ansi/01-graphics-question", door, modem);
  modem.send("a");
  bankCall(door, modem, "ansi", [&](const std::string& name) { expectBothScreens(name, door, modem); });
}

// The same steps for a RIPscrip caller: the machine drawn with commands, and
// the text in the text window over it.
TEST_F(GoldenScreens, RipCall) {
  work.write(kAccounts, accountRecord("Jane Caller", 0, 2));
  CallerModem modem;
  DoorProcess& door = remoteCall(modem, {.level = 20, .minutesLeft = 10});
  ASSERT_TRUE(settle(door, &modem));
  ripSeen_ = modem.received().size();
  modem.send("r");
  bankCall(door, modem, "rip", [&](const std::string& name) { expectRipScreens(name, door, modem); });
}

// The split-screen chat with a few lines from each side, and the screen the
// caller sees while the sysop is in the shell.
TEST_F(GoldenScreens, ChatAndShell) {
  work.write("shell.sh", "#!/bin/sh\necho in the shell\nread answer\n");
  std::filesystem::permissions(work.path("shell.sh"), std::filesystem::perms::owner_all);
  CallerModem modem;
  DoorProcess& door = remoteCall(modem, {}, {"COMSPEC=" + work.path("shell.sh")});
  modem.send("a");
  ASSERT_TRUE(modem.waitForText("Choice :"));

  door.type(keys::f10);
  ASSERT_TRUE(modem.waitForText("[ Chat Mode ]"));
  door.type("Hello, this is your sysop.\r");
  ASSERT_TRUE(modem.waitForText("Hello, this is your sysop."));
  modem.send("Hi sysop, how much may I bank?\r");
  ASSERT_TRUE(door.waitForText("Hi sysop, how much may I bank?"));
  door.type("Sixty minutes at your level.");
  ASSERT_TRUE(modem.waitForText("Sixty minutes at your level."));
  expectBothScreens("chat/01-split-screen", door, modem);
  door.type(keys::escape);
  ASSERT_TRUE(modem.waitFor([](const VtScreen& screen) { return !screen.contains("[ Chat Mode ]"); }, "no chat"));
  ASSERT_TRUE(modem.waitForText("Choice :"));

  door.type(keys::altD);
  ASSERT_TRUE(door.waitForText("in the shell"));
  ASSERT_TRUE(modem.waitForText("Your sysop has dropped to DOS"));
  expectBothScreens("chat/02-sysop-in-the-shell", door, modem);
  door.type("\r");
  ASSERT_TRUE(modem.waitFor([](const VtScreen& screen) { return !screen.contains("dropped to DOS"); }, "the menu"));
}

// The sysop at the local keyboard: the menus and both balance editors.
TEST_F(GoldenScreens, SysopBalanceEditors) {
  DoorProcess& door = sysopAtTheMainMenu();
  expectSysopScreen("sysop/01-main-menu", door);
  press(door, "s", "Sysop Options :", "sysop/02-sysop-options");
  press(door, "c", "Change User(s) Time :", "sysop/03-change-time");
  press(door, "a", "Are you sure? (Y/N)? :", "sysop/04-affect-all-users");
  press(door, "y", "Enter New Balance :", "sysop/05-new-balance-for-all");
  press(door, "\r", "NO MODIFACTIONS WILL BE DONE", "sysop/06-no-change-for-all");
  ASSERT_TRUE(door.waitForText("Change User(s) Time :"));
  press(door, "s", "Account # 1 of 3", "sysop/07-single-user");
  press(door, "+", "Account # 2 of 3");
  press(door, "\r", "Enter New Balance :", "sysop/08-single-user-new-balance");
  press(door, "25\r", "Balance : 25");
}

// Adding and deleting accounts, and their refusals.
TEST_F(GoldenScreens, SysopAccountMaintenance) {
  DoorProcess& door = sysopAtTheMainMenu();
  press(door, "s", "Sysop Options :");
  press(door, "a", "Enter BLANK Line to Quit", "sysop/09-add-user");
  press(door, "ann able\r", "USER ALREADY EXISTS,RE-ENTER", "sysop/10-add-user-who-exists");
  ASSERT_TRUE(door.waitForTextGone("USER ALREADY EXISTS"));
  press(door, "jane doe\r", "Jane Doe", "sysop/11-add-user-balance");
  press(door, "15\r\r", "Sysop Options :");

  press(door, "d", "Enter BLANK Line to Quit", "sysop/12-delete-user");
  press(door, "nobody\r", "User was not found, RE-ENTER", "sysop/13-delete-user-not-found");
  ASSERT_TRUE(door.waitForTextGone("User was not found"));
  press(door, "sam sysop\r", "Can't erase your own account", "sysop/14-delete-own-account");
  ASSERT_TRUE(door.waitForTextGone("Can't erase your own account"));
  press(door, "\r", "Sysop Options :");
}

// A local logon (no drop file) with no security-level file.
TEST_F(GoldenScreens, LocalLogonWithoutSecurityFile) {
  work.write("local.cfg", "GAP\r\n\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
  DoorProcess& door = start({"local.cfg", "/L"});
  ASSERT_TRUE(door.waitForText("Please enter your name: "));
  expectSysopScreen("local/01-logon", door);
  door.type("Sam Spade\r");
  ASSERT_TRUE(door.waitForText(kQuestion));
  door.type("a");
  ASSERT_TRUE(door.waitForText("Press [ENTER] to continue."));
  expectSysopScreen("local/02-security-file-missing", door);
}

}  // namespace
}  // namespace e2e
