/*
 * Checks RIP graphics commands first as plain text and then as they are sent. The command builders
 * turn numbers into base-36 digits, hold arguments to their limits and return one string. The
 * senders write those strings to the local console and the caller's line, with
 * doorSession.ripLineOpen telling whether the last text command still waits for its line end. The
 * key tests go the other way and read input with terminal sequences removed.
 */
#include "rip/rip_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "door/both_sides_output.h"
#include "door/session_writable.h"
#include "tests/support/fake_door.h"

namespace {
// Kept as a single character and joined at run time: in one literal, the D of "\x1BDxm" would be
// read as a further hex digit.
constexpr char kEsc = '\x1B';
const std::string kCrLf = "\r\n";
const std::string kTitle = "Kelvaro Version 3.5";

struct EncodedCase {
  const char* what;
  CountedString actual;
  CountedString expected;
};

void expectAll(std::initializer_list<EncodedCase> cases) {
  // A mismatch does not stop the loop, so one run reports each wrong case by its name.
  for (const EncodedCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}
}  // namespace

// Digits run 0-9 then A-Z, highest place first. 640 is 17 * 36 + 28, giving H and S. 33536 is 25 *
// 1296 + 31 * 36 + 20, giving 0PVK. The largest values are 1295 for two digits and 1679615 for
// four, and negative numbers become zero.
TEST(RipNumbers, BaseThirtySixAndDecimal) {
  expectAll({
      {"m2 0", megaNum2(0), "00"},
      {"m2 15", megaNum2(15), "0F"},
      {"m2 35", megaNum2(35), "0Z"},
      {"m2 36", megaNum2(36), "10"},
      {"m2 47", megaNum2(47), "1B"},
      {"m2 640", megaNum2(640), "HS"},
      {"m2 480", megaNum2(480), "DC"},
      {"m2 1295", megaNum2(1295), "ZZ"},
      // Outside the two digits' range the value saturates.
      {"m2 -1", megaNum2(-1), "00"},
      {"m2 1296", megaNum2(1296), "ZZ"},
      {"m2 max", megaNum2(INT16_MAX), "ZZ"},
      {"m4 0", megaNum4(0), "0000"},
      {"m4 33536", megaNum4(33536), "0PVK"},
      {"m4 65535", megaNum4(65535), "1EKF"},
      {"m4 46656", megaNum4(46656), "1000"},
      {"m4 1679615", megaNum4(1679615), "ZZZZ"},
      {"m4 1679616", megaNum4(1679616), "ZZZZ"},
      {"m4 -5", megaNum4(-5), "0000"},
      {"dec 0", ripDecimal(0), "0"},
      {"dec 7", ripDecimal(7), "7"},
      {"dec -3", ripDecimal(-3), "-3"},
  });
}

// Arguments out of range are either held to the nearest limit or replaced by a default. Colour 20
// becomes 15 and x 700 becomes 640, but font 11 and direction 2 fall back to 0. A line pattern is
// written only for style 4; the other styles send 0000 in its place.
TEST(RipCommands, ExactTexts) {
  // Field widths differ within one command. The text window has four two-digit numbers, 47, 6, 82
  // and 22 as 1B, 06, 2A and 0M, then two single digits. In a button the hotkey is a character
  // code: D is 68, or 1 * 36 + 32, written 1W. The icon, label and reply text follow, parted by
  // "<>".
  expectAll({
      {"text window over the panel", ripTextWindowCommand(47, 6, 82, 22, 1, 1), "!|w1B062A0M11"},
      {"reset windows", ripResetWindowsCommand(), "!|*"},
      {"kill mouse fields", ripKillMouseFieldsCommand(), "!|1K"},
      {"no more", ripNoMoreCommand(), "!|#|#|#"},
      {"color 7", ripColorCommand(7), "!|c07"},
      {"color 20 held to 15", ripColorCommand(20), "!|c0F"},
      {"color -3 held to 0", ripColorCommand(-3), "!|c00"},
      {"title text", ripTextXYCommand(25, 180, kTitle), "!|@0P50" + kTitle},
      {"text x, y held low and high", ripTextXYCommand(700, -5, "Hi"), "!|@HS00Hi"},
      {"text x, y held high and low", ripTextXYCommand(-1, 481, ""), "!|@00DC"},
      {"font 2 0 4", ripFontStyleCommand(2, 0, 4), "!|Y02000400"},
      {"font 11 becomes 0", ripFontStyleCommand(11, 0, 4), "!|Y00000400"},
      {"size 30 becomes 20", ripFontStyleCommand(2, 0, 30), "!|Y02000K00"},
      {"direction 2 becomes 0", ripFontStyleCommand(7, 2, 2), "!|Y07000200"},
      {"font limits kept", ripFontStyleCommand(10, 1, 20), "!|Y0A010K00"},
      {"line under the title", ripLineCommand(25, 202, 266, 202), "!|L0P5M7E5M"},
      {"line ends held to the screen", ripLineCommand(-1, 500, 700, -9), "!|L00DCHS00"},
      {"solid line ignores the pattern", ripLineStyleCommand(0, 12345, 1), "!|=00000001"},
      {"user pattern, thickness 2 is 3", ripLineStyleCommand(4, 65535, 2), "!|=041EKF03"},
      {"thickness below 0 is 0", ripLineStyleCommand(1, 0, -1), "!|=01000000"},
      {"thickness above 3 is 3", ripLineStyleCommand(2, 0, 9), "!|=02000003"},
      {"style above 4 is the user style", ripLineStyleCommand(7, 33536, 1), "!|=040PVK01"},
      {"style below 0 is solid", ripLineStyleCommand(-2, 33536, 3), "!|=00000003"},
      {"command button style", ripButtonStyleCommand(100, 22, 2, 33536, 3, 15, 8, 9, 8, 1, 3, 2, 14, 7),
       "!|1B2S0M020PVK030F0809080103020E07000000"},
      {"panel style, flags as unsigned", ripButtonStyleCommand(253, 138, 2, 4912, 10, 15, 8, 8, 15, 0, 0, 2, 14, 7),
       "!|1B713U0203SG0A0F08080F0000020E07000000"},
      {"empty hotkey is 00", ripButtonCommand(15, 15, 0, 0, "", 2, "", "", ""), "!|1U0F0F00000020<><>"},
      {"deposit button", ripButtonCommand(178, 40, 0, 0, "D", 0, "", "Deposit", "D"), "!|1U4Y1400001W00<>Deposit<>D"},
      {"enter button sends ^M", ripButtonCommand(178, 145, 0, 0, "E", 2, "", "Enter", "^M"),
       "!|1U4Y4100001X20<>Enter<>^M"},
      {"keypad key", ripButtonCommand(50, 40, 0, 0, "1", 0, "", "1", "1"), "!|1U1E1400001D00<>1<>1"},
      {"hotkey is the first character", ripButtonCommand(0, 0, 0, 0, "Quit", 0, "ICON", "", ""),
       "!|1U000000002900ICON<><>"},
      // A CP437 byte above 127 is its code, not a negative number.
      {"hotkey above 127", ripButtonCommand(0, 0, 0, 0, "\xFE", 0, "", "", ""), "!|1U000000007200<><>"},
  });
}

TEST(RipCommands, TextIsCutToOneCountedString) {
  // The command's own "!|@0000" takes 7 of the 255 characters, which leaves 248 for the text.
  EXPECT_EQ(ripTextXYCommand(0, 0, std::string(300, 'x')), "!|@0000" + std::string(248, 'x'));
  // The cut falls inside the label, so the closing "<>" is lost as well.
  EXPECT_EQ(ripButtonCommand(0, 0, 0, 0, "", 0, "", std::string(300, 'x'), "").size(), 255u);
}

// Only the first "!" goes, because a command joined to an open line is no longer at its start. The
// rest, including the further bars of a multi-part command, stays as it is.
TEST(RipFraming, OpenLineDropsTheBang) {
  expectAll({
      {"closed line", ripFramed("!|c00", false), "!|c00"},
      {"open line", ripFramed("!|c00", true), "|c00"},
      {"multi-part command", ripFramed("!|#|#|#", true), "|#|#|#"},
  });
}

class RipSending : public FakeDoor {};

TEST_F(RipSending, TextLineIsEndedByTheNextCommand) {
  ripTextXY(25, 180, "Kelvaro");
  EXPECT_TRUE(doorSession.ripLineOpen);
  // The colour command joins the open line without its "!" and then ends that line.
  ripColor(0);
  EXPECT_FALSE(doorSession.ripLineOpen);
  ripKillMouseFields();
  // The local console shows the command text, one line per finished line.
  EXPECT_EQ(trimmedRow(1), "!|@0P50Kelvaro|c00");
  EXPECT_EQ(trimmedRow(2), "!|1K");
  // Column 1 of row 3 shows that both lines have been ended.
  EXPECT_EQ(services().console.whereX(), 1);
  EXPECT_EQ(services().console.whereY(), 3);
}

// A text command following another joins it and leaves the line open again; the line command is
// the first to end it. Three commands therefore fill a single row with one "!".
TEST_F(RipSending, ConsecutiveTextsShareOneLine) {
  ripTextXY(0, 0, "A");
  ripTextXY(10, 10, "B");
  ripLine(0, 0, 1, 1);
  EXPECT_EQ(trimmedRow(1), "!|@0000A|@0A0AB|L00000101");
  EXPECT_EQ(services().console.whereY(), 2);
}

TEST_F(RipSending, OnlyTheTextCommandOpensALine) {
  // ripSend writes no line end yet leaves the flag clear, so the next command keeps its "!" and
  // lands on the same row.
  ripSend("!|c01");
  EXPECT_FALSE(doorSession.ripLineOpen);
  ripSendLine("!|c02");
  EXPECT_EQ(trimmedRow(1), "!|c01!|c02");
}

// The caller's terminal gets exactly the command text and bare line ends, in
// ANSI mode too: a RIP terminal takes a command only with "!" at the start of
// a line, so no colour sequence may come before it.
TEST_F(RipSending, CallerReceivesJoinedLinesWithBareLineEnds) {
  for (bool ansi : {false, true}) {
    // The framework sets the fixture up once per test, so the second pass must do it again to
    // start from a fresh door.
    SetUp();
    goRemote();
    writableDoorSession.ansi = ansi;
    // Drops what switching to remote mode may have sent, so the comparison covers just the calls
    // below.
    line.sent.clear();
    setColor(14, 1);
    ripKillMouseFields();
    ripTextXY(25, 180, kTitle);
    ripColor(0);
    ripTextXY(0, 0, "A");
    ripTextXY(10, 10, "B");
    ripNoMore();
    // 0x1E is background 1 times 16 plus foreground 14. The sequence appears once, ahead of the
    // first command, and none follows between commands.
    const std::string colour = ansi ? ansiColorSequence(0x1E) : "";
    EXPECT_EQ(line.sent,
              colour + "!|1K" + kCrLf + "!|@0P50" + kTitle + "|c00" + kCrLf + "!|@0000A|@0A0AB|#|#|#" + kCrLf)
        << ansi;
  }
}

// The reset a RIP caller leaves with: on a line of its own even after an open
// text command, to the caller alone (the sysop's screen is no RIP terminal).
TEST_F(RipSending, CallerTerminalResetStandsOnItsOwnLineOnTheLineAlone) {
  goRemote();
  for (bool textLineOpen : {false, true}) {
    line.sent.clear();
    if (textLineOpen) ripTextXY(0, 0, "A");
    // The text command's own bytes are dropped here, leaving only what the reset sends.
    line.sent.clear();
    // Empties row 1 so that a reset echoed on the local screen would show in the check below.
    services().console.clearWindow();
    ripResetCallerTerminal();
    // The leading line end goes out in both passes, even when no text line was open.
    EXPECT_EQ(line.sent, kCrLf + std::string("!|*") + kCrLf) << textLineOpen;
    EXPECT_FALSE(doorSession.ripLineOpen);
    EXPECT_EQ(trimmedRow(1), "") << textLineOpen;
  }
}

class RipKeys : public FakeDoor {};

// "left" counts the keys still unread after one call. It catches a skip that runs too far: with
// "[1;33mxy" the x is returned and the y must remain.
TEST_F(RipKeys, TerminalSequencesAreSkipped) {
  struct Case {
    const char* what;
    std::string typed;
    uint8_t expected;
    size_t left;
  } cases[] = {
      {"plain key", "D", 'D', 0},
      {"colour report skipped", std::string{kEsc} + "[0mD", 'D', 0},
      {"a lone m is a key", "m", 'm', 0},
      {"only the key after the sequence is taken", std::string{kEsc} + "[1;33mxy", 'x', 1},
      {"the key after the m may be ESC itself", std::string{kEsc} + "m" + kEsc, kEsc, 0},
      // A sequence ends at its final byte, whatever that is.
      {"cursor key", std::string{kEsc} + "[Dxy", 'x', 1},
      {"cursor key in application mode", std::string{kEsc} + "OAx", 'x', 0},
      {"function key", std::string{kEsc} + "[15~x", 'x', 0},
      {"ESC and one byte", std::string{kEsc} + "Dxm", 'x', 1},
  };
  for (const Case& c : cases) {
    // A new keyboard removes keys the previous case left, such as that y, before the next count.
    keyboard = FakeKeyboard{};
    keyboard.type(c.typed.c_str());
    EXPECT_EQ(ripGetKey(), c.expected) << c.what;
    EXPECT_EQ(keyboard.pending(), c.left) << c.what;
  }
}

// A button click arrives from the caller's terminal like typed keys.
TEST_F(RipKeys, CallerBytesOverTheLine) {
  goRemote();
  for (char byte : std::string{kEsc} + "[0;1m\r7") line.incoming.push_back(static_cast<uint8_t>(byte));
  // The first call passes over the colour sequence and returns the CR; the 7 waits on the line for
  // the second call.
  EXPECT_EQ(ripGetKey(), '\r');
  EXPECT_EQ(ripGetKey(), '7');
}
