/*
 * Shows the door's console on a terminal, or as plain text when the output is a file or pipe.
 * Until takeOverScreen, present prints the console's teletype log as running text; afterwards
 * ScreenPainter sends only the cells that differ from what it last painted. The terminal goes into
 * raw mode at the first need, and restore, at exit at the latest, brings its old modes back.
 * suspend and resume lend it to another program in between. Once restored_ is set the display is
 * finished, and later calls to present, takeOverScreen, suspend or resume do nothing.
 */
#include "platform/local_terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "platform/cp437.h"

namespace {
constexpr char kEscape[] = "\x1B";
constexpr char kShowCursor[] = "\x1B[?25h";
constexpr char kHideCursor[] = "\x1B[?25l";
constexpr char kResetColour[] = "\x1B[0m";
constexpr char kClearScreen[] = "\x1B[H\x1B[2J";
// xterm's metaSendsEscape: Alt+key arrives as ESC and the key.
constexpr char kAltSendsEscape[] = "\x1B[?1036h";
constexpr char kAltSendsEscapeOff[] = "\x1B[?1036l";
constexpr uint32_t kMaxBellsAtOnce = 4;
// xterm's window operation: resize the text area to 25 rows of 80 columns.
constexpr char kAskForScreenSize[] = "\x1B[8;25;80t";
constexpr int kResizeWaitMs = 500;

bool fitsScreen(int columns, int rows) { return columns >= kScreenColumns && rows >= kScreenRows; }
// PC colour number -> ANSI colour digit.
constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Both numbers count from 1, and the sequence carries the row before the column.
std::string cursorTo(int column, int row) {
  return std::string(kEscape) + "[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A program that returns from main instead of ending through endProgram
// still gets its text shown and its terminal back.
LocalTerminalDisplay* displayForExit = nullptr;
void restoreDisplayAtExit() {
  if (displayForExit) displayForExit->restoreAtExit();
}
}  // namespace

// Bits 0-2 are the foreground, bit 3 makes it bright, bits 4-6 are the background and bit 7
// blinks. Attribute 0x1E gives ESC[0;93;44m: bright yellow on blue. The leading 0 clears blink and
// brightness left by the previous attribute.
std::string sgrSequence(uint8_t attribute) {
  std::string sgr = std::string(kEscape) + "[0;";
  if (attribute & 0x80) sgr += "5;";
  sgr += (attribute & 0x08) ? '9' : '3';
  sgr += kAnsiDigit[attribute & 0x07];
  sgr += ";4";
  sgr += kAnsiDigit[(attribute >> 4) & 0x07];
  sgr += 'm';
  return sgr;
}

// ---- ScreenPainter

void ScreenPainter::invalidate() {
  // These values match no real state (an attribute is 0-255, columns and rows start at 1), so the
  // next paint sends each cell, colour, position and cursor state afresh.
  valid_ = false;
  attribute_ = -1;
  column_ = row_ = 0;
  cursorShown_ = -1;
}

// Returns the bytes that bring the terminal from the state remembered here to the console's, or
// nothing when they agree. The caller must write them all, since the state is updated as if they
// had arrived.
std::string ScreenPainter::paint(const ConsoleCells& console, int terminalColumns, int terminalRows) {
  int columns = std::min(terminalColumns, kScreenColumns);
  int rows = std::min(terminalRows, kScreenRows);
  if (columns != sizeColumns_ || rows != sizeRows_) {
    sizeColumns_ = columns;
    sizeRows_ = rows;
    valid_ = false;
  }
  // whereX and whereY count within the console's window: a window starting at column 11 with the
  // cursor at 5 means screen column 15. The inner max keeps clamp's upper bound from falling below
  // its lower one.
  int wantColumn = std::clamp(console.windowLeft() + console.whereX() - 1, 1, std::max(columns, 1));
  int wantRow = std::clamp(console.windowTop() + console.whereY() - 1, 1, std::max(rows, 1));
  int wantShown = console.cursorVisible ? 1 : 0;
  // The position of a hidden cursor does not matter, so it alone causes no output.
  bool cursorSettled = wantShown == cursorShown_ && (!wantShown || (wantColumn == column_ && wantRow == row_));
  // An unchanged generation saves comparing all the cells.
  if (valid_ && console.generation == generation_ && console.bellCount == bellsSounded_ && cursorSettled) return {};

  std::string out;
  bool cellsChanged = false;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      Cell cell = console.cell(column, row);
      // The row stride is the full screen width even on a narrower terminal, so an index names the
      // same cell at any size.
      Cell& painted = painted_[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))];
      if (valid_ && painted == cell) continue;
      if (!cellsChanged && cursorShown_ != 0) {
        out += kHideCursor;  // no cursor flitting over the screen while it is drawn
        cursorShown_ = 0;
      }
      cellsChanged = true;
      // The terminal advances its cursor itself, so a run of neighbouring changed cells needs one
      // positioning sequence at most.
      if (column != column_ || row != row_) out += cursorTo(column, row);
      if (cell.attribute != attribute_) {
        out += sgrSequence(cell.attribute);
        attribute_ = cell.attribute;
      }
      appendCp437AsUtf8(out, cell.character);
      painted = cell;
      row_ = row;
      // After the terminal's last column the cursor's place depends on its
      // wrap handling: treat it as unknown.
      column_ = column < terminalColumns ? column + 1 : 0;
    }
  }
  valid_ = true;
  generation_ = console.generation;

  if (wantShown) {
    if (wantColumn != column_ || wantRow != row_) out += cursorTo(wantColumn, wantRow);
    column_ = wantColumn;
    row_ = wantRow;
    if (cursorShown_ != 1) out += kShowCursor;
  } else if (cursorShown_ != 0) {
    out += kHideCursor;
  }
  cursorShown_ = wantShown;

  if (console.bellCount != bellsSounded_) {
    // The unsigned difference stays right when the counter wraps. With 10 bells due, 4 sound and
    // the other 6 are dropped, because bellsSounded_ catches up completely.
    uint32_t bells = std::min(console.bellCount - bellsSounded_, kMaxBellsAtOnce);
    out.append(bells, '\a');
    bellsSounded_ = console.bellCount;
  }
  return out;
}

