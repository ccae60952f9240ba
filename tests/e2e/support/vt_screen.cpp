/*
 * Emulates a terminal with libvterm and answers questions about its cells, cursor, bells and
 * replies. feed() turns the input into UTF-8, then shows each byte to a bare parser before the
 * emulator gets it, so that it can step in right behind a clear or form feed. Callbacks record
 * events in the Terminal struct, from which the accessors read. That struct lives on the heap
 * because libvterm keeps a pointer to it, which must survive a move of the VtScreen. Columns and
 * rows count from 1 here and from 0 in libvterm.
 */
#include "support/vt_screen.h"

#include <vterm.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace e2e {

namespace {
// ANSI colour number -> PC colour number (the mapping is its own inverse).
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr long kAltSendsEscapeMode = 1036;
constexpr unsigned char kFormFeed = 0x0C;
constexpr char kCursorHome[] = "\x1B[H";
constexpr char kClearAndHome[] = "\x1B[2J\x1B[H";

std::string trimmed(std::string text) {
  // For a text of blanks only the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A palette colour as a PC colour number 0-15; the default colours are the
// PC's light grey on black.
uint8_t pcColour(const VTermColor& colour, uint8_t fallback) {
  // RGB colours have no PC number and take the fallback, as do the default colours and palette
  // entries from 16 up.
  if (!VTERM_COLOR_IS_INDEXED(&colour) || (colour.type & VTERM_COLOR_DEFAULT_MASK)) return fallback;
  uint8_t index = colour.indexed.idx;
  if (index >= 16) return fallback;
  // The low three bits are translated and the brightness bit is kept: ANSI 9, bright red, becomes
  // 4 | 8 = 12.
  return static_cast<uint8_t>(kPcColour[index & 7] | (index & 8));
}

ScreenCell screenCell(const VTermScreenCell& cell) {
  uint8_t foreground = pcColour(cell.fg, 7);
  // The attribute byte has three bits for the background, as its top bit is blink, so a bright
  // background loses its brightness.
  uint8_t background = pcColour(cell.bg, 0) & 7;
  if (cell.attrs.bold) foreground |= 8;  // bold is bright, as on a PC
  // Swapped after bold is applied, so the brightness moves to the background and is masked off
  // below: bold white on blue, 15 on 1, gives 0x71 in reverse.
  if (cell.attrs.reverse) std::swap(foreground, background);
  uint8_t attribute =
      static_cast<uint8_t>((foreground & 0x0F) | ((background & 7) << 4) | (cell.attrs.blink ? 0x80 : 0));
  // An empty cell holds 0 and reads as a blank. Only the first code point is taken, so combining
  // marks are dropped.
  return {cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), attribute};
}

std::string rowOfCells(int columns, const VTermScreenCell* cells) {
  std::string out;
  for (int column = 0; column < columns; ++column) out += utf8(screenCell(cells[column]).character);
  return trimmed(out);
}

// Puts a parsed sequence back into the form it was sent in. A parameter that was left out stays
// empty: leader "?", the arguments 5 and missing, and the command h give ESC [ ? 5 ; h.
std::string csiText(const char* leader, const long arguments[], int count, const char* intermediates, char command) {
  std::string out = "\x1B[";
  if (leader) out += leader;
  for (int i = 0; i < count; ++i) {
    if (i) out.push_back(';');
    if (!CSI_ARG_IS_MISSING(arguments[i])) out += std::to_string(CSI_ARG(arguments[i]));
  }
  if (intermediates) out += intermediates;
  out.push_back(command);
  return out;
}

// How many bytes at the end of `bytes` begin a UTF-8 character that is not
// complete yet.
size_t incompleteUtf8Tail(std::string_view bytes) {
  // Three bytes back is enough, since an unfinished character has at most three of its four. For
  // E2 94 the search passes 94 and finds E2, which starts a character of 3 bytes, so 2 are held;
  // with 80 added nothing is.
  for (size_t back = 1; back <= std::min<size_t>(3, bytes.size()); ++back) {
    const auto byte = static_cast<uint8_t>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  // Empty input or a run of stray continuation bytes: nothing to wait for, so the bytes go on to
  // the emulator.
  return 0;
}
}  // namespace

// The first byte tells the length and each further byte carries six bits: U+2500 becomes E2 94 80.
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

// The emulator and what its callbacks report. A second VTerm, a bare parser
// fed ahead of the emulator, watches for what the emulator drops without a
// word (private mode 1036) or does its own way (the clear of a BBS terminal).
struct VtScreen::Terminal {
  VTerm* emulator = nullptr;
  VTermScreen* screen = nullptr;
  VTerm* watcher = nullptr;
  // Rows pushed off the top, oldest first and without trailing blanks.
  std::vector<std::string> scrolledOff;
  std::vector<std::string> unknown;
  bool cursorVisible = true;
  bool metaSendsEscape = false;
  // What the watcher saw in the byte just fed: a clear, or a form feed.
  bool clearedScreen = false;
  bool formFeed = false;
  int bells = 0;
  std::string answers;  // what the terminal said back of itself

