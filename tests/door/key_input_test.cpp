#include "door/key_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/caller_line.h"
#include "door/session_writable.h"
#include "door/status_bar.h"
#include "platform/services.h"
#include "tests/support/fake_door.h"

namespace {
const std::string ESC = "\x1B";
constexpr uint8_t kYellowOnBlack = 0x0E;
constexpr char kIdleMessage[] = "Keyboard input time has expired!";
constexpr char kTimeUpMessage[] = "Sorry, your time has expired!";
constexpr char kCarrierLost[] = "Loss of Carrier Detected!  Returning to BBS!";
// gotoXY(1, 23) and setColor(14, 0) in ANSI mode.
const std::string kEndMessagePrelude = ESC + "[23;1H" + ESC + "[0;1;33;40m";
const std::string kLineEndInGrey = ESC + "[0;37;40m\r\n" + ESC + "[0;1;33;40m";

// Waits that move the fake clock and let things happen at given moments of it:
// a key pressed, a byte arriving, the carrier dropping.
class ScriptedWait : public FakeEventWait {
 public:
  explicit ScriptedWait(FakeClock& clock) : FakeEventWait(clock), clock_(clock) {}
  void at(uint64_t ms, std::function<void()> action) { actions_.push_back({ms, std::move(action)}); }
  void reset() {
    actions_.clear();
    waits = 0;
    waitedMs = 0;
  }
  void waitForInput(int timeoutMs) override {
    FakeEventWait::waitForInput(timeoutMs);
    for (auto& [when, action] : actions_) {
      if (action && clock_.milliseconds() >= when) {
        auto run = std::move(action);
        action = nullptr;
        run();
      }
    }
  }

 private:
  FakeClock& clock_;
  std::vector<std::pair<uint64_t, std::function<void()>>> actions_;
};

class KeyInput : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    // Fresh fakes, also when a table test starts a case with SetUp().
    clock = FakeClock({10, 0, 0});
    keyboard = FakeKeyboard();
    line = FakeLineDevice();
    wait.reset();
    services().events = &wait;
    writableDoorSession.userName = "Guest User";
  }

  uint64_t elapsedMs() { return clock.milliseconds(); }

  // Which window row holds `text`; 0 when none does.
  int rowHolding(const std::string& text) const {
    for (int row = 1; row <= 23; ++row) {
      if (trimmedRow(row) == text) return row;
    }
    return 0;
  }

  // The forced-end message: after an empty line, in yellow, from row 23 (the
  // line end after it then scrolls it up one row).
  void expectEndMessage(const std::string& message) {
    int row = rowHolding(message);
    ASSERT_EQ(row, 22) << message;
    EXPECT_EQ(trimmedRow(21), "");
    EXPECT_EQ(services().console.cell(1, row).attribute, kYellowOnBlack);
    // A limit's message is handed to the end, which tells it again after a
    // RIP caller's reset; nobody is left to hear a lost carrier's.
    const char* handed = forcedEndMessage();
    EXPECT_EQ(handed ? std::string(handed) : "", message == kCarrierLost ? "" : message);
  }

  ScriptedWait wait{clock};
};

TEST_F(KeyInput, IdleForThreeIntervalsOfMoreThanAMinuteEndsTheCall) {
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  expectEndMessage(kIdleMessage);
  // Three intervals of 61 whole seconds, then the one second's pause.
  EXPECT_EQ(elapsedMs(), 183'000u + 1'000u);
}

