#include "door/charset_probe.h"

#include <string>

#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/key_input.h"
#include "door/session.h"
#include "platform/console_cells.h"

namespace {
constexpr char kEscape = 27;
const std::string kWhereIsTheCursor = std::string(1, kEscape) + "[6n";
// "ç": one cell on a UTF-8 terminal (it is no character of ambiguous width),
// two glyphs on a CP437 one, and neither of its bytes is a C1 control that
// an 8-bit terminal would obey.
constexpr char kProbeCharacter[] = "\xC3\xA7";
constexpr int kProbeCells = 2;  // the most it can take
constexpr int kLongestNumber = 5;  // digits of a row or column in the answer

struct CursorPosition {
  int row = 0;
  int column = 0;
};

// Digits up to `end`; false for anything else.
bool readNumber(int& value, char end) {
  value = 0;
  for (int digits = 0;; ++digits) {
    int byte = waitCallerLineByte(1);
    if (byte == end && digits > 0) return true;
    if (byte < '0' || byte > '9' || digits == kLongestNumber) return false;
    value = value * 10 + (byte - '0');
  }
}

// The answer to ESC [ 6 n: ESC [ row ; column R. Anything else that came is
// swallowed until the line is quiet, so that none of it is taken for keys.
bool readCursorPosition(CursorPosition& position) {
  int first = waitCallerLineByte(answerWaitSeconds());
  if (first == -1) return false;
  if (first == kEscape && waitCallerLineByte(1) == '[' && readNumber(position.row, ';') &&
      readNumber(position.column, 'R')) {
    return true;
  }
  while (carrierDetect() && waitCallerLineByte(1) != -1) {
  }
  return false;
}

std::string cursorTo(int row, int column) {
  return std::string(1, kEscape) + '[' + std::to_string(row) + ';' + std::to_string(column) + 'H';
}
}  // namespace

bool detectUtf8Terminal() {
  while (carrierDetect() && callerLineCharReady()) callerLineReadByte();  // not the answer
  sendRemote(kWhereIsTheCursor);
  CursorPosition before;
  if (!readCursorPosition(before)) {
    // A terminal that knows no ANSI may have shown the question: rub it out.
    sendRemote("\b \b\b \b\b \b\b \b");
    return false;
  }
  // Near the right edge the character would wrap or stick at the edge.
  bool fromLineStart = before.column > kScreenColumns - kProbeCells;
  int startColumn = fromLineStart ? 1 : before.column;
  // Built by appends: GCC 12 takes "literal + string" for an overlapping copy (-Wrestrict).
  std::string probe = fromLineStart ? "\r" : "";
  probe += kProbeCharacter;
  probe += kWhereIsTheCursor;
  sendRemote(probe);
  CursorPosition after;
  bool utf8 = readCursorPosition(after) && after.row == before.row && after.column == startColumn + 1;
  sendRemote(cursorTo(before.row, startColumn) + std::string(kProbeCells, ' ') +
             cursorTo(before.row, before.column));
  return utf8;
}

void chooseCallerCharset() {
  if (localMode()) return;
  switch (doorOptions.charset) {
    case CallerCharset::cp437:
      break;
    case CallerCharset::utf8:
      callerLineUseUtf8(true);
      break;
    case CallerCharset::ask:
      callerLineUseUtf8(detectUtf8Terminal());
      break;
  }
}
