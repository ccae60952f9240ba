// End-to-end: whole calls of the time bank on the real door, started the way
// a BBS starts it (a configuration, a local DOOR.SYS, the security-level file
// as parameter 2); the account file and DOORS.TMP are read afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/amount_typing.h"
#include "support/bank_files.h"
#include "support/door_test.h"
#include "support/fake_time.h"
#include "tests/support/log_fields.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Every quit shows the closing screen for five seconds.
constexpr auto kQuitTimeout = 30s;

std::string numberedBytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i * 13 + 5));
  return bytes;
}

constexpr char kDepositLabel[] = "Deposit Amount  : ";
constexpr char kWithdrawLabel[] = "Withdraw Amount : ";

constexpr char kAccounts[] = "ZORERAZE.DAT";
constexpr char kHandBack[] = "HANDBACK/DOORS.TMP";

class BankEndToEnd : public DoorTest {
 protected:
  // Level 10 may bank 60 minutes, level 20 only 20.
  void SetUp() override {
    work.write("KELVARO.CFG", "GAP\r\n.\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("SECURITY.LVL", "20\r\n10,60\r\n20,20\r\n");
    work.makeDirectory("HANDBACK");
    work.write(kHandBack, numberedBytes(256));
  }

  // The caller's door up to the main menu, in ANSI mode.
  DoorProcess& callIn(int level, int minutesLeft, DoorOptions options = {}) {
    work.write("DOOR.SYS", localDoorSys("Jane Caller", level, minutesLeft));
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"}, std::move(options));
    answerAnsi(door);
    return door;
  }

  // The graphics question answered with ANSI, up to the main menu.
  void answerAnsi(DoorProcess& door) {
    ASSERT_TRUE(door.waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?"));
    door.type("a");
    ASSERT_TRUE(door.waitForText("Choice :"));
  }

  // From the main menu, a deposit (key "d") or a withdrawal ("w") of `digits`.
  void transfer(DoorProcess& door, const std::string& key, const std::string& digits) {
    door.type(key);
    const std::string label = key == "w" || key == "W" ? kWithdrawLabel : kDepositLabel;
    ASSERT_TRUE(door.waitForText(label));
    typeAmount(door, label, digits);
  }

  // Digits one at a time, each once the field after `label` shows it, then ENTER.
  void typeAmount(DoorProcess& door, const std::string& label, const std::string& digits) {
    ASSERT_TRUE(typeAmountAsShown([&](std::string_view keys) { door.type(keys); },
                                  [&](std::string_view text) { return door.waitForText(text); }, label, digits));
  }

  void quit(DoorProcess& door) {
    door.type("q");
    ASSERT_TRUE(door.waitForText("Choice :"));
    door.type("q");
    ASSERT_TRUE(door.waitForText("Kelvaro Version " KELVARO_VERSION));
    ASSERT_TRUE(door.waitForExit(kQuitTimeout));
    EXPECT_EQ(door.exitCode(), 0);
  }
};

TEST_F(BankEndToEnd, DepositOfTenWithThirtyLeftHandsBackTwenty) {
  work.write(kAccounts, accountRecord("Someone Else", 0, 3) + accountRecord("Jane Caller", 1, 5));
  DoorProcess& door = callIn(10, 30);
  door.type("d");
  ASSERT_TRUE(door.waitForText("Deposit Amount  :"));
  EXPECT_TRUE(door.screen().contains("Account Balance : 5"));
  typeAmount(door, kDepositLabel, "10");
  ASSERT_TRUE(door.waitForText("Account Balance : 15"));
  EXPECT_TRUE(door.screen().contains("Deposit Total   : 20"));
  quit(door);

  EXPECT_EQ(minutesIn(work.read(kHandBack)), 20);
  EXPECT_EQ(work.read(kAccounts), accountRecord("Someone Else", 0, 3) + accountRecord("Jane Caller", 1, 15));
}

TEST_F(BankEndToEnd, DepositingEveryMinuteHandsBackTwo) {
  DoorProcess& door = callIn(10, 30);
  transfer(door, "D", "30");
  ASSERT_TRUE(door.waitForText("Deposit Total   : 0"));
  quit(door);

  EXPECT_EQ(minutesIn(work.read(kHandBack)), 2);
  EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 30));
}

