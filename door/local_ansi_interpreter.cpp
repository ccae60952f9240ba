#include "door/local_ansi_interpreter.h"

#include <string_view>

#include "door/session.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kEscape = 27;
constexpr uint8_t kNul = 0;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kDelete = 127;
constexpr size_t kMaxSequence = 255;

// ANSI colour digit to PC colour number (the mapping is its own inverse).
constexpr uint8_t kPcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What the interpreter keeps between bytes.
struct LocalAnsiState {
  // The sequence collected so far; its length is the interpreter's state.
  CountedString ansiBuffer;
  // ESC [ s saves the cursor here, ESC [ u goes back to it.
  uint8_t savedCursorRow = 1;
  uint8_t savedCursorCol = 1;
};
LocalAnsiState localAnsi;

ConsoleCells& console() { return services().console; }

bool isDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Reads the decimal digits at the front of `rest` and removes them; no digit
// gives 0. The value wraps at 16 bits.
uint16_t takeNumber(std::string_view& rest) {
  uint16_t value = 0;
  while (!rest.empty() && isDigit(static_cast<uint8_t>(rest.front()))) {
    value = static_cast<uint16_t>(value * 10 + (rest.front() - '0'));
    rest.remove_prefix(1);
  }
  return value;
}

bool takeSemicolon(std::string_view& rest) {
  if (rest.empty() || rest.front() != ';') return false;
  rest.remove_prefix(1);
  return true;
}

// Targets are worked out in full, so a move far past an edge stays outside
// the window and is ignored rather than landing somewhere inside it.
void moveCursorTo(int column, int row) { console().gotoXY(column, row); }

void moveCursorBy(int columns, int rows) {
  ConsoleCells& c = console();
  moveCursorTo(c.whereX() + columns, c.whereY() + rows);
}

void applySgr(uint16_t n) {
  uint8_t& attr = console().textAttr;
  if (n == 0) {
    attr = 0x07;
  } else if (n == 1) {
    attr |= 0x08;
  } else if (n == 5) {
    attr |= 0x80;
  } else if (n >= 30 && n <= 37) {
    attr = static_cast<uint8_t>((attr & 0xF8) | kPcColourOfAnsi[n - 30]);
  } else if (n >= 40 && n <= 47) {
    attr = static_cast<uint8_t>((attr & 0x8F) | (kPcColourOfAnsi[n - 40] << 4));
  }
}

void plainChar(uint8_t byte) {
  ConsoleCells& c = console();
  switch (byte) {
    // ESC — a sequence may begin
    case kEscape:
      localAnsi.ansiBuffer.assign(1, static_cast<char>(kEscape));
      break;
    // NUL — padding, nothing to show
    case kNul:
      break;
    // BS / DEL — blank the cell to the left and stay on it
    case kBackspace:
    case kDelete:
      if (c.whereX() > 1) c.writeText("\b \b");
      break;
    // TAB — spaces up to the next column 1, 9, 17, ...
    case kTab:
      do {
        c.writeChar(' ');
      } while (c.whereX() % 8 != 1);
      break;
    // FF — clear the window
    case kFormFeed:
      c.clearWindow();
      break;
    default:
      c.writeChar(byte);
  }
}

void escapeSeen(uint8_t byte) {
  ConsoleCells& c = console();
  if (byte == '[') {
    localAnsi.ansiBuffer.push_back('[');
  } else if (byte == kEscape) {
    // ESC ESC — the first one was no sequence; the second may be
    c.writeGlyph(kEscape);
  } else {
    // ESC and anything else — both shown as they are
    c.writeGlyph(kEscape);
    c.writeChar(byte);
    localAnsi.ansiBuffer.clear();
  }
}

