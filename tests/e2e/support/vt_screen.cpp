#include "support/vt_screen.h"

#include <algorithm>

namespace e2e {

namespace {
constexpr uint8_t kEscape = 0x1B;
// ANSI colour number -> PC colour number (the mapping is its own inverse).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr size_t kMaxSequence = 64;

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
}  // namespace

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

VtScreen::VtScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

const ScreenCell& VtScreen::cell(int column, int row) const {
  static const ScreenCell outside{};
  if (column < 1 || row < 1 || column > columns_ || row > rows_) return outside;
  return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
}

std::string VtScreen::textAt(int column, int row, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= columns_; ++c) out += utf8(cell(c, row).character);
  return out;
}

std::string VtScreen::rowText(int row) const { return trimmed(textAt(1, row, columns_)); }

std::string VtScreen::text() const {
  std::vector<std::string> lines;
  for (int row = 1; row <= rows_; ++row) lines.push_back(rowText(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

bool VtScreen::contains(std::string_view text) const { return findRow(text) != 0; }

int VtScreen::findRow(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (textAt(1, row, columns_).find(text) != std::string::npos) return row;
  }
  return 0;
}

void VtScreen::feed(std::string_view bytes) {
  for (char c : bytes) feedByte(static_cast<uint8_t>(c));
}

void VtScreen::feedByte(uint8_t byte) {
  switch (state_) {
    case State::text:
      break;
    case State::escape:
      if (byte == '[') {
        state_ = State::csi;
        sequence_.clear();
      } else if (byte == ']') {
        state_ = State::osc;
      } else if (byte >= 0x20 && byte <= 0x2F) {
        state_ = State::escapeIntermediate;
      } else if (byte == '7') {
        // ESC 7 - save cursor and colour
        savedColumn_ = column_;
        savedRow_ = row_;
        savedAttribute_ = attribute_;
        state_ = State::text;
      } else if (byte == '8') {
        // ESC 8 - restore cursor and colour
        column_ = savedColumn_;
        row_ = savedRow_;
        attribute_ = savedAttribute_;
        wrapPending_ = false;
        state_ = State::text;
      } else {
        unknown_.push_back(std::string("\x1B") + static_cast<char>(byte));
        state_ = State::text;
      }
      return;
    case State::escapeIntermediate:
      // ESC ( B and friends: character set choices, ignored
      if (byte >= 0x30 && byte <= 0x7E) state_ = State::text;
      return;
    case State::osc:
      // OSC ... BEL or ST: window titles and the like, ignored
      if (byte == 7) state_ = State::text;
      if (byte == kEscape) state_ = State::oscEscape;
      return;
    case State::oscEscape:
      state_ = State::text;
      return;
    case State::csi:
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::text;
        executeCsi(static_cast<char>(byte));
      } else if (byte >= 0x20 && byte <= 0x3F && sequence_.size() < kMaxSequence) {
        sequence_.push_back(static_cast<char>(byte));
      } else if (byte < 0x20) {
        control(byte);  // controls act inside a sequence, as on xterm
      } else {
        state_ = State::text;
      }
      return;
  }

  if (continuationBytes_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--continuationBytes_ == 0) put(codePoint_);
      return;
    }
    continuationBytes_ = 0;
    put(U'\uFFFD');
  }
  if (byte < 0x20 || byte == 0x7F) {
    control(byte);
  } else if (byte < 0x80) {
    put(byte);
  } else if ((byte & 0xE0) == 0xC0) {
    codePoint_ = byte & 0x1F;
    continuationBytes_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    codePoint_ = byte & 0x0F;
    continuationBytes_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    codePoint_ = byte & 0x07;
    continuationBytes_ = 3;
  } else {
    put(U'\uFFFD');
  }
}

void VtScreen::control(uint8_t byte) {
  switch (byte) {
    case '\r':
      column_ = 0;
      wrapPending_ = false;
      break;
    case '\n':
    case 0x0B:
    case 0x0C:
      lineFeed();
      break;
    case 8:
      if (column_ > 0) --column_;
      wrapPending_ = false;
      break;
    case 9:
      column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
      wrapPending_ = false;
      break;
    case 7:
      ++bells_;
      break;
    case kEscape:
      state_ = State::escape;
      break;
    case 0:
      break;
    default:
      unknown_.push_back(std::string(1, static_cast<char>(byte)));
  }
}

void VtScreen::put(char32_t character) {
  if (wrapPending_) {
    column_ = 0;
    lineFeed();
    wrapPending_ = false;
  }
  at(column_, row_) = ScreenCell{character, attribute_};
  if (column_ == columns_ - 1) {
    wrapPending_ = true;
  } else {
    ++column_;
  }
}

void VtScreen::lineFeed() {
  wrapPending_ = false;
  if (row_ == rows_ - 1) {
    scrollUp();
  } else {
    ++row_;
  }
}

void VtScreen::scrollUp() {
  scrolledOff_.push_back(rowText(1));
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), ScreenCell{U' ', attribute_});
}

