#include "door/sysop_chat.h"

#include <algorithm>

#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/key_input.h"
#include "door/session.h"
#include "door/status_bar.h"
#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kNul = 0;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kDelete = 127;
constexpr char kDoubleLine = '\xCD';
constexpr char kEraseLeft[] = "\b \b";
constexpr char kEnteredMessage[] = "Chat mode entered..........";
constexpr char kEndedMessage[] = "Chat mode ended..........";
constexpr char kChatModeTitle[] = " Chat Mode ";

constexpr int kLastTextColumn = 79;  // column 80 only ever holds the cursor
constexpr int kDividerRow = 11;
constexpr int kLastRepaintRow = 23;
constexpr int kLastColumnOfLastRow = 78;
constexpr int kRowsKeptByScroll = 4;
constexpr int kRowsClearedByScroll = 10;
constexpr int kStatusRefreshSeconds = 60;
constexpr int kSysopColour = 15;   // white
constexpr int kCallerColour = 11;  // light cyan
constexpr int kFrameColour = 14;   // yellow
constexpr int kTitleColour = 10;   // light green

// A half of the split screen: where it starts, the row that is one too far,
// and the row typing goes on at after a scroll.
struct HalfLayout {
  int firstRow;
  int limitRow;
  int restartRow;
  int colour;
};
constexpr HalfLayout kSysopHalf{1, 11, 5, kSysopColour};
constexpr HalfLayout kCallerHalf{12, 22, 16, kCallerColour};

const HalfLayout& layoutOf(ChatSide side) { return side == ChatSide::caller ? kCallerHalf : kSysopHalf; }

CountedString single(uint8_t c) { return CountedString(1, static_cast<char>(c)); }

// Many terminals send DEL for Backspace; in the chat both rub out.
bool isErase(uint8_t c) { return c == kBackspace || c == kDelete; }

// Columns 1-79 of a screen row.
CountedString textColumnsOf(int row) {
  std::vector<uint8_t> cells;
  saveScreenRect(1, row, kLastTextColumn, row, cells);
  CountedString line;
  for (size_t i = 0; i < cells.size(); i += 2) line.push_back(static_cast<char>(cells[i]));
  return line;
}

// The status bar is redrawn about once a minute while the chat runs.
class StatusRefresh {
 public:
  void check() {
    if (secondsOn() - last_ <= kStatusRefreshSeconds) return;
    drawStatusBar(false);
    last_ = secondsOn();
  }

 private:
  int64_t last_ = secondsOn();
};

// Nothing to do: sleep until a key or a byte may be there, or the call's
// clock shows the next second (for the status bar and the carrier).
void waitForEither() { services().events->waitForInput(std::clamp(millisecondsToNextSecondOn(), 1, 1000)); }

bool callerByteWaiting() { return !localMode() && callerLineCharReady(); }

// ---- Split screen

struct Half {
  ChatSide side;
  int row;
  int column = 1;
};

class SplitScreen {
 public:
  void run(StatusRefresh& refresh);

 private:
  void drawFrame();
  void activate(Half& half);
  void type(Half& half, uint8_t c);
  void nextRow(Half& half);

  Half sysop_{ChatSide::sysop, kSysopHalf.firstRow};
  Half caller_{ChatSide::caller, kCallerHalf.firstRow};
  ChatSide active_ = ChatSide::none;
};

void SplitScreen::drawFrame() {
  sendString(single(kFormFeed));
  gotoXY(1, kDividerRow);
  setColor(kFrameColour, 0);
  sendString(CountedString(kScreenColumns, kDoubleLine));
  gotoXY(33, kDividerRow);
  sendString("[");
  setColor(kTitleColour, 0);
  sendString(kChatModeTitle);
  setColor(kFrameColour, 0);
  sendString("]");
  gotoXY(1, 1);
  setColor(kSysopColour, 0);
}

// Writing moves to the other half: its colour and its cursor.
void SplitScreen::activate(Half& half) {
  if (active_ == half.side) return;
  active_ = half.side;
  setColor(layoutOf(half.side).colour, 0);
  gotoXY(half.column, half.row);
}

void SplitScreen::nextRow(Half& half) {
  const HalfLayout& layout = layoutOf(half.side);
  ++half.row;
  half.column = 1;
  if (half.row == layout.limitRow) {
    chatScrollHalf(half.side);
    half.row = layout.restartRow;
  }
}

