// End-to-end: callers as a BBS hands them over on DOOR32.SYS and an
// inherited socket. A second user who gives the first one's real name gets
// an account of his own, and one who comes with the first one's login but
// another user number gets none: neither sees or takes the first's minutes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/bank_files.h"
#include "support/caller_end.h"
#include "support/door_test.h"

namespace e2e {
namespace {

constexpr char kAccounts[] = "ZORERAZE.DAT";
constexpr char kBindings[] = "ZORERAZE.UID";
constexpr char kHandBack[] = "HANDBACK/DOORS.TMP";

std::string demoFile(const std::string& name) {
  std::ifstream in(std::string(KELVARO_SOURCE_DIR) + "/demo/files/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// As Synchronet writes it for a native door: the socket, the user number,
// the real name, the alias (its login), the level.
std::string door32Sys(int32_t userNumber, const std::string& realName, const std::string& login) {
  return "2\n" + std::to_string(kInheritedFdNumber) + "\n38400\nSynchronet 3.19\n" + std::to_string(userNumber) + "\n" +
         realName + "\n" + login + "\n20\n30\n1\n1\n";
}

class IdentityEndToEnd : public DoorTest {
 protected:
  void SetUp() override {
    work.write("KELVARO.CFG", "DOOR32\r\n.\r\n\r\nsysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("SECURITY.LVL", "20\r\n10,60\r\n");
    work.write("ATM.ANS", demoFile("ATM.ANS"));
    work.makeDirectory("HANDBACK");
    work.write(kHandBack, std::string(256, '\0'));
  }

  // One call of the BBS user, on a socket; the caller's end answers ANSI.
  DoorProcess& call(TelnetConnection& connection, int32_t userNumber, const std::string& login) {
    work.write("DOOR32.SYS", door32Sys(userNumber, "Jane Caller", login));
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL", "--socket", std::to_string(kInheritedFdNumber)},
                              {.inheritedFd = connection.bbsFd});
    EXPECT_TRUE(connection.caller->waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?"));
    connection.caller->send("a");
    return door;
  }

  void quit(CallerEnd& caller, DoorProcess& door) {
    caller.send("q");
    ASSERT_TRUE(caller.waitForText("Choice :"));
    caller.send("q");
    ASSERT_TRUE(caller.waitForText("Kelvaro Version " KELVARO_VERSION));
    ASSERT_TRUE(door.waitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(door.exitCode(), 0);
  }
};

TEST_F(IdentityEndToEnd, AnotherUserOfTheSameNameCannotSeeOrTakeTheMinutes) {
  {
    // Jane banks 10 minutes.
    TelnetConnection connection;
    CallerEnd& jane = *connection.caller;
    DoorProcess& door = call(connection, 12, "janie");
    ASSERT_TRUE(jane.waitForText("Welcome, Jane Caller"));
    jane.send("d");
    ASSERT_TRUE(jane.waitForText("Deposit Amount  :"));
    jane.typeSlowly("10");
    jane.send("\r");
    ASSERT_TRUE(jane.waitForText("Account Balance : 10"));
    quit(jane, door);
    ASSERT_EQ(work.read(kAccounts), accountRecord("janie", 0, 10));
  }
  {
    // A new user who gave Jane's real name: his own, empty account.
    TelnetConnection connection;
    CallerEnd& other = *connection.caller;
    DoorProcess& door = call(connection, 13, "jane2");
    ASSERT_TRUE(other.waitForText("Choice :"));
    other.send("w");
    ASSERT_TRUE(other.waitForText("Account Balance   : 0"));
    other.typeSlowly("5");
    other.send("\r");
    ASSERT_TRUE(other.waitForText("than what's in your account."));
    ASSERT_TRUE(other.waitForText("Press [ENTER] to Continue."));
    other.send("\r");
    quit(other, door);
    EXPECT_EQ(work.read(kAccounts), accountRecord("janie", 0, 10) + accountRecord("jane2", 1, 0));
  }
  {
    // Jane's login with another user number: the name is taken, and nothing
    // of the account, the bindings or the hand-back changes.
    const std::string accounts = work.read(kAccounts);
    const std::string bindings = work.read(kBindings);
    const std::string handBack = work.read(kHandBack);
    TelnetConnection connection;
    CallerEnd& impostor = *connection.caller;
    DoorProcess& door = call(connection, 99, "janie");
    ASSERT_TRUE(impostor.waitForText("This name is taken by"));
    ASSERT_TRUE(impostor.waitForText("Account Balance : 0"));
    EXPECT_FALSE(impostor.screen().contains("Choice :"));
    ASSERT_TRUE(door.waitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_EQ(work.read(kAccounts), accounts);
    EXPECT_EQ(work.read(kBindings), bindings);
    EXPECT_EQ(work.read(kHandBack), handBack);
  }
}

}  // namespace
}  // namespace e2e
