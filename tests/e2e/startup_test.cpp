// End-to-end: the door's start-up and shut-down on a real terminal, and
// with stdout to a pipe (a BBS's log).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/bank_files.h"
#include "door/startup_problem.h"
#include "support/door_test.h"

namespace e2e {
namespace {

const std::string kSquare = "\u25A0";  // CP437 0xFE as the terminal shows it

// A local DOOR.SYS: COM0, so no port; Jane Caller, level 50, 45 minutes.
std::string localDoorSys() {
  std::vector<std::string> lines(38, "0");
  lines[0] = "COM0:";
  lines[9] = "Jane Caller";
  lines[10] = "Springfield, IL";
  lines[11] = "217 555-0142";
  lines[14] = "50";
  lines[18] = "45";
  lines[19] = "GR";
  lines[35] = "Jane";
  lines[37] = "N";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kLocalConfig = "GAP\r\n.\r\n\r\nSysop\r\n0\r\n\r\n";

class StartupEndToEnd : public DoorTest {
 protected:
  void SetUp() override {
    work.write("local.cfg", kLocalConfig);
    work.write("door.sys", localDoorSys());
    work.write("DOORS.TMP", doorsTmpBlock());
    work.write("bad.cfg", "GAP\r\n.\r\n\r\nSysop\r\nfast\r\n");
    work.write("blank.cfg", "GAP \r\n.\r\n\r\nSysop\r\n0\r\n");
    work.write("kind.cfg", "wildcat\r\n.\r\n\r\nSysop\r\n0\r\n");
    work.makeDirectory("folder.cfg");
  }

  // A local logon up to the time bank's first question.
  DoorProcess& logOn(DoorOptions options = {}) {
    DoorProcess& door = start({"local.cfg", "/L"}, std::move(options));
    EXPECT_TRUE(door.waitForText(kSquare + " Please enter your name: "));
    door.type("Sam Spade" + std::string(keys::enter));
    EXPECT_TRUE(door.waitForText("(LOCAL)"));
    return door;
  }
};

struct StartupErrorCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string message;  // after the two BELs, before the line end
};

const std::vector<StartupErrorCase> kStartupErrors = {
    {"no parameter", {}, kSquare + " ERROR: Config file name not specified on command line!"},
    {"missing configuration", {"missing.cfg"}, kSquare + " ERROR: Unable to open file 'missing.cfg'!"},
    {"unreadable configuration", {"folder.cfg"}, kSquare + " ERROR: Unable to open file 'folder.cfg'!"},
    {"line 5 not a number", {"bad.cfg"}, kSquare + " Error in configuration file 'bad.cfg'!"},
    {"type with a trailing blank", {"blank.cfg"}, kSquare + " Error in configuration--invalid BBS type 'GAP '!"},
    {"unknown type, shown upper-cased", {"kind.cfg"}, kSquare + " Error in configuration--invalid BBS type 'WILDCAT'!"},
    // the IRQ is checked after the drop file has been read
    {"IRQ 16", {"local.cfg", "16"}, kSquare + " ERROR: Invalid Nonstandard IRQ!"},
    {"IRQ -1", {"local.cfg", "-1"}, kSquare + " ERROR: Invalid Nonstandard IRQ!"},
};

TEST_F(StartupEndToEnd, StartupErrorsOnTheTerminal) {
  for (const StartupErrorCase& c : kStartupErrors) {
    SCOPED_TRACE(c.what);
    DoorProcess& door = start(c.arguments);
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 1);
    EXPECT_EQ(door.row(1), c.message) << door.describe();
    EXPECT_EQ(door.screen().bells(), 2);
    // after its line end, teletype style; then the usage line's row
    EXPECT_EQ(door.screen().cursorRow(), c.arguments.empty() ? 3 : 2);
    EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
  }
}

TEST_F(StartupEndToEnd, StartupErrorsAsPlainBytesOnAPipe) {
  for (const StartupErrorCase& c : kStartupErrors) {
    SCOPED_TRACE(c.what);
    DoorProcess& door = start(c.arguments, {.plainStdout = true});
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 1);
    EXPECT_EQ(door.plainOutput().substr(0, c.message.size() + 3), "\a\a" + c.message + "\n");
    // The terminal holds standard error: the reason as a program's message.
    EXPECT_EQ(door.row(1).substr(0, 9), "kelvaro: ") << door.describe();
    EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
  }
}

