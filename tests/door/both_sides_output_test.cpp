/*
 * Checks the routines that send output to a remote caller and to the local console. After
 * goRemote(), the tests compare the bytes collected in line.sent with the console's cells, cursor,
 * colour and bell count. line.sent keeps growing, so tests clear it after set-up calls to judge
 * one call by itself. Session fields such as ansi and baudRate are changed midway to switch
 * behaviour. A second fixture fills the screen with a pattern and checks that rectangles are saved
 * and restored cell by cell.
 */
#include "door/both_sides_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session_writable.h"
#include "platform/services.h"
#include "tests/support/fake_door.h"

namespace {
const std::string ESC = "\x1B";
// Strings in one file are constructed top to bottom, so ESC must stay above CSI, and CSI above the
// colours built from it.
const std::string CSI = ESC + "[";
const std::string kGreyOnBlack = CSI + "0;37;40m";
const std::string kYellowOnBlue = CSI + "0;1;33;44m";
constexpr char kBell = '\x07';

class BothSidesOutput : public FakeDoor {
 protected:
  ConsoleCells& console() { return services().console; }
};

// The low nibble is the foreground and the high nibble the background, with bit 3 giving bright
// (1) and bit 7 blink (5). ANSI numbers red and blue the other way round: 0x8C is blink, bright
// and colour 4, which becomes 31, on 40. The leading 0 resets bright and blink left over from an
// earlier colour.
TEST(AnsiColorSequence, StatesTheWholeColour) {
  struct Case {
    uint8_t attribute;
    std::string sequence;
  } cases[] = {
      {0x07, CSI + "0;37;40m"},
      {0x1E, CSI + "0;1;33;44m"},
      {0x8C, CSI + "0;5;1;31;40m"},
      {0x00, CSI + "0;30;40m"},
      {0x70, CSI + "0;30;47m"},      // black on grey, the status bar's colour
      {0xFF, CSI + "0;5;1;37;47m"},
      {0x63, CSI + "0;36;43m"},      // cyan on brown: both orders swapped
  };
  // The cast makes a failure print the attribute as a number, since a uint8_t would stream as a
  // character.
  for (const Case& c : cases) EXPECT_EQ(ansiColorSequence(c.attribute), c.sequence) << int(c.attribute);
}

TEST_F(BothSidesOutput, SendStringReachesBothSides) {
  goRemote();
  sendString("Hello" + CSI + "1;31m!");
  EXPECT_EQ(line.sent, "Hello" + CSI + "1;31m!");
  EXPECT_EQ(trimmedRow(1), "Hello!");
  EXPECT_EQ(console().cell(6, 1), (Cell{'!', 0x0C}));
}

TEST_F(BothSidesOutput, SendTextShowsControlBytesAndObeysNone) {
  goRemote();
  console().gotoXY(1, 3);
  sendText("a" + CSI + "2J\a\b\r\n\x7F\x01" + "\xE9z");
  // Each control byte becomes one question mark for the caller, so the ESC loses its effect and
  // "[2J" arrives as plain text. 0xE9 passes unchanged.
  EXPECT_EQ(line.sent, "a?[2J??????\xE9z");
  EXPECT_EQ(trimmedRow(3), "a\x1B[2J\a\b\r\n\x7F\x01\xE9z");
  // Thirteen bytes fill thirteen cells, control bytes included, which leaves the cursor in column
  // 14.
  EXPECT_EQ(console().whereX(), 14);
  EXPECT_EQ(console().bellCount, 0u);
  // The colour of the text is the current one; a sequence after it works as ever.
  setColor(14, 0);
  sendText("\x1B");
  sendString(CSI + "1;1H");
  EXPECT_EQ(console().cell(14, 3), (Cell{0x1B, 0x0E}));
  EXPECT_EQ(console().whereY(), 1);
  EXPECT_TRUE(isPrintableText(' '));
  EXPECT_TRUE(isPrintableText(0xFE));
  EXPECT_FALSE(isPrintableText(0x1F));
  EXPECT_FALSE(isPrintableText(0x7F));
}

TEST_F(BothSidesOutput, LocalModeSendsNothingEvenWithAnOpenLine) {
  goRemote();
  // A baud rate of 0 alone selects local mode, although the line is still open. Text meant only
  // for the caller then appears nowhere, while the bell rings locally.
  writableDoorSession.baudRate = 0;
  sendString("abc");
  sendRemote("def");
  sendLine("ghi");
  sendRemoteLine("jkl");
  setColor(14, 1);
  sendBell();
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(trimmedRow(1), "abcghi");
  EXPECT_EQ(console().bellCount, 1u);
}

TEST_F(BothSidesOutput, SendRemoteLeavesTheLocalScreenAlone) {
  goRemote();
  sendRemote(CSI + "2J" + "text");
  EXPECT_EQ(line.sent, CSI + "2J" + "text");
  EXPECT_EQ(trimmedRow(1), "");
  EXPECT_EQ(console().whereX(), 1);
}

TEST_F(BothSidesOutput, BellRingsOnOneSideOnly) {
  sendBell();
  EXPECT_EQ(console().bellCount, 1u);

  goRemote();
  sendBell();
  EXPECT_EQ(line.sent, std::string(1, kBell));
  EXPECT_EQ(console().bellCount, 1u);
}

TEST_F(BothSidesOutput, SendLineInAnsiModeEndsTheLineInGrey) {
  goRemote();
  setColor(14, 1);
  line.sent.clear();
  sendLine("Hi");
  // Grey goes out before the line break, so a terminal that fills a newly scrolled line with the
  // current background does not fill it with blue. The colour is then stated again for the next
  // text.
  EXPECT_EQ(line.sent, "Hi" + kGreyOnBlack + "\r\n" + kYellowOnBlue);
  EXPECT_EQ(console().cell(1, 1), (Cell{'H', 0x1E}));
  EXPECT_EQ(console().whereX(), 1);
  EXPECT_EQ(console().whereY(), 2);
  EXPECT_EQ(console().textAttr, 0x1E);

  line.sent.clear();
  sendLine("");
  EXPECT_EQ(line.sent, kGreyOnBlack + "\r\n" + kYellowOnBlue);
}

TEST_F(BothSidesOutput, SendLineOutsideAnsiMode) {
  goRemote();
  writableDoorSession.ansi = false;
  // Set directly, because setColor() does nothing outside ANSI mode.
  console().textAttr = 0x1E;
  sendLine("Hi");
  EXPECT_EQ(line.sent, "Hi\r\n");
  EXPECT_EQ(console().whereY(), 2);
  EXPECT_EQ(console().textAttr, 0x1E);
}

TEST_F(BothSidesOutput, SendLineKeepsBlink) {
  goRemote();
  setColor(12, 8);  // blink on a black background
  line.sent.clear();
  sendLine("!");
  EXPECT_EQ(line.sent, "!" + kGreyOnBlack + "\r\n" + CSI + "0;5;1;31;40m");
  EXPECT_EQ(console().textAttr, 0x8C);
}

TEST_F(BothSidesOutput, SendRemoteLineShowsNoTextLocally) {
  goRemote();
  setColor(14, 1);
  console().gotoXY(5, 3);
  line.sent.clear();
  sendRemoteLine("Hi");
  // Unlike sendLine(), grey comes before the text here, so the caller sees the text itself in
  // grey.
  EXPECT_EQ(line.sent, kGreyOnBlack + "Hi\r\n" + kYellowOnBlue);
  EXPECT_EQ(trimmedRow(3), "");
  EXPECT_EQ(console().whereX(), 5);
  EXPECT_EQ(console().whereY(), 3);
  EXPECT_EQ(console().textAttr, 0x1E);

  writableDoorSession.ansi = false;
  line.sent.clear();
  sendRemoteLine("Hi");
  EXPECT_EQ(line.sent, "Hi\r\n");
}

TEST_F(BothSidesOutput, SetColorAndGotoXYNeedAnsiMode) {
  goRemote();
  writableDoorSession.ansi = false;
  console().textAttr = 0x1E;
  console().gotoXY(5, 3);
  setColor(4, 7);
  gotoXY(20, 10);
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(console().textAttr, 0x1E);
  EXPECT_EQ(currentForeground(), 14);
  EXPECT_EQ(currentBackground(), 1);
  EXPECT_EQ(console().whereX(), 5);
  EXPECT_EQ(console().whereY(), 3);
}

TEST_F(BothSidesOutput, SetColorInAnsiMode) {
  goRemote();
  setColor(15, 9);  // a background of 8-15 sets blink
  EXPECT_EQ(line.sent, CSI + "0;5;1;37;44m");
  // 9 * 16 + 15 = 0x9F. The sequence shows the same background as blink (5) plus colour 1 (44).
  EXPECT_EQ(console().textAttr, 0x9F);
  EXPECT_EQ(currentForeground(), 15);
  EXPECT_EQ(currentBackground(), 9);

  // The saved pair puts the colour back exactly.
  int foreground = currentForeground();
  // The getter returns 9, not 1; otherwise blink would be lost when the pair is set again.
  int background = currentBackground();
  setColor(7, 0);
  setColor(foreground, background);
  EXPECT_EQ(console().textAttr, 0x9F);
}

TEST_F(BothSidesOutput, GotoXYMovesBothCursors) {
  goRemote();
  gotoXY(20, 5);
  // The sequence puts the row first, the reverse of the argument order.
  EXPECT_EQ(line.sent, CSI + "5;20H");
  EXPECT_EQ(console().whereX(), 20);
  EXPECT_EQ(console().whereY(), 5);

  // Row 24 is the status bar's: the caller's cursor goes there, ours stays.
  line.sent.clear();
  gotoXY(1, 24);
  EXPECT_EQ(line.sent, CSI + "24;1H");
  EXPECT_EQ(console().whereX(), 20);
  EXPECT_EQ(console().whereY(), 5);
}

TEST_F(BothSidesOutput, SendNumber) {
  goRemote();
  struct Case {
    int16_t number;
    std::string text;
  } cases[] = {{-5, "-5"}, {0, "0"}, {42, "42"}, {32767, "32767"}, {-32768, "-32768"}};
  for (const Case& c : cases) {
    line.sent.clear();
    sendNumber(c.number);
    EXPECT_EQ(line.sent, c.text);
  }
}

TEST_F(BothSidesOutput, ClearScreenRedrawsTheStatusBar) {
  goRemote();
  sendString("old text");
  line.sent.clear();
  clearScreen();
  EXPECT_EQ(line.sent, CSI + "2J");
  EXPECT_EQ(trimmedRow(1), "");
  EXPECT_NE(screenRow(25).find("Time Left :"), std::string::npos);
  EXPECT_EQ(console().whereX(), 1);
  EXPECT_EQ(console().whereY(), 1);

  writableDoorSession.ansi = false;
  sendString("more");
  line.sent.clear();
  clearScreen();
  // Outside ANSI mode a form feed clears the caller's screen. The local side is cleared and its
  // status bar redrawn in both modes.
  EXPECT_EQ(line.sent, "\f");
  EXPECT_EQ(trimmedRow(1), "");
  EXPECT_NE(screenRow(24).find("Time On  :"), std::string::npos);
}

class ScreenRect : public FakeDoor {
 protected:
  void SetUp() override {
    // The base set-up runs first so that nothing it draws can overwrite the pattern.
    FakeDoor::SetUp();
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) services().console.setCell(column, row, cellAt(column, row));
    }
  }
  // No two cells of the 80 by 25 screen are equal, so a misplaced cell shows up. The attribute
  // peaks at 25 * 7 + 80 = 255 and just fits its byte.
  static Cell cellAt(int column, int row) {
    return Cell{static_cast<uint8_t>('A' + (column + row) % 26), static_cast<uint8_t>(row * 7 + column)};
  }
};

