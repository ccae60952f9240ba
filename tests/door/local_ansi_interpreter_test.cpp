/*
 * Feeds terminal output to the interpreter that draws it on the local screen, then checks the
 * cursor, the colour attribute, the cells and the number of bytes held back. An unfinished
 * sequence is kept between calls, so the table tests call `resetLocalAnsi()` before each case.
 * Output belongs in the window, rows 1 to 23; rows 24 and 25 hold the status lines and must
 * survive whatever arrives. The last test checks these limits with a long pseudo-random stream.
 */
#include "door/local_ansi_interpreter.h"

#include <gtest/gtest.h>

#include <string>

#include "door/both_sides_output.h"
#include "platform/services.h"
#include "tests/support/fake_door.h"

namespace {
const std::string ESC = "\x1B";
const std::string CSI = ESC + "[";
constexpr uint8_t kEscapeGlyph = 0x1B;

class LocalAnsiInterpreter : public FakeDoor {
 protected:
  ConsoleCells& console() { return services().console; }
  // Goes straight to the interpreter; the test of split sequences uses `sendString` instead, the
  // way door output takes.
  void feed(const std::string& bytes) { localAnsiWrite(bytes); }
  // Fills every cell of the screen, status rows included, with `c`.
  void fillScreen(char c, uint8_t attribute) {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        // Cells are set directly, so filling the bottom right corner neither moves the cursor nor
        // scrolls.
        console().setCell(column, row, Cell{static_cast<uint8_t>(c), attribute});
      }
    }
  }
};

// Positions are held column first, as `gotoXY` takes them, while the sequences name the row first.
struct CursorCase {
  const char* what;
  int startColumn, startRow;
  std::string input;
  int column, row;
};

// A target outside columns 1 to 80 or rows 1 to 23 leaves the cursor where it was; it is not moved
// to the nearest edge. From column 10, 70 to the right reaches 80, but 71 would reach 81 and is
// ignored. The far moves guard against 8-bit arithmetic: 2 + 255 is 257, which would wrap to
// column 1.
TEST_F(LocalAnsiInterpreter, CursorMovesAndIgnoredTargets) {
  const CursorCase cases[] = {
      {"home", 10, 5, CSI + "H", 1, 1},
      {"home by F", 10, 5, CSI + "F", 1, 1},
      {"row only goes to column 1", 10, 5, CSI + "7H", 1, 7},
      {"row and column", 10, 5, CSI + "7;20H", 20, 7},
      {"F takes a position too", 10, 5, CSI + "7;20F", 20, 7},
      {"row and empty column stays put", 10, 5, CSI + "7;H", 10, 5},
      {"extra parameters after the column", 10, 5, CSI + "7;20;3H", 20, 7},
      {"row 0 is outside", 10, 5, CSI + "0;3H", 10, 5},
      {"status row is outside", 10, 5, CSI + "24;1H", 10, 5},
      {"bottom right of the window", 10, 5, CSI + "23;80H", 80, 23},
      {"column 81 is outside", 10, 5, CSI + "5;81H", 10, 5},
      {"up one", 10, 5, CSI + "A", 10, 4},
      {"down one", 10, 5, CSI + "B", 10, 6},
      {"right one", 10, 5, CSI + "C", 11, 5},
      {"left one", 10, 5, CSI + "D", 9, 5},
      {"up three", 10, 5, CSI + "3A", 10, 2},
      {"down three", 10, 5, CSI + "3B", 10, 8},
      {"right three", 10, 5, CSI + "3C", 13, 5},
      {"left three", 10, 5, CSI + "3D", 7, 5},
      {"up on row 1 does nothing", 10, 1, CSI + "A", 10, 1},
      {"left in column 1 does nothing", 1, 5, CSI + "D", 1, 5},
      {"down off row 23 does nothing", 10, 23, CSI + "B", 10, 23},
      {"past an edge is ignored, not stopped at the edge", 10, 5, CSI + "5A", 10, 5},
      {"exactly to the right edge", 10, 5, CSI + "70C", 80, 5},
      {"one past the right edge", 10, 5, CSI + "71C", 10, 5},
      {"a far move does not alias back into the window", 2, 5, CSI + "255D", 2, 5},
      {"a far move right, the ANSI-art idiom", 2, 5, CSI + "255C", 2, 5},
      {"row 257 is outside, not row 1", 10, 5, CSI + "257H", 10, 5},
      {"column 258 is outside, not column 2", 10, 5, CSI + "5;258H", 10, 5},
      {"numbers wrap at 16 bits: 65537 is 1", 10, 5, CSI + "65537A", 10, 4},
      {"the cursor report request does nothing", 10, 5, CSI + "6n", 10, 5},
      {"unknown final byte with parameters", 10, 5, CSI + "3f", 10, 5},
      {"erase-display other than 2 does nothing", 10, 5, CSI + "1J", 10, 5},
  };
  for (const CursorCase& c : cases) {
    resetLocalAnsi();
    console().gotoXY(c.startColumn, c.startRow);
    feed(c.input);
    EXPECT_EQ(console().whereX(), c.column) << c.what;
    EXPECT_EQ(console().whereY(), c.row) << c.what;
    // Ignored sequences must be used up as well, or their bytes would run into the next output.
    EXPECT_EQ(localAnsiPending(), 0) << c.what;
  }
  // None of these sequences draws anything.
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(trimmedRow(row), "") << row;
}