TEST_F(BankEndToEnd, WithdrawalOfFifteenWithThirtyLeftHandsBackFortyFive) {
  work.write(kAccounts, accountRecord("Jane Caller", 0, 40));
  DoorProcess& door = callIn(10, 30);
  transfer(door, "w", "15");
  ASSERT_TRUE(door.waitForText("Minutes Remaining : 45"));
  quit(door);

  EXPECT_EQ(minutesIn(work.read(kHandBack)), 45);
  EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 25));
}

TEST_F(BankEndToEnd, SysopsExtraMinutesAreNotHandedBack) {
  DoorProcess& door = callIn(10, 30);
  door.type(keys::f7);
  ASSERT_TRUE(door.waitForText("Time Left : 35"));
  door.type(keys::f7);
  ASSERT_TRUE(door.waitForText("Time Left : 40"));
  quit(door);

  EXPECT_EQ(minutesIn(work.read(kHandBack)), 30);
}

TEST_F(BankEndToEnd, LimitRefusalComesBeforeTheCallMinutesRefusal) {
  work.write(kAccounts, accountRecord("Jane Caller", 0, 20));
  DoorProcess& door = callIn(20, 5);  // may hold 20, holds 20, has 5 minutes
  transfer(door, "d", "6");
  ASSERT_TRUE(door.waitForText("You can not deposit any more"));
  EXPECT_TRUE(door.screen().contains("limit is, 20 Min./Account."));
  EXPECT_FALSE(door.screen().contains("You can't Deposit more time"));
  door.type(keys::enter);
  ASSERT_TRUE(door.waitForTextGone("You can not deposit any more"));
  quit(door);

  EXPECT_EQ(minutesIn(work.read(kHandBack)), 5);
  EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 20));
}

TEST_F(BankEndToEnd, IdleEndWritesNeitherFile) {
  std::string library = fakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  const std::string stored = accountRecord("Jane Caller", 0, 7);
  work.write(kAccounts, stored);
  const std::string handBack = work.read(kHandBack);
  // Sixty times faster: three idle minutes take three seconds.
  DoorProcess& door = callIn(10, 30, {.environment = {"LD_PRELOAD=" + library, "FAKETIME=+0 x60"}});
  transfer(door, "d", "5");
  ASSERT_TRUE(door.waitForText("Account Balance : 12"));
  ASSERT_TRUE(door.waitForText("Keyboard input time has expired!", 20s));
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);

  EXPECT_EQ(work.read(kAccounts), stored);
  EXPECT_EQ(work.read(kHandBack), handBack);
}

TEST_F(BankEndToEnd, LongHandBackFileKeepsAllButTheMinutes) {
  const std::string before = numberedBytes(300);
  work.write(kHandBack, before);
  DoorProcess& door = callIn(10, 30);
  quit(door);

  const std::string after = work.read(kHandBack);
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(after.substr(0, 6), before.substr(0, 6));
  EXPECT_EQ(minutesIn(after), 30);
  EXPECT_EQ(after.substr(8), before.substr(8));
}

// The file is checked at start-up; one that goes away during the call is
// found missing at the quit.
TEST_F(BankEndToEnd, MissingHandBackFileEndsWithARuntimeErrorAndSavesNothing) {
  DoorProcess& door = callIn(10, 30);
  std::filesystem::remove(work.path(kHandBack));
  transfer(door, "d", "10");
  ASSERT_TRUE(door.waitForText("Account Balance : 10"));
  door.type("q");
  ASSERT_TRUE(door.waitForText("Choice :"));
  door.type("q");
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 2);
  EXPECT_TRUE(door.screen().contains("Runtime error 2"));
  EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 0));
  EXPECT_FALSE(work.exists(kHandBack));
}

TEST_F(BankEndToEnd, MissingOrShortHandBackFileRefusesTheStart) {
  for (const std::string& file : {std::string(), numberedBytes(255)}) {
    SCOPED_TRACE(file.size());
    std::filesystem::remove(work.path(kHandBack));
    if (!file.empty()) work.write(kHandBack, file);
    work.write("DOOR.SYS", localDoorSys("Jane Caller", 10, 30));
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"}, {.plainStdout = true});
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 1);
    EXPECT_EQ(door.plainOutput(), "\a\a\u25A0 ERROR: Hand-back file 'HANDBACK/DOORS.TMP'" +
                                      std::string(file.empty() ? " not found! No BBS package of today writes one: choose yours with --handback."
                                                 : " is shorter than 256 bytes!") +
                                      "\n");
    EXPECT_FALSE(work.exists(kAccounts));
  }
}