TEST_F(ScreenRect, SavesRowAfterRowWithoutGaps) {
  std::vector<uint8_t> buffer;
  saveScreenRect(3, 24, 4, 25, buffer);  // whole-screen rows, outside the window
  std::vector<uint8_t> expected;
  for (int row : {24, 25}) {
    for (int column : {3, 4}) {
      expected.push_back(cellAt(column, row).character);
      expected.push_back(cellAt(column, row).attribute);
    }
  }
  EXPECT_EQ(buffer, expected);
}

TEST_F(ScreenRect, WholeScreenRoundTrip) {
  std::vector<uint8_t> buffer;
  saveScreenRect(1, 1, 80, 25, buffer);
  // 80 * 25 cells of two bytes each, character first, then attribute.
  ASSERT_EQ(buffer.size(), 4000u);
  EXPECT_EQ(buffer[0], cellAt(1, 1).character);
  EXPECT_EQ(buffer[3999], cellAt(80, 25).attribute);

  // The window is widened to the whole screen so that clearing also wipes rows 24 and 25;
  // otherwise they would match even if the restore skipped them.
  services().console.setWindow(1, 1, 80, 25);
  services().console.clearWindow();
  restoreScreenRect(1, 1, 80, 25, buffer);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(services().console.cell(column, row), cellAt(column, row)) << column << "," << row;
    }
  }
}