struct ColourCase {
  const char* what;
  uint8_t start;
  std::string input;
  uint8_t result;
};

// In an attribute the low three bits are the foreground, 0x08 is bright, 0x70 the background and
// 0x80 blink. ANSI numbers red 1 and blue 4, the attribute the other way round, so 31 turns 0x1A
// into 0x1C. Parameters apply from left to right: "1;;5" on 0x12 gives 0x1A, then 0x07 for the
// empty one, then 0x87.
TEST_F(LocalAnsiInterpreter, GraphicRendition) {
  const ColourCase cases[] = {
      {"ESC [ m without a parameter is dropped", 0x12, CSI + "m", 0x12},
      {"ESC [ 0 m resets", 0x9E, CSI + "0m", 0x07},
      {"empty parameter counts as 0", 0x12, CSI + "1;;5m", 0x87},
      {"bright", 0x12, CSI + "1m", 0x1A},
      {"blink", 0x12, CSI + "5m", 0x92},
      {"red foreground keeps bright and background", 0x1A, CSI + "31m", 0x1C},
      {"yellow is brown plus bright", 0x12, CSI + "1;33m", 0x1E},
      {"cyan foreground", 0x12, CSI + "36m", 0x13},
      {"red background keeps blink", 0x92, CSI + "41m", 0xC2},
      {"grey background", 0x12, CSI + "47m", 0x72},
      {"several at once", 0x00, CSI + "0;5;1;31;40m", 0x8C},
      {"unknown parameters are ignored", 0x12, CSI + "2;38;48;90m", 0x12},
      {"parameter wraps at 16 bits: 65567 is 31", 0x12, CSI + "65567m", 0x14},
      {"ESC [ ; m is dropped at the semicolon", 0x12, CSI + ";m", 0x12},
  };
  for (const ColourCase& c : cases) {
    resetLocalAnsi();
    console().textAttr = c.start;
    feed(c.input);
    EXPECT_EQ(console().textAttr, c.result) << c.what;
  }
}

TEST_F(LocalAnsiInterpreter, ColourSequencesRoundTrip) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    // Starting from grey each time keeps bits of the previous attribute from hiding one the
    // sequence fails to set.
    console().textAttr = 0x07;
    feed(ansiColorSequence(static_cast<uint8_t>(attribute)));
    ASSERT_EQ(console().textAttr, attribute);
  }
}

struct TextCase {
  const char* what;
  std::string input;
  std::string row1;  // trimmed
  int column;        // cursor column afterwards, still on row 1
};

