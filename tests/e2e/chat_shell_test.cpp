// End-to-end: the sysop's hot keys that leave the door's normal screens, the
// chat with the caller (F10) and the DOS shell (Alt+D), on the real door.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/bank_files.h"
#include "support/caller_modem.h"
#include "support/door_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kQuestion = "Do you want (R)ipScrip, or (A)nsi Graphics? ";
const std::string kHint = "Type EXIT to return to the door.....";
const std::string kDropped = "Your sysop has dropped to DOS.....";
const std::string kChatTitle = "[ Chat Mode ]";

// Rows 1-23 as the door paints them back (row 23 up to column 78).
std::vector<std::string> window(const VtScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 22; ++row) rows.push_back(screen.rowText(row));
  rows.push_back(screen.textAt(1, 23, 78));
  return rows;
}

bool processGone(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

class ChatShellEndToEnd : public DoorTest {
 protected:
  void SetUp() override {
    work.write("KELVARO.CFG", "GAP\r\n.\r\nKelvaro time bank\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("SECURITY.LVL", "20\r\n10,60\r\n20,20\r\n");
    work.makeDirectory("HANDBACK");
    work.write("HANDBACK/DOORS.TMP", doorsTmpBlock());
  }

  // A script standing in for the command interpreter.
  std::string interpreter(const std::string& body) {
    work.write("shell.sh", "#!/bin/sh\n" + body + "\n");
    chmod(work.path("shell.sh").c_str(), 0755);
    return work.path("shell.sh");
  }

  // A local caller at the main menu, with the interpreter in COMSPEC.
  DoorProcess& localCall(const std::string& comspec, std::vector<std::string> environment = {}) {
    work.write("DOOR.SYS", doorSys({}));
    environment.push_back("COMSPEC=" + comspec);
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"}, {.environment = environment});
    EXPECT_TRUE(door.waitForText(kQuestion));
    door.type("a");
    EXPECT_TRUE(door.waitForText("Choice :"));
    return door;
  }

  // A caller on COM1 (the modem's pty) at the main menu.
  DoorProcess& remoteCall(CallerModem& modem) {
    work.write("DOOR.SYS", doorSys({.port = "COM1:", .speed = "19200"}));
    std::string comspec = interpreter("echo done > marker; read answer");
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"},
                              {.environment = {"KELVARO_COM1=" + modem.deviceName(), "COMSPEC=" + comspec}});
    EXPECT_TRUE(modem.waitForText(kQuestion));
    modem.send("a");
    EXPECT_TRUE(door.waitForText("Choice :"));
    EXPECT_TRUE(modem.waitForText("Choice :"));
    return door;
  }

  void endWithF9(DoorProcess& door) {
    door.type(keys::f9);
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 0);
  }
};

TEST_F(ChatShellEndToEnd, ShellGetsTheTerminalAndTheDoorPaintsItsScreenAgain) {
  DoorProcess& door = localCall(interpreter("echo in the shell; read answer; echo \"$answer\" > marker"));
  ASSERT_TRUE(door.waitUntilIdle());
  std::vector<std::string> before = window(door.screen());

  door.type(keys::altD);
  ASSERT_TRUE(door.waitForText("in the shell"));
  EXPECT_EQ(door.screen().findRow(kHint), 1) << door.describe();
  EXPECT_TRUE(echoAndCanonical(door.terminalModes()));  // the terminal as a shell expects it
  door.type("hello\r");                       // the terminal itself echoes and hands over the line
  ASSERT_TRUE(door.waitForTextGone(kHint));
  ASSERT_TRUE(door.waitFor([&](const VtScreen& screen) { return window(screen) == before; }, "the screen from before"));
  EXPECT_EQ(work.read("marker"), "hello\n");
  EXPECT_FALSE(echoAndCanonical(door.terminalModes()));

  // And the door goes on.
  door.type("d");
  ASSERT_TRUE(door.waitForText("Deposit Amount  :"));
  endWithF9(door);
}

TEST_F(ChatShellEndToEnd, InteractiveShellWithJobControlGivesTheTerminalBackOnExit) {
  DoorProcess& door = localCall("/bin/sh", {"PS1=shell> "});
  ASSERT_TRUE(door.waitUntilIdle());
  std::vector<std::string> before = window(door.screen());
  door.type(keys::altD);
  ASSERT_TRUE(door.waitForText("shell>"));
  door.type("echo $((6 * 7)) > marker\r");
  ASSERT_TRUE(door.waitFor([&](const VtScreen& screen) { return screen.findRow("shell>") != 0 && work.exists("marker") &&
                                                                std::string(work.read("marker")) == "42\n"; },
                           "the marker"));
  door.type("exit\r");
  ASSERT_TRUE(door.waitFor([&](const VtScreen& screen) { return window(screen) == before; }, "the screen from before"));
  door.type("d");
  ASSERT_TRUE(door.waitForText("Deposit Amount  :"));
  endWithF9(door);
}

