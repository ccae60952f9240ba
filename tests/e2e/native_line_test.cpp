// End-to-end: the caller as today's BBS packages hand one to a native door,
// on an inherited loopback TCP socket with telnet running, or on the door's
// standard input and output (a pseudo-terminal the BBS left in cooked mode).
// The test plays the caller's end; the door's own pty is the sysop's console.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "support/bank_files.h"
#include "support/caller_end.h"
#include "support/door_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Telnet commands a caller's telnet program sends (RFC 854).
const std::string IAC = "\xFF";
const std::string WILL = "\xFB", DO = "\xFD", SB = "\xFA", SE = "\xF0";
const std::string ECHO_OPTION = "\x01", TTYPE = "\x18", NAWS = "\x1F";

constexpr char kQuestion[] = "Do you want (R)ipScrip, or (A)nsi Graphics?";
constexpr char kAccounts[] = "ZORERAZE.DAT";
constexpr char kHandBack[] = "HANDBACK/DOORS.TMP";
constexpr auto kQuitTimeout = 30s;

std::string demoFile(const std::string& name) {
  std::ifstream in(std::string(KELVARO_SOURCE_DIR) + "/demo/files/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string numberedBytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i * 13 + 5));
  return bytes;
}

class NativeLineEndToEnd : public DoorTest {
 protected:
  void SetUp() override {
    work.write("KELVARO.CFG", "GAP\r\n.\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("SECURITY.LVL", "20\r\n10,60\r\n");
    work.write("ATM.ANS", demoFile("ATM.ANS"));
    work.makeDirectory("HANDBACK");
    work.write(kHandBack, numberedBytes(256));
    work.write(kAccounts, accountRecord("Jane Caller", 0, 5));
  }

  DoorProcess& onSocket(TelnetConnection& connection, DoorOptions options = {}) {
    work.write("DOOR.SYS", localDoorSys("Jane Caller", 10, 30));
    options.inheritedFd = connection.bbsFd;
    return start({"KELVARO.CFG", "SECURITY.LVL", "--socket", std::to_string(kInheritedFdNumber)}, std::move(options));
  }

  // ENiGMA's DOOR.SYS names COM1: at 57600; KELVARO_COM1 points at a pty the
  // test watches, which shows whether the door opened it.
  DoorProcess& onStandardIo(BbsTerminal& terminal, const std::string& com1) {
    work.write("DOOR.SYS", doorSys({.port = "COM1:", .speed = "57600", .name = "Jane Caller", .minutesLeft = 30}));
    return start({"--stdio", "KELVARO.CFG", "SECURITY.LVL"},
                 {.standardIoFd = terminal.slave, .environment = {"KELVARO_COM1=" + com1}});
  }

  // The caller's part of a call: ANSI screens, a deposit of 10, the quit.
  void depositTenAndQuit(CallerEnd& caller, const std::string& enter = "\r") {
    caller.send("d");
    ASSERT_TRUE(caller.waitForText("Deposit Amount  :"));
    caller.typeSlowly("10");
    caller.send(enter);
    ASSERT_TRUE(caller.waitForText("Account Balance : 15"));
    caller.send("q");
    ASSERT_TRUE(caller.waitForText("Choice :"));
    caller.send("q");
    ASSERT_TRUE(caller.waitForText("Kelvaro Version " KELVARO_VERSION));
  }

  void expectTheDepositKept(DoorProcess& door) {
    ASSERT_TRUE(door.waitForExit(kQuitTimeout));
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_EQ(minutesIn(work.read(kHandBack)), 20);
    EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 15));
  }

  // A hang-up ends the call as a lost carrier does: exit code 0, nothing written.
  void expectNothingWritten(DoorProcess& door, const char* what) {
    ASSERT_TRUE(door.waitForExit()) << what;
    EXPECT_EQ(door.exitCode(), 0) << what;
    EXPECT_EQ(work.read(kHandBack), numberedBytes(256)) << what;
    EXPECT_EQ(work.read(kAccounts), accountRecord("Jane Caller", 0, 5)) << what;
  }
};