// ---- TeletypePrinter

std::string TeletypePrinter::takeLine() {
  // line_ keeps one CP437 byte per column so that overwriting by column works; conversion to
  // UTF-8, where a character may take several bytes, waits until the line leaves.
  std::string out = text_ == Text::cp437Lines ? line_ : cp437ToUtf8(line_);
  line_.clear();
  column_ = 0;
  return out;
}

// The low byte of an entry is the character, and a flag marks control codes. A terminal gets those
// codes as they are; plain output has them acted out on line_, so "50%", carriage return, "60%"
// leaves just "60%".
std::string TeletypePrinter::print(const std::vector<uint16_t>& log) {
  std::string out;
  for (uint16_t entry : log) {
    bool control = entry & ConsoleCells::kTeletypeControl;
    uint8_t byte = static_cast<uint8_t>(entry);
    if (!control) {
      if (!plain_) {
        appendCp437AsUtf8(out, byte);
        continue;
      }
      // column_ never passes the end of line_, so a byte either replaces one already there or
      // extends the line by one.
      if (column_ < line_.size()) {
        line_[column_] = static_cast<char>(byte);
      } else {
        line_.push_back(static_cast<char>(byte));
      }
      ++column_;
      continue;
    }
    if (!plain_) {
      out.push_back(static_cast<char>(byte));
      continue;
    }
    // Control codes without a case here leave no trace in plain output.
    switch (byte) {
      case '\n':
        out += takeLine();
        if (text_ == Text::cp437Lines) out.push_back('\r');
        out.push_back('\n');
        break;
      case '\r':
        // The text stays until it is overwritten: "12345", carriage return, "AB" gives "AB345".
        column_ = 0;
        break;
      case 8:
        if (column_ > 0) --column_;
        break;
      case 7:
        // The line so far goes out first, so the bell keeps its place.
        out += takeLine();
        out.push_back('\a');
        break;
    }
  }
  return out;
}

// Hands out a last line that no line feed ended; without plain output nothing is held back.
std::string TeletypePrinter::finish() { return plain_ ? takeLine() : std::string(); }

std::string plainScreenText(const ConsoleCells& console) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text = console.rowText(row);
    for (char& c : text) {
      // Zero bytes show as blanks, and must become spaces before the trimming below.
      if (c == 0) c = ' ';
    }
    // For a blank row the search returns npos, and npos + 1 wraps to 0, which erases the whole
    // row.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(cp437ToUtf8(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  return out;
}

// ---- LocalTerminalDisplay

LocalTerminalDisplay::LocalTerminalDisplay(int inputFd, int outputFd)
    : outputFd_(outputFd), outputIsTerminal_(isatty(outputFd) == 1), teletype_(!outputIsTerminal_) {
  // The modes are set through the input when it is a terminal, otherwise through the output.
  if (isatty(inputFd) == 1) {
    modesFd_ = inputFd;
  } else if (outputIsTerminal_) {
    modesFd_ = outputFd;
  }
}