// A native door's call: DOOR32.SYS named by --drop, the minutes handed back
// as the change of the caller's minute bank in MODUSER.DAT beside it.
TEST_F(BankEndToEnd, Door32CallHandsTheChangeBackInModUserDat) {
  work.makeDirectory("node2");
  work.write("node2/door32.sys", "0\n-1\n0\nThe Harbor BBS\n7\nJane Caller\nJanie\n10\n30\n1\n2\n");
  work.write("KELVARO.CFG", "DOOR32\r\n/nowhere\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
  std::filesystem::remove(work.path(kHandBack));  // not needed by this kind
  DoorProcess& door = start({"KELVARO.CFG", "--drop", "node2/door32.sys", "SECURITY.LVL", "--handback=moduser",
                             "--bank", "25", "--minutes", "40"});
  ASSERT_TRUE(door.waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?"));
  // The status bar comes later in the same paint: wait for it, too.
  EXPECT_TRUE(door.waitFor(
      [](const VtScreen& screen) { return screen.rowText(25).find("Time Left : 40") != std::string::npos; },
      "the status bar's time"));
  door.type("a");
  ASSERT_TRUE(door.waitForText("Choice :"));
  transfer(door, "d", "12");
  ASSERT_TRUE(door.waitForText("Account Balance : 12"));
  quit(door);

  EXPECT_EQ(work.read("node2/MODUSER.DAT"), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-12\r\n");
  // Keyed by the login, line 7.
  EXPECT_EQ(work.read(kAccounts), accountRecord("Janie", 0, 12));
  EXPECT_FALSE(work.exists(kHandBack));
}

// A record of `size` bytes, each byte a pattern of the record's own, with
// `name` at `nameOffset`: a write off the field shows in every other byte.
std::string patternRecord(size_t size, int seed, const std::string& name, size_t nameOffset) {
  std::string record(size, '\0');
  for (size_t i = 0; i < size; ++i) record[i] = static_cast<char>(i * 7 + seed);
  record.replace(nameOffset, name.size() + 1, name + '\0');
  return record;
}

// Maximus NG: its door32.sys (LF lines, the emulation as a word) in the
// node's temporary folder, and the caller's lastus.bbs (struct _usr, 468
// bytes on its 64-bit build) in the node's folder: the minutes left at byte
// 110 take the call's change, and nothing else of the record moves.
TEST_F(BankEndToEnd, MaximusCallHandsTheChangeBackInLastUsBbs) {
  work.makeDirectory("temp/node01");
  work.write("temp/node01/door32.sys", "0\n0\n38400\nThe Harbor BBS\n1\nJane Caller\nJane Caller\n10\n40\nANSI\n1\n");
  work.write("KELVARO.CFG", "DOOR32\r\n/nowhere\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
  work.makeDirectory("run/node/01");
  std::string record = patternRecord(468, 1, "Jane Caller", 0);
  record.replace(110, 2, std::string("\x28\x00", 2));  // 40 minutes
  work.write("run/node/01/lastus.bbs", record);
  DoorProcess& door =
      start({"KELVARO.CFG", "SECURITY.LVL", "--drop", "temp/node01", "--handback", "lastus:run/node/01"});
  answerAnsi(door);
  transfer(door, "d", "12");
  ASSERT_TRUE(door.waitForText("Account Balance : 12"));
  quit(door);

  std::string expected = record;
  expected.replace(110, 2, std::string("\x1C\x00", 2));  // 28 minutes
  EXPECT_EQ(work.read("run/node/01/lastus.bbs"), expected);
  EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 12));
}

// WWIV: its DOOR32.SYS names user 2 on line 5 (and seconds on line 9, so
// --minutes); user.lst holds 1024-byte records from record 0, which is
// no user. The caller's float extratime at byte 872 of the record gains 60
// seconds a minute withdrawn.
TEST_F(BankEndToEnd, WwivCallHandsTheChangeBackInUserLst) {
  work.makeDirectory("temp");
  work.write("temp/door32.sys", "0\n0\n38400\nWWIV 5.7\n2\nJane Caller\nJANIE\n10\n2400\n1\n1\n");
  work.write("KELVARO.CFG", "DOOR32\r\n/nowhere\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
  work.write(kAccounts, accountRecord("JANIE", 0, 20));
  const std::string users = patternRecord(1024, 0, "", 0) + patternRecord(1024, 1, "SYSOP", 0) +
                            patternRecord(1024, 2, "JANIE", 0) + patternRecord(1024, 3, "SAM SPADE", 0);
  std::string withExtraTime = users;
  withExtraTime.replace(2 * 1024 + 872, 4, std::string("\x00\x00\x00\x00", 4));  // 0.0 seconds
  work.makeDirectory("data");
  work.write("data/user.lst", withExtraTime);
  DoorProcess& door =
      start({"KELVARO.CFG", "SECURITY.LVL", "--drop", "temp", "--minutes", "40", "--handback", "wwiv:data"});
  answerAnsi(door);
  transfer(door, "w", "5");
  ASSERT_TRUE(door.waitForText("Account Balance   : 15"));
  quit(door);

  std::string expected = withExtraTime;
  expected.replace(2 * 1024 + 872, 4, std::string("\x00\x00\x96\x43", 4));  // 300.0f
  EXPECT_EQ(work.read("data/user.lst"), expected);
  EXPECT_EQ(work.read(kAccounts), accountRecord("JANIE", 0, 15));
}

// A RIPscrip caller on a remote line: the terminal draws the machine from
// the commands and clicks its buttons, which send the keys the buttons name.
TEST_F(BankEndToEnd, RipCallerDepositsWithTheButtons) {
  PseudoTerminal caller = openCallerLine();
  ASSERT_TRUE(caller.isOpen());
  work.write("DOOR.SYS", doorSys({.port = "COM1:", .speed = "19200", .level = 10, .minutesLeft = 30}));
  DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"}, {.environment = {"KELVARO_COM1=" + caller.slaveName()}});
  std::string received;
  size_t seen = 0;                                 // received up to here has been waited for
  VtScreen panel{80, 25, TerminalCharset::cp437};  // the RIP text window, which keeps the ANSI text
  // Reads the line until `text` arrives after what was waited for before.
  auto receive = [&](std::string_view text) -> ::testing::AssertionResult {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (received.find(text, seen) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the caller never got \"" << text << "\"";
      }
      std::string got = caller.read(100);
      received += got;
      panel.feed(got);
    }
    seen = received.find(text, seen) + text.size();
    return ::testing::AssertionSuccess();
  };

  ASSERT_TRUE(receive("Do you want (R)ipScrip, or (A)nsi Graphics? "));
  caller.write("r");
  ASSERT_TRUE(receive("!|w1B062A0M11"));  // the text window over the panel
  ASSERT_TRUE(receive("!|#|#|#"));
  ASSERT_TRUE(receive("Choice : "));
  EXPECT_TRUE(door.waitForText("<RIP MODE>"));
  EXPECT_EQ(received.find(std::string(1, '\xDC')), std::string::npos) << "no ANSI picture and no presses";

  caller.write("D");  // the Deposit button
  ASSERT_TRUE(receive("Deposit Amount  : "));
  caller.write("5");  // the keypad
  ASSERT_TRUE(receive("5"));
  caller.write("\x1B[0m\r");   // a colour answer of the terminal, then the Enter button's ^M
  ASSERT_TRUE(receive("25"));  // the call's minutes are redrawn first, then the balance
  ASSERT_TRUE(receive("5"));
  EXPECT_TRUE(panel.contains("Account Balance : 5")) << panel.text();
  EXPECT_TRUE(panel.contains("Deposit Total   : 25")) << panel.text();
  caller.write("Q");  // the Quit button ends the entry, then the call
  ASSERT_TRUE(receive("Choice : "));
  caller.write("Q");
  ASSERT_TRUE(door.waitForExit(kQuitTimeout));
  EXPECT_EQ(door.exitCode(), 0);

  EXPECT_EQ(minutesIn(work.read(kHandBack)), 25);
  EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 5));
}