TEST_F(StartupEndToEnd, OptionsOnTheRealCommandLine) {
  DoorProcess& wrong = start({"local.cfg", "--fast"}, {.plainStdout = true});
  ASSERT_TRUE(wrong.waitForExit());
  EXPECT_EQ(wrong.exitCode(), 1);
  const std::string& out = wrong.plainOutput();
  EXPECT_EQ(out.substr(0, out.find("\n") + 1), "\a\a" + kSquare + " ERROR: Unknown option '--fast'!\n");
  EXPECT_EQ(out.substr(out.find("\n") + 1, 31), "Usage: kelvaro CONFIGFILE [/L |");

  DoorProcess& help = start({"--help"}, {.plainStdout = true});
  ASSERT_TRUE(help.waitForExit());
  EXPECT_EQ(help.exitCode(), 0);
  EXPECT_EQ(help.plainOutput().substr(0, 15), "Usage: kelvaro ");
  EXPECT_NE(help.plainOutput().find("\n  --handback KIND[:PATH] "), std::string::npos) << help.plainOutput();

  // Options before, between and after the parameters.
  DoorProcess& door = start({"--minutes", "25", "local.cfg", "--alias", "/L", "--raw"});
  ASSERT_TRUE(door.waitForText(kSquare + " Please enter your name: "));
  door.type("Sam Spade" + std::string(keys::enter));
  ASSERT_TRUE(door.waitForText("Time Left : 25"));
  door.type(keys::f9);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
}

// A BBS that gives the door no console (stdout on /dev/null) still learns
// why the door did not start, and from the exit code that it did not.
struct RefusedStartCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string standardError;  // the start of the first line on standard error
  int inheritedFd = -1;       // a socket handed over as kInheritedFdNumber
};

// A loopback socket of `type` on a free port; a stream one listens.
int loopbackSocket(int type) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  if (type == SOCK_STREAM && ::listen(fd, 1) != 0) return -1;
  return fd;
}

TEST_F(StartupEndToEnd, RefusedStartsExitOneWithTheReasonOnStandardError) {
  work.write("noname.sys", [] {
    std::string text = localDoorSys();
    return text.replace(text.find("Jane Caller"), 11, "   ");
  }());
  work.write("door32.cfg", "DOOR32\r\n.\r\n\r\nSysop\r\n0\r\n\r\n");
  work.write("DOOR32.SYS", "2\r\n77\r\n38400\r\nBBS\r\n1\r\nJane Caller\r\nJane\r\n10\r\n30\r\n1\r\n1\r\n");
  work.makeDirectory("nohandback");
  work.write("nohandback.cfg", "GAP\r\n.\r\n\r\nSysop\r\n0\r\nnohandback/\r\n");
  const int listening = loopbackSocket(SOCK_STREAM);
  const int datagram = loopbackSocket(SOCK_DGRAM);
  ASSERT_GE(listening, 0);
  ASSERT_GE(datagram, 0);
  const std::string handed = std::to_string(kInheritedFdNumber);
  const std::vector<RefusedStartCase> cases = {
      {"no parameter: the usage line follows", {}, "kelvaro: Config file name not specified on command line\n"},
      {"a bad option value", {"local.cfg", "--minutes", "many"},
       "kelvaro: Invalid value 'many' for option '--minutes'\n"},
      {"an unknown option", {"local.cfg", "--fast"}, "kelvaro: Unknown option '--fast'\n"},
      {"a missing configuration", {"missing.cfg"}, "kelvaro: Unable to open file 'missing.cfg'\n"},
      {"a drop file with no caller name", {"local.cfg", "--drop", "noname.sys"},
       "kelvaro: The drop file gives no caller name\n"},
      {"a missing drop file", {"local.cfg", "--drop", "gone.sys"}, "kelvaro: gone.sys not found\n"},
      {"a missing DOORS.TMP", {"nohandback.cfg", "--drop", "door.sys"},
       "kelvaro: Hand-back file 'nohandback/DOORS.TMP' not found! No BBS package of today writes one: choose yours "
       "with --handback.\n"},
      {"--socket on what is no socket", {"local.cfg", "--drop", "door.sys", "--socket", "0"},
       "kelvaro: Handle 0 is not an open socket\n"},
      {"DOOR32.SYS naming a bogus handle", {"door32.cfg"}, "kelvaro: Handle 77 is not an open socket\n"},
      // Neither carries a caller: the door must not take it for a hang-up and end with 0.
      {"--socket on a listening TCP socket", {"local.cfg", "--drop", "door.sys", "--socket", handed},
       "kelvaro: Handle " + handed + " is a listening socket, not a caller's connection\n", listening},
      {"--socket on a UDP socket", {"local.cfg", "--drop", "door.sys", "--socket", handed},
       "kelvaro: Handle " + handed + " is not a connected stream socket\n", datagram},
      // Standard I/O has no console: its messages are on standard error already.
      {"a local logon on standard I/O", {"local.cfg", "/L", "--stdio"},
       "\a\a\u25A0 ERROR: No local logon (/L) with --stdio!\n"},
  };
  for (const RefusedStartCase& c : cases) {
    SCOPED_TRACE(c.what);
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    DoorProcess& door = start(c.arguments, {.inheritedFd = c.inheritedFd, .standardIoFd = devNull});
    ASSERT_TRUE(door.waitForExit());
    ::close(devNull);
    EXPECT_EQ(door.exitCode(), 1);
    // The terminal's own line ends: what the door wrote as "\n".
    std::string shown = door.terminalOutput();
    std::erase(shown, '\r');
    EXPECT_EQ(shown.substr(0, c.standardError.size()), c.standardError) << shown;
    if (c.arguments.empty()) {
      EXPECT_NE(shown.find("\nUsage: kelvaro "), std::string::npos) << shown;
    }
  }
  ::close(listening);
  ::close(datagram);
}

