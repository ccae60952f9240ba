/*
 * Pins the exact bytes that console cells turn into, from single glyphs and colours up to a whole
 * display. ScreenPainter remembers what it last sent, so its tests paint once for a baseline and
 * then compare the next paint with just the change. TeletypePrinter works from a log that the
 * console fills while teletypeLog points to it, and gives running text instead of a screen. The
 * last tests put a LocalTerminalDisplay on a pipe, where start, takeOverScreen, present and
 * restore decide in that order what is written as plain text.
 */
#include "platform/local_terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/cp437.h"

namespace {

const std::string E = "\x1B";
const std::string kHide = E + "[?25l";
const std::string kShow = E + "[?25h";

struct GlyphCase {
  uint8_t byte;
  const char* utf8;
};

TEST(Cp437, EveryByteHasItsGlyph) {
  const GlyphCase cases[] = {
      {0x00, " "},              // a blank on the PC
      {0x01, "\u263A"},         // the control positions show their pictures
      {0x07, "\u2022"},
      {0x0A, "\u25D9"},
      {0x0D, "\u266A"},
      {0x1B, "\u2190"},
      {0x41, "A"},
      {0x7F, "\u2302"},
      {0x84, "\u00E4"},
      {0xC4, "\u2500"},         // the system's own box lines and blocks
      {0xCD, "\u2550"},
      {0xDC, "\u2584"},
      {0xDF, "\u2580"},
      {0xE1, "\u00DF"},
      {0xFE, "\u25A0"},
      {0xFF, "\u00A0"},
  };
  // The int cast makes a failure print the byte's number; a uint8_t would print as a character.
  for (const GlyphCase& c : cases) EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
}

TEST(Cp437, TypedCharactersMapBackOnlyForTheUpperHalf) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(byte)), byte) << byte;
  // The pictures of the control positions have no way back: U+263A is shown for 0x01 but gives -1,
  // so a typed picture cannot turn into a control byte.
  for (int byte = 0x01; byte < 0x20; ++byte) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(byte)), -1) << byte;
  EXPECT_EQ(unicodeToCp437(U'a'), 'a');
  EXPECT_EQ(unicodeToCp437(U'\u20AC'), -1);  // euro sign
}

TEST(SgrSequence, StatesTheWholeColour) {
  EXPECT_EQ(sgrSequence(0x07), E + "[0;37;40m");
  EXPECT_EQ(sgrSequence(0x70), E + "[0;30;47m");    // the status bar
  // The low four bits are the foreground, the next three the background, the top bit blinking. PC
  // colours have red and blue swapped against ANSI: in 0x1E the background 1 becomes 44, and the
  // foreground 14 is bright 6, which becomes 93. The leading 0 clears what an earlier sequence
  // set.
  EXPECT_EQ(sgrSequence(0x1E), E + "[0;93;44m");    // yellow on blue
  EXPECT_EQ(sgrSequence(0x8C), E + "[0;5;91;40m");  // blinking light red
  EXPECT_EQ(sgrSequence(0x0E), E + "[0;93;40m");
  EXPECT_EQ(sgrSequence(0x63), E + "[0;36;43m");    // cyan on brown
}

// The bytes with every escape sequence taken out.
std::string withoutSequences(const std::string& bytes) {
  // Bells and text stay in, so the size of the result counts the bytes painted into cells.
  return std::regex_replace(bytes, std::regex("\x1B\\[[0-9;?]*[A-Za-z]"), "");
}

class ScreenPainterTest : public ::testing::Test {
 protected:
  ConsoleCells console;
  ScreenPainter painter;
};