TEST_F(ChatShellEndToEnd, SignalDuringTheShellEndsTheShellAndTheDoor) {
  struct Case {
    int signal;
    int exitCode;
  } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 0}};
  for (const Case& c : cases) {
    work.write("pid", "");
    DoorProcess& door = localCall(interpreter("echo $$ > pid; exec sleep 60"));
    door.type(keys::altD);
    ASSERT_TRUE(door.waitFor([&](const VtScreen&) { return !work.read("pid").empty(); }, "the shell's pid"));
    pid_t shell = std::stoi(work.read("pid"));
    door.sendSignal(c.signal);
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), c.exitCode) << c.signal;
    EXPECT_TRUE(processGone(shell)) << c.signal;
    EXPECT_TRUE(echoAndCanonical(door.terminalModes())) << c.signal;
  }
}

TEST_F(ChatShellEndToEnd, ShellDuringARemoteCallTellsTheCallerAndRepaintsBothSides) {
  CallerModem modem;
  ASSERT_TRUE(modem.isOpen());
  DoorProcess& door = remoteCall(modem);
  ASSERT_TRUE(waitUntilBothSidesIdle(door, modem));
  std::vector<std::string> callerBefore = window(modem.screen());
  std::vector<std::string> sysopBefore = window(door.screen());

  door.type(keys::altD);
  // The caller is told and waits; the sysop has the shell.
  ASSERT_TRUE(modem.waitForText(kDropped));
  ASSERT_TRUE(door.waitForText(kHint));
  EXPECT_FALSE(modem.screen().contains(kHint));
  door.type("\r");
  ASSERT_TRUE(door.waitFor([&](const VtScreen& screen) { return window(screen) == sysopBefore; }, "the screen from before"));
  ASSERT_TRUE(modem.waitFor([&](const VtScreen& screen) { return window(screen) == callerBefore; },
                            "the screen from before"));
  EXPECT_EQ(work.read("marker"), "done\n");
  endWithF9(door);
}

TEST_F(ChatShellEndToEnd, SplitScreenChatWithTheCaller) {
  CallerModem modem;
  ASSERT_TRUE(modem.isOpen());
  DoorProcess& door = remoteCall(modem);
  ASSERT_TRUE(waitUntilBothSidesIdle(door, modem));
  std::vector<std::string> callerBefore = window(modem.screen());
  std::vector<std::string> sysopBefore = window(door.screen());

  door.type(keys::f10);
  ASSERT_TRUE(door.waitForText(kChatTitle));
  ASSERT_TRUE(modem.waitForText(kChatTitle));
  EXPECT_EQ(door.screen().findRow(kChatTitle), 11);
  EXPECT_EQ(modem.screen().findRow(kChatTitle), 11);

  door.type("Hello caller");
  ASSERT_TRUE(modem.waitForText("Hello caller"));
  EXPECT_EQ(modem.screen().findRow("Hello caller"), 1);
  modem.send("Hi sysop");
  ASSERT_TRUE(door.waitForText("Hi sysop"));
  EXPECT_EQ(door.screen().findRow("Hi sysop"), 12);
  ASSERT_TRUE(modem.waitForText("Hi sysop"));
  EXPECT_EQ(modem.screen().findRow("Hi sysop"), 12);
  EXPECT_EQ(door.screen().attribute(1, 12), 0x0B) << door.describe();  // the caller in light cyan
  EXPECT_EQ(door.screen().attribute(1, 1), 0x0F);                        // the sysop in white

  // A caller's ESC does not end the chat; the sysop's does.
  modem.send("\x1B");
  door.settle(300ms);
  EXPECT_TRUE(door.screen().contains(kChatTitle));
  door.type(keys::escape);
  ASSERT_TRUE(door.waitFor([&](const VtScreen& screen) { return window(screen) == sysopBefore; }, "the screen from before"));
  ASSERT_TRUE(modem.waitFor([&](const VtScreen& screen) { return window(screen) == callerBefore; },
                            "the screen from before"));
  // The door goes on with the caller's keys.
  modem.send("d");
  ASSERT_TRUE(door.waitForText("Deposit Amount  :"));
  endWithF9(door);
}

// Until the caller answers the graphics question, the drop file's word is
// all the door knows of the terminal: a chat opened at the question for a
// caller without ANSI runs as one text.
TEST_F(ChatShellEndToEnd, LineModeChatWhenTheCallerHasNoAnsi) {
  CallerModem modem;
  ASSERT_TRUE(modem.isOpen());
  work.write("DOOR.SYS", doorSys({.port = "COM1:", .speed = "19200", .graphics = "NG"}));
  DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL"}, {.environment = {"KELVARO_COM1=" + modem.deviceName()}});
  ASSERT_TRUE(modem.waitForText(kQuestion));
  door.type(keys::f10);
  // The probe goes unanswered for 3 seconds, then the chat runs as one text.
  ASSERT_TRUE(modem.waitForText("Chat mode entered.........."));
  modem.send("hi there\r");
  ASSERT_TRUE(door.waitForText("hi there"));
  door.type("yo");
  ASSERT_TRUE(modem.waitForText("yo"));
  door.settle(100ms);
  door.type(keys::escape);
  ASSERT_TRUE(modem.waitForText("Chat mode ended.........."));
  ASSERT_TRUE(door.waitForTextGone("Chat mode entered"));
  endWithF9(door);
}

}  // namespace
}  // namespace e2e
