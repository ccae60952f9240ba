#include "door/status_bar.h"

#include <algorithm>
#include <optional>
#include <string>

#include "door/session.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kBarAttribute = 0x70;  // black on light grey
constexpr int kFirstBarRow = 24;
constexpr int kLastWindowRow = 23;
constexpr int kTimeFieldColumn = 66;

// Whether the cursor was visible when the bar first hid it; kept for the run.
std::optional<bool> savedCursorVisible;

void rememberCursor() {
  if (!savedCursorVisible) savedCursorVisible = services().console.cursorVisible;
}

std::string rightAligned3(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

// Writes straight into the cells of a bar row. What would fall off either
// edge of the screen is dropped, so a wide value can neither wrap nor scroll
// the two status rows.
void putText(int column, int row, const std::string& text) {
  ConsoleCells& console = services().console;
  for (char c : text) {
    if (column > kScreenColumns) break;
    if (column >= 1) console.setCell(column, row, Cell{static_cast<uint8_t>(c), console.textAttr});
    ++column;
  }
}

// A time field: its label, then the value right-aligned in 3 columns. The
// value's cells up to the row's end are blanked first, so a shorter value
// leaves no digit of a wider one behind.
void putTimeField(int row, const std::string& label, int value) {
  const int valueColumn = kTimeFieldColumn + static_cast<int>(label.size());
  putText(valueColumn, row, std::string(static_cast<size_t>(kScreenColumns - valueColumn + 1), ' '));
  putText(kTimeFieldColumn, row, label + rightAligned3(value));
}

void drawCallerData() {
  const int row1 = kFirstBarRow;
  const int row2 = kFirstBarRow + 1;
  putText(2, row1, doorSession.userName + " ");
  putText(40 - static_cast<int>(doorSession.doorTitle.size()) / 2, row1, doorSession.doorTitle);
  putTimeField(row1, "Time On  : ", minutesOn());
  putText(2, row2, "Security Level: " + std::to_string(doorSession.securityLevel));
  putText(33, row2, "[HOME] For Help");
  std::string speed = "(";
  speed += doorSession.baudRate != 0 ? std::to_string(doorSession.baudRate) : "LOCAL";
  speed += ')';
  putText(55 - static_cast<int>(speed.size()) / 2, row2, speed);
  putTimeField(row2, "Time Left :", timeLeft());
}

void drawHotKeyHelp() {
  const int row1 = kFirstBarRow;
  const int row2 = kFirstBarRow + 1;
  putText(2, row1, "[F6] Take 5 Minutes");
  putText(30, row1, "[ALT]+[D] Drop To DOS");
  putText(65, row1, "[F9] Quit Door");
  putText(2, row2, "[F7] Give 5 Minutes");
  putText(30, row2, "[F10] Chat Mode");
}
}  // namespace

namespace {
uint64_t millisecondsOn() {
  uint64_t now = services().clock->milliseconds();
  return now > doorSession.startMilliseconds ? now - doorSession.startMilliseconds : 0;
}
}  // namespace

int64_t secondsOn() { return static_cast<int64_t>(millisecondsOn() / 1000); }

int millisecondsToNextSecondOn() { return static_cast<int>(1000 - millisecondsOn() % 1000); }

int16_t minutesOn() { return static_cast<int16_t>(std::min<int64_t>(secondsOn() / 60, INT16_MAX)); }

int16_t timeLeft() { return static_cast<int16_t>(doorSession.minutesLeft - minutesOn()); }

void drawStatusBar(bool clearFirst) {
  ConsoleCells& console = services().console;
  hideCursor();
  int column = console.whereX();
  int row = console.whereY();
  uint8_t attribute = console.textAttr;

  console.setWindow(1, kFirstBarRow, kScreenColumns, kScreenRows);
  console.textAttr = kBarAttribute;
  if (clearFirst) console.clearWindow();
  if (doorSession.statusHelp) {
    drawHotKeyHelp();
  } else {
    drawCallerData();
  }

  // Output always goes back to the working window, whatever was in force.
  console.setWindow(1, 1, kScreenColumns, kLastWindowRow);
  console.gotoXY(column, row);
  console.textAttr = attribute;
  showCursor();
}

void hideCursor() {
  rememberCursor();
  services().console.cursorVisible = false;
}

void showCursor() {
  rememberCursor();
  services().console.cursorVisible = *savedCursorVisible;
}

void forgetCursorShape() { savedCursorVisible.reset(); }
