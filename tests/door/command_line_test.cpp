/*
 * Checks how the door's command line is split into options and parameters, which words are refused
 * and with what message, and what the help and manual texts say. The plain tests call
 * parseCommandLine and the text functions directly with a small table of hand-back kinds, and
 * compare options as printed text. The CommandLineStartup tests send words through doorStartup on
 * the fake door and look at the exit code, the screen, the bells, the globals the start fills and
 * what the caller is sent. Tests that start the door several times put shared state back between
 * cases.
 */
#include "door/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "door/startup.h"
#include "door/startup_problem.h"
#include "platform/program_exit.h"
#include "platform/services.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace {
using Words = std::vector<std::string>;

// Options are compared through this text, so a mismatch shows the differing field by name. A field
// has to be printed here for the tables to compare it.
std::string describe(const DoorOptions& o) {
  std::ostringstream out;
  out << "drop='" << o.dropPath << "' socket=" << o.socketFd << " stdio=" << o.stdioLine << " raw=" << o.rawSocket
      << " alias=" << o.aliasIsName << " handBack=" << o.handBack << " handBackPath='" << o.handBackPath
      << "' bank=" << o.bankMinutes << " minutes=" << o.minutesLeft << " charset=" << static_cast<int>(o.charset);
  return out.str();
}

// Builds an expected result as the defaults plus the changes named. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture.
DoorOptions options(void (*change)(DoorOptions&)) {
  DoorOptions o;
  change(o);
  return o;
}

// The application's hand-back kinds, one of each PATH rule.
constexpr HandBackKeyword kHandBackKinds[] = {
    {"doorstmp", HandBackPath::optional, "a block", "a block at PATH", "DOORS.TMP", "the minutes go here"},
    {"moduser", HandBackPath::optional, "a change", "a change at PATH", "MODUSER.DAT", "the change goes here"},
    {"wwiv", HandBackPath::required, "a record", "a record at PATH", nullptr, nullptr},
    {"lastus", HandBackPath::required, "the record", "the record at PATH", nullptr, nullptr},
    {"none", HandBackPath::none, "nothing", "nothing", nullptr, nullptr},
};
}  // namespace

// Each row gives the words, the parameters that must be left over and the options that must come
// out; empty braces mean the defaults. In "door.cfg 5 --socket 7 --stdio" the 7 is used up as the
// value of --socket, so only "door.cfg" and "5" remain.
TEST(CommandLine, OptionsStandAnywhereAndTheParametersKeepTheirOrder) {
  const struct {
    Words arguments;
    Words parameters;
    DoorOptions options;
  } cases[] = {
      {{"door.cfg", "/L"}, {"door.cfg", "/L"}, {}},
      {{"door.cfg", "5", "--socket", "7", "--stdio"},
       {"door.cfg", "5"},
       options([](DoorOptions& o) { o.socketFd = 7, o.stdioLine = true; })},
      {{"--raw", "door.cfg", "--drop=/bbs/node2/", "SECURITY.LVL", "--alias"},
       {"door.cfg", "SECURITY.LVL"},
       options([](DoorOptions& o) { o.rawSocket = true, o.dropPath = "/bbs/node2/", o.aliasIsName = true; })},
      // A negative IRQ is a parameter, as it always was.
      {{"door.cfg", "-1"}, {"door.cfg", "-1"}, {}},
      // "--" ends the options.
      {{"door.cfg", "--", "--stdio", "-x"}, {"door.cfg", "--stdio", "-x"}, {}},
      // A value is the next word, whatever it looks like.
      {{"door.cfg", "--drop", "--stdio"}, {"door.cfg"}, options([](DoorOptions& o) { o.dropPath = "--stdio"; })},
      {{"door.cfg", "--handback", "moduser", "--bank", "120", "--minutes", "45"},
       {"door.cfg"},
       options([](DoorOptions& o) { o.handBack = "moduser", o.bankMinutes = 120, o.minutesLeft = 45; })},
      {{"door.cfg", "--handback=MODUSER:/sbbs/node1"},
       {"door.cfg"},
       options([](DoorOptions& o) { o.handBack = "moduser", o.handBackPath = "/sbbs/node1"; })},
      {{"door.cfg", "--handback", "doorstmp:C:\\BBS\\DOORS.TMP"},
       {"door.cfg"},
       options([](DoorOptions& o) { o.handBack = "doorstmp", o.handBackPath = "C:\\BBS\\DOORS.TMP"; })},
      {{"door.cfg", "--handback", "none"}, {"door.cfg"}, options([](DoorOptions& o) { o.handBack = "none"; })},
      {{"door.cfg", "--handback", "WWIV:/bbs/wwiv/data"},
       {"door.cfg"},
       options([](DoorOptions& o) { o.handBack = "wwiv", o.handBackPath = "/bbs/wwiv/data"; })},
      {{"door.cfg", "--handback=lastus:/bbs/max/node/01"},
       {"door.cfg"},
       options([](DoorOptions& o) { o.handBack = "lastus", o.handBackPath = "/bbs/max/node/01"; })},
      // More than a day is a day; a bank beyond 16 bits holds more than any call.
      {{"door.cfg", "--minutes", "50000", "--bank", "100000"},
       {"door.cfg"},
       options([](DoorOptions& o) { o.minutesLeft = 1440, o.bankMinutes = 32767; })},
      {{"door.cfg", "--charset", "utf8"}, {"door.cfg"}, options([](DoorOptions& o) { o.charset = CallerCharset::utf8; })},
      {{"door.cfg", "--charset=AUTO"}, {"door.cfg"}, options([](DoorOptions& o) { o.charset = CallerCharset::ask; })},
      {{"door.cfg", "--charset", "utf8", "--charset", "cp437"}, {"door.cfg"}, {}},
      // The last of a repeated option counts.
      {{"door.cfg", "--socket", "4", "--socket=5"}, {"door.cfg"}, options([](DoorOptions& o) { o.socketFd = 5; })},
  };
  for (const auto& c : cases) {
    // Each case starts from default options, so nothing carries over from the row before.
    ParsedCommandLine parsed = parseCommandLine(c.arguments, DoorOptions{}, kHandBackKinds);
    // The label is the second word, so a row in this table needs at least two.
    EXPECT_EQ(parsed.error, "") << c.arguments[1];
    EXPECT_EQ(parsed.parameters, c.parameters);
    EXPECT_EQ(describe(parsed.options), describe(c.options));
    EXPECT_FALSE(parsed.help);
  }
  // Options given earlier stay unless the command line changes them.
  DoorOptions earlier = options([](DoorOptions& o) { o.stdioLine = true, o.socketFd = 3; });
  // The earlier options have socket 3 and stdio on. Naming only --socket turns the 3 into 9 and
  // must leave stdio alone.
  ParsedCommandLine parsed = parseCommandLine({"door.cfg", "--socket", "9"}, earlier, kHandBackKinds);
  EXPECT_TRUE(parsed.options.stdioLine);
  EXPECT_EQ(parsed.options.socketFd, 9);
  // Help is a flag in the result, and no configuration name has to stand beside it.
  EXPECT_TRUE(parseCommandLine({"--help"}, DoorOptions{}, kHandBackKinds).help);
}

