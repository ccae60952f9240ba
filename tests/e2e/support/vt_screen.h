// A small model of the terminal the door runs in, independent of the door's
// own renderer: it takes the bytes the door wrote to its pty and keeps the
// screen a user would see, as text and PC colour attributes.
//
// Understood: UTF-8 text with autowrap (xterm's pending wrap at the last
// column), CR, LF, BS, TAB, BEL, scrolling at the bottom (scrolled-off rows
// are kept), CSI cursor moves (CUP, HVP, CUU/CUD/CUF/CUB, CHA, VPA), ED, EL,
// SGR colours, DECTCEM (cursor shown/hidden), DEC private mode 1036, DECSC
// and DECRC. Everything else is parsed and ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct ScreenCell {
  char32_t character = U' ';
  // PC text attribute: low nibble foreground (8 = bright), bits 4-6
  // background, bit 7 blink.
  uint8_t attribute = 0x07;
};

class VtScreen {
 public:
  explicit VtScreen(int columns = 80, int rows = 25);

  void feed(std::string_view bytes);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Rows and columns count from 1.
  const ScreenCell& cell(int column, int row) const;
  uint8_t attribute(int column, int row) const { return cell(column, row).attribute; }
  // The row as UTF-8, trailing blanks removed.
  std::string rowText(int row) const;
  // `length` cells from `column` of `row` as UTF-8, blanks kept.
  std::string textAt(int column, int row, int length) const;
  // Every row joined with '\n' (trailing blanks and trailing empty rows removed).
  std::string text() const;
  bool contains(std::string_view utf8) const;
  // Row (1-based) holding the text, or 0.
  int findRow(std::string_view utf8) const;

  // Rows that scrolled off the top, oldest first, trimmed like rowText.
  const std::vector<std::string>& scrolledOff() const { return scrolledOff_; }

  int cursorColumn() const { return column_ + 1; }
  int cursorRow() const { return row_ + 1; }
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }
  bool metaSendsEscape() const { return metaSendsEscape_; }
  // Bytes that were control characters or sequences this model does not know
  // of, kept for tests that assert the door never sends such things.
  const std::vector<std::string>& unknownSequences() const { return unknown_; }

 private:
  void feedByte(uint8_t byte);
  void put(char32_t character);
  void control(uint8_t byte);
  void lineFeed();
  void scrollUp();
  void clearCells(int fromRow, int fromColumn, int toRow, int toColumn);
  void executeCsi(char final);
  void selectGraphicRendition(const std::vector<int>& parameters);
  int parameter(const std::vector<int>& parameters, size_t index, int fallback) const;
  ScreenCell& at(int column0, int row0) { return cells_[static_cast<size_t>(row0 * columns_ + column0)]; }

  int columns_;
  int rows_;
  std::vector<ScreenCell> cells_;
  std::vector<std::string> scrolledOff_;
  std::vector<std::string> unknown_;
  int column_ = 0;  // 0-based
  int row_ = 0;
  bool wrapPending_ = false;
  bool cursorVisible_ = true;
  bool metaSendsEscape_ = false;
  int bells_ = 0;
  uint8_t attribute_ = 0x07;
  int savedColumn_ = 0, savedRow_ = 0;
  uint8_t savedAttribute_ = 0x07;

  enum class State { text, escape, csi, escapeIntermediate, osc, oscEscape };
  State state_ = State::text;
  std::string sequence_;
  // UTF-8 decoding
  char32_t codePoint_ = 0;
  int continuationBytes_ = 0;
};

// UTF-8 of one code point.
std::string utf8(char32_t codePoint);

}  // namespace e2e
