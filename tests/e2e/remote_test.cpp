// End-to-end: a remote call. The door opens COM1, which KELVARO_COM1 maps to
// a pty; the test holds the pty's master and plays the caller's modem.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "support/bank_files.h"
#include "support/caller_modem.h"
#include "support/door_test.h"
#include "support/golden_screen.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kQuestion = "Do you want (R)ipScrip, or (A)nsi Graphics? ";
const std::string kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";
// The RIP terminal's reset, on a line of its own, as the last thing sent.
const std::string kRipResetLine = "\r\n!|*\r\n";
// Every quit shows the closing screen for five seconds.
constexpr auto kQuitTimeout = 30s;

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

  // A DOOR32.SYS caller on COM1 whose line 10 gives this emulation (0 ASCII,
  // 1 ANSI), up to the graphics question.
  DoorProcess& door32Call(const std::string& comDevice, const std::string& emulation) {
    work.makeDirectory("HANDBACK");
    work.write("HANDBACK/DOORS.TMP", doorsTmpBlock());
    work.write("door32.sys", "1\r\n1\r\n19200\r\nThe Harbor BBS\r\n7\r\nJane Caller\r\nJanie\r\n10\r\n30\r\n" +
                                 emulation + "\r\n1\r\n");
    work.write("door.cfg", "DOOR32\r\n.\r\nKelvaro time bank\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("ATM.ANS", demoFile("ATM.ANS"));
    work.write("SECURITY.LVL", demoFile("SECURITY.LVL"));
    return start({"door.cfg", "--drop", "door32.sys", "SECURITY.LVL"}, {.environment = {"KELVARO_COM1=" + comDevice}});
  }

  // How a call ends, the last text the caller is sent before the door goes,
  // and what a RIP caller is sent after the reset of the terminal.
  struct CallEnd {
    const char* what;
    std::function<void(DoorProcess&, CallerModem&)> end;
    std::string lastText;
    std::string afterRipReset{};
  };

  // A call answered with `answer` at the graphics question, ended at the
  // main menu; what the caller was sent, all of it.
  std::string endedCall(const char* answer, const CallEnd& callEnd) {
    CallerModem modem;
    EXPECT_TRUE(modem.isOpen());
    DoorProcess& door = call(modem.deviceName());
    EXPECT_TRUE(modem.waitForText(kQuestion));
    modem.send(answer);
    EXPECT_TRUE(modem.waitForText("Choice :"));
    callEnd.end(door, modem);
    EXPECT_TRUE(door.waitForExit(kQuitTimeout));
    EXPECT_EQ(door.exitCode(), 0);
    while (!modem.drain()) {
    }
    std::string received = modem.received();
    EXPECT_NE(received.rfind(callEnd.lastText), std::string::npos) << callEnd.what;
    return received;
  }

  const std::vector<CallEnd> callEnds_ = {
      {"the caller's quit", [](DoorProcess&, CallerModem& modem) { modem.send("q"); }, "until your next call."},
      {"the sysop's F9", [](DoorProcess& door, CallerModem&) { door.type(keys::f9); }, "Choice : "},
      // The demo caller's 30 minutes are gone after 6 presses of F6.
      {"the time limit",
       [](DoorProcess& door, CallerModem&) {
         for (int i = 0; i < 6; ++i) door.type(keys::f6);
       },
       "Sorry, your time has expired!", "Sorry, your time has expired!\r\n"},
  };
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
  // The status bar is the last of the sysop's paint: wait for it.
  EXPECT_TRUE(
      door.waitFor([](const VtScreen& screen) { return screen.rowText(24).find("Demo Caller") != std::string::npos; },
                   "the caller's name on the status bar"));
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

// A RIP caller goes back to the BBS with the terminal reset (screen, text
// window, mouse fields) after the door's last screen, however the call ends;
// the reason of a forced end follows the reset as plain text, so that the
// caller can still read it.
TEST_F(RemoteEndToEnd, RipCallEndsWithTheTerminalResetOnALineOfItsOwn) {
  for (const CallEnd& callEnd : callEnds_) {
    SCOPED_TRACE(callEnd.what);
    std::string received = endedCall("r", callEnd);
    const std::string ending = kRipResetLine + callEnd.afterRipReset;
    ASSERT_GE(received.size(), ending.size());
    EXPECT_EQ(received.substr(received.size() - ending.size()), ending);
    // The one RIP command after the last screen.
    const std::string beforeReset = received.substr(0, received.size() - ending.size());
    const std::string afterLastScreen = beforeReset.substr(beforeReset.rfind(callEnd.lastText));
    EXPECT_EQ(afterLastScreen.find("!|"), std::string::npos) << afterLastScreen;
  }
}

// A run-time error at the quit (the hand-back file gone) with the caller on
// the line: before the door ends, the caller is told in one line that the
// call was not saved; a RIP caller after the reset, where it stays readable.
TEST_F(RemoteEndToEnd, RuntimeErrorAtTheQuitTellsTheCallerNothingWasSaved) {
  const std::string notice = "\xFE A file error ended the call; its deposits and withdrawals were not saved.\r\n";
  for (const char* answer : {"a", "r"}) {
    SCOPED_TRACE(answer);
    CallerModem modem;
    ASSERT_TRUE(modem.isOpen());
    DoorProcess& door = call(modem.deviceName());
    ASSERT_TRUE(modem.waitForText(kQuestion));
    modem.send(answer);
    ASSERT_TRUE(modem.waitForText("Choice :"));
    modem.send("d");
    ASSERT_TRUE(modem.waitForText("Deposit Amount  : "));
    modem.send("5\r");
    ASSERT_TRUE(modem.waitForText("Deposit Total   : 25"));
    std::filesystem::remove(work.path("HANDBACK/DOORS.TMP"));
    modem.send("q");
    ASSERT_TRUE(modem.waitForText("Choice :"));
    modem.send("q");
    ASSERT_TRUE(door.waitForExit(kQuitTimeout));
    EXPECT_EQ(door.exitCode(), 2);
    EXPECT_TRUE(door.screen().contains("Runtime error 2"));
    while (!modem.drain()) {
    }
    const std::string received = modem.received();
    ASSERT_GE(received.size(), notice.size());
    EXPECT_EQ(received.substr(received.size() - notice.size()), notice) << received.substr(received.size() - 200);
    if (std::string(answer) == "r") {
      EXPECT_NE(received.rfind(kRipResetLine + "\r\n" + notice), std::string::npos);
    }
    EXPECT_EQ(work.read("ZORERAZE.DAT"), accountRecord("Demo Caller", 0, 0));
  }
}

// An ANSI caller's terminal is sent no RIP command, at the end or before.
TEST_F(RemoteEndToEnd, AnsiCallEndsWithoutARipReset) {
  for (const CallEnd& callEnd : {callEnds_[0], callEnds_[1]}) {
    SCOPED_TRACE(callEnd.what);
    std::string received = endedCall("a", callEnd);
    EXPECT_EQ(received.find("!|"), std::string::npos);
  }
}

// A caller whose drop file says ASCII and who answers A gets the ANSI call
// an ANSI caller gets: the ATM picture with the bank's panel placed and
// coloured in it, cell for cell.
TEST_F(RemoteEndToEnd, AnsiAnswerOverAnAsciiDropFileGivesTheAnsiScreens) {
  std::string ansiScreen;
  for (const char* emulation : {"1", "0"}) {
    SCOPED_TRACE(std::string("DOOR32.SYS line 10: ") + emulation);
    CallerModem modem;
    ASSERT_TRUE(modem.isOpen());
    DoorProcess& door = door32Call(modem.deviceName(), emulation);
    ASSERT_TRUE(modem.waitForText(kQuestion));
    modem.send("a");
    ASSERT_TRUE(modem.waitForText("Choice :"));
    ASSERT_TRUE(door.waitForText("<ANSI MODE>"));
    ASSERT_TRUE(waitUntilBothSidesIdle(door, modem));
    const VtScreen& screen = modem.screen();
    EXPECT_EQ(screen.textAt(46, 5, 20), "Welcome, Jane Caller") << screen.text();
    EXPECT_EQ(screen.attribute(46, 5), 0x02);  // green on black
    EXPECT_EQ(screen.attribute(55, 5), 0x0E);  // the name in yellow
    EXPECT_EQ(screen.textAt(46, 15, 8), "Choice :") << screen.text();
    EXPECT_EQ(screen.textAt(45, 15, 1), "\u2588") << "the panel's left border";
    EXPECT_EQ(screen.findRow("K E L V A R O  TIME BANK"), 3) << screen.text();
    EXPECT_TRUE(screen.unknownSequences().empty());
    if (ansiScreen.empty()) {
      ansiScreen = screenDump(screen);
    } else {
      EXPECT_EQ(screenDump(screen), ansiScreen);
    }
  }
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