TEST_F(ScreenPainterTest, PaintsOnlyWhatChanged) {
  console.writeText("Hi");
  std::string first = painter.paint(console);
  EXPECT_EQ(withoutSequences(first).size(), 2000u);  // every cell once, all plain ASCII here
  // 18 is the length of the rest: 6 bytes of cursor move, 10 of colour and the 2 letters.
  EXPECT_EQ(first.substr(0, kHide.size() + 18), kHide + E + "[1;1H" + E + "[0;37;40mHi");
  EXPECT_EQ(painter.paint(console), "");  // nothing changed: nothing to do

  console.setCell(10, 5, Cell{'X', 0x1E});
  // The sequence names the row before the column, the reverse of setCell. Afterwards the cursor
  // goes back behind "Hi", to column 3 of row 1.
  EXPECT_EQ(painter.paint(console), kHide + E + "[5;10H" + E + "[0;93;44mX" + E + "[1;3H" + kShow);
  console.setCell(11, 5, Cell{'Y', 0x1E});
  console.setCell(12, 5, Cell{'Z', 0x07});
  // Y needs no colour sequence, as 0x1E is still in force from the paint before, and Z needs no
  // move, as it follows Y directly.
  EXPECT_EQ(painter.paint(console), kHide + E + "[5;11HY" + E + "[0;37;40mZ" + E + "[1;3H" + kShow);
}

TEST_F(ScreenPainterTest, ControlBytesInCellsNeverReachTheTerminal) {
  // The 256 bytes fill rows 1 to 3 and the first 16 columns of row 4; byte 127, for example, lands
  // in column 48 of row 2.
  for (int byte = 0; byte < 256; ++byte) console.setCell(1 + byte % 80, 1 + byte / 80, Cell{uint8_t(byte), 0x07});
  std::string text = withoutSequences(painter.paint(console));
  for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "raw byte " << int(c);
  EXPECT_EQ(text.find("\xC2\x80"), std::string::npos);  // no C1 control as UTF-8 either
  EXPECT_NE(text.find("\u263A\u263B\u2665"), std::string::npos);
  EXPECT_NE(text.find("}~\u2302\u00C7"), std::string::npos);
}

TEST_F(ScreenPainterTest, CursorIsPlacedInScreenCoordinatesOrHidden) {
  painter.paint(console);
  console.setWindow(1, 24, kScreenColumns, kScreenRows);  // as the shut-down leaves it
  // The new window puts the cursor in its own top left corner, which is row 24 of the screen. With
  // no cell changed, the move goes out alone, without hiding the cursor.
  EXPECT_EQ(painter.paint(console), E + "[24;1H");
  console.cursorVisible = false;
  EXPECT_EQ(painter.paint(console), kHide);
  EXPECT_EQ(painter.paint(console), "");
  console.cursorVisible = true;
  // The cursor has not moved since it was hidden, so showing it is enough.
  EXPECT_EQ(painter.paint(console), kShow);
}

TEST_F(ScreenPainterTest, SoundsEachNewBellOnce) {
  painter.paint(console);
  console.writeChar(7);
  console.writeChar(7);
  EXPECT_EQ(painter.paint(console), "\a\a");
  EXPECT_EQ(painter.paint(console), "");
}

TEST_F(ScreenPainterTest, SmallTerminalGetsTheTopLeftPart) {
  console.gotoXY(60, 20);
  std::string bytes = painter.paint(console, 40, 10);
  EXPECT_EQ(withoutSequences(bytes).size(), 400u);
  std::smatch move;
  std::string rest = bytes;
  while (std::regex_search(rest, move, std::regex("\x1B\\[(\\d+);(\\d+)H"))) {
    EXPECT_LE(std::stoi(move[1]), 10);
    EXPECT_LE(std::stoi(move[2]), 40);
    rest = move.suffix();
  }
  // Column 60 and row 20 are each cut to the terminal's limit, giving column 40 and row 10.
  EXPECT_NE(bytes.find(E + "[10;40H" + kShow), std::string::npos);  // the cursor is kept on screen
  // Growing back to 80x25 repaints everything.
  EXPECT_EQ(withoutSequences(painter.paint(console, 100, 40)).size(), 2000u);
}

// Returns what print and finish give together, so a last line without a line end is included. The
// printer is new for each call while the console carries on where it was.
std::string teletype(ConsoleCells& console, bool plain, const std::string& text) {
  std::vector<uint16_t> log;
  console.teletypeLog = &log;
  console.writeText(text);
  // The log is local, so the console must let go of it before this function returns.
  console.teletypeLog = nullptr;
  TeletypePrinter printer(plain);
  std::string out = printer.print(log);
  return out + printer.finish();
}