// The last line of the door folder's KELVARO.LOG, without its line end.
std::string lastLogLine(const WorkDir& work) {
  if (!work.exists("KELVARO.LOG")) return {};
  std::string log = work.read("KELVARO.LOG");
  if (log.ends_with('\n')) log.pop_back();
  return log.substr(log.rfind('\n') + 1);
}

// With the caller on standard I/O nothing meant for the sysop reaches the
// caller's line: an option error (which may be the sysop's own typing) sends
// nothing, a refused start one plain line. The sysop has standard error,
// unless the BBS joins it to the caller's line, and KELVARO.LOG.
TEST_F(StartupEndToEnd, TheCallerOnStandardIoHearsOnlyThatTheDoorIsNotThere) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    bool joined;          // stderr on the caller's line too, as a BBS's pty
    const char* hears;    // all the caller gets
    std::string logged;   // the log line's end, from its node
  } cases[] = {
      {"an unknown option",
       {"local.cfg", "SECURITY.LVL", "--drop", "door.sys", "--stdio", "--handback", "moduser", "--ban"},
       false, "", "node - | - | start refused: Unknown option '--ban' | balance - | minutes - | door"},
      {"an unknown short option, joined", {"-x", "local.cfg", "--stdio"}, true, "",
       "node - | - | start refused: Unknown option '-x' | balance - | minutes - | door"},
      {"a missing drop file", {"local.cfg", "--drop", "gone.sys", "--stdio"}, false, kDoorNotAvailableLine,
       "node - | - | start refused: gone.sys not found | balance - | minutes - | door"},
      {"a local logon, joined", {"local.cfg", "/L", "--stdio"}, true, kDoorNotAvailableLine,
       "node - | - | start refused: No local logon (/L) with --stdio | balance - | minutes - | door"},
      {"no DOORS.TMP, once the caller is known", {"nohandback.cfg", "--drop", "door.sys", "--stdio"}, false,
       kDoorNotAvailableLine,
       "node 0 | Jane Caller | start refused: Hand-back file 'nohandback/DOORS.TMP' not found! No BBS package of "
       "today writes one: choose yours with --handback. | balance - | minutes - | door"},
  };
  work.makeDirectory("nohandback");
  work.write("nohandback.cfg", "GAP\r\n.\r\n\r\nSysop\r\n0\r\nnohandback/\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int line[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
    DoorProcess& door = start(c.arguments, {.standardIoFd = line[1], .standardErrorToStandardIo = c.joined});
    ::close(line[1]);
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 1);
    std::string received;
    char buffer[512];
    for (ssize_t got; (got = ::read(line[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<size_t>(got));
    }
    ::close(line[0]);
    EXPECT_EQ(received, c.hears);
    // stderr on the terminal: the console's message, in UTF-8; nothing when it is the caller's line.
    EXPECT_EQ(door.terminalOutput().find(" ERROR: ") != std::string::npos, !c.joined) << door.terminalOutput();
    if (c.joined) {
      EXPECT_EQ(door.terminalOutput(), "");
    }
    const std::string logged = lastLogLine(work);
    EXPECT_TRUE(logged.ends_with(c.logged)) << logged;
  }
}

// A run-time error leaves its line in the log too, for the caller the start read.
TEST_F(StartupEndToEnd, ARuntimeErrorIsLoggedForItsCall) {
  work.makeDirectory("ZORERAZE.DAT");
  DoorProcess& door = start({"local.cfg", "--drop", "door.sys"});
  ASSERT_TRUE(door.waitForText("(A)nsi Graphics?"));
  door.type("A");
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 5) << door.describe();
  EXPECT_EQ(lastLogLine(work).substr(20),
            "| node 0 | Jane Caller | Runtime error 5 opening 'ZORERAZE.DAT' (access denied) | balance - | minutes - | door");
}

