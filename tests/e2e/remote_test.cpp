// End-to-end: a remote call. The door opens COM1, which KELVARO_COM1 maps to
// a pty; the test holds the pty's master and plays the caller's modem.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "support/bank_files.h"
#include "support/caller_modem.h"
#include "support/door_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kQuestion = "Do you want (R)ipScrip, or (A)nsi Graphics? ";
const std::string kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";

std::string demoFile(const std::string& name) {
  std::ifstream in(std::string(KELVARO_SOURCE_DIR) + "/demo/files/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text with its first two lines (port and speed) replaced; CR LF lines.
std::string withPortAndSpeed(const std::string& doorSys, const std::string& port, const std::string& speed) {
  size_t afterSecond = doorSys.find("\r\n", doorSys.find("\r\n") + 2);
  return port + "\r\n" + speed + doorSys.substr(afterSecond);
}

class RemoteEndToEnd : public DoorTest {
 protected:
  // A DOOR.SYS caller on COM1 at 19200 bit/s (or `speed`), up to the graphics question.
  DoorProcess& call(const std::string& comDevice, DoorOptions options = {}, const std::string& speed = "19200") {
    work.makeDirectory("drop");
    work.makeDirectory("HANDBACK");
    work.write("HANDBACK/DOORS.TMP", doorsTmpBlock());
    work.write("drop/DOOR.SYS", withPortAndSpeed(demoFile("DOOR.SYS"), "COM1:", speed));
    work.write("door.cfg", "GAP\r\ndrop\r\nKelvaro time bank\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("ATM.ANS", demoFile("ATM.ANS"));
    work.write("SECURITY.LVL", demoFile("SECURITY.LVL"));
    options.environment.push_back("KELVARO_COM1=" + comDevice);
    return start({"door.cfg", "SECURITY.LVL"}, std::move(options));
  }
};

TEST_F(RemoteEndToEnd, CallerSeesTheDoorAnswersAndLosingCarrierEndsIt) {
  CallerModem modem;
  ASSERT_TRUE(modem.isOpen());
  DoorProcess& door = call(modem.deviceName());

  ASSERT_TRUE(door.waitForText(kQuestion));
  ASSERT_TRUE(modem.waitForText(kQuestion));
  // The same question at the same place on both sides; the status bar is the
  // sysop's alone, and shows the caller's speed instead of (LOCAL).
  int row = door.screen().findRow(kQuestion);
  EXPECT_EQ(modem.screen().findRow(kQuestion), row);
  EXPECT_EQ(modem.screen().rowText(row), door.row(row));
  EXPECT_EQ(modem.screen().rowText(24), "");
  EXPECT_EQ(modem.screen().rowText(25), "");
  EXPECT_NE(door.row(24).find("Demo Caller"), std::string::npos) << door.describe();
  EXPECT_EQ(door.row(25).find("(LOCAL)"), std::string::npos) << door.describe();

  // The caller's key answers the question; the ATM screen follows on both sides.
  modem.send("a");
  ASSERT_TRUE(door.waitForText("<ANSI MODE>"));
  ASSERT_TRUE(door.waitForTextGone(kQuestion));
  ASSERT_TRUE(modem.waitForText("Demo Caller"));
  EXPECT_EQ(modem.screen().findRow("Demo Caller"), door.screen().findRow("Demo Caller"));

  // The caller hangs up while the door waits for a key: seen within a second.
  modem.hangUp();
  ASSERT_TRUE(door.waitForText(kCarrierLost));
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  int messageRow = door.screen().findRow(kCarrierLost);
  EXPECT_EQ(door.screen().attribute(1, messageRow), 0x0E) << door.describe();  // yellow on black
  // An end in the key read hands nothing back.
  EXPECT_EQ(work.read("HANDBACK/DOORS.TMP"), doorsTmpBlock());
}

TEST_F(RemoteEndToEnd, CallersCursorKeyIsNoAnswer) {
  CallerModem modem;
  ASSERT_TRUE(modem.isOpen());
  DoorProcess& door = call(modem.deviceName());
  ASSERT_TRUE(modem.waitForText(kQuestion));
  // Up arrow ends in "A", which would pick ANSI; the "r" after it picks RIP.
  modem.send("\x1B[Ar");
  EXPECT_TRUE(door.waitForText("<RIP MODE>"));
}

TEST_F(RemoteEndToEnd, ModemSpeedWithoutATermiosConstantIsThePortsSpeed) {
  CallerModem modem;
  ASSERT_TRUE(modem.isOpen());
  DoorProcess& door = call(modem.deviceName(), {}, "14400");
  ASSERT_TRUE(modem.waitForText(kQuestion));
  EXPECT_EQ(modem.speed(), 14400);
  EXPECT_TRUE(door.waitForText("(14400)"));  // the status bar's speed is the drop file's
}

TEST_F(RemoteEndToEnd, PortThatCannotBeOpenedIsNamedWithTheReasonAndExitsOne) {
  // Nobody can be on a line that is not there: the door does not start, and
  // says which device failed and why, on the console and on stderr.
  const std::string device = work.path("no-such-modem");
  const std::string why = "Unable to open COM1 (" + device + ": No such file or directory)";
  struct Case {
    const char* what;
    bool plainStdout;
  };
  for (const Case& c : {Case{"console on the terminal, stderr there too", false}, Case{"console to a log", true}}) {
    SCOPED_TRACE(c.what);
    DoorProcess& door = call(device, {.plainStdout = c.plainStdout});
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 1);
    const std::string console = "\u25A0 ERROR: " + why + "!";
    const std::string terminal = door.terminalOutput();
    if (c.plainStdout) {
      EXPECT_EQ(door.plainOutput(), "\a\a" + console + "\n");
      EXPECT_NE(terminal.find("kelvaro: " + why + "\r\n"), std::string::npos) << terminal;
    } else {
      // The terminal shows the message once: stdout and stderr are one file.
      EXPECT_NE(terminal.find(console), std::string::npos) << terminal;
      EXPECT_EQ(door.screen().bells(), 2);
      EXPECT_EQ(terminal.find("kelvaro:"), std::string::npos) << terminal;
    }
    EXPECT_EQ(terminal.find(kQuestion), std::string::npos);
    EXPECT_EQ(work.read("HANDBACK/DOORS.TMP"), doorsTmpBlock());
  }
}

}  // namespace
}  // namespace e2e