void SplitScreen::type(Half& half, uint8_t c) {
  if (c == kCarriageReturn || (c == kSpace && half.column == kLastTextColumn)) {
    nextRow(half);
    gotoXY(half.column, half.row);
  } else if (isErase(c)) {
    if (half.column != 1) {
      sendString(kEraseLeft);
      --half.column;
    }
  } else if (half.column != kScreenColumns) {
    // Typed bytes are shown, never obeyed: each takes one column on both sides.
    sendText(single(c));
    ++half.column;
  } else {
    CountedString tail = chatSplitWrap(textColumnsOf(half.row), c);
    nextRow(half);
    gotoXY(half.column, half.row);
    sendText(tail);
    half.column = static_cast<int>(tail.size()) + 1;
  }
}

void SplitScreen::run(StatusRefresh& refresh) {
  drawFrame();
  for (;;) {
    // getKey reports a lost carrier on both screens and ends the call.
    if (!localMode() && !carrierDetect()) getKey();
    refresh.check();
    if (localKeyWaiting()) {
      // Hot keys act inside readLocalKey and come back as 0.
      uint8_t c = readLocalKey();
      if (c == kNul || c == kFormFeed) continue;
      activate(sysop_);
      if (c == kEscape) return;
      type(sysop_, c);
    } else if (callerByteWaiting()) {
      uint8_t c = callerLineReadByte();
      // A line feed or NUL after the caller's CR would put the text below
      // the row the half writes on.
      if (c == kNul || c == kLineFeed || c == kFormFeed) continue;
      activate(caller_);
      type(caller_, c);
    } else {
      waitForEither();
    }
  }
}

// ---- Line mode

void typeInLine(uint8_t c) {
  if (c == kCarriageReturn) {
    sendLine("");
    sendLine("");  // an empty line between paragraphs
  } else if (c == kSpace || isErase(c)) {
    sendString(single(c == kDelete ? kBackspace : c));
  } else {
    chatLineWrap(c);
  }
}

void runLineMode(StatusRefresh& refresh) {
  sendLine("");
  sendLine(kEnteredMessage);
  sendLine("");
  for (;;) {
    if (!localMode() && !carrierDetect()) endProgram(0);
    refresh.check();
    bool busy = false;
    if (localKeyWaiting()) {
      busy = true;
      uint8_t c = readLocalKey();
      if (c == kEscape) break;
      if (c != kNul) typeInLine(c);
    }
    if (callerByteWaiting()) {
      busy = true;
      typeInLine(callerLineReadByte());  // the caller's ESC is text
    }
    if (!busy) waitForEither();
  }
  setInChat(false);
  sendLine("");
  sendLine(kEndedMessage);
  services().events->pause(1000);
}

// Cursor moves and colours for the chat also when only the probe, not the
// drop file, said the caller has ANSI; the call goes on as it was afterwards.
class AnsiForTheChat {
 public:
  AnsiForTheChat() : before_(doorSession.ansi) { setCallerAnsi(true); }
  ~AnsiForTheChat() { setCallerAnsi(before_); }
  AnsiForTheChat(const AnsiForTheChat&) = delete;
  AnsiForTheChat& operator=(const AnsiForTheChat&) = delete;

 private:
  bool before_;
};
}  // namespace

namespace {
size_t cellOffset(int column, int row) {
  return (static_cast<size_t>(row - 1) * kScreenColumns + static_cast<size_t>(column - 1)) * 2;
}

// Columns 1 to lastColumn of an image's row, a run of cells in one colour at a
// time: the very bytes of a cell-by-cell send. Cells are text: the glyph of a
// control byte (a name shown as text, say) goes out as text again.
void sendRowOfImage(const std::vector<uint8_t>& image, int row, int lastColumn, int& previous) {
  CountedString run;
  for (int column = 1; column <= lastColumn; ++column) {
    size_t at = cellOffset(column, row);
    if (at + 1 >= image.size()) break;
    uint8_t attribute = image[at + 1];
    if (doorSession.ansi && attribute != previous) {
      previous = attribute;
      sendText(run);
      run.clear();
      sendString(ansiColorSequence(attribute));
    }
    run.push_back(static_cast<char>(image[at]));
  }
  sendText(run);
}

// The last column of a row that shows anything: a character, or a
// background other than black. 0 for an empty row.
int lastShownColumn(const std::vector<uint8_t>& image, int row, int lastColumn) {
  for (int column = lastColumn; column >= 1; --column) {
    size_t at = cellOffset(column, row);
    if (at + 1 >= image.size()) continue;
    if (image[at] != ' ' || (image[at + 1] & 0x70) != 0) return column;
  }
  return 0;
}

// A caller whose text goes into a window smaller than the screen (the
// RIPscrip screens' text window) gets back only what is in that window: each
// row placed with the cursor and cut at the window's edge, so that nothing
// wraps or scrolls there, and the last row one column short of it.
void repaintTextWindow(const std::vector<uint8_t>& image) {
  int previous = -1;
  const int rows = doorSession.textWindowRows;
  for (int row = 1; row <= rows; ++row) {
    int lastColumn = lastShownColumn(image, row, doorSession.textWindowColumns - (row == rows ? 1 : 0));
    if (lastColumn == 0) continue;
    gotoXY(1, row);
    sendRowOfImage(image, row, lastColumn, previous);
  }
}

bool callerHasTextWindow() {
  return doorSession.textWindowColumns < kScreenColumns || doorSession.textWindowRows < kLastRepaintRow;
}
}  // namespace