TEST_F(KeyInput, KeyJustBeforeTheIdleLimitIsReturnedAndStartsTheCountAfresh) {
  wait.at(182'999, [&] { keyboard.type("x"); });
  EXPECT_EQ(getKey(), 'x');
  EXPECT_EQ(elapsedMs(), 183'000u);  // the wait that brought the key ended on the second
  EXPECT_EQ(rowHolding(kIdleMessage), 0);
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  expectEndMessage(kIdleMessage);
  EXPECT_EQ(elapsedMs(), 183'000u + 183'000u + 1'000u);
}

TEST_F(KeyInput, StatusBarIsRedrawnAtEachIdleMinute) {
  wait.at(65'000, [&] { keyboard.type("x"); });
  EXPECT_EQ(getKey(), 'x');
  // Drawn at 61 s, when one minute had passed and 59 were left.
  EXPECT_NE(screenRow(24).find("Time On  :   1"), std::string::npos) << screenRow(24);
  EXPECT_NE(screenRow(25).find("Time Left : 59"), std::string::npos) << screenRow(25);
}

TEST_F(KeyInput, TimeLimitEndsTheCallOnTheFirstPassOfTheWatch) {
  writableDoorSession.minutesLeft = 0;
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  expectEndMessage(kTimeUpMessage);
  EXPECT_EQ(elapsedMs(), 1'000u);  // only the pause
}

TEST_F(KeyInput, TimeRunningOutWhileWaitingEndsTheCall) {
  writableDoorSession.minutesLeft = 2;
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  expectEndMessage(kTimeUpMessage);
  EXPECT_EQ(elapsedMs(), 120'000u + 1'000u);
}

TEST_F(KeyInput, WaitingKeyComesBeforeTheWatch) {
  writableDoorSession.minutesLeft = 0;
  keyboard.type("a");
  EXPECT_EQ(getKey(), 'a');
  EXPECT_EQ(elapsedMs(), 0u);
}

TEST_F(KeyInput, WallClockStepsCountNeitherIdleTimeNorCallTime) {
  const TimeOfDay steps[] = {{9, 0, 0}, {11, 0, 0}, {0, 0, 30}};  // back an hour, on an hour, past midnight
  for (const TimeOfDay& step : steps) {
    SetUp();
    writableDoorSession.minutesLeft = 30;
    wait.at(10'000, [&] { clock.set(step); });
    wait.at(170'000, [&] { keyboard.type("x"); });
    EXPECT_EQ(getKey(), 'x') << step.hour;
    EXPECT_EQ(elapsedMs(), 170'000u);
    EXPECT_EQ(timeLeft(), 28);
  }
}

TEST_F(KeyInput, WaitsBlockUntilTheNextWholeSecond) {
  clock.advance(400);  // 0.4 s into the call
  wait.at(2'000, [&] { keyboard.type("x"); });
  EXPECT_EQ(getKey(), 'x');
  EXPECT_EQ(wait.waits, 2);  // 600 ms, then 1000 ms: no spinning
  EXPECT_EQ(elapsedMs(), 2'000u);
}

TEST_F(KeyInput, HotKeysTakeAndGiveMinutesAndQuit) {
  struct Case {
    uint8_t scanCode;
    int16_t minutesBefore, minutesAfter;
  } cases[] = {
      {scan::f6, 60, 55},
      {scan::f7, 60, 65},
      {scan::f7, 32765, 32767},   // no wrap to a negative time
      {scan::f6, -32766, -32768},
      {0x3B, 60, 60},             // F1: not a hot key
  };
  for (const Case& c : cases) {
    writableDoorSession.minutesLeft = c.minutesBefore;
    keyboard.pressExtended(c.scanCode);
    EXPECT_EQ(readLocalKey(), 0);
    EXPECT_EQ(doorSession.minutesLeft, c.minutesAfter) << int{c.scanCode} << " from " << c.minutesBefore;
  }
  keyboard.pressExtended(scan::f9);
  EXPECT_EQ(exitCodeOf([] { readLocalKey(); }), 0);
  EXPECT_EQ(rowHolding(kTimeUpMessage), 0);  // F9 says nothing
  EXPECT_EQ(forcedEndMessage(), nullptr);
}

TEST_F(KeyInput, F6BelowZeroEndsTheCallAtTheNextWait) {
  writableDoorSession.minutesLeft = 3;
  keyboard.pressExtended(scan::f6);
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  EXPECT_EQ(doorSession.minutesLeft, -2);
  EXPECT_NE(screenRow(25).find("Time Left : -2"), std::string::npos) << screenRow(25);
  expectEndMessage(kTimeUpMessage);
  EXPECT_EQ(elapsedMs(), 1'000u);
}

TEST_F(KeyInput, HomeTogglesTheHelpLinesAndGetKeyGoesOnWaiting) {
  keyboard.pressExtended(scan::home);
  keyboard.type("q");
  EXPECT_EQ(getKey(), 'q');
  EXPECT_TRUE(doorSession.statusHelp);
  EXPECT_NE(screenRow(24).find("[F6] Take 5 Minutes"), std::string::npos);
  EXPECT_EQ(screenRow(24).find("Guest User"), std::string::npos);

  keyboard.pressExtended(scan::home);
  keyboard.type("r");
  EXPECT_EQ(getKey(), 'r');
  EXPECT_FALSE(doorSession.statusHelp);
  EXPECT_EQ(screenRow(24).find("[F6]"), std::string::npos);  // blanked before the normal lines
  EXPECT_NE(screenRow(24).find("Guest User"), std::string::npos);
}

TEST_F(KeyInput, HotKeyRestartsTheIdleCount) {
  wait.at(150'000, [&] { keyboard.pressExtended(0x3B); });
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  expectEndMessage(kIdleMessage);
  EXPECT_EQ(elapsedMs(), 150'000u + 183'000u + 1'000u);
}

class KeyInputRemote : public KeyInput {
 protected:
  void SetUp() override {
    KeyInput::SetUp();
    goRemote();
  }
};

TEST_F(KeyInputRemote, CallerBytesAreReturnedWhateverTheirValue) {
  line.incoming = {'y', 0, 0xFF};
  EXPECT_EQ(getKey(), 'y');
  EXPECT_EQ(getKey(), 0);  // a NUL is a key like any other
  EXPECT_EQ(getKey(), 0xFF);
  wait.at(5'000, [&] { line.incoming.push_back('z'); });
  EXPECT_EQ(getKey(), 'z');
  EXPECT_EQ(elapsedMs(), 5'000u);
}

// The caller's bytes, all there at once, and the keys getKey makes of them.
TEST_F(KeyInputRemote, CallersCursorAndFunctionKeysAreNoKeys) {
  struct Case {
    const char* what;
    std::string sent;
    std::string keys;
  } cases[] = {
      {"Left arrow", ESC + "[Dx", "x"},
      {"Up arrow in application mode", ESC + "OAx", "x"},
      {"Ctrl+Right, with parameters", ESC + "[1;5Cx", "x"},
      {"F5", ESC + "[15~x", "x"},
      {"F1 of a Linux console", ESC + "[[Ax", "x"},
      {"keys around two sequences", "a" + ESC + "[B" + ESC + "[Cb", "ab"},
      {"ESC and a key", ESC + "x", ESC + "x"},
      {"ESC before a sequence", ESC + ESC + "[Dx", ESC + "x"},
      // Not a whole sequence: every byte is a key.
      {"broken by a control byte", ESC + "[1\r", ESC + "[1\r"},
      {"broken by DEL", ESC + "O\x7F", ESC + "O\x7F"},
      {"too long for one", ESC + "[" + std::string(40, '1') + "A", ESC + "[" + std::string(40, '1') + "A"},
  };
  for (const Case& c : cases) {
    SetUp();
    line.incoming.assign(c.sent.begin(), c.sent.end());
    std::string keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(static_cast<char>(getKey()));
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_FALSE(callerLineCharReady()) << c.what;
    EXPECT_EQ(elapsedMs(), 0u) << c.what;  // nothing waited for
  }
}

// Bytes of a sequence that come apart: the rest may take a quarter of a
// second after each byte; then what came is keys, a lone ESC included.
TEST_F(KeyInputRemote, CallersSequenceThatComesApartOrStopsShort) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, std::string>> arrivals;  // ms, bytes
    std::string keys;
    uint64_t doneByMs;
  } cases[] = {
      {"lone ESC", {{0, ESC}}, ESC, 250},
      {"the rest in time", {{0, ESC}, {200, "["}, {400, "D"}, {600, "x"}}, "x", 1'000},
      {"the rest too late", {{0, ESC}, {300, "[D"}}, ESC + "[D", 1'000},
      {"stops after ESC [", {{0, ESC}, {100, "["}}, ESC + "[", 500},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [when, bytes] : c.arrivals) {
      std::string arriving = bytes;
      auto arrive = [this, arriving] { line.incoming.insert(line.incoming.end(), arriving.begin(), arriving.end()); };
      if (when == 0) {
        arrive();
      } else {
        wait.at(when, arrive);
      }
    }
    std::string keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(static_cast<char>(getKey()));
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_LE(elapsedMs(), c.doneByMs) << c.what;
    EXPECT_LE(wait.waits, 6) << c.what;  // blocked in the waits, never spinning
  }
}

TEST_F(KeyInputRemote, LocalKeyWhileTheCallersSequenceWaitsComesFirst) {
  line.incoming = {27};
  wait.at(100, [&] { keyboard.type("l"); });
  wait.at(200, [&] { line.incoming.insert(line.incoming.end(), {'[', 'A', 'r'}); });
  EXPECT_EQ(getKey(), 'l');
  EXPECT_EQ(getKey(), 'r');
}

TEST_F(KeyInput, LocalEscIsAKeyAtOnce) {
  keyboard.type("\x1B[D");
  EXPECT_EQ(getKey(), 27);
  EXPECT_EQ(getKey(), '[');
  EXPECT_EQ(elapsedMs(), 0u);
}

TEST_F(KeyInputRemote, LocalKeyWinsAndTheCallersByteWaits) {
  line.incoming = {'r'};
  keyboard.type("l");
  EXPECT_EQ(getKey(), 'l');
  EXPECT_EQ(getKey(), 'r');
}

TEST_F(KeyInputRemote, LostCarrierEndsAtOnceWithItsMessageOnTheSysopsScreenOnly) {
  line.carrier = false;
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  expectEndMessage(kCarrierLost);
  EXPECT_EQ(line.sent, "");  // nobody is there to read it
  EXPECT_EQ(elapsedMs(), 0u);  // no pause
}

TEST_F(KeyInputRemote, CarrierLostDuringTheWaitEndsTheCallWithinASecond) {
  wait.at(10'000, [&] { line.carrier = false; });
  EXPECT_EQ(exitCodeOf([] { getKey(); }), 0);
  expectEndMessage(kCarrierLost);
  EXPECT_GE(elapsedMs(), 10'000u);
  EXPECT_LE(elapsedMs(), 11'000u);
}

TEST_F(KeyInputRemote, WaitCallerLineByte) {
  line.incoming = {'k'};
  EXPECT_EQ(waitCallerLineByte(3), 'k');
  EXPECT_EQ(elapsedMs(), 0u);

  // 3 s are 54 tick changes of about 55 ms each.
  EXPECT_EQ(waitCallerLineByte(3), -1);
  EXPECT_GE(elapsedMs(), 2'960u);
  EXPECT_LT(elapsedMs(), 3'020u);

  line.carrier = false;
  EXPECT_EQ(exitCodeOf([] { waitCallerLineByte(3); }), 0);
  EXPECT_EQ(line.sent, "");  // silently
}

TEST_F(KeyInputRemote, DetectAnsiAsksForTheCursorAndSwallowsTheAnswer) {
  const std::string probe = ESC + "[6n" + "\b \b\b \b\b \b\b \b";
  line.incoming = {'o', 'l', 'd'};
  wait.at(300, [&] {
    for (char c : ESC + "[12;40R") line.incoming.push_back(static_cast<uint8_t>(c));
  });
  EXPECT_TRUE(detectAnsi());
  EXPECT_EQ(line.sent, probe);
  EXPECT_FALSE(callerLineCharReady());  // stale bytes and the whole answer are gone
}

TEST_F(KeyInputRemote, DetectAnsiWithoutAnAnsiAnswer) {
  struct Case {
    int32_t baudRate;
    std::vector<uint8_t> answer;
    uint64_t minMs, maxMs;  // how long it waited
  } cases[] = {
      {1200, {}, 5'900, 6'100},   // slow lines get 6 s
      {2400, {}, 2'900, 3'100},
      {19200, {'x'}, 0, 300},     // some other byte: no ANSI
  };
  for (const Case& c : cases) {
    SetUp();
    goRemote(c.baudRate);
    wait.at(1, [&] { line.incoming.assign(c.answer.begin(), c.answer.end()); });
    EXPECT_FALSE(detectAnsi()) << c.baudRate;
    EXPECT_GE(elapsedMs(), c.minMs) << c.baudRate;
    EXPECT_LE(elapsedMs(), c.maxMs) << c.baudRate;
  }
}

TEST_F(KeyInput, DetectAnsiInLocalModeSendsNothing) {
  std::string before = screenRow(1);
  EXPECT_TRUE(detectAnsi());
  EXPECT_EQ(screenRow(1), before);
  EXPECT_EQ(elapsedMs(), 0u);
}
}  // namespace
