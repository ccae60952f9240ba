// The terminal a test reads, independent of the door's own renderer: libvterm
// takes the bytes the door wrote and keeps the screen a user would see, read
// back here as text and PC colour attributes.
//
// The sysop's terminal is xterm-like and decodes UTF-8. A BBS caller's
// terminal shows CP437, every byte from 0x80 up a glyph of its own (escape
// sequences and control bytes act as they are), and, as BBS terminals do,
// homes the cursor when it clears the screen (ESC [ 2 J) and takes a form
// feed for a clear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

enum class TerminalCharset { utf8, cp437 };

struct ScreenCell {
  char32_t character = U' ';
  // PC text attribute: low nibble foreground (8 = bright), bits 4-6
  // background, bit 7 blink.
  uint8_t attribute = 0x07;
};

class VtScreen {
 public:
  explicit VtScreen(int columns = 80, int rows = 25, TerminalCharset charset = TerminalCharset::utf8);
  VtScreen(VtScreen&&) noexcept;
  VtScreen& operator=(VtScreen&&) noexcept;
  ~VtScreen();

  void feed(std::string_view bytes);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  TerminalCharset charset() const { return charset_; }

  // Rows and columns count from 1; outside the screen a blank cell.
  ScreenCell cell(int column, int row) const;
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
  const std::vector<std::string>& scrolledOff() const;

  int cursorColumn() const;
  int cursorRow() const;
  bool cursorVisible() const;
  int bells() const;
  // What the terminal said back of itself since the last call: its answers
  // to the questions it was sent (where the cursor is, ESC [ 6 n).
  std::string takeAnswers();
  // DEC private mode 1036 (Alt sends an ESC prefix), which libvterm ignores.
  bool metaSendsEscape() const;
  // Control bytes and sequences the terminal does not know of, kept for
  // tests that assert the door never sends such things.
  const std::vector<std::string>& unknownSequences() const;

  struct Terminal;

 private:
  int columns_;
  int rows_;
  TerminalCharset charset_;
  std::unique_ptr<Terminal> terminal_;
  // The start of a UTF-8 character that the last feed cut off: a read of
  // the pty ends wherever the bytes had got to.
  std::string heldUtf8_;
};

// UTF-8 of one code point.
std::string utf8(char32_t codePoint);

}  // namespace e2e