// A refusal comes back as text in the result. A value has to be right as a whole: "3x" and " 5"
// are refused although a number stands in them, and 99999999999 is more than a 32-bit integer
// holds.
TEST(CommandLine, OptionsItCannotTakeAreErrors) {
  const struct {
    Words arguments;
    std::string error;
  } cases[] = {
      {{"door.cfg", "--fast"}, "Unknown option '--fast'!"},
      {{"door.cfg", "--sock=3"}, "Unknown option '--sock'!"},  // no abbreviations
      // A short option is no configuration file's name.
      {{"-x", "door.cfg"}, "Unknown option '-x'!"},
      {{"door.cfg", "-stdio"}, "Unknown option '-stdio'!"},
      {{"door.cfg", "--socket"}, "Option '--socket' needs FD!"},
      {{"door.cfg", "--stdio=yes"}, "Option '--stdio' takes no value!"},
      {{"door.cfg", "--socket", "abc"}, "Invalid value 'abc' for option '--socket'!"},
      {{"door.cfg", "--socket", "-1"}, "Invalid value '-1' for option '--socket'!"},
      {{"door.cfg", "--socket", "3x"}, "Invalid value '3x' for option '--socket'!"},
      {{"door.cfg", "--socket", "99999999999"}, "Invalid value '99999999999' for option '--socket'!"},
      {{"door.cfg", "--drop="}, "Invalid value '' for option '--drop'!"},
      {{"door.cfg", "--handback", "sideways"}, "Invalid value 'sideways' for option '--handback'!"},
      {{"door.cfg", "--handback", "none:/tmp"}, "Invalid value 'none:/tmp' for option '--handback'!"},
      {{"door.cfg", "--handback", "moduser:"}, "Invalid value 'moduser:' for option '--handback'!"},
      // The BBS's user file has no place of its own: PATH must be there.
      {{"door.cfg", "--handback", "wwiv"}, "Invalid value 'wwiv' for option '--handback'!"},
      {{"door.cfg", "--handback", "lastus:"}, "Invalid value 'lastus:' for option '--handback'!"},
      {{"door.cfg", "--bank", " 5"}, "Invalid value ' 5' for option '--bank'!"},
      {{"door.cfg", "--minutes", "-5"}, "Invalid value '-5' for option '--minutes'!"},
      {{"door.cfg", "--charset", "latin1"}, "Invalid value 'latin1' for option '--charset'!"},
      // The first problem is the one reported.
      {{"--minutes", "x", "door.cfg", "--fast"}, "Invalid value 'x' for option '--minutes'!"},
  };
  for (const auto& c : cases) {
    // Only the error text is compared here, not the options or parameters of a refused line.
    EXPECT_EQ(parseCommandLine(c.arguments, DoorOptions{}, kHandBackKinds).error, c.error) << c.arguments.back();
  }
  // The rest is still read, so the messages can go where --stdio wants them.
  EXPECT_TRUE(parseCommandLine({"--fast", "door.cfg", "--stdio"}, DoorOptions{}, kHandBackKinds).options.stdioLine);
}

