/*
 * Runs the door's start-up and shutdown against a fake console, keyboard, clock and caller's line,
 * with configuration and drop files written to a scratch directory. A test calls start(), which
 * turns an exit into its code and a normal return into -1, and then reads the outcome from the
 * screen and from the shared doorSession, doorConfig and callerLine. Table tests call SetUp()
 * again for a case, while the scratch files stay, so a configuration written before the loop
 * serves the whole table. Hooks in services() choose which line is opened, and a test that opened
 * one closes it with callerLineClose() before the next case. The last test swaps the fake line for
 * the real port code on a pseudo-terminal.
 */
#include "door/startup.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/session.h"
#include "platform/linux_services.h"
#include "platform/serial_line_device.h"
#include "platform/serial_speed_linux.h"
#include "platform/services.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {
// One raw byte, not a UTF-8 sequence, so it takes a single screen cell and counts as one in the
// substr lengths below.
const std::string kSquare = "\xFE";

// Fixture for start-up tests. The scratch files and the disk belong to the test object, so a
// repeated SetUp() inside a test leaves them as they are.
class Startup : public FakeDoor {
 protected:
  std::string writeFile(const std::string& name, const std::string& bytes) { return scratch_.write(name, bytes); }

  // Runs the start-up with these words, the session starting from
  // `session`; the exit code, -1 when it returned.
  int start(std::vector<std::string> words, const DoorSession& session = {}) {
    // The words are moved into the call, which is fine because the lambda runs once. Options start
    // at their defaults, so whatever a test wants set has to come in through the words.
    return exitCodeOf([&] { doorStartup(disk, {std::move(words), DoorOptions{}, session}); });
  }

