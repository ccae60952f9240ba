// The local text console: 80x25 cells of (CP437 character, attribute), the
// door's "video memory". A window confines text output; cursor positions are
// relative to it, as on the PC. The model knows nothing of the real terminal:
// a Display paints it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

class ConsoleCells {
 public:
  ConsoleCells();

  // The window, in whole-screen coordinates (1-based, inclusive).
  void setWindow(int left, int top, int right, int bottom);
  int windowLeft() const { return left_; }
  int windowTop() const { return top_; }
  int windowRight() const { return right_; }
  int windowBottom() const { return bottom_; }

  // Cursor, relative to the window (1-based). A target outside the window is
  // ignored and the cursor stays where it was.
  void gotoXY(int column, int row);
  int whereX() const { return cursorColumn_; }
  int whereY() const { return cursorRow_; }

  uint8_t textAttr = 0x07;

  // The console's own character output: CR to column 1, LF one row down
  // (scrolling the window at its bottom), BEL rings, BS one column left (not
  // past column 1), every other byte drawn as its glyph in textAttr, wrapping
  // at the window's right edge.
  void writeChar(uint8_t byte);
  void writeText(const std::string& text);
  // Draws the glyph of any byte, control codes included.
  void writeGlyph(uint8_t byte);

  void clearWindow();      // blanks in textAttr, cursor to the top left
  void clearToEndOfRow();  // from the cursor to the window's right edge

  // Whole-screen cell access (1-based), for rectangles and the renderer.
  Cell cell(int column, int row) const;
  void setCell(int column, int row, Cell cell);

  bool cursorVisible = true;
  // Counts BELs written; the display sounds the ones it has not yet sounded.
  uint32_t bellCount = 0;
  // Bumped on every change, so a display can skip painting an unchanged screen.
  uint64_t generation = 0;

  // Text of one screen row (1-based), for tests and plain output.
  std::string rowText(int row) const;

  // While set, every glyph drawn and every CR, LF, BEL and BS written is also
  // appended here in order (a control as kTeletypeControl | byte): before the
  // door takes over the screen, the display shows text the way a teletype
  // would, where the terminal's cursor stands.
  static constexpr uint16_t kTeletypeControl = 0x100;
  std::vector<uint16_t>* teletypeLog = nullptr;

 private:
  void newLine();
  void scrollWindowUp();

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  int cursorColumn_ = 1, cursorRow_ = 1;
};
