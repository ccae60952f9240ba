// The terminal the other end-to-end tests read: libvterm, read back as PC cells.
#include "support/vt_screen.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const std::string E = "\x1B";

struct ScreenCase {
  const char* what;
  std::string bytes;
  int row;
  std::string text;  // rowText(row)
  int cursorColumn, cursorRow;
};

TEST(VtScreen, CursorMovesAndErasing) {
  const ScreenCase cases[] = {
      {"text and CR LF", "ab\r\ncd", 2, "cd", 3, 2},
      {"LF keeps the column", "ab\ncd", 2, "  cd", 5, 2},
      {"CUP", E + "[3;5Hx", 3, "    x", 6, 3},
      {"CUP without parameters", "abc" + E + "[Hx", 1, "xbc", 2, 1},
      {"moves clamp at the edges", E + "[99;99H" + E + "[3Ax", 22, std::string(79, ' ') + "x", 80, 22},
      {"BS stops at column 1", "\b\bx", 1, "x", 2, 1},
      {"TAB", "a\tb", 1, "a       b", 10, 1},
      {"EL from the cursor", "abcdef" + E + "[4G" + E + "[K", 1, "abc", 4, 1},
      {"ED 2 keeps the cursor", "abc" + E + "[2J", 1, "", 4, 1},
      {"UTF-8 glyphs take one cell each", "\u25A0\u2500x", 1, "\u25A0\u2500x", 4, 1},
      {"pending wrap at the last column", E + "[1;80HxY", 2, "Y", 2, 2},
  };
  for (const ScreenCase& c : cases) {
    VtScreen screen;
    screen.feed(c.bytes);
    EXPECT_EQ(screen.rowText(c.row), c.text) << c.what;
    EXPECT_EQ(screen.cursorColumn(), c.cursorColumn) << c.what;
    EXPECT_EQ(screen.cursorRow(), c.cursorRow) << c.what;
  }
}

TEST(VtScreen, ScrollingKeepsTheRowsThatLeave) {
  VtScreen screen(80, 3);
  screen.feed("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(screen.text(), "two\nthree\nfour");
  ASSERT_EQ(screen.scrolledOff().size(), 1u);
  EXPECT_EQ(screen.scrolledOff()[0], "one");
}

TEST(VtScreen, ColoursBecomePcAttributes) {
  VtScreen screen;
  screen.feed(E + "[0;30;47mA" + E + "[0;93;44mB" + E + "[1;31mC" + E + "[0;5;91;40mD" + E + "[0mE");
  EXPECT_EQ(screen.attribute(1, 1), 0x70);
  EXPECT_EQ(screen.attribute(2, 1), 0x1E);
  EXPECT_EQ(screen.attribute(3, 1), 0x1C);  // bold counts as bright
  EXPECT_EQ(screen.attribute(4, 1), 0x8C);
  EXPECT_EQ(screen.attribute(5, 1), 0x07);
  screen.feed(E + "[0;37;44m" + E + "[2J");
  EXPECT_EQ(screen.attribute(80, 25), 0x17);  // erasing uses the colour in force
}

TEST(VtScreen, ModesBellsAndUnknownSequences) {
  VtScreen screen;
  screen.feed(E + "[?25l" + E + "[?1036h\a\a" + E + "[5i" + "\x01" + E + "[?1;4h");
  EXPECT_FALSE(screen.cursorVisible());
  EXPECT_TRUE(screen.metaSendsEscape());
  EXPECT_EQ(screen.bells(), 2);
  EXPECT_EQ(screen.unknownSequences(), (std::vector<std::string>{E + "[5i", "\x01"}));
  screen.feed(E + "[?1036l");
  EXPECT_FALSE(screen.metaSendsEscape());
}

// A BBS caller's terminal: every byte from 0x80 up is a CP437 glyph, while
// sequences and controls still act; its clear homes the cursor and a form
// feed clears, unlike xterm's.
TEST(VtScreen, Cp437CallerShowsTheHighBytesAsGlyphs) {
  VtScreen screen(80, 25, TerminalCharset::cp437);
  screen.feed(E + "[2;3H\xFE\xC4\xCD" + E + "[1;33m\x82\r\n\xDB");
  EXPECT_EQ(screen.rowText(2), "  \u25A0\u2500\u2550\u00E9");
  EXPECT_EQ(screen.attribute(6, 2), 0x0E);
  EXPECT_EQ(screen.rowText(3), "\u2588");
  screen.feed(E + "[2J*");  // the clear homes the cursor
  EXPECT_EQ(screen.rowText(1), "*");
  screen.feed("\r\nab\x0C+");  // a form feed clears
  EXPECT_EQ(screen.text(), "+");
  VtScreen xterm;
  xterm.feed("ab" + E + "[2J*\r\ncd\x0C+");
  EXPECT_EQ(xterm.text(), "  *\ncd\n  +");
}

}  // namespace
}  // namespace e2e