TEST_F(StartupEndToEnd, NoParametersShowTheUsageLine) {
  DoorProcess& door = start({}, {.plainStdout = true});
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 1);
  EXPECT_NE(door.plainOutput().find("\nUsage: kelvaro CONFIGFILE"), std::string::npos) << door.plainOutput();
}

TEST_F(StartupEndToEnd, ShortFormsOfHelpAndVersion) {
  for (const char* word : {"-h", "-?"}) {
    DoorProcess& door = start({word}, {.plainStdout = true});
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_EQ(door.plainOutput().substr(0, 15), "Usage: kelvaro ") << word;
  }
  DoorProcess& version = start({"-V"}, {.plainStdout = true});
  ASSERT_TRUE(version.waitForExit());
  EXPECT_EQ(version.exitCode(), 0);
  EXPECT_EQ(version.plainOutput(), std::string("kelvaro ") + KELVARO_VERSION + "\n");
}

TEST_F(StartupEndToEnd, MessageAppearsBelowTheBbsOutputAndScrollsIt) {
  std::string bbs;
  for (int line = 1; line <= 30; ++line) bbs += "BBS line " + std::to_string(line) + "\n";
  DoorProcess& door = start({"missing.cfg"}, {.screenBefore = bbs});
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.row(23), "BBS line 30") << door.describe();
  EXPECT_EQ(door.row(24), kSquare + " ERROR: Unable to open file 'missing.cfg'!");
  EXPECT_EQ(door.screen().cursorRow(), 25);
}

TEST_F(StartupEndToEnd, LocalLogonShowsTheStatusBarAndEndsTidily) {
  DoorProcess& door = start({"local.cfg", "/l"});
  ASSERT_TRUE(door.waitForText(kSquare + " Please enter your name: "));
  EXPECT_EQ(door.row(1), kSquare + " Local Logon");
  EXPECT_FALSE(door.terminalModes().c_lflag & ECHO);  // the door echoes for itself
  EXPECT_TRUE(door.screen().metaSendsEscape());
  door.type(keys::enter);  // an empty name asks again
  door.type("Sam Spaz");
  door.type(keys::backspace);
  door.type("de" + std::string(keys::enter));
  ASSERT_TRUE(door.waitForText("(LOCAL)"));

  // The door has cleared the terminal and drawn its status bar.
  EXPECT_FALSE(door.screen().contains("Local Logon"));
  EXPECT_EQ(door.screen().textAt(1, 24, 11), " Sam Spade ");
  EXPECT_EQ(door.screen().textAt(52, 25, 7), "(LOCAL)");
  EXPECT_EQ(door.screen().textAt(66, 25, 14), "Time Left : 60");
  EXPECT_EQ(door.screen().attribute(1, 24), 0x70);
  EXPECT_EQ(door.screen().attribute(80, 25), 0x70);
  std::string lastQuestion = door.row(door.screen().cursorRow());

  door.type(keys::f9);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  // The status rows are cleared, the door's last screen stays, and the
  // cursor waits at row 24, column 1 on a terminal in its old modes.
  EXPECT_EQ(door.row(24), "");
  EXPECT_EQ(door.row(25), "");
  EXPECT_EQ(door.screen().attribute(1, 24), 0x07);
  EXPECT_TRUE(door.screen().contains(lastQuestion)) << door.describe();
  EXPECT_EQ(door.screen().cursorRow(), 24);
  EXPECT_EQ(door.screen().cursorColumn(), 1);
  EXPECT_TRUE(door.screen().cursorVisible());
  EXPECT_FALSE(door.screen().metaSendsEscape());
  EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
  EXPECT_TRUE(door.screen().unknownSequences().empty()) << door.screen().unknownSequences()[0];
}

TEST_F(StartupEndToEnd, LocalLogonWithKeysAndOutputOnPipes) {
  DoorProcess& door = start({"local.cfg", "/L"}, {.plainStdout = true, .keysFromPipe = true});
  door.type("Sam Spade\n");
  door.type(keys::f9);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  const std::string& out = door.plainOutput();
  std::string logon = kSquare + " Local Logon\n" + kSquare + " Please enter your name: Sam Spade\n";
  EXPECT_EQ(out.substr(0, logon.size()), logon);
  // Then the last screen, as text only.
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
  EXPECT_EQ(out.find("(LOCAL)"), std::string::npos);  // the status rows were cleared
}

