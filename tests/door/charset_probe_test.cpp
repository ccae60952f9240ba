/*
 * The tests check how the door finds out whether the caller's terminal shows UTF-8. It asks for
 * the cursor position, sends one two-byte character, asks again and compares the columns.
 * AnsweringLine plays the terminal by queueing a prepared answer for each question it sees in the
 * output, and CharsetProbe opens the line on it with a fresh clock, so the time waited can be read
 * off directly.
 */
#include "door/charset_probe.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>

#include "door/caller_line.h"
#include "door/session_writable.h"
#include "tests/support/fake_door.h"

namespace {
const std::string ESC = "\x1B";
const std::string kQuestion = ESC + "[6n";
// One back, blank, back for each of the question's four characters, in case the terminal printed
// them instead of answering.
const std::string kRubOut = "\b \b\b \b\b \b\b \b";
// One cell on a UTF-8 terminal, but two on a CP437 one, which shows each byte by itself.
const std::string kProbe = "\xC3\xA7";  // "ç"

// The caller's terminal: each question for the cursor gets the next answer.
class AnsweringLine : public FakeLineDevice {
 public:
  std::deque<std::string> answers;
  // A question is answered only if it lies whole within one write. With no answers left the
  // terminal stays silent, which is how the tests make the door time out.
  size_t transmit(const uint8_t* bytes, size_t count) override {
    std::string_view text(reinterpret_cast<const char*>(bytes), count);
    for (size_t at = text.find(kQuestion); at != std::string_view::npos && !answers.empty();
         at = text.find(kQuestion, at + 1)) {
      incoming.insert(incoming.end(), answers.front().begin(), answers.front().end());
      answers.pop_front();
    }
    return FakeLineDevice::transmit(bytes, count);
  }
};

class CharsetProbe : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    // The cases compare the clock with the time waited, so it has to start again at zero.
    clock = FakeClock({10, 0, 0});
    terminal = AnsweringLine();
    services().line = &terminal;
    writableDoorSession.baudRate = 38400;
    writableDoorSession.comPort = 1;
    callerLineOpen(LineChoice::serialPortNumber(1));
  }
  std::string left() {
    std::string text;
    while (callerLineCharReady()) text.push_back(static_cast<char>(callerLineReadByte()));
    return text;
  }

  AnsweringLine terminal;
};
}  // namespace

TEST_F(CharsetProbe, ColumnMovedByExactlyOneIsUtf8) {
  struct Case {
    const char* what;
    std::deque<std::string> answers;
    bool utf8;
    std::string sent;
    uint64_t waitedMs;
  };
  // From column 10, column 11 means UTF-8 and 12 means CP437. At column 80 the cursor has no room
  // to move, so the character goes to column 1 and is judged by 2 or 3. Afterwards two blanks
  // cover it and the cursor returns to its old place.
  const Case cases[] = {
      {"UTF-8: the character took one cell",
       {ESC + "[5;10R", ESC + "[5;11R"},
       true,
       kQuestion + kProbe + kQuestion + ESC + "[5;10H  " + ESC + "[5;10H",
       0},
      {"CP437: its two bytes took two", {ESC + "[5;10R", ESC + "[5;12R"}, false, "", 0},
      // At the edge it is shown from the start of the row instead.
      {"UTF-8 at the right edge",
       {ESC + "[7;80R", ESC + "[7;2R"},
       true,
       kQuestion + "\r" + kProbe + kQuestion + ESC + "[7;1H  " + ESC + "[7;80H",
       0},
      {"CP437 at the right edge", {ESC + "[7;79R", ESC + "[7;3R"}, false, "", 0},
      {"no answer: the question rubbed out", {}, false, kQuestion + kRubOut, 3'000},
      {"no second answer", {ESC + "[5;10R"}, false, "", 3'000},
      {"another row", {ESC + "[5;10R", ESC + "[6;11R"}, false, "", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    terminal.incoming = {'o', 'l', 'd'};  // typed before: not the answer
    terminal.answers = c.answers;
    EXPECT_EQ(detectUtf8Terminal(), c.utf8) << c.what;
    // An empty text means that the output is not compared in this case.
    if (!c.sent.empty()) {
      EXPECT_EQ(terminal.sent, c.sent) << c.what;
    }
    EXPECT_NEAR(static_cast<double>(clock.milliseconds()), static_cast<double>(c.waitedMs), 100.0) << c.what;
    EXPECT_EQ(left(), "") << c.what;
  }
}

TEST_F(CharsetProbe, AnythingButAnAnswerIsSwallowedWhole) {
  for (const char* answer : {"x[5;10R", "\x1B[5;1x0R", "\x1B[5;10;1R", "\x1B[123456;1R"}) {
    SetUp();
    // The four fail in different ways: no ESC at the start, a letter within a number, a third
    // number and too many digits.
    terminal.answers = {answer};
    // The + 1 skips the first character, mostly an ESC, to keep it out of the failure message.
    EXPECT_FALSE(detectUtf8Terminal()) << answer + 1;
    EXPECT_EQ(left(), "") << answer + 1;  // no "R" left to be taken for a key
  }
}

TEST_F(CharsetProbe, TheOptionChoosesTheLinesCharset) {
  struct Case {
    CallerCharset option;
    bool remote;
    std::deque<std::string> answers;
    bool utf8;
    bool asked;
  };
  const Case cases[] = {
      {CallerCharset::cp437, true, {ESC + "[1;1R", ESC + "[1;2R"}, false, false},
      {CallerCharset::utf8, true, {}, true, false},
      {CallerCharset::ask, true, {ESC + "[1;1R", ESC + "[1;2R"}, true, true},
      {CallerCharset::ask, true, {ESC + "[1;1R", ESC + "[1;3R"}, false, true},
      {CallerCharset::utf8, false, {}, false, false},  // a local call has no line
  };
  for (const Case& c : cases) {
    SetUp();
    // The line is already open here, so it is the baud rate of 0 that makes the call local and
    // overrules the option.
    if (!c.remote) writableDoorSession.baudRate = 0;
    writableDoorOptions.charset = c.option;
    terminal.answers = c.answers;
    chooseCallerCharset();
    EXPECT_EQ(callerLine.utf8, c.utf8) << static_cast<int>(c.option);
    // Anything sent at all counts as having asked, so a fixed charset must leave the line silent.
    EXPECT_EQ(!terminal.sent.empty(), c.asked) << static_cast<int>(c.option);
  }
}