void repaintScreen(const std::vector<uint8_t>& image) {
  int previous = -1;  // the first cell always states its colour
  for (int row = 1; row <= kLastRepaintRow; ++row) {
    sendRowOfImage(image, row, row == kLastRepaintRow ? kLastColumnOfLastRow : kScreenColumns, previous);
  }
}

ScreenPlace currentScreenPlace() {
  const ConsoleCells& console = services().console;
  return {console.whereX(), console.whereY(), currentForeground(), currentBackground()};
}

void paintBack(const std::vector<uint8_t>& image, const ScreenPlace& place) {
  setColor(place.foreground, place.background);
  clearScreen();
  // Not every ANSI terminal homes the cursor on a clear; the repaint starts top left.
  gotoXY(1, 1);
  if (callerHasTextWindow()) {
    repaintTextWindow(image);
  } else {
    repaintScreen(image);
  }
  setColor(place.foreground, place.background);
  sendString(" \b");
  gotoXY(place.column, place.row);
}

void chatLineWrap(uint8_t c) {
  const ConsoleCells& console = services().console;
  if (console.whereX() != kScreenColumns) {
    sendText(single(c));
    return;
  }
  CountedString line = textColumnsOf(console.windowTop() + console.whereY() - 1);
  // A space in column 1 does not count: the word would not get shorter.
  size_t space = line.find_last_of(' ');
  if (space == CountedString::npos || space == 0) {
    sendText(single(c));
    return;
  }
  CountedString word = line.substr(space + 1);
  for (size_t i = 0; i < word.size(); ++i) sendString(kEraseLeft);
  sendLine(" ");
  for (char w : word) sendText(CountedString(1, w));
  sendText(single(c));
}

CountedString chatSplitWrap(const CountedString& line, uint8_t c) {
  if (c == kSpace) return {};
  size_t space = line.find_last_of(' ');
  if (space == CountedString::npos) {
    sendLine("");
    return single(c);
  }
  // From column 80 back over the word and the space before it.
  size_t erased = kScreenColumns - (space + 1);
  for (size_t i = 0; i < erased; ++i) sendString(kEraseLeft);
  return line.substr(space + 1) + static_cast<char>(c);
}

void chatScrollHalf(ChatSide side) {
  const HalfLayout& layout = layoutOf(side);
  std::vector<uint8_t> kept;
  saveScreenRect(1, layout.limitRow - kRowsKeptByScroll, kScreenColumns, layout.limitRow - 1, kept);
  gotoXY(1, layout.firstRow);
  for (int i = 0; i < kRowsClearedByScroll; ++i) sendLine(CountedString{static_cast<char>(kEscape), '[', 'K'});
  gotoXY(1, layout.firstRow);
  setColor(layout.colour, 0);
  // Characters only; each row of 80 wraps onto the next.
  for (size_t i = 0; i < kept.size(); i += 2) sendText(single(kept[i]));
}

void sysopChat() {
  setInChat(true);
  StatusRefresh refresh;
  ScreenPlace place = currentScreenPlace();
  std::vector<uint8_t> image;
  saveScreenRect(1, 1, kScreenColumns, kScreenRows, image);
  if (doorSession.ansi || detectAnsi()) {
    AnsiForTheChat ansi;
    SplitScreen().run(refresh);
    setInChat(false);
    paintBack(image, place);
  } else {
    runLineMode(refresh);
    paintBack(image, place);
  }
}