// A run-time error after the take-over: the message is written below the
// cleared status rows after the shut-down, and must still reach the screen
// (and the log). An account file that is a directory cannot be opened.
TEST_F(StartupEndToEnd, RuntimeErrorAfterTheTakeOverIsShown) {
  work.makeDirectory("ZORERAZE.DAT");
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "terminal");
    DoorProcess& door = start({"local.cfg", "/L"}, {.plainStdout = plain, .keysFromPipe = plain});
    door.type("Sam Spade\r");
    if (!plain) {
      ASSERT_TRUE(door.waitForText("(LOCAL)"));
    }
    door.type("A");
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 5);
    if (plain) {
      const std::string& out = door.plainOutput();
      const std::string shown = "Runtime error 5 opening 'ZORERAZE.DAT' (access denied)\n";
      EXPECT_EQ(out.substr(out.size() - shown.size()), shown) << out;
      // Standard error, the terminal here, has it too.
      EXPECT_EQ(door.row(1), "kelvaro: Runtime error 5 opening 'ZORERAZE.DAT' (access denied)") << door.describe();
    } else {
      EXPECT_EQ(door.row(24), "Runtime error 5 opening 'ZORERAZE.DAT' (access denied)") << door.describe();
      EXPECT_EQ(door.screen().cursorRow(), 25);
      EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
    }
  }
}

struct SignalCase {
  int signal;
  int exitCode;
};

TEST_F(StartupEndToEnd, SignalsWhileWaitingShutTheDoorDown) {
  // A hang-up is the terminal or caller going away: an orderly end.
  for (SignalCase c : {SignalCase{SIGTERM, 128 + SIGTERM}, SignalCase{SIGHUP, 0}}) {
    SCOPED_TRACE(c.signal);
    DoorProcess& door = logOn();
    door.settle();
    door.sendSignal(c.signal);
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), c.exitCode);
    EXPECT_EQ(door.row(24), "") << door.describe();
    EXPECT_EQ(door.row(25), "");
    EXPECT_EQ(door.screen().cursorRow(), 24);
    EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
  }
}

TEST_F(StartupEndToEnd, EscAtTheNamePromptLeavesTheDoor) {
  DoorProcess& door = start({"local.cfg", "/L"});
  ASSERT_TRUE(door.waitForText("Please enter your name"));
  door.type("Sam");
  ASSERT_TRUE(door.waitForText("name: Sam"));
  door.type(keys::escape);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_FALSE(work.exists("ZORERAZE.DAT"));
  EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
}

TEST_F(StartupEndToEnd, SignalAtTheNamePromptRestoresTheTerminal) {
  DoorProcess& door = start({"local.cfg", "/L"});
  ASSERT_TRUE(door.waitForText("Please enter your name"));
  door.type("Sam");
  ASSERT_TRUE(door.waitForText("name: Sam"));
  door.sendSignal(SIGTERM);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 128 + SIGTERM);
  EXPECT_EQ(door.row(2), kSquare + " Please enter your name: Sam");
  EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
}

TEST_F(StartupEndToEnd, SmallTerminalIsAskedToGrowNamedUntilAKeyAndStillWorks) {
  DoorProcess& door = start({"local.cfg", "/L"}, {.columns = 60, .rows = 20});
  ASSERT_TRUE(door.waitForText("Please enter your name"));
  door.type("Sam Spade" + std::string(keys::enter));
  // This terminal does not grow when asked, so the sysop is told, until a key.
  ASSERT_TRUE(door.waitForText("This terminal is 60x20"));
  EXPECT_NE(door.terminalOutput().find("\x1B[8;25;80t"), std::string::npos);
  ASSERT_TRUE(door.waitForText("Press a key to go on."));
  door.settle(std::chrono::milliseconds(600));
  EXPECT_TRUE(door.screen().contains("Press a key to go on.")) << "it stays until a key";
  door.type("x");
  ASSERT_TRUE(door.waitForTextGone("Local Logon"));
  ASSERT_TRUE(door.waitUntilIdle());
  // Only the part of the screen that fits is painted: nothing wraps, scrolls
  // or lands on the last row or column (the status rows are out of sight).
  EXPECT_TRUE(door.screen().scrolledOff().empty()) << door.screen().scrolledOff()[0];
  EXPECT_FALSE(door.screen().contains("(LOCAL)")) << door.describe();
  EXPECT_EQ(door.row(20), "");
  door.type(keys::f9);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(echoAndCanonical(door.terminalModes()));
}

}  // namespace
}  // namespace e2e
