/*
 * Shows output on the local console and, when the session's baud rate is not 0, passes it to the
 * caller's line. Colours and cursor moves are built as ANSI sequences, so both screens follow the
 * same bytes. The console's text attribute doubles as the record of the current colour, which the
 * line functions read and then restore. The rectangle functions work on the local console's cells
 * alone.
 */
#include "door/both_sides_output.h"

#include <string>

#include "door/caller_line.h"
#include "door/local_ansi_interpreter.h"
#include "door/status_bar.h"
#include "platform/services.h"

namespace {
constexpr char kEscape = '\x1B';
constexpr uint8_t kBell = 7;
constexpr char kFormFeed = '\x0C';
constexpr uint8_t kDelete = 127;
constexpr char kLineEnd[] = "\r\n";

// PC colour number to ANSI colour digit.
constexpr char kAnsiDigitOfPc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

bool remoteMode() { return doorSession.baudRate != 0; }

uint8_t attributeOf(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x0F) << 4));
}
}  // namespace

// The leading 0 resets blink and bold, which the later codes can only turn on. Attribute 1E (hex),
// yellow on blue, becomes ESC[0;1;33;44m: bit 3 gives the 1, colour 6 the digit 3 and background 1
// the digit 4.
CountedString ansiColorSequence(uint8_t attribute) {
  CountedString sequence{kEscape, '[', '0'};
  if (attribute & 0x80) sequence += ";5";
  if (attribute & 0x08) sequence += ";1";
  sequence += ";3";
  sequence += kAnsiDigitOfPc[attribute & 0x07];
  sequence += ";4";
  sequence += kAnsiDigitOfPc[(attribute >> 4) & 0x07];
  sequence += 'm';
  return sequence;
}

int currentForeground() { return services().console.textAttr & 0x0F; }
// The blink bit stays in as a background of 8 to 15, so handing the value back to setColor keeps
// the blink.
int currentBackground() { return services().console.textAttr >> 4; }

// Unlike setColor, this does not look at the session's ANSI setting.
void localSetColor(int foreground, int background) {
  localAnsiWrite(ansiColorSequence(attributeOf(foreground, background)));
}

void sendString(const CountedString& text) {
  localAnsiWrite(text);
  if (remoteMode()) callerLineSendString(text);
}

bool isPrintableText(uint8_t byte) { return byte >= ' ' && byte != kDelete; }

void localTextWrite(const CountedString& text) {
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (isPrintableText(byte)) {
      localAnsiChar(byte);
    } else {
      // Straight to the cell: the local interpreter would act on it.
      services().console.writeGlyph(byte);
    }
  }
}

void sendText(const CountedString& text) {
  localTextWrite(text);
  if (!remoteMode()) return;
  // Changed in a copy, one "?" for each control byte, so the line gets as many characters as the
  // console.
  CountedString forLine = text;
  for (char& c : forLine) {
    if (!isPrintableText(static_cast<uint8_t>(c))) c = '?';
  }
  callerLineSendString(forLine);
}

void sendRemote(const CountedString& text) {
  if (remoteMode()) callerLineSendString(text);
}

// Only one side rings: the sysop's speaker in local mode, the caller's otherwise.
void sendBell() {
  if (remoteMode()) {
    callerLineSendByte(kBell);
  } else {
    localAnsiChar(kBell);
  }
}

// The line end goes out in grey on black so that a coloured background does
// not run on to the end of the caller's row; the colour comes back after it.
void sendLine(const CountedString& text) {
  sendString(text);
  // Read after the text has gone out, so that a colour change inside the text is the one restored.
  int foreground = currentForeground();
  int background = currentBackground();
  setColor(7, 0);
  localAnsiWrite(kLineEnd);
  if (remoteMode()) callerLineSendString(kLineEnd);
  setColor(foreground, background);
}

void sendRemoteLine(const CountedString& text) {
  int foreground = currentForeground();
  int background = currentBackground();
  // The text itself goes out in grey on black here, not just the line end. The console gets the
  // colour changes but none of the text.
  setColor(7, 0);
  if (remoteMode()) callerLineSendString(text + kLineEnd);
  setColor(foreground, background);
}

void sendNumber(int16_t number) { sendString(std::to_string(number)); }

void setColor(int foreground, int background) {
  if (!doorSession.ansi) return;
  CountedString sequence = ansiColorSequence(attributeOf(foreground, background));
  localAnsiWrite(sequence);
  if (remoteMode()) callerLineSendString(sequence);
}

void gotoXY(int column, int row) {
  if (!doorSession.ansi) return;
  // ANSI wants the row first: gotoXY(5, 12) sends ESC[12;5H.
  sendString(CountedString{kEscape, '['} + std::to_string(row) + ';' + std::to_string(column) + 'H');
}

void clearScreen() {
  if (doorSession.ansi) {
    sendString(CountedString{kEscape, '[', '2', 'J'});
  } else {
    sendString(CountedString(1, kFormFeed));
  }
  drawStatusBar(false);
}

void saveScreenRect(int x1, int y1, int x2, int y2, std::vector<uint8_t>& buffer) {
  const ConsoleCells& console = services().console;
  // Corners in the wrong order leave the buffer empty, as neither loop runs.
  buffer.clear();
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      Cell cell = console.cell(x, y);
      buffer.push_back(cell.character);
      buffer.push_back(cell.attribute);
    }
  }
}

// A buffer shorter than the rectangle restores only the cells it holds.
void restoreScreenRect(int x1, int y1, int x2, int y2, const std::vector<uint8_t>& buffer) {
  ConsoleCells& console = services().console;
  size_t offset = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      // Both bytes of a cell must be there: a buffer of 5 bytes restores two cells and leaves the
      // odd byte unused.
      if (offset + 2 > buffer.size()) return;
      console.setCell(x, y, Cell{buffer[offset], buffer[offset + 1]});
      offset += 2;
    }
  }
}