// A sequence can fail in two ways. When the byte after ESC is not "[", both are drawn as glyphs,
// even a TAB; a second ESC instead draws the first and starts afresh. After ESC [, an unfit byte
// discards everything so far, itself included, and what follows is plain text: ESC [ ; 5 H leaves
// "5H". Tab stops lie at columns 1, 9, 17 and so on.
TEST_F(LocalAnsiInterpreter, PlainTextAndFailedSequences) {
  const TextCase cases[] = {
      {"plain text", "abc", "abc", 4},
      {"NUL is ignored", std::string("a\0b", 3), "ab", 3},
      {"BS blanks the cell to the left and stays on it", "abc\b", "ab", 3},
      {"DEL acts as BS", "abc\x7F", "ab", 3},
      {"BS in column 1 does nothing", "\b", "", 1},
      {"TAB from column 1 goes to column 9", "\tx", "        x", 10},
      {"TAB from column 2 goes to column 9", "a\tx", "a       x", 10},
      {"TAB in column 9 goes to column 17", "12345678\tx", "12345678        x", 18},
      {"CR returns to column 1", "abc\rX", "Xbc", 2},
      {"ESC x shows both", ESC + "x", "\x1Bx", 3},
      {"ESC and a control byte: both drawn as glyphs", ESC + "\t", "\x1B\t", 3},
      {"ESC ESC x shows two ESC glyphs", ESC + ESC + "x", "\x1B\x1Bx", 4},
      {"ESC [ ; 5 H is dropped at the semicolon", CSI + ";5H", "5H", 3},
      {"ESC [ ? 25 h is dropped at the question mark", CSI + "?25h", "25h", 4},
      {"ESC [ J without a parameter is dropped", CSI + "Jx", "x", 2},
      {"text after a completed sequence", CSI + "31mab", "ab", 3},
  };
  for (const TextCase& c : cases) {
    // The expected columns count from the top left, so this has to bring the cursor home as well
    // as blank the rows.
    console().clearWindow();
    resetLocalAnsi();
    feed(c.input);
    EXPECT_EQ(trimmedRow(1), c.row1) << c.what;
    EXPECT_EQ(console().whereX(), c.column) << c.what;
    EXPECT_EQ(console().whereY(), 1) << c.what;
  }
}

TEST_F(LocalAnsiInterpreter, GlyphsTakeTheCurrentColour) {
  feed(CSI + "1;33;44mA" + ESC + "x");
  // Bright adds 0x08, 33 gives 0x06 and 44 gives 0x10, together 0x1E.
  EXPECT_EQ(console().cell(1, 1), (Cell{'A', 0x1E}));
  EXPECT_EQ(console().cell(2, 1), (Cell{kEscapeGlyph, 0x1E}));
  EXPECT_EQ(console().cell(3, 1), (Cell{'x', 0x1E}));
}

TEST_F(LocalAnsiInterpreter, TabInColumn80WrapsAndStops) {
  console().gotoXY(80, 4);
  feed("\t");
  // The next stop would be column 81, so the TAB runs on to column 1 of the next row, which is a
  // stop itself.
  EXPECT_EQ(console().whereX(), 1);
  EXPECT_EQ(console().whereY(), 5);
  EXPECT_EQ(trimmedRow(4), "");
}

TEST_F(LocalAnsiInterpreter, ClearingKeepsTheStatusRows) {
  // ESC [ 2 J and form feed must have the same effect. Cleared cells take the current colour, not
  // the one they had.
  for (const std::string& clear : {CSI + "2J", std::string("\f")}) {
    fillScreen('x', 0x70);
    console().textAttr = 0x1F;
    console().gotoXY(30, 12);
    feed(clear);
    EXPECT_EQ(console().whereX(), 1);
    EXPECT_EQ(console().whereY(), 1);
    EXPECT_EQ(console().cell(1, 1), (Cell{' ', 0x1F}));
    EXPECT_EQ(console().cell(80, 23), (Cell{' ', 0x1F}));
    EXPECT_EQ(console().cell(1, 24), (Cell{'x', 0x70}));
    EXPECT_EQ(console().cell(80, 25), (Cell{'x', 0x70}));
  }
}

TEST_F(LocalAnsiInterpreter, LineFeedScrollsOnlyTheWindow) {
  fillScreen('x', 0x70);
  console().gotoXY(1, 23);
  feed("\n");
  // If all 25 rows scrolled, the "x" of row 24 would move up into this one.
  EXPECT_EQ(trimmedRow(23), "");
  EXPECT_EQ(console().cell(1, 24).character, 'x');
}