TEST_F(ScreenRect, RestoreGoesWhereItIsTold) {
  std::vector<uint8_t> buffer;
  saveScreenRect(1, 1, 80, 4, buffer);
  ASSERT_EQ(buffer.size(), 640u);
  // The buffer holds no position, so saved row 1 lands on row 20 and row 4 on row 23. Row 24 must
  // stay untouched.
  restoreScreenRect(1, 20, 80, 23, buffer);
  EXPECT_EQ(services().console.cell(1, 20), cellAt(1, 1));
  EXPECT_EQ(services().console.cell(80, 23), cellAt(80, 4));
  EXPECT_EQ(services().console.cell(1, 24), cellAt(1, 24));
}

TEST_F(ScreenRect, ShortBufferRestoresOnlyWhatItHolds) {
  std::vector<uint8_t> buffer = {'x', 0x1F, 'y', 0x1F, 'z'};  // two cells and a stray byte
  restoreScreenRect(1, 1, 80, 25, buffer);
  EXPECT_EQ(services().console.cell(1, 1), (Cell{'x', 0x1F}));
  EXPECT_EQ(services().console.cell(2, 1), (Cell{'y', 0x1F}));
  // The stray fifth byte is half a cell and is dropped, so the third cell keeps its pattern.
  EXPECT_EQ(services().console.cell(3, 1), cellAt(3, 1));
}
}  // namespace