// Three nodes share the folder: the same caller on two of them (a BBS that
// allows it), another caller on the third. Each node has its own drop file
// and hand-back folder; all three quit at once.
TEST_F(BankEndToEnd, NodesInOneFolderEachBankTheirDeposits) {
  work.write(kAccounts, accountRecord("Jane Caller", 0, 5) + accountRecord("Bob Caller", 1, 3));
  struct Node {
    const char* caller;
    int minutesLeft;
    const char* deposit;
    int16_t handedBack;
  };
  const Node nodes[] = {{"Jane Caller", 30, "10", 20}, {"Jane Caller", 40, "7", 33}, {"Bob Caller", 25, "4", 21}};
  std::vector<DoorProcess*> doors;
  for (int n = 1; n <= 3; ++n) {
    const Node& node = nodes[n - 1];
    const std::string folder = "NODE" + std::to_string(n);
    work.makeDirectory(folder);
    work.write(folder + "/DOOR.SYS",
               doorSys({.name = node.caller, .level = 10, .minutesLeft = node.minutesLeft, .node = n}));
    work.write(folder + "/DOORS.TMP", numberedBytes(256));
    work.write(folder + ".CFG", "GAP\r\n" + folder + "\r\n\r\nSam Sysop\r\n0\r\n" + folder + "\\\r\n");
    doors.push_back(&start({folder + ".CFG", "SECURITY.LVL"}));
  }
  for (int n = 0; n < 3; ++n) {
    DoorProcess& door = *doors[n];
    answerAnsi(door);
    transfer(door, "d", nodes[n].deposit);
    ASSERT_TRUE(door.waitForText("Deposit Total   : " + std::to_string(nodes[n].handedBack)));
    door.type("q");
    ASSERT_TRUE(door.waitForText("Choice :"));
  }
  for (DoorProcess* door : doors) door->type("q");
  for (DoorProcess* door : doors) {
    ASSERT_TRUE(door->waitForExit(kQuitTimeout));
    EXPECT_EQ(door->exitCode(), 0);
  }

  EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 22) + accountRecord("Bob Caller", 1, 7));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(minutesIn(work.read("NODE" + std::to_string(n) + "/DOORS.TMP")), nodes[n - 1].handedBack) << n;
  }
  const std::string log = work.read("KELVARO.LOG");
  EXPECT_NE(log.find(" | node 1 | Jane Caller | deposit 10 | "), std::string::npos) << log;
  EXPECT_NE(log.find(" | node 2 | Jane Caller | deposit 7 | "), std::string::npos) << log;
  EXPECT_NE(log.find(" | node 3 | Bob Caller | deposit 4 | balance 3 -> 7 | minutes 25 -> 21 | caller"),
            std::string::npos)
      << log;
}