void VtScreen::clearCells(int fromRow, int fromColumn, int toRow, int toColumn) {
  for (int row = fromRow; row <= toRow; ++row) {
    int first = row == fromRow ? fromColumn : 0;
    int last = row == toRow ? toColumn : columns_ - 1;
    for (int column = first; column <= last; ++column) at(column, row) = ScreenCell{U' ', attribute_};
  }
}

int VtScreen::parameter(const std::vector<int>& parameters, size_t index, int fallback) const {
  if (index >= parameters.size() || parameters[index] <= 0) return fallback;
  return parameters[index];
}

void VtScreen::executeCsi(char final) {
  bool privateMode = !sequence_.empty() && sequence_[0] == '?';
  std::vector<int> parameters;
  {
    int value = -1;
    for (char c : sequence_) {
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value) * 10 + (c - '0');
        if (value > 9999) value = 9999;
      } else if (c == ';') {
        parameters.push_back(value);
        value = -1;
      }
    }
    parameters.push_back(value);
  }
  auto clampColumn = [this](int c) { return std::clamp(c, 0, columns_ - 1); };
  auto clampRow = [this](int r) { return std::clamp(r, 0, rows_ - 1); };
  wrapPending_ = false;

  if (privateMode) {
    int mode = parameter(parameters, 0, 0);
    bool set = final == 'h';
    if (final != 'h' && final != 'l') return;
    // ESC [ ? 25 h/l - show/hide the cursor
    if (mode == 25) cursorVisible_ = set;
    // ESC [ ? 1036 h/l - Alt sends an ESC prefix
    if (mode == 1036) metaSendsEscape_ = set;
    return;
  }
  switch (final) {
    // ESC [ row ; col H - cursor position
    case 'H':
    case 'f':
      row_ = clampRow(parameter(parameters, 0, 1) - 1);
      column_ = clampColumn(parameter(parameters, 1, 1) - 1);
      break;
    // ESC [ n A/B/C/D - cursor up/down/right/left
    case 'A':
      row_ = clampRow(row_ - parameter(parameters, 0, 1));
      break;
    case 'B':
      row_ = clampRow(row_ + parameter(parameters, 0, 1));
      break;
    case 'C':
      column_ = clampColumn(column_ + parameter(parameters, 0, 1));
      break;
    case 'D':
      column_ = clampColumn(column_ - parameter(parameters, 0, 1));
      break;
    // ESC [ n G - cursor to column n
    case 'G':
      column_ = clampColumn(parameter(parameters, 0, 1) - 1);
      break;
    // ESC [ n d - cursor to row n
    case 'd':
      row_ = clampRow(parameter(parameters, 0, 1) - 1);
      break;
    // ESC [ n J - erase in display
    case 'J': {
      int mode = std::max(0, parameters[0]);
      if (mode == 0) clearCells(row_, column_, rows_ - 1, columns_ - 1);
      if (mode == 1) clearCells(0, 0, row_, column_);
      if (mode == 2 || mode == 3) clearCells(0, 0, rows_ - 1, columns_ - 1);
      break;
    }
    // ESC [ n K - erase in line
    case 'K': {
      int mode = std::max(0, parameters[0]);
      if (mode == 0) clearCells(row_, column_, row_, columns_ - 1);
      if (mode == 1) clearCells(row_, 0, row_, column_);
      if (mode == 2) clearCells(row_, 0, row_, columns_ - 1);
      break;
    }
    // ESC [ ... m - colours
    case 'm':
      selectGraphicRendition(parameters);
      break;
    default:
      unknown_.push_back("\x1B[" + sequence_ + final);
  }
}

void VtScreen::selectGraphicRendition(const std::vector<int>& parameters) {
  uint8_t foreground = attribute_ & 0x07;
  bool bright = attribute_ & 0x08;
  uint8_t background = (attribute_ >> 4) & 0x07;
  bool blink = attribute_ & 0x80;
  for (int n : parameters) {
    if (n < 0) n = 0;
    if (n == 0) {
      foreground = 7;
      background = 0;
      bright = blink = false;
    } else if (n == 1) {
      bright = true;
    } else if (n == 22) {
      bright = false;
    } else if (n == 5) {
      blink = true;
    } else if (n == 25) {
      blink = false;
    } else if (n >= 30 && n <= 37) {
      foreground = kPcColour[n - 30];
    } else if (n == 39) {
      foreground = 7;
    } else if (n >= 40 && n <= 47) {
      background = kPcColour[n - 40];
    } else if (n == 49) {
      background = 0;
    } else if (n >= 90 && n <= 97) {
      foreground = kPcColour[n - 90];
      bright = true;
    } else if (n >= 100 && n <= 107) {
      background = kPcColour[n - 100];
    } else {
      unknown_.push_back("SGR " + std::to_string(n));
    }
  }
  attribute_ = static_cast<uint8_t>(foreground | (bright ? 0x08 : 0) | (background << 4) | (blink ? 0x80 : 0));
}

}  // namespace e2e