TEST(CommandLine, UsageAndHelpNameEveryOptionAndFitTheScreen) {
  const std::string help = helpText(kHandBackKinds);
  // The two extra characters are the CR LF after the usage line, so the help has to open with
  // exactly that line.
  EXPECT_EQ(help.substr(0, usageLine().size() + 2), usageLine() + "\r\n");
  EXPECT_LE(usageLine().size(), 79u);
  for (const char* option : {"--drop PATH", "--socket FD", "--stdio", "--raw", "--alias", "--real-name",
                             "--sysop-user N", "--sysop-level N", "--handback KIND[:PATH]", "--bank MINUTES",
                             "--minutes N", "--charset NAME", "--check", "--version", "--help"}) {
    // The line start and two blanks before the option, and the blank after it, tie the match to
    // the option's own row. A mention inside another description, or a longer option with the same
    // beginning, does not count.
    EXPECT_NE(help.find("\r\n  " + std::string(option) + " "), std::string::npos) << option;
  }
  // --handback's kinds are the application's: one a line in --help and in
  // the manual's paragraph (with PATH where it may or must follow), and their
  // files among the files.
  EXPECT_NE(help.find("\r\nHand-back kinds (--handback):\r\n  doorstmp[:PATH]        a block (the default)\r\n"
                      "  moduser[:PATH]         a change\r\n  wwiv:PATH              a record\r\n"),
            std::string::npos);
  // The row of "none" has to run straight into the files' heading, so it is the last kind listed.
  EXPECT_NE(help.find("  none                   nothing\r\nFiles:\r\n"), std::string::npos);
  // The file name and its note are the last two entries of the kind's row in the table; the
  // keyword in brackets is its first.
  EXPECT_NE(help.find("  MODUSER.DAT            the change goes here (--handback moduser)\r\n"), std::string::npos);
  EXPECT_TRUE(help.ends_with("\r\nSee kelvaro(1).\r\n"));
  // The manual uses the longer wording of a kind, "a block at PATH", where --help has just "a
  // block". Both mark the first kind as the default.
  EXPECT_NE(manualOptions(kHandBackKinds)
                .find("How the minutes go back to the BBS, one of:\n.RS\n.TP\n.B doorstmp[:PATH]\nThe default: a "
                      "block at PATH.\n.TP\n.B moduser[:PATH]\na change at PATH.\n"),
            std::string::npos);
  // .RE closes the indent that .RS opened before the first kind, so it has to follow the last one.
  EXPECT_NE(manualOptions(kHandBackKinds).find(".TP\n.B none\nnothing.\n.RE\n"), std::string::npos);
  // The doubled backslashes put a roff escape into the text, which prints as a minus sign rather
  // than a hyphen.
  EXPECT_NE(manualFiles(kHandBackKinds).find(".B DOORS.TMP\nthe minutes go here (\\-\\-handback doorstmp)\n"),
            std::string::npos);
  // Below the usage line every row fits an 80-column console.
  std::istringstream rows(help.substr(help.find("\r\n") + 2));
  for (std::string row; std::getline(rows, row);) EXPECT_LE(row.size(), 81u) << row;  // 81: with its CR
}

namespace {
// Runs whole start-ups, to show what becomes of a parsed line: the message on the screen, the exit
// code and the door's own records.
class CommandLineStartup : public FakeDoor {
 protected:
  // Gives the exit code, or -1 when doorStartup returned and the door would go on.
  int start(Words arguments) {
    return exitCodeOf(
        [&] { doorStartup(linuxFileSystem(), {std::move(arguments), DoorOptions{}, DoorSession{}, kHandBackKinds}); });
  }
  // Joins the rows without a break, so text that wraps reads as one piece. Trailing blanks go; if
  // all rows are blank, find_last_not_of gives npos, npos + 1 wraps to 0 and the result is empty.
  std::string text(int firstRow, int lastRow) const {
    std::string all;
    for (int row = firstRow; row <= lastRow; ++row) all += screenRow(row);
    all.erase(all.find_last_not_of(' ') + 1);
    return all;
  }
  TempDirectory scratch_{"kelvaro-command-line"};
};
}  // namespace