// Real doors killed at random moments from the quit key on, with each
// hand-back kind, then another node's door starts: in every trial the
// hand-back and the account agree, and the log adds up to every balance.
TEST_F(BankEndToEnd, AQuitKilledAnywhereLeavesTheHandBackAndTheAccountAgreeing) {
  constexpr int kTrialsPerKind = 8;
  const std::string doorsTmp = numberedBytes(256);
  const int16_t minutesBefore = minutesIn(doorsTmp);
  const std::string modUser = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n";
  std::mt19937 timing(2718);
  for (const bool modUserKind : {false, true}) {
    for (int trial = 0; trial < kTrialsPerKind; ++trial) {
      SCOPED_TRACE(std::string(modUserKind ? "moduser " : "doorstmp ") + std::to_string(trial));
      for (const char* name : {"ZORERAZE.JNL", "NODE1/MODUSER.DAT"}) std::filesystem::remove(work.path(name));
      work.write(kAccounts, accountRecord("Jane Caller", 0, 5));
      work.write("KELVARO.LOG",
                 "2026-01-01 00:00:00 | node 9 | Jane Caller | new account | balance - -> 5 | minutes - | sysop\n");
      for (const char* node : {"NODE1", "NODE2"}) {
        work.makeDirectory(node);
        work.write(std::string(node) + "/DOORS.TMP", doorsTmp);
        work.write(std::string(node) + ".CFG",
                   "GAP\r\n" + std::string(node) + "\r\n\r\nSam Sysop\r\n0\r\n" + node + "\\\r\n");
      }
      work.write("NODE1/DOOR.SYS", doorSys({.name = "Jane Caller", .level = 10, .minutesLeft = 30, .node = 1}));
      work.write("NODE2/DOOR.SYS", doorSys({.name = "Bob Caller", .level = 10, .minutesLeft = 30, .node = 2}));
      std::vector<std::string> arguments = {"NODE1.CFG", "SECURITY.LVL"};
      if (modUserKind) arguments.insert(arguments.end(), {"--handback=moduser:NODE1/", "--bank", "25"});
      DoorProcess& door = start(arguments);
      answerAnsi(door);
      transfer(door, "d", "10");
      ASSERT_TRUE(door.waitForText("Account Balance : 15"));
      door.type("q");
      ASSERT_TRUE(door.waitForText("Choice :"));
      door.type("q");
      // The quit's writes take a millisecond or two once the key is read; a later
      // kill finds them made.
      std::this_thread::sleep_for(std::chrono::microseconds(timing() % 3000));
      door.sendSignal(SIGKILL);
      ASSERT_TRUE(door.waitForExit());

      // The next start, on another node, takes the account file's lock.
      DoorProcess& next = start({"NODE2.CFG", "SECURITY.LVL"});
      answerAnsi(next);
      next.sendSignal(SIGKILL);
      ASSERT_TRUE(next.waitForExit());

      const std::string accounts = work.read(kAccounts);
      ASSERT_EQ(accounts.size(), 2u * 39u);
      const bool deposited = accounts.substr(0, 39) == accountRecord("Jane Caller", 0, 15);
      EXPECT_TRUE(deposited || accounts.substr(0, 39) == accountRecord("Jane Caller", 0, 5));
      EXPECT_EQ(accounts.substr(39), accountRecord("Bob Caller", 1, 0));
      if (modUserKind) {
        EXPECT_EQ(work.exists("NODE1/MODUSER.DAT") ? work.read("NODE1/MODUSER.DAT") : "", deposited ? modUser : "");
      } else {
        EXPECT_EQ(minutesIn(work.read("NODE1/DOORS.TMP")), deposited ? 20 : minutesBefore);
      }
      // Each line starts from the balance the one before it left.
      std::map<std::string, std::string> balances;
      std::istringstream log(work.read("KELVARO.LOG"));
      for (std::string line; std::getline(log, line);) {
        const std::vector<std::string> fields = logFields(line);
        ASSERT_EQ(fields.size(), 7u) << line;
        std::istringstream change(fields[4]);
        std::string label, before, arrow, after;
        change >> label >> before >> arrow >> after;
        EXPECT_EQ(balances.count(fields[2]) ? balances[fields[2]] : "-", before) << line;
        balances[fields[2]] = after;
      }
      EXPECT_EQ(balances["Jane Caller"], deposited ? "15" : "5");
      EXPECT_EQ(balances["Bob Caller"], "0");
    }
  }
}