TEST_F(NativeLineEndToEnd, TelnetCallerOnAnInheritedSocketDepositsAndQuits) {
  TelnetConnection connection;
  ASSERT_TRUE(connection.caller);
  CallerEnd& caller = *connection.caller;
  DoorProcess& door = onSocket(connection);
  ASSERT_TRUE(caller.waitForText(kQuestion));
  // The caller's telnet program negotiates between the keys; the door's
  // keys are what is left.
  caller.send(IAC + WILL + NAWS + IAC + SB + NAWS + std::string("\0\x50\0\x19", 4) + IAC + SE + "a" + IAC + WILL +
              TTYPE);
  ASSERT_TRUE(caller.waitForText("Choice :"));
  caller.send(IAC + DO + ECHO_OPTION + "d");
  ASSERT_TRUE(caller.waitForText("Deposit Amount  :"));
  caller.typeSlowly("1");
  caller.send("0" + IAC + SB + TTYPE + std::string("\0", 1) + "ANSI" + IAC + SE);
  caller.send("\r\n");  // a telnet line end: the CR alone reaches the door
  ASSERT_TRUE(caller.waitForText("Account Balance : 15"));
  // The sysop watches the node on the door's terminal, with the status bar.
  ASSERT_TRUE(door.waitForText("Account Balance : 15"));
  EXPECT_NE(door.row(24).find("Jane Caller"), std::string::npos) << door.describe();
  EXPECT_EQ(caller.screen().rowText(24), "");
  caller.send("q");
  ASSERT_TRUE(caller.waitForText("Choice :"));
  caller.send("q");
  ASSERT_TRUE(caller.waitForText("Kelvaro Version " KELVARO_VERSION));
  expectTheDepositKept(door);
  // The door negotiated nothing and answered nothing.
  EXPECT_EQ(caller.received().find(IAC), std::string::npos);
}

TEST_F(NativeLineEndToEnd, CallerOnStandardIoHasNoSysopConsoleAndNoSerialPortIsOpened) {
  BbsTerminal terminal;
  BbsTerminal com1;  // what the drop file's port would be
  ASSERT_TRUE(terminal.caller && com1.caller);
  const std::string com1Name = ttyname(com1.slave);
  CallerEnd& caller = *terminal.caller;
  DoorProcess& door = onStandardIo(terminal, com1Name);
  ASSERT_TRUE(caller.waitForText(kQuestion));
  // Raw for the call: the caller's keys are not echoed by the terminal.
  EXPECT_FALSE(terminal.modes().c_lflag & (ECHO | ICANON));
  // The sysop's keys, sent by the caller, are only keys the question ignores.
  caller.send("\x1B[20~");  // F9
  caller.send("\x1B" "d");  // Alt+D
  caller.send("\x1B[21~");  // F10
  caller.typeSlowly("z");
  EXPECT_FALSE(caller.screen().contains("Your sysop has dropped to DOS"));
  EXPECT_FALSE(caller.screen().contains("Chat mode"));
  ASSERT_TRUE(door.running());
  caller.send("a");
  ASSERT_TRUE(caller.waitForText("Choice :"));

  depositTenAndQuit(caller);
  expectTheDepositKept(door);
  // No status bar and no sysop screen anywhere; the terminal as it was found.
  EXPECT_EQ(caller.screen().rowText(24), "");
  EXPECT_EQ(caller.screen().rowText(25), "");
  EXPECT_FALSE(door.screen().contains("Choice :")) << door.describe();
  EXPECT_FALSE(door.screen().contains("Jane Caller")) << door.describe();
  EXPECT_TRUE(echoAndCanonical(terminal.modes()));
  // The port of the drop file was never opened: still cooked, never written to.
  EXPECT_TRUE(echoAndCanonical(com1.modes()));
  com1.caller->collect(100ms);
  EXPECT_EQ(com1.caller->received(), "");
}

TEST_F(NativeLineEndToEnd, HangUpWhileTheDoorWaitsForAKeyOrToSendEndsTheCall) {
  for (bool outputBlocked : {false, true}) {
    const char* what = outputBlocked ? "socket, output blocked" : "socket, waiting for a key";
    TelnetConnection connection;
    ASSERT_TRUE(connection.caller);
    DoorProcess& door = onSocket(connection);
    ASSERT_TRUE(connection.caller->waitForText(kQuestion)) << what;
    connection.caller->send("a");
    ASSERT_TRUE(connection.caller->waitForText("Choice :")) << what;
    if (outputBlocked) {
      ASSERT_TRUE(connection.caller->floodUntilTheDoorIsStuck()) << what;
    }
    ASSERT_TRUE(door.running()) << what;
    connection.caller->hangUp();
    expectNothingWritten(door, what);
  }
  for (bool outputBlocked : {false, true}) {
    const char* what = outputBlocked ? "standard I/O, output blocked" : "standard I/O, waiting for a key";
    BbsTerminal terminal;
    ASSERT_TRUE(terminal.caller);
    DoorProcess& door = onStandardIo(terminal, work.path("no-such-port"));
    ASSERT_TRUE(terminal.caller->waitForText(kQuestion)) << what;
    terminal.caller->send("a");
    ASSERT_TRUE(terminal.caller->waitForText("Choice :")) << what;
    if (outputBlocked) {
      // The terminal's output stopped, as by a BBS that stopped reading; a key makes the door send.
      ASSERT_EQ(tcflow(terminal.slave, TCOOFF), 0);
      terminal.caller->send("x");
      door.settle(500ms);
    }
    ASSERT_TRUE(door.running()) << what;
    terminal.caller->hangUp();
    expectNothingWritten(door, what);
  }
}

}  // namespace
}  // namespace e2e