TEST(TeletypePrinter, StartUpMessageOnATerminalAndPlainly) {
  ConsoleCells console;
  const std::string message = "\a\a\xFE" " ERROR: Invalid Nonstandard IRQ!\r\n";
  EXPECT_EQ(teletype(console, false, message), "\a\a\u25A0 ERROR: Invalid Nonstandard IRQ!\r\n");
  EXPECT_EQ(teletype(console, true, message), "\a\a\u25A0 ERROR: Invalid Nonstandard IRQ!\n");
}

TEST(TeletypePrinter, PlainLinesTakeTheEditsAndKeepTheUnfinishedLine) {
  ConsoleCells console;
  // The backspace, blank and backspace wipe the last b, and x takes its place.
  EXPECT_EQ(teletype(console, true, "Name: Bob\b \bx\r\nNext: "), "Name: Box\nNext: ");
  // The console's cursor still stands behind "Next: ", but the printer sees only the log and
  // starts a fresh line. The carriage return lets X replace just the a.
  EXPECT_EQ(teletype(console, true, "abc\rX\r\n"), "Xbc\n");
}

TEST(TeletypePrinter, DrawnControlGlyphsAreNotControls) {
  ConsoleCells console;
  std::vector<uint16_t> log;
  console.teletypeLog = &log;
  console.writeGlyph(7);
  console.writeGlyph(0x1B);
  TeletypePrinter printer(false);
  // The same value 7 written with writeChar is a bell, so the log has to keep the two apart.
  EXPECT_EQ(printer.print(log), "\u2022\u2190");
}

TEST(PlainScreenText, RowsWithoutTrailingBlanks) {
  ConsoleCells console;
  console.writeText("Top\r\n\r\nThird \xCD\r\n");
  // The empty second row is kept, while the blank rows below the third are dropped.
  EXPECT_EQ(plainScreenText(console), "Top\n\nThird \u2550\n");
}

// The display on a pipe (not a terminal) writes plain text only.
class LocalTerminalDisplayPlain : public ::testing::Test {
 protected:
  // The write end stays open during the test, so without O_NONBLOCK the reading loop would hang
  // once the pipe is empty.
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  std::string output() {
    std::string out;
    char buffer[8192];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
    return out;
  }
  int fds_[2] = {-1, -1};
  ConsoleCells console;
};

TEST_F(LocalTerminalDisplayPlain, StartUpErrorReachesTheLogAsText) {
  LocalTerminalDisplay display(fds_[0], fds_[1]);
  ASSERT_FALSE(display.outputIsTerminal());
  display.start(console);
  console.writeText("\a\a\xFE" " ERROR: Unable to open file 'x.cfg'!\r\n");
  display.present(console);
  display.restore(console);
  // The text comes out once, although both present and restore ran after it was written.
  EXPECT_EQ(output(), "\a\a\u25A0 ERROR: Unable to open file 'x.cfg'!\n");
}

TEST_F(LocalTerminalDisplayPlain, AfterTheTakeOverTheLastScreenIsWrittenAtTheEnd) {
  LocalTerminalDisplay display(fds_[0], fds_[1]);
  display.start(console);
  console.writeText("\xFE Local Logon\r\n");
  display.takeOverScreen(console);
  console.clearWindow();
  console.writeText("Main menu");
  display.present(console);
  // Reading here also empties the pipe, so the last check sees only what restore writes; the menu
  // presented above is not in it yet.
  EXPECT_EQ(output(), "\u25A0 Local Logon\n");
  console.setWindow(1, 24, kScreenColumns, kScreenRows);
  console.writeText("Runtime error 2\r\n");
  display.restore(console);
  // The menu is row 1, rows 2 to 23 are the 22 empty lines, and the error stands in row 24, where
  // the window began.
  EXPECT_EQ(output(), "Main menu\n" + std::string(22, '\n') + "Runtime error 2\n");
}

}  // namespace