// The shipped demo, run as its script runs it: a newcomer sees the bank, and
// a second call finds the balance of the first.
TEST_F(BankEndToEnd, DemoKeepsTheBalanceBetweenCalls) {
  const std::filesystem::path demo = std::filesystem::path(KELVARO_SOURCE_DIR) / "demo" / "files";
  std::filesystem::copy(demo, work.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"});
    ASSERT_TRUE(door.waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?"));
    EXPECT_FALSE(door.screen().contains("Kelvaro Version " KELVARO_VERSION)) << "no title during the question";
    door.type("a");
    ASSERT_TRUE(door.waitForText("Choice :"));
    // The rest of the screen may still be on its way: the title is the last of it.
    EXPECT_TRUE(door.waitForText("Welcome, Demo Caller"));
    EXPECT_TRUE(door.waitForText("Kelvaro Version " KELVARO_VERSION " <ANSI MODE>"));
    EXPECT_FALSE(door.screen().contains("ERROR"));
    door.type("d");
    ASSERT_TRUE(door.waitForText("Account Balance : " + std::to_string(5 * (call - 1))));
    typeAmount(door, kDepositLabel, "5");
    ASSERT_TRUE(door.waitForText("Account Balance : " + std::to_string(5 * call)));
    quit(door);
  }
  EXPECT_EQ(work.read(kAccounts), accountRecord("Demo Caller", 0, 10));
}

}  // namespace
}  // namespace e2e
