#include "door/line_input.h"

#include "door/both_sides_output.h"
#include "door/key_input.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/text_reader.h"

namespace {
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kDelete = 127;
constexpr int kLinesPerPage = 24;
constexpr char kPausePrompt[] = "<S>top, <N>onstop, <ENTER> to continue";
constexpr char kEraseOneCell[] = "\b \b";

// What a field of `width` cells shows of the text: all of it while that
// leaves the cursor a cell, else its tail.
CountedString shownInField(const CountedString& text, size_t width) {
  if (width == 0 || text.size() < width) return text;
  return text.substr(text.size() - (width - 1));
}

// The field shows another part of the text: back over what it showed, and
// the new part over that (both as long, or the new one longer).
void redrawField(size_t shownBefore, const CountedString& shown) {
  sendString(CountedString(shownBefore, static_cast<char>(kBackspace)) + shown);
}

// Keys until CR, each echoed to both screens. Control keys other than these
// and characters past the 255 that a text holds are neither stored nor
// echoed, so the screen always shows the text and a typed ESC or BEL acts on
// neither screen. DEL is what many terminals send for Backspace.
CountedString editLine(size_t fieldWidth) {
  CountedString text;
  for (;;) {
    uint8_t key = getKey();
    if (key == kBackspace || key == kDelete) {
      if (text.empty()) continue;
      size_t shownBefore = shownInField(text, fieldWidth).size();
      text.pop_back();
      if (shownBefore > text.size()) {
        sendString(CountedString(1, static_cast<char>(kBackspace)));
      } else {
        redrawField(shownBefore, shownInField(text, fieldWidth));
      }
    } else if (key == kCarriageReturn) {
      sendLine("");
      return text;
    } else if (isPrintableText(key) && text.size() < kMaxTextLength) {
      size_t shownBefore = shownInField(text, fieldWidth).size();
      text.push_back(static_cast<char>(key));
      if (fieldWidth == 0 || text.size() < fieldWidth) {
        sendString(CountedString(1, static_cast<char>(key)));
      } else {
        redrawField(shownBefore, shownInField(text, fieldWidth));
      }
    }
  }
}

uint8_t upperCaseKey(uint8_t key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// Shows the pause prompt and waits for S, N or ENTER; every other key is ignored.
uint8_t pauseForKey() {
  int foreground = currentForeground();
  int background = currentBackground();
  setColor(15, 0);
  sendString(kPausePrompt);
  setColor(foreground, background);
  for (;;) {
    uint8_t key = upperCaseKey(getKey());
    if (key == 'S' || key == 'N' || key == kCarriageReturn) return key;
  }
}

void erasePausePrompt() {
  for (size_t i = 0; i < sizeof kPausePrompt - 1; ++i) sendString(kEraseOneCell);
}
}  // namespace

CountedString inputLine(size_t fieldWidth) { return editLine(fieldWidth); }

int16_t inputNumber() { return numberFromText(editLine(0)); }

int16_t numberFromText(const CountedString& text) {
  return static_cast<int16_t>(static_cast<uint16_t>(wideNumberFromText(text)));
}

int32_t wideNumberFromText(const CountedString& text) {
  size_t start = text.find_first_not_of(' ');
  int32_t value = 0;
  if (start == CountedString::npos || !parseDosInteger(text.substr(start), value)) return 0;
  return value;
}

void displayFile(const CountedString& fileName, bool pause, FileSystem& files) {
  std::string bytes;
  int error = readWholeFile(fileName, bytes, files);
  if (error == dosError::diskReadError) runtimeError(error, fileOperation("reading", fileName));
  if (error != 0) return;  // a file that cannot be opened is skipped without a word

  TextReader reader(std::move(bytes));
  int count = 0;
  bool nonstop = false;
  // Reads before it tests for the end, so an empty file shows one empty line.
  do {
    sendLine(reader.readLineText());
    ++count;
    if (pause && count >= kLinesPerPage && !nonstop) {
      count = 0;
      uint8_t key = pauseForKey();
      if (key == 'S') return;
      if (key == 'N') nonstop = true;
      erasePausePrompt();
    }
  } while (!reader.atEnd());
}
