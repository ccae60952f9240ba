/*
 * Turns a stream of bytes into changes of the cell grid, confined to the current window. Text
 * passes through writeChar, which acts on CR, LF, BEL and BS itself and hands other bytes to
 * writeGlyph; a glyph in the window's last column wraps through newLine, which scrolls once the
 * bottom row is reached. The cursor is kept relative to the window, so left_ and top_ are added,
 * less one, before a cell is touched.
 */
#include "platform/console_cells.h"

#include <algorithm>

ConsoleCells::ConsoleCells() {
  cells_.fill(Cell{});
}

void ConsoleCells::setWindow(int left, int top, int right, int bottom) {
  // A reversed or off-screen rectangle is ignored whole: the old window and cursor stay.
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursorColumn_ = 1;
  cursorRow_ = 1;
  ++generation;
}

void ConsoleCells::gotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  cursorColumn_ = column;
  cursorRow_ = row;
  ++generation;
}

Cell ConsoleCells::cell(int column, int row) const {
  if (column < 1 || row < 1 || column > kScreenColumns || row > kScreenRows) return Cell{};
  // Cells lie row by row: column 1 of row 2 is index 80.
  return cells_[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))];
}

void ConsoleCells::setCell(int column, int row, Cell value) {
  if (column < 1 || row < 1 || column > kScreenColumns || row > kScreenRows) return;
  cells_[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))] = value;
  ++generation;
}

void ConsoleCells::scrollWindowUp() {
  // Top to bottom, so that each row is copied before it is overwritten.
  for (int row = top_; row < bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) setCell(column, row, cell(column, row + 1));
  }
  for (int column = left_; column <= right_; ++column) setCell(column, bottom_, Cell{' ', textAttr});
}

void ConsoleCells::newLine() {
  // The column is kept: only CR, or a wrap, returns to column 1.
  if (cursorRow_ < bottom_ - top_ + 1) {
    ++cursorRow_;
  } else {
    scrollWindowUp();
  }
  ++generation;
}

void ConsoleCells::writeGlyph(uint8_t byte) {
  if (teletypeLog) teletypeLog->push_back(byte);
  setCell(left_ + cursorColumn_ - 1, top_ + cursorRow_ - 1, Cell{byte, textAttr});
  if (cursorColumn_ < right_ - left_ + 1) {
    ++cursorColumn_;
  } else {
    // The wrap is immediate: a glyph in the window's bottom right cell scrolls at once.
    cursorColumn_ = 1;
    newLine();
  }
}

void ConsoleCells::writeChar(uint8_t byte) {
  bool control = byte == '\r' || byte == '\n' || byte == 7 || byte == 8;
  // Only controls are logged here, since writeGlyph logs what it draws; a wrap's newLine adds no
  // entry.
  if (control && teletypeLog) teletypeLog->push_back(kTeletypeControl | byte);
  switch (byte) {
    case '\r':
      cursorColumn_ = 1;
      ++generation;
      break;
    case '\n':
      newLine();
      break;
    case 7:
      ++bellCount;
      ++generation;
      break;
    case 8:
      if (cursorColumn_ > 1) --cursorColumn_;
      ++generation;
      break;
    default:
      writeGlyph(byte);
  }
}

void ConsoleCells::writeText(const std::string& text) {
  for (char c : text) writeChar(static_cast<uint8_t>(c));
}

void ConsoleCells::clearWindow() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) setCell(column, row, Cell{' ', textAttr});
  }
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

void ConsoleCells::clearToEndOfRow() {
  int row = top_ + cursorRow_ - 1;
  for (int column = left_ + cursorColumn_ - 1; column <= right_; ++column) setCell(column, row, Cell{' ', textAttr});
}

std::string ConsoleCells::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text.push_back(static_cast<char>(cell(column, row).character));
  return text;
}