// The message takes row 1, with the usage line and the hint on a row each below it. The byte FE
// that opens the message is the square of code page 437.
TEST_F(CommandLineStartup, AnOptionErrorShowsTheUsageLine) {
  EXPECT_EQ(start({"--fast", "door.cfg"}), 1);
  EXPECT_EQ(services().console.bellCount, 2u);
  EXPECT_EQ(trimmedRow(1), "\xFE ERROR: Unknown option '--fast'!");
  EXPECT_EQ(text(2, 2), usageLine());
  EXPECT_EQ(text(3, 3), optionErrorHint());
}

TEST_F(CommandLineStartup, HelpAndVersionNeedNoConfigurationAndEndQuietly) {
  const struct {
    Words arguments;
    std::string text;
  } cases[] = {
      {{"--help"}, helpText(kHandBackKinds)},
      {{"--version", "door.cfg"}, versionText() + "\r\n"},
      {{"--check", "--help"}, helpText(kHandBackKinds)},
      // The short forms are no configuration file's name.
      {{"-h"}, helpText(kHandBackKinds)},
      {{"-?", "door.cfg"}, helpText(kHandBackKinds)},
      {{"-V"}, versionText() + "\r\n"},
  };
  for (const auto& c : cases) {
    // Everything written, as it scrolls by on the terminal.
    std::vector<uint16_t> written;
    // The log points at this case's local vector, so it has to be taken off again before the
    // vector goes out of scope.
    services().console.teletypeLog = &written;
    EXPECT_EQ(start(c.arguments), 0);
    services().console.teletypeLog = nullptr;
    // No bell and exit code 0 set these endings apart from an option error, which rings twice and
    // gives 1.
    EXPECT_EQ(services().console.bellCount, 0u);
    std::string text;
    // The low byte of a log entry is the character; the high byte is dropped.
    for (uint16_t entry : written) text += static_cast<char>(entry & 0xFF);
    EXPECT_EQ(text, c.text) << c.arguments[0];
    // Each start in this loop ends the program, so the exit state is put back before the next one.
    resetProgramExitForTests();
  }
}

TEST_F(CommandLineStartup, TheParametersAreFoundAmongTheOptions) {
  std::string config = scratch_.write("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n");
  // The name has to be queued before the start, which takes it from the keyboard during the local
  // logon.
  keyboard.type("Sam Spade\r");
  EXPECT_EQ(start({"--minutes", "20", config, "--alias", "/l"}), -1);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(commandLine, (Words{config, "/l"}));
  EXPECT_EQ(doorSession.userName, "Sam Spade");  // a local logon: "/l" is still parameter 2
  EXPECT_TRUE(doorOptions.aliasIsName);
  // With no drop file to give a time, the 20 can only come from --minutes.
  EXPECT_EQ(doorSession.minutesLeft, 20);
}

// A refused start is reported for the sysop's log, except under --check,
// which changes no file; a caller on standard I/O hears one plain line, and
// of an option error nothing.
TEST_F(CommandLineStartup, ARefusedStartIsReportedAndTheCallerOnStandardIoHearsOneLine) {
  // Being static, the list can be used by the lambda below without a capture, and it stays valid
  // for as long as the handler is set.
  static std::vector<std::string> reported;
  const struct {
    Words arguments;
    const char* reported;  // empty: nothing
    const char* heard;
  } cases[] = {
      {{"--fast", "door.cfg"}, "start refused: Unknown option '--fast'", ""},
      {{"--check", "--fast"}, "", ""},
      {{"--stdio", "--fast"}, "start refused: Unknown option '--fast'", ""},
      {{"--stdio", "missing.cfg"}, "start refused: Unable to open file 'missing.cfg'", kDoorNotAvailableLine},
      {{"--stdio"}, "start refused: Config file name not specified on command line", kDoorNotAvailableLine},
  };
  for (const auto& c : cases) {
    // The fixture is set up afresh for each case, because the start before it ended the door. The
    // report handler and the line are put in after this.
    SetUp();
    reported.clear();
    setEndReport([](const std::string& reason) { reported.push_back(reason); });
    // Makes the fake line the caller's, so what the caller is sent can be read from its sent
    // bytes.
    services().line = &line;
    EXPECT_EQ(start(c.arguments), 1) << c.arguments.back();
    // The first character tells an empty string, which stands for no report at all rather than an
    // empty one. A report carries the message without its exclamation mark.
    EXPECT_EQ(reported, *c.reported ? Words{c.reported} : Words{}) << c.arguments.back();
    EXPECT_EQ(line.sent, c.heard) << c.arguments.back();
    // Cleared so that the next case compares only what its own start sent.
    line.sent.clear();
  }
}