TEST_F(LocalAnsiInterpreter, ClearToEndOfRow) {
  feed("abcdefgh");
  console().textAttr = 0x1F;
  console().gotoXY(3, 1);
  feed(CSI + "K");
  EXPECT_EQ(trimmedRow(1), "ab");
  EXPECT_EQ(console().cell(3, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(console().cell(80, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(console().whereX(), 3);

  // ESC ESC [ K: one ESC glyph, then the rest of the row cleared.
  console().gotoXY(1, 2);
  feed("abcdefgh");
  console().gotoXY(3, 2);
  feed(ESC + ESC + "[K");
  // The first ESC is drawn in column 3 and moves the cursor to 4, where the clearing starts, so
  // the glyph survives.
  EXPECT_EQ(trimmedRow(2), "ab\x1B");
  EXPECT_EQ(console().whereX(), 4);

  // With a parameter K does nothing.
  console().gotoXY(1, 3);
  feed("abcdefgh");
  console().gotoXY(3, 3);
  feed(CSI + "0K");
  EXPECT_EQ(trimmedRow(3), "abcdefgh");
}

TEST_F(LocalAnsiInterpreter, SaveAndRestoreCursor) {
  console().gotoXY(9, 9);
  feed(CSI + "u");  // nothing saved yet: the top left
  EXPECT_EQ(console().whereX(), 1);
  EXPECT_EQ(console().whereY(), 1);

  console().gotoXY(7, 3);
  feed(CSI + "s");
  console().gotoXY(40, 20);
  // The cursor has moved to 40, 20 by now, so a wrong save would show up in the restore below.
  feed(CSI + "5s");  // with a parameter: not saved
  feed(CSI + "u");
  EXPECT_EQ(console().whereX(), 7);
  EXPECT_EQ(console().whereY(), 3);
}

TEST_F(LocalAnsiInterpreter, SequenceSplitAcrossCalls) {
  console().textAttr = 0x07;
  console().gotoXY(5, 5);
  // The cuts fall inside both numbers, "3|1" and "4|4", so digits must be joined across calls. The
  // count includes ESC and "[": after "1;4" it is 3 + 3 = 6.
  const std::string pieces[] = {ESC, "[", "3", "1;4", "4", "m"};
  const int pendingAfter[] = {1, 2, 3, 6, 7, 0};
  for (size_t i = 0; i < std::size(pieces); ++i) {
    sendString(pieces[i]);
    EXPECT_EQ(localAnsiPending(), pendingAfter[i]) << i;
  }
  EXPECT_EQ(console().textAttr, 0x14);
  EXPECT_EQ(console().whereX(), 5);  // nothing was drawn
  EXPECT_EQ(trimmedRow(5), "");
}

TEST_F(LocalAnsiInterpreter, OverlongParameterListIsCapped) {
  // ESC "[" and 252 characters of "1;" fill 254 places; the "5" takes the
  // last, so the "44" after it is lost and the background stays black.
  std::string parameters;
  for (int i = 0; i < 126; ++i) parameters += "1;";
  console().textAttr = 0x07;
  feed(CSI + parameters + "544m");
  // The blink bit shows that the 5 was read on its own: 544 would be an unknown parameter and
  // change nothing.
  EXPECT_EQ(console().textAttr, 0x8F);
  EXPECT_EQ(localAnsiPending(), 0);

  // A flood of digits never grows the buffer past 255 and ends cleanly.
  feed(CSI + std::string(100000, '9'));
  EXPECT_EQ(localAnsiPending(), 255);
  // The full buffer still accepts a final byte: "n" ends the sequence, and just the "x" is drawn.
  feed("nx");
  EXPECT_EQ(localAnsiPending(), 0);
  EXPECT_EQ(trimmedRow(1), "x");
}
}  // namespace

namespace {
// Whatever the caller's side sends, the interpreter keeps the cursor inside
// the window and never writes on the status rows.
TEST_F(LocalAnsiInterpreter, RandomOutputStaysInTheWindow) {
  // ESC and "[" appear three times each so that sequences start often. The NUL is appended
  // separately because a string built from a literal stops at the first one.
  const std::string alphabet = std::string("\x1B\x1B\x1B[[[;;0123456789HFABCDJKmsun\t\b\x7F\f\r\n\x07x") + '\0';
  for (int column = 1; column <= kScreenColumns; ++column) {
    // The alphabet has no capital S, so any character written here by the stream would be noticed.
    for (int row : {24, 25}) console().setCell(column, row, Cell{'S', 0x70});
  }
  // A fixed seed gives the same stream on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The upper half of the seed is used because the low bits of such a generator repeat after
    // short periods.
    localAnsiChar(static_cast<uint8_t>(alphabet[(seed >> 16) % alphabet.size()]));
    // The limits are checked after each byte, not at the end, since a later move could bring a
    // stray cursor back inside.
    ASSERT_GE(console().whereX(), 1);
    ASSERT_LE(console().whereX(), 80);
    ASSERT_GE(console().whereY(), 1);
    ASSERT_LE(console().whereY(), 23);
    ASSERT_LE(localAnsiPending(), 255);
  }
  for (int row : {24, 25}) EXPECT_EQ(screenRow(row), std::string(80, 'S'));
}
}  // namespace