// A final byte straight after ESC "[", without parameters.
void bracketSeen(uint8_t byte) {
  ConsoleCells& c = console();
  if (isDigit(byte)) {
    localAnsi.ansiBuffer.push_back(static_cast<char>(byte));
    return;
  }
  switch (byte) {
    // ESC [ s — save cursor position
    case 's':
      localAnsi.savedCursorRow = static_cast<uint8_t>(c.whereY());
      localAnsi.savedCursorCol = static_cast<uint8_t>(c.whereX());
      break;
    // ESC [ u — restore cursor position
    case 'u':
      moveCursorTo(localAnsi.savedCursorCol, localAnsi.savedCursorRow);
      break;
    // ESC [ K — clear to end of row
    case 'K':
      c.clearToEndOfRow();
      break;
    // ESC [ H / ESC [ F — cursor home
    case 'H':
    case 'F':
      moveCursorTo(1, 1);
      break;
    // ESC [ A — cursor up one row
    case 'A':
      moveCursorBy(0, -1);
      break;
    // ESC [ B — cursor down one row
    case 'B':
      moveCursorBy(0, 1);
      break;
    // ESC [ C — cursor right one column
    case 'C':
      moveCursorBy(1, 0);
      break;
    // ESC [ D — cursor left one column
    case 'D':
      moveCursorBy(-1, 0);
      break;
    default:
      break;  // ";", "J", "m" and the rest: dropped
  }
  localAnsi.ansiBuffer.clear();
}

// ESC "[" parameters and a final byte.
void runSequence(std::string_view rest, uint8_t final) {
  ConsoleCells& c = console();
  switch (final) {
    // ESC [ row ; col H — cursor position (row alone: column 1; "row;" stays put)
    case 'H':
    case 'F': {
      uint16_t row = takeNumber(rest);
      if (!takeSemicolon(rest)) {
        moveCursorTo(1, row);
      } else if (!rest.empty() && isDigit(static_cast<uint8_t>(rest.front()))) {
        uint16_t column = takeNumber(rest);
        moveCursorTo(column, row);
      }
      break;
    }
    // ESC [ n A — cursor up n rows
    case 'A':
      moveCursorBy(0, -takeNumber(rest));
      break;
    // ESC [ n B — cursor down n rows
    case 'B':
      moveCursorBy(0, takeNumber(rest));
      break;
    // ESC [ n C — cursor right n columns
    case 'C':
      moveCursorBy(takeNumber(rest), 0);
      break;
    // ESC [ n D — cursor left n columns
    case 'D':
      moveCursorBy(-takeNumber(rest), 0);
      break;
    // ESC [ 2 J — clear the window
    case 'J':
      if (takeNumber(rest) == 2) c.clearWindow();
      break;
    // ESC [ n ; ... m — set graphic rendition
    case 'm':
      do {
        applySgr(takeNumber(rest));
      } while (takeSemicolon(rest));
      break;
    default:
      break;  // "n", "s", "u", "K" with parameters, ...: no effect
  }
}

void parameterChar(uint8_t byte) {
  if (isDigit(byte) || byte == ';') {
    if (localAnsi.ansiBuffer.size() < kMaxSequence) localAnsi.ansiBuffer.push_back(static_cast<char>(byte));
    return;
  }
  std::string_view rest(localAnsi.ansiBuffer);
  rest.remove_prefix(2);  // ESC "["
  runSequence(rest, byte);
  localAnsi.ansiBuffer.clear();
}
}  // namespace

void localAnsiChar(uint8_t byte) {
  switch (localAnsi.ansiBuffer.size()) {
    case 0:
      plainChar(byte);
      break;
    case 1:
      escapeSeen(byte);
      break;
    case 2:
      bracketSeen(byte);
      break;
    default:
      parameterChar(byte);
  }
}

void localAnsiWrite(const CountedString& text) {
  for (char c : text) localAnsiChar(static_cast<uint8_t>(c));
}

void resetLocalAnsi() { localAnsi = LocalAnsiState{}; }

int localAnsiPending() { return static_cast<int>(localAnsi.ansiBuffer.size()); }