  Terminal(int columns, int rows);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();
};

namespace {
// The user pointer is the Terminal that its constructor registered with libvterm.
VtScreen::Terminal& terminalOf(void* user) { return *static_cast<VtScreen::Terminal*>(user); }

// libvterm passes over the null entries, and a result of 1 tells it that the event was handled.
constexpr VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop =
        [](VTermProp property, VTermValue* value, void* user) {
          if (property == VTERM_PROP_CURSORVISIBLE) terminalOf(user).cursorVisible = value->boolean;
          return 1;
        },
    .bell =
        [](void* user) {
          ++terminalOf(user).bells;
          return 1;
        },
    .resize = nullptr,
    .sb_pushline =
        [](int columns, const VTermScreenCell* cells, void* user) {
          terminalOf(user).scrolledOff.push_back(rowOfCells(columns, cells));
          return 1;
        },
    .sb_popline = nullptr,
};

// Collects what the emulator does not recognise, rebuilt as readable sequences with their
// introducers. A C1 byte such as 0x85 is stored as ESC E, because 0x85 - 0x40 is 0x45.
constexpr VTermParserCallbacks kUnknownCallbacks = {
    .text = nullptr,
    .control =
        [](unsigned char byte, void* user) {
          // C1 controls are written as ESC and their 7-bit form.
          terminalOf(user).unknown.push_back(byte >= 0x80 ? std::string{'\x1B', static_cast<char>(byte - 0x40)}
                                                          : std::string(1, static_cast<char>(byte)));
          return 1;
        },
    .escape = nullptr,
    .csi =
        [](const char* leader, const long arguments[], int count, const char* intermediates, char command, void* user) {
          terminalOf(user).unknown.push_back(csiText(leader, arguments, count, intermediates, command));
          return 1;
        },
    .osc =
        [](const char* command, size_t length, void* user) {
          terminalOf(user).unknown.push_back("\x1B]" + std::string(command, length));
          return 1;
        },
    .dcs =
        [](const char* command, size_t length, void* user) {
          terminalOf(user).unknown.push_back("\x1BP" + std::string(command, length));
          return 1;
        },
    .resize = nullptr,
};

// These only set flags. A clear cannot be acted on here, as the emulator has not yet been given
// the bytes that lead up to it; feed() does that once the parser returns.
constexpr VTermParserCallbacks kWatcherCallbacks = {
    .text = nullptr,
    .control =
        [](unsigned char byte, void* user) {
          if (byte == kFormFeed) terminalOf(user).formFeed = true;
          return 1;
        },
    .escape = nullptr,
    .csi =
        [](const char* leader, const long arguments[], int count, const char*, char command, void* user) {
          // ESC [ 2 J - clear the screen
          if (!leader && command == 'J' && count == 1 && CSI_ARG(arguments[0]) == 2)
            terminalOf(user).clearedScreen = true;
          // ESC [ ? 1036 h/l - Alt sends an ESC prefix
          if (leader && std::string_view(leader) == "?" && (command == 'h' || command == 'l')) {
            // One sequence can switch several modes, as in ESC [ ? 25 ; 1036 h, so each parameter
            // is looked at.
            for (int i = 0; i < count; ++i) {
              if (CSI_ARG(arguments[i]) == kAltSendsEscapeMode) terminalOf(user).metaSendsEscape = command == 'h';
            }
          }
          return 1;
        },
    .osc = nullptr,
    .dcs = nullptr,
    .resize = nullptr,
};
}  // namespace

VtScreen::Terminal::Terminal(int columns, int rows) {
  emulator = vterm_new(rows, columns);
  // On for either charset, because feed() has turned CP437 into UTF-8 by the time the emulator
  // sees it.
  vterm_set_utf8(emulator, 1);
  // Answers to status requests (ESC [ 6 n), kept for a caller's terminal that answers.
  vterm_output_set_callback(
      emulator, [](const char* bytes, size_t length, void* user) { terminalOf(user).answers.append(bytes, length); },
      this);
  screen = vterm_obtain_screen(emulator);
  vterm_screen_set_callbacks(screen, &kScreenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen, &kUnknownCallbacks, this);
  // Comes after the callbacks are set, so that the properties a reset announces, such as the
  // cursor's visibility, reach them.
  vterm_screen_reset(screen, 1);
  // Bold raises palette colours 0-7 to 8-15. screenCell() sets the same bit again, which changes
  // nothing there but also brightens the default foreground.
  vterm_state_set_bold_highbright(vterm_obtain_state(emulator), 1);

  watcher = vterm_new(rows, columns);
  vterm_set_utf8(watcher, 1);
  // The watcher gets parser callbacks and no screen, so it draws nothing and sends no answers.
  vterm_parser_set_callbacks(watcher, &kWatcherCallbacks, this);
}

VtScreen::Terminal::~Terminal() {
  vterm_free(watcher);
  vterm_free(emulator);
}