LocalTerminalDisplay::~LocalTerminalDisplay() {
  // Keeps the exit handler from calling a display that has been destroyed.
  if (displayForExit == this) displayForExit = nullptr;
}

bool LocalTerminalDisplay::readSize(int& columns, int& rows) const {
  winsize size{};
  // A terminal that does not know its size reports zeros; that counts as a failure, and the
  // caller's values stay as they were.
  if (ioctl(outputFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

void LocalTerminalDisplay::start(ConsoleCells& console) {
  console_ = &console;
  console.teletypeLog = &teletypeLog_;
  // Only the first display started is registered, so the exit handler is installed once.
  if (!displayForExit) {
    displayForExit = this;
    std::atexit(restoreDisplayAtExit);
  }
}

// The terminal is touched only once something is to be shown on it, so that
// a door whose caller turns out to have stdin and stdout never touches it.
void LocalTerminalDisplay::takeTerminal() {
  if (terminalTaken_) return;
  // Set before the attempt, so a terminal that refuses its modes is not tried again at each
  // present.
  terminalTaken_ = true;
  if (modesFd_ < 0 || tcgetattr(modesFd_, &savedModes_) != 0) return;
  termios raw = savedModes_;
  cfmakeraw(&raw);
  if (tcsetattr(modesFd_, TCSANOW, &raw) != 0) return;
  // Set only after raw mode took effect, so restoreModes undoes nothing that was not done.
  modesChanged_ = true;
  ssize_t ignored = ::write(modesFd_, kAltSendsEscape, sizeof kAltSendsEscape - 1);
  (void)ignored;
}

// Gives up the terminal for good without printing: the log not yet shown goes to the caller, which
// can show it elsewhere.
std::vector<uint16_t> LocalTerminalDisplay::stepAside(ConsoleCells& console) {
  restoreModes();
  if (console.teletypeLog == &teletypeLog_) console.teletypeLog = nullptr;
  restored_ = true;
  return std::move(teletypeLog_);
}

// False only when a terminal of known size is still too small after being asked to grow; `columns`
// and `rows` then hold the size found. An unknown size counts as room enough.
bool LocalTerminalDisplay::makeRoomForScreen(int& columns, int& rows) {
  columns = kScreenColumns;
  rows = kScreenRows;
  if (!outputIsTerminal_ || takenOver_ || restored_) return true;
  if (!readSize(columns, rows) || fitsScreen(columns, rows)) return true;
  takeTerminal();
  write(kAskForScreenSize);
  waitForResize(columns, rows);
  return fitsScreen(columns, rows);
}

// A terminal that grows says so with SIGWINCH; one that will not, or a window
// manager that refuses, says nothing, so the wait is short.
void LocalTerminalDisplay::waitForResize(int& columns, int& rows) const {
  sigset_t resized, previous;
  sigemptyset(&resized);
  sigaddset(&resized, SIGWINCH);
  // SIGWINCH must be blocked for sigtimedwait to collect it; unblocked, it would be ignored or go
  // to a handler.
  sigprocmask(SIG_BLOCK, &resized, &previous);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResizeWaitMs);
  for (;;) {
    // The time left is worked out anew each round, so interruptions and resizes that are still too
    // small do not lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
    int got = sigtimedwait(&resized, nullptr, &timeout);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (readSize(columns, rows) && fitsScreen(columns, rows)) break;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  // A last look catches a resize whose signal came before the block or never came.
  readSize(columns, rows);
}

void LocalTerminalDisplay::restoreAtExit() {
  if (!restored_ && console_) restore(*console_);
  // Does nothing if restore has already put the modes back.
  restoreModes();
}

void LocalTerminalDisplay::write(const std::string& bytes) {
  size_t done = 0;
  // After one failure all later output is dropped, so a dead terminal cannot hold up the door
  // again and again.
  while (done < bytes.size() && !outputFailed_) {
    ssize_t wrote = ::write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && errno == EAGAIN) {
      pollfd writable{outputFd_, POLLOUT, 0};
      // A terminal that takes nothing for a second is given up as failed.
      if (poll(&writable, 1, 1000) <= 0) outputFailed_ = true;
    } else {
      // The terminal has gone (a hang-up ends the door through its signal).
      outputFailed_ = true;
    }
  }
}

void LocalTerminalDisplay::flushTeletype() {
  if (teletypeLog_.empty()) return;
  write(teletype_.print(teletypeLog_));
  teletypeLog_.clear();
}

void LocalTerminalDisplay::present(const ConsoleCells& console) {
  if (restored_ || suspended_) return;
  takeTerminal();
  if (!takenOver_) {
    flushTeletype();
    // Bells up to now belong to the teletype text, so the painter must not sound them again.
    painter_.syncBells(console.bellCount);
    return;
  }
  // A file or pipe gets no painting; restore writes the final screen to it as text.
  if (!outputIsTerminal_) return;
  int columns = columns_, rows = rows_;
  if (readSize(columns, rows) && (columns != columns_ || rows != rows_)) {
    // A resized terminal may have moved or dropped what was painted.
    columns_ = columns;
    rows_ = rows;
    // Colours are reset first because many terminals clear with the current background colour.
    write(std::string(kResetColour) + kClearScreen);
    painter_.invalidate();
  }
  write(painter_.paint(console, columns_, rows_));
}

void LocalTerminalDisplay::takeOverScreen(ConsoleCells& console) {
  if (takenOver_ || restored_) return;
  takeTerminal();
  // The log is printed before the console is detached from it and the painter takes over.
  flushTeletype();
  console.teletypeLog = nullptr;
  takenOver_ = true;
  painter_.syncBells(console.bellCount);
  painter_.invalidate();
  if (outputIsTerminal_) {
    readSize(columns_, rows_);
    write(std::string(kResetColour) + kClearScreen);
  }
}

void LocalTerminalDisplay::restore(const ConsoleCells& console) {
  if (restored_) return;
  if (suspended_) {
    // Ended while another program had the terminal: whatever that program
    // left is not painted over, only the modes found at the start come back.
    restored_ = true;
    if (modesToResume_) tcsetattr(modesFd_, TCSADRAIN, &savedModes_);
    return;
  }
  if (!takenOver_) {
    flushTeletype();
    write(teletype_.finish());
  } else if (outputIsTerminal_) {
    // Must come before restored_ is set, as present returns at once after that.
    present(console);
    // The cursor stays where the door left it (row 24 after the shut-down),
    // shown, in the terminal's own colours.
    int column = std::clamp(console.windowLeft() + console.whereX() - 1, 1, std::max(columns_, 1));
    int row = std::clamp(console.windowTop() + console.whereY() - 1, 1, std::max(rows_, 1));
    write(std::string(kResetColour) + cursorTo(column, row) + kShowCursor);
  } else {
    write(plainScreenText(console));
  }
  restored_ = true;
  restoreModes();
}

void LocalTerminalDisplay::suspend(const ConsoleCells& console) {
  if (restored_ || suspended_) return;
  present(console);
  if (takenOver_ && outputIsTerminal_) {
    int column = std::clamp(console.windowLeft() + console.whereX() - 1, 1, std::max(columns_, 1));
    int row = std::clamp(console.windowTop() + console.whereY() - 1, 1, std::max(rows_, 1));
    write(std::string(kResetColour) + cursorTo(column, row) + kShowCursor);
  }
  // Remembered here because restoreModes clears modesChanged_, and resume has to know whether raw
  // mode was on.
  modesToResume_ = modesChanged_;
  restoreModes();
  // Set last, since present above does nothing on a suspended display.
  suspended_ = true;
}

void LocalTerminalDisplay::resume(const ConsoleCells&) {
  if (!suspended_ || restored_) return;
  suspended_ = false;
  if (modesToResume_) {
    // Raw mode is built from the modes saved at the start, not from whatever the other program
    // left.
    termios raw = savedModes_;
    cfmakeraw(&raw);
    if (tcsetattr(modesFd_, TCSANOW, &raw) == 0) {
      modesChanged_ = true;
      ssize_t ignored = ::write(modesFd_, kAltSendsEscape, sizeof kAltSendsEscape - 1);
      (void)ignored;
    }
  }
  if (takenOver_ && outputIsTerminal_) {
    // Whatever the program left on the screen goes; all of it is painted anew.
    readSize(columns_, rows_);
    write(std::string(kResetColour) + kClearScreen);
    painter_.invalidate();
  }
}

void LocalTerminalDisplay::restoreModes() {
  if (!modesChanged_) return;
  modesChanged_ = false;
  ssize_t ignored = ::write(modesFd_, kAltSendsEscapeOff, sizeof kAltSendsEscapeOff - 1);
  (void)ignored;
  // TCSADRAIN lets output already written, the sequence above included, leave before the modes
  // change.
  tcsetattr(modesFd_, TCSADRAIN, &savedModes_);
}

// Writes straight to the terminal because present is silent during a suspension. The carriage
// returns bring the text to the left edge whether or not the current modes translate line feeds.
void LocalTerminalDisplay::noticeWhileSuspended(const std::string& text) {
  if (!suspended_ || restored_) return;
  write("\r\n" + cp437ToUtf8(text) + "\r\n");
}