  // The text of the first rows, where a long message wraps on.
  std::string messageText() const {
    // The rows are joined without a separator because a wrapped message goes on in the next row's
    // first column. Only blanks at the very end are cut; on an empty screen find_last_not_of gives
    // npos, npos + 1 is 0, and the result is an empty string.
    std::string text;
    for (int row = 1; row <= 3; ++row) text += screenRow(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // A local caller's DOOR.SYS with this name on line 10.
  static std::string doorSysNamed(const std::string& name) {
    std::string text = "COM0:\r\n";
    for (int line = 2; line <= 52; ++line) text += line == 10 ? name + "\r\n" : "0\r\n";
    return text;
  }

  // Reads the real scratch files until a test uses fail() to make a chosen call fail with a chosen
  // errno.
  FailingFileSystem disk;
  TempDirectory scratch_{"kelvaro-startup"};
  // Refers into scratch_, so it has to stay declared after it: members are initialised in order of
  // declaration.
  const fs::path& directory_ = scratch_.path();
};
}  // namespace

// Checks the wording of start-up failures, together with exit code 1 and two bells. The bell count
// is compared with 2 in case after case, which works only because SetUp() starts the count afresh.
TEST_F(Startup, ErrorsShowTheirMessageAfterTwoBellsAndExitOne) {
  std::string junk = writeFile("junk.cfg", std::string("\x01\xFF\x00\x7F\x1B[2J", 8) + std::string(600, '\xB0'));
  std::string letters = writeFile("letters.cfg", "GAP\r\nC:\\BBS\r\nx\r\nSysop\r\nfast\r\n");
  std::string shifted = writeFile("shifted.cfg", "GAP\r\nC:\\BBS\r\nx\r\nSysop\r\n\r\nC:\\HANDBACK\\\r\n");
  std::string blank = writeFile("blank.cfg", "GAP \r\nC:\\BBS\r\nx\r\nSysop\r\n0\r\n");
  std::string unknown = writeFile("unknown.cfg", "maximus\r\n\r\n\r\n\r\n0\r\n");
  struct Case {
    std::vector<std::string> parameters;
    std::string message;
  } cases[] = {
      {{}, kSquare + " ERROR: Config file name not specified on command line!"},
      {{"missing.cfg"}, kSquare + " ERROR: Unable to open file 'missing.cfg'!"},
      // A directory cannot be opened as a text file.
      {{directory_.string()}, kSquare + " ERROR: Unable to open file '" + directory_.string() + "'!"},
      {{letters}, kSquare + " Error in configuration file '" + letters + "'!"},
      // A device opens, but holds no file to read.
      {{"/dev/null"}, kSquare + " Error in configuration file '/dev/null'!"},
      // An empty line 5 takes its number from line 6.
      {{shifted}, kSquare + " Error in configuration file '" + shifted + "'!"},
      {{blank}, kSquare + " Error in configuration--invalid BBS type 'GAP '!"},
      {{unknown}, kSquare + " Error in configuration--invalid BBS type 'MAXIMUS'!"},
      // Standard I/O is the caller's: there is no keyboard to type a name at.
      {{letters, "/l", "--stdio"}, kSquare + " ERROR: No local logon (/L) with --stdio!"},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(start(c.parameters), 1) << c.message;
    EXPECT_EQ(services().console.bellCount, 2u) << c.message;
    // With no parameter at all the usage line follows on the next row.
    std::string shown = messageText();
    if (c.parameters.empty()) {
      EXPECT_EQ(screenRow(2).substr(0, 15), "Usage: kelvaro ");
      shown = screenRow(1).substr(0, screenRow(1).find_last_not_of(' ') + 1);
    }
    EXPECT_EQ(shown, c.message);
  }
  // Binary junk has no line 5 number problem but is no known kind either.
  SetUp();
  EXPECT_EQ(start({junk}), 1);
  // 39 characters are the square and the text up to the "t" of "type". The comparison stops there
  // because the message goes on to quote the type, which here is the junk itself.
  EXPECT_EQ(screenRow(1).substr(0, 39), kSquare + " Error in configuration--invalid BBS t");
}

// The configuration file is read through the file system start-up is handed.
TEST_F(Startup, ConfigurationIsReadThroughTheFileSystemHandedIn) {
  std::string config = writeFile("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n");
  // A file that opens but cannot be read gives the same message as one with bad contents. A failed
  // open, tried next, has a message of its own.
  disk.fail(FileCall::readAt, 1, EIO);
  EXPECT_EQ(start({config, "/L"}), 1);
  EXPECT_EQ(messageText(), kSquare + " Error in configuration file '" + config + "'!");
  SetUp();
  disk.fail(FileCall::open, 1, EACCES);
  EXPECT_EQ(start({config, "/L"}), 1);
  EXPECT_EQ(messageText(), kSquare + " ERROR: Unable to open file '" + config + "'!");
}

// A local logon takes the caller from the keyboard instead of a drop file. That is why the path
// stays empty at the end, where placeDropFile would have made it "/".
TEST_F(Startup, LocalLogonAsksUntilANameIsTyped) {
  std::string config = writeFile("door.cfg", "no such kind\r\n\r\n\r\nThe Sysop\r\n");
  keyboard.type("\r");
  keyboard.type("  \r");  // blanks are no name either
  // Traced: " Jo" loses its "o" to the Backspace, then "o" and "e" give " Joe". The pair 0, 0x3B
  // is one extended key and adds nothing. The leading blank is kept, since the name only has to
  // hold something other than blanks.
  keyboard.type(" Jo");
  keyboard.type({8, 'o', 'e', 0, 0x3B, '\r'});  // a Backspace and an extended key on the way
  EXPECT_EQ(start({config, "/l"}), -1);
  EXPECT_EQ(doorSession.userName, " Joe");
  EXPECT_EQ(doorSession.firstName, "");  // a name beginning with a blank
  EXPECT_EQ(doorConfig.sysopName, "The Sysop");
  EXPECT_EQ(doorConfig.lockedBaud, 0);
  EXPECT_EQ(callerLine.nonstandardIrq, 0);
  EXPECT_TRUE(localMode());
  EXPECT_EQ(doorSession.minutesLeft, 60);
  EXPECT_EQ(doorSession.securityLevel, 0);
  EXPECT_TRUE(doorSession.ansi);
  EXPECT_EQ(doorSession.nodeNumber, 1);
  // The drop-file path is left as read.
  EXPECT_EQ(doorConfig.dropFilePath, "");
}

// Leaving at the prompt is the caller's choice, not a failure, so the exit code is 0 and not the 1
// of a start-up error.
TEST_F(Startup, EscOrCtrlCAtTheNamePromptLeavesTheDoor) {
  std::string config = writeFile("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n");
  for (uint8_t key : {uint8_t{27}, uint8_t{3}}) {
    SetUp();
    // Drops the 'x' and Enter that the first pass leaves unread, so that the second pass starts
    // with its own keys.
    keyboard = FakeKeyboard();
    keyboard.type("Sam");
    keyboard.type({key, 'x', '\r'});
    EXPECT_EQ(start({config, "/L"}), 0) << int{key};
    EXPECT_EQ(keyboard.pending(), 2u);  // nothing after it is read
    EXPECT_EQ(doorSession.userName, "");
    EXPECT_EQ(trimmedRow(2), kSquare + " Please enter your name: Sam");
  }
}

TEST_F(Startup, LocalLogonStillNeedsAReadableConfiguration) {
  std::string config = writeFile("door.cfg", "junk\r\n\r\n\r\n\r\nnot a number\r\n");
  keyboard.type("Sysop\r");
  EXPECT_EQ(start({config, "/L"}), 1);
  EXPECT_EQ(messageText(), kSquare + " Error in configuration file '" + config + "'!");
}

TEST_F(Startup, ClockStartsAfterTheNamePromptAndScreenIsLaidOut) {
  std::string config = writeFile("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n");
  // The operator takes two minutes over the name.
  struct SlowTypist : FakeKeyboard {
    explicit SlowTypist(FakeClock& clock) : clock(clock) {}
    // Holds the typed keys back until the fake clock reads 120,000 ms, so start-up has to wait at
    // the prompt for that long.
    bool keyPressed() override { return clock.milliseconds() >= 120000 && FakeKeyboard::keyPressed(); }
    FakeClock& clock;
  } typist(clock);
  typist.type("Guest User\r");
  services().keyboard = &typist;
  services().console.writeText("left over from the BBS");
  EXPECT_EQ(start({config, "/L"}), -1);
  // Time spent typing the name must not be charged to the call: the start is stamped at 120,000
  // ms, not at 0.
  EXPECT_EQ(doorSession.startMilliseconds, 120'000u);
  EXPECT_EQ(doorSession.firstName, "Guest");
  ConsoleCells& console = services().console;
  // The door's window is rows 1 to 23. Rows 24 and 25 stay outside it for the status bar, so
  // scrolling text cannot push the bar away.
  EXPECT_EQ(console.windowTop(), 1);
  EXPECT_EQ(console.windowBottom(), 23);
  EXPECT_EQ(console.textAttr, 0x07);
  EXPECT_EQ(trimmedRow(1), "");
}

TEST_F(Startup, ShutdownClearsTheStatusRowsAndLeavesTheCursorOnRow24) {
  std::string config = writeFile("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n");
  keyboard.type("Guest\r");
  ASSERT_EQ(start({config, "/L"}), -1);
  ConsoleCells& console = services().console;
  // Marks both status rows with a character in another colour, so the checks below can tell a
  // cleared row from one that was blank already.
  console.setCell(10, 24, Cell{'X', 0x70});
  console.setCell(10, 25, Cell{'Y', 0x70});
  doorShutdown();
  EXPECT_EQ(trimmedRow(24), "");
  EXPECT_EQ(trimmedRow(25), "");
  EXPECT_EQ(console.cell(10, 24).attribute, 0x07);
  // whereY() counts from the top of the window, so the screen row is top + y - 1. A window
  // starting at row 24 with the cursor on its first line gives 24 + 1 - 1 = 24.
  EXPECT_EQ(console.windowTop() + console.whereY() - 1, 24);
  EXPECT_EQ(console.whereX(), 1);
}

// The application's reset of the caller's terminal goes out before the line
// is given back, and never to a caller who has gone.
TEST_F(Startup, ShutdownSendsTheCallerTerminalResetWhileTheCallerIsThere) {
  struct Case {
    const char* what;
    bool carrier;
    bool callerGone;
    bool sent;
  };
  for (const Case& c : {Case{"caller on the line", true, false, true}, Case{"carrier dropped", false, false, false},
                        Case{"caller hung up before", true, true, false}}) {
    SetUp();
    // The line records what was sent and whether it was released, so a used one would let a case
    // pass on the results of the one before.
    line = FakeLineDevice{};
    goRemote();
    callerLine.txBufferSize = 4096;  // everything waits for the close
    line.carrier = c.carrier;
    // Here the carrier still reads as present, but the door already counts the caller as gone.
    // Either sign alone must be enough to hold the reset back.
    if (c.callerGone) callerLineForgetCaller();
    setCallerTerminalReset([] { sendRemote("RESET"); });
    doorShutdown();
    // The hook is global and outlives the test object; left set, it would send "RESET" in later
    // shutdowns.
    setCallerTerminalReset(nullptr);
    EXPECT_TRUE(line.released) << c.what;
    EXPECT_EQ(line.sent.find("RESET") != std::string::npos, c.sent) << c.what << ": " << line.sent;
    if (c.sent) {
      // With a 4096-byte buffer the text reaches the line only when the buffer is flushed at the
      // close. Finding it as the last five bytes shows that the flush comes before the release and
      // that nothing follows the reset.
      EXPECT_EQ(line.sent.substr(line.sent.size() - 5), "RESET") << c.what;
    }
  }
}

// Only ASCII letters change case; the byte 0xE4 passes through untouched. The first name runs up
// to the first blank, so it is the whole name when there is none and empty when the name begins
// with one.
TEST(StartupText, UpperCaseAndFirstName) {
  EXPECT_EQ(upperCase("gap \xE4z"), "GAP \xE4Z");
  EXPECT_EQ(firstNameOf("Guest User"), "Guest");
  EXPECT_EQ(firstNameOf("Guest"), "Guest");
  EXPECT_EQ(firstNameOf(" Guest"), "");
}

// The accepted range ends at 15. A number outside it stops the door, while a word that is no
// number at all is passed over and leaves 0, the standard line.
TEST_F(Startup, SecondParameterIsTheIrqAfterTheDropFile) {
  writeFile("DOOR.SYS", doorSysNamed("Guest User"));
  std::string config = writeFile("door.cfg", "GAP\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
  struct Case {
    const char* parameter;
    int exitCode;  // -1: start-up went on
    int16_t irq;
  } cases[] = {
      {"5", -1, 5},
      {" 7", -1, 7},  // leading blanks are allowed
      {"abc", -1, 0},  // not an integer: the standard line
      {"15", -1, 15},
      {"16", 1, 0},
      {"-1", 1, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(start({config, c.parameter}), c.exitCode) << c.parameter;
    if (c.exitCode == -1) {
      EXPECT_EQ(doorSession.userName, "Guest User") << c.parameter;
      EXPECT_EQ(callerLine.nonstandardIrq, c.irq) << c.parameter;
    } else {
      EXPECT_EQ(messageText(), kSquare + " ERROR: Invalid Nonstandard IRQ!") << c.parameter;
    }
  }
  // The drop file is read first: its problem is the one shown.
  SetUp();
  // Two mistakes at once: no drop file and an IRQ out of range. The message shown fixes the order
  // in which start-up does its steps.
  fs::remove(directory_ / "DOOR.SYS");
  EXPECT_EQ(start({config, "16"}), 1);
  EXPECT_EQ(messageText(), kSquare + " ERROR: " + directory_.string() + "/DOOR.SYS not found!");
}

TEST_F(Startup, DropFileWithoutACallerNameIsAStartUpError) {
  const std::string dorinfo = "BBS\r\nJOHN\r\nSYSOP\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\n  \r\n \r\nCITY\r\n1\r\n30\r\n45\r\n";
  struct Case {
    const char* kind;
    const char* file;
    std::string text;
  } cases[] = {
      {"GAP", "DOOR.SYS", doorSysNamed("")},
      {"GAP", "DOOR.SYS", doorSysNamed("  \t ")},
      {"RBBS", "DORINFO1.DEF", dorinfo},  // blank first and last names
  };
  for (const Case& c : cases) {
    SetUp();
    writeFile(c.file, c.text);
    std::string config = writeFile("door.cfg", std::string(c.kind) + "\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
    EXPECT_EQ(start({config}), 1) << c.file;
    EXPECT_EQ(messageText(), kSquare + " ERROR: The drop file gives no caller name!") << c.file;
    EXPECT_EQ(services().console.bellCount, 2u);
    fs::remove(directory_ / c.file);
  }
}

TEST_F(Startup, ConfigurationWithLinuxLineEnds) {
  std::string doorSys = "COM0:\n";
  for (int line = 2; line <= 52; ++line) doorSys += line == 10 ? "Guest User\n" : line == 19 ? "42\n" : "0\n";
  writeFile("node1/DOOR.SYS", doorSys);
  // The two blanks after the path are dropped before the separator is added; otherwise the drop
  // file would be looked for in a directory whose name ends in blanks.
  std::string config = writeFile("door.cfg", "GAP\n" + (directory_ / "node1").string() + "  \n\nThe Sysop\n0\n");
  EXPECT_EQ(start({config}), -1) << messageText();
  EXPECT_EQ(doorConfig.dropFilePath, (directory_ / "node1").string() + "/");
  EXPECT_EQ(doorConfig.sysopName, "The Sysop");
  EXPECT_EQ(doorSession.userName, "Guest User");
  EXPECT_EQ(doorSession.minutesLeft, 42);
}

TEST_F(Startup, LockedSpeedIsShownAndRunsThePort) {
  std::string doorSys = "COM1:\r\n2400\r\n";
  for (int line = 3; line <= 52; ++line) doorSys += line == 10 ? "Guest User\r\n" : "0\r\n";
  writeFile("DOOR.SYS", doorSys);
  std::string config = writeFile("door.cfg", "gap\r\n" + directory_.string() + "\r\n\r\nSysop\r\n19200\r\n");
  // The driver owns a line it opened and deletes it at close.
  static FakeLineDevice* opened = nullptr;
  // Gives a line only for port 1, so the test also shows that "COM1:" was read as that number. The
  // static pointer lets the lambda work without a capture and lets the test look at the line
  // afterwards.
  services().openLine = [](const LineChoice& choice, std::string&) -> LineDevice* {
    return opened = choice.port == 1 ? new FakeLineDevice : nullptr;
  };
  // The message comes before the screen is laid out, so it is read from the early text.
  std::vector<uint16_t> early;
  services().console.teletypeLog = &early;
  EXPECT_EQ(start({config}), -1);
  services().console.teletypeLog = nullptr;
  std::string text;
  // An entry in the log is 16 bits wide with the character in its low byte.
  for (uint16_t entry : early) text.push_back(static_cast<char>(entry & 0xFF));
  EXPECT_EQ(text, kSquare + " Serial port locked at: 19200\r\n");
  // Two speeds live side by side: the caller's 2400 stays in the session, while the port itself is
  // run at the locked 19200.
  EXPECT_EQ(doorSession.baudRate, 2400);
  ASSERT_TRUE(callerLine.isOpen);
  EXPECT_EQ(opened->speed, 19200);
  // The close deletes the fake line, so `opened` must not be used after this.
  callerLineClose();
}

// The warning holds up start-up until a key comes. With a caller on the line the wait gives up
// after 10 seconds, since there may be nobody at the door's own keyboard.
TEST_F(Startup, TerminalThatStaysSmallIsNamedUntilAKeyOrForACallerAFewSeconds) {
  // A terminal of 80x24 that does not grow when asked.
  struct SmallTerminal : NullDisplay {
    bool makeRoomForScreen(int& columns, int& rows) override {
      columns = 80;
      rows = 24;
      return false;
    }
  } small;
  services().display = &small;
  std::string config = writeFile("door.cfg", "GAP\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
  const std::string warning =
      kSquare + " This terminal is 80x24: the door's screen is 80x25 and will not be seen whole. Press a key to go on.";
  struct Case {
    const char* port;
    bool keyPressed;
    uint64_t waitedMs;  // before the call's clock starts
  } cases[] = {
      {"COM0:", true, 5'000},    // the sysop's own call: as long as it takes
      {"COM1:", true, 5'000},
      {"COM1:", false, 10'000},  // a caller on the line is not held longer
  };
  // The sysop's key comes after 5 seconds.
  struct LateKey : FakeKeyboard {
    explicit LateKey(FakeClock& clock) : clock(clock) {}
    bool keyPressed() override { return clock.milliseconds() >= 5'000 && FakeKeyboard::keyPressed(); }
    FakeClock& clock;
  };
  for (const Case& c : cases) {
    SetUp();
    // The key's 5 seconds and the expected start time are both absolute readings of this clock, so
    // it has to go back to 0 for each case.
    clock = FakeClock();
    LateKey sysop(clock);
    if (c.keyPressed) sysop.type("k");
    services().keyboard = &sysop;
    services().display = &small;
    services().openLine = [](const LineChoice&, std::string&) -> LineDevice* { return new FakeLineDevice; };
    // Lines 1 and 2 the port and speed, the rest as for a local caller.
    writeFile("DOOR.SYS", std::string(c.port) + "\r\n19200\r\n" + doorSysNamed("Guest User").substr(10));
    std::vector<uint16_t> early;
    services().console.teletypeLog = &early;
    EXPECT_EQ(start({config}), -1) << c.port;
    services().console.teletypeLog = nullptr;
    std::string text;
    for (uint16_t entry : early) text.push_back(static_cast<char>(entry & 0xFF));
    EXPECT_EQ(text, warning + "\r\n") << c.port;
    EXPECT_EQ(doorSession.startMilliseconds, c.waitedMs) << c.port;
    // The key that answers the warning is used up by it and does not turn up later as input to the
    // door.
    EXPECT_EQ(sysop.pending(), 0u);
    callerLineClose();
    // `sysop` is destroyed at the end of this pass, so the services must stop pointing at it
    // first.
    services().keyboard = &keyboard;
  }
}

// The separator follows the style of the path: a backslash after a path written with backslashes,
// otherwise a slash, also for an empty path. No SetUp() is needed between cases, as the results go
// into local variables.
TEST_F(Startup, DropFilePathEndsInASeparator) {
  struct Case {
    const char* line2;
    const char* path;
  } cases[] = {
      {"C:\\BBS", "C:\\BBS\\"},
      {"C:\\BBS\\", "C:\\BBS\\"},  // already there: not doubled
      {"", "/"},
      {"/bbs/node1", "/bbs/node1/"},
      {"/bbs/node1/", "/bbs/node1/"},
      {"C:\\BBS\\ \t ", "C:\\BBS\\"},  // blanks and tabs an editor left are no part of it
  };
  for (const Case& c : cases) {
    std::string config = writeFile("door.cfg", std::string("GAP\r\n") + c.line2 + "\r\n\r\nSysop\r\n0\r\n");
    CountedString typeText;
    DoorConfig read;
    // The return value tests true when reading failed, so false is the good outcome here.
    ASSERT_FALSE(readConfigFile({config}, disk, typeText, read)) << c.line2;
    placeDropFile(DoorOptions{}, read, disk);
    EXPECT_EQ(read.dropFilePath, c.path) << c.line2;
    EXPECT_EQ(typeText, "GAP");
  }
}

namespace {
// Which line the start-up asked for, as "serial 1", "socket 5 telnet" or "stdio".
std::string openedLine;
// Kept outside the test, like openedLine, so that the hooks can write to it without a capture.
// Both have to be cleared before each case.
bool droppedConsole = false;

// The table fixes the order of precedence: --stdio first, then --socket, then the handle from
// DOOR32.SYS, and last the port in the drop file. A handle that loses is not checked, which is why
// --stdio works beside a --socket that is no socket.
TEST_F(Startup, CallersLineIsTheSocketOrStandardIoWhateverTheDropFileSays) {
  int sockets[2], pipeFds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  ASSERT_EQ(pipe(pipeFds), 0);
  // Both are open descriptors, but only the first is a socket. The pipe end shows that being open
  // is not enough for a handle to be accepted.
  const int socketFd = sockets[0], notASocket = pipeFds[0];
  const std::string socketName = std::to_string(socketFd);
  struct Case {
    const char* what;
    int socketOption;  // --socket, -1 without
    bool stdio, raw;
    int16_t commType;  // DOOR32.SYS lines 1 and 2
    int32_t commHandle;
    std::string opened;  // empty: a start-up error
    bool consoleDropped;
  };
  const Case cases[] = {
      {"the drop file's port", -1, false, false, 0, -1, "serial 1", false},
      {"--stdio", -1, true, false, 0, -1, "stdio", true},
      {"--socket", socketFd, false, false, 0, -1, "socket " + socketName + " telnet", false},
      {"--socket --raw", socketFd, false, true, 0, -1, "socket " + socketName + " raw", false},
      {"DOOR32.SYS comm type 2", -1, false, false, 2, socketFd, "socket " + socketName + " telnet", false},
      {"--socket over DOOR32.SYS", socketFd, false, false, 2, notASocket, "socket " + socketName + " telnet", false},
      {"--stdio over DOOR32.SYS", -1, true, false, 2, socketFd, "stdio", true},
      {"--socket that is no socket", notASocket, false, false, 0, -1, "", false},
      {"... with --stdio", notASocket, true, false, 0, -1, "stdio", true},
      {"DOOR32.SYS handle -1", -1, false, false, 2, -1, "", false},
  };
  std::string doorSys = "COM1:\r\n19200\r\n";
  for (int line = 3; line <= 52; ++line) doorSys += line == 10 ? "Guest User\r\n" : "0\r\n";
  writeFile("DOOR.SYS", doorSys);
  std::string config = writeFile("door.cfg", "gap\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
  for (const Case& c : cases) {
    SetUp();
    openedLine.clear();
    droppedConsole = false;
    Services& svc = services();
    svc.openLine = [](const LineChoice& choice, std::string&) -> LineDevice* {
      switch (choice.kind) {
        case LineChoice::Kind::serialPort:
          openedLine = "serial " + std::to_string(choice.port);
          break;
        case LineChoice::Kind::socket:
          openedLine = "socket " + std::to_string(choice.fd) + (choice.telnet ? " telnet" : " raw");
          break;
        case LineChoice::Kind::standardIo:
          openedLine = "stdio";
          break;
      }
      // The fake line never touches the descriptor it was chosen for, so the sockets stay open and
      // serve the whole table.
      return new FakeLineDevice;
    };
    svc.dropLocalConsole = [](bool) { droppedConsole = true; };
    std::vector<std::string> parameters{config};
    if (c.socketOption >= 0) parameters.push_back("--socket=" + std::to_string(c.socketOption));
    if (c.stdio) parameters.push_back("--stdio");
    if (c.raw) parameters.push_back("--raw");
    // DOOR.SYS leaves the comm type and handle as the session starts with them.
    DoorSession before;
    before.commType = c.commType;
    before.commHandle = c.commHandle;
    int exitCode = start(parameters, before);
    // For the error cases this expects an empty string: the handle is refused before openLine is
    // called.
    EXPECT_EQ(openedLine, c.opened) << c.what;
    EXPECT_EQ(droppedConsole, c.consoleDropped) << c.what;
    if (c.opened.empty()) {
      EXPECT_EQ(exitCode, 1) << c.what;
      // The message has to name the handle that was tried, so the option's value goes before the
      // session's here too.
      int32_t handle = c.socketOption >= 0 ? c.socketOption : c.commHandle;
      EXPECT_NE(messageText().find(" ERROR: Handle " + std::to_string(handle) + " is not an open socket!"),
                std::string::npos)
          << c.what << ": " << messageText();
    } else {
      EXPECT_EQ(exitCode, -1) << c.what;
      EXPECT_TRUE(callerLine.isOpen) << c.what;
      EXPECT_EQ(doorSession.baudRate, 19200) << c.what;
    }
    callerLineClose();
    svc.dropLocalConsole = nullptr;
  }
  for (int fd : {sockets[0], sockets[1], pipeFds[0], pipeFds[1]}) ::close(fd);
}

// COM0: with speed 0 would be a local call. With --stdio there is a remote caller all the same,
// and the status bar shows 38400 in place of the missing speed.
TEST_F(Startup, CallerOnASocketOrStandardIoIsNeverALocalCall) {
  std::string doorSys = "COM0:\r\n0\r\n";
  for (int line = 3; line <= 52; ++line) doorSys += line == 10 ? "Guest User\r\n" : "0\r\n";
  writeFile("DOOR.SYS", doorSys);
  std::string config = writeFile("door.cfg", "gap\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
  services().openLine = [](const LineChoice&, std::string&) -> LineDevice* { return new FakeLineDevice; };
  EXPECT_EQ(start({config, "--stdio"}), -1);
  EXPECT_FALSE(localMode());
  EXPECT_NE(screenRow(25).find("(38400)"), std::string::npos) << screenRow(25);
  callerLineClose();
}
}  // namespace

namespace {
std::string standardErrorReport;

// openLine fails in every case, so the two that start show that a call with speed 0 never needs a
// line, even when the drop file names COM1.
TEST_F(Startup, PortThatCannotBeOpenedNamesItsDeviceAndWhyAndExitsOne) {
  struct Case {
    const char* line1;
    const char* speed;
    std::string message;  // empty: the door starts
  };
  const Case cases[] = {
      {"COM1:", "19200", "Unable to open COM1 (/dev/ttyS0: Permission denied)"},
      {"COM5:", "19200", "Unable to open COM5 (COM1-COM4 only)"},
      {"COM1:", "0", ""},  // a local call needs no port
      {"COM0:", "0", ""},
  };
  std::string config = writeFile("door.cfg", "gap\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
  for (const Case& c : cases) {
    SetUp();
    std::string doorSys = std::string(c.line1) + "\r\n" + c.speed + "\r\n";
    for (int line = 3; line <= 52; ++line) doorSys += line == 10 ? "Guest User\r\n" : "0\r\n";
    writeFile("DOOR.SYS", doorSys);
    standardErrorReport.clear();
    Services& svc = services();
    svc.openLine = [](const LineChoice&, std::string& failure) -> LineDevice* {
      failure = "/dev/ttyS0: Permission denied";
      return nullptr;
    };
    svc.reportOnStandardError = [](const std::string& text) { standardErrorReport = text; };
    std::vector<uint16_t> early;
    svc.console.teletypeLog = &early;
    int exitCode = start({config});
    svc.console.teletypeLog = nullptr;
    svc.reportOnStandardError = nullptr;
    std::string shown;
    for (uint16_t entry : early) shown.push_back(static_cast<char>(entry & 0xFF));
    if (c.message.empty()) {
      EXPECT_EQ(exitCode, -1) << c.line1 << ' ' << shown;
      EXPECT_EQ(standardErrorReport, "") << c.line1;
    } else {
      EXPECT_EQ(exitCode, 1) << c.line1;
      EXPECT_EQ(shown, "\a\a" + kSquare + " ERROR: " + c.message + "!\r\n") << c.line1;
      // Standard error gets the bare sentence, without the bells, the square, "ERROR:" and the
      // closing exclamation mark that the console shows.
      EXPECT_EQ(standardErrorReport, c.message) << c.line1;
    }
  }
}
}  // namespace

TEST_F(Startup, DropFileSpeedIsTheSpeedThePortRunsAt) {
  // The real port on a pty, which runs at whatever rate it is set to.
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Makes COM1 stand for the slave side of the pty, so the real port code opens it as it would a
  // serial device.
  setenv("KELVARO_COM1", name, 1);
  struct Case {
    const char* dropSpeed;
    const char* lockedSpeed;  // configuration line 5
    int32_t portSpeed;
  };
  const Case cases[] = {
      {"14400", "0", 14400},      {"28800", "0", 28800},   {"2400", "0", 2400}, {"115200", "0", 115200},
      {"33600", "0", 38400},      // the UART divisor of 33600 gives 38400
      {"14400", "57600", 57600},  // a locked port runs at its own speed
  };
  for (const Case& c : cases) {
    SetUp();
    services().openLine = openLinuxLine;
    std::string doorSys = std::string("COM1:\r\n") + c.dropSpeed + "\r\n";
    for (int line = 3; line <= 52; ++line) doorSys += line == 10 ? "Guest User\r\n" : "0\r\n";
    writeFile("DOOR.SYS", doorSys);
    std::string config =
        writeFile("door.cfg", "gap\r\n" + directory_.string() + "\r\n\r\nSysop\r\n" + c.lockedSpeed + "\r\n");
    EXPECT_EQ(start({config}), -1) << c.dropSpeed;
    // Read from the master side while the door still has the line open, so it is the speed the
    // port really runs at and not just a stored number.
    EXPECT_EQ(lineSpeedOf(master), c.portSpeed) << c.dropSpeed << ' ' << c.lockedSpeed;
    callerLineClose();
  }
  // The environment belongs to the whole process; left set, it would send a later test's COM1 to a
  // pty that is closed.
  unsetenv("KELVARO_COM1");
  ::close(slave);
  ::close(master);
}