VtScreen::VtScreen(int columns, int rows, TerminalCharset charset)
    : columns_(columns), rows_(rows), charset_(charset), terminal_(std::make_unique<Terminal>(columns, rows)) {}

// Defaulted here, where Terminal is a complete type, as destroying it through the smart pointer
// requires.
VtScreen::VtScreen(VtScreen&&) noexcept = default;
VtScreen& VtScreen::operator=(VtScreen&&) noexcept = default;
VtScreen::~VtScreen() = default;

void VtScreen::feed(std::string_view bytes) {
  std::string decoded;
  if (charset_ == TerminalCharset::cp437) {
    // In CP437 each byte is a whole character, so none can be split between two calls and nothing
    // is held back.
    for (char c : bytes) {
      auto byte = static_cast<uint8_t>(c);
      if (byte < 0x80) {
        decoded.push_back(c);
      } else {
        appendCp437AsUtf8(decoded, byte);
      }
    }
    bytes = decoded;
  } else if (!heldUtf8_.empty() || incompleteUtf8Tail(bytes) > 0) {
    // If E2 ends one call, it is held and put in front of the next: 94 80 then completes the
    // character. Input that ends on a whole character, with nothing held, skips this copy.
    decoded = heldUtf8_ + std::string(bytes);
    const size_t held = incompleteUtf8Tail(decoded);
    // Saved before the resize below cuts it off. bytes then views decoded, which therefore has to
    // live until the function ends.
    heldUtf8_ = decoded.substr(decoded.size() - held);
    decoded.resize(decoded.size() - held);
    bytes = decoded;
  }
  // The watcher goes a byte ahead, so that a BBS terminal's way with a clear
  // or a form feed takes effect right there.
  Terminal& t = *terminal_;
  const bool bbs = charset_ == TerminalCharset::cp437;
  // Counts the bytes the emulator has already been given; those from here to i have been seen by
  // the watcher alone.
  size_t written = 0;
  auto emulate = [&](const char* data, size_t length) { vterm_input_write(t.emulator, data, length); };
  for (size_t i = 0; i < bytes.size(); ++i) {
    vterm_input_write(t.watcher, bytes.data() + i, 1);
    if (bbs && t.clearedScreen) {
      // The sequence goes through up to its final J, then the cursor is sent home. In "AB", ESC [
      // 2 J, "C" the C lands in the top left corner. A sequence split between calls works too,
      // since both parsers keep their state.
      emulate(bytes.data() + written, i + 1 - written);
      emulate(kCursorHome, sizeof kCursorHome - 1);
      written = i + 1;
    } else if (bbs && t.formFeed) {
      // Stops short of the form feed itself, which is replaced by a clear and a cursor move.
      emulate(bytes.data() + written, i - written);
      emulate(kClearAndHome, sizeof kClearAndHome - 1);
      written = i + 1;
    }
    // Reset after each byte, so that a flag stands only for the byte that raised it.
    t.clearedScreen = t.formFeed = false;
  }
  // Passes on what follows the last clear, or the whole input if there was none.
  emulate(bytes.data() + written, bytes.size() - written);
}

ScreenCell VtScreen::cell(int column, int row) const {
  // A position off the screen gives a default cell instead of an error.
  if (column < 1 || row < 1 || column > columns_ || row > rows_) return {};
  VTermScreenCell cell{};
  if (!vterm_screen_get_cell(terminal_->screen, VTermPos{row - 1, column - 1}, &cell)) return {};
  return screenCell(cell);
}

std::string VtScreen::textAt(int column, int row, int length) const {
  std::string out;
  // Clipped at the right edge: from column 78 of 80, a length of 10 gives three cells.
  for (int c = column; c < column + length && c <= columns_; ++c) out += utf8(cell(c, row).character);
  return out;
}

std::string VtScreen::rowText(int row) const { return trimmed(textAt(1, row, columns_)); }

// Blank rows at the bottom are dropped, while those between other rows stay as empty lines and
// keep the layout.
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

// Each row is searched on its own and at full width, so a text wrapped onto the next row is not
// found, but one that ends in blanks can be. Rows start at 1, which leaves 0 to mean not found.
int VtScreen::findRow(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (textAt(1, row, columns_).find(text) != std::string::npos) return row;
  }
  return 0;
}

const std::vector<std::string>& VtScreen::scrolledOff() const { return terminal_->scrolledOff; }

int VtScreen::cursorColumn() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_->emulator), &position);
  return position.col + 1;
}

int VtScreen::cursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_->emulator), &position);
  return position.row + 1;
}

bool VtScreen::cursorVisible() const { return terminal_->cursorVisible; }
int VtScreen::bells() const { return terminal_->bells; }
// Hands the answers over and empties the store, so that no answer is passed on to a caller twice.
std::string VtScreen::takeAnswers() { return std::exchange(terminal_->answers, {}); }
bool VtScreen::metaSendsEscape() const { return terminal_->metaSendsEscape; }
const std::vector<std::string>& VtScreen::unknownSequences() const { return terminal_->unknown; }

}  // namespace e2e
