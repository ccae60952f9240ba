/*
 * The tests drive the door's serial line to the caller against a fake device and check what was
 * sent, what was read and how much time went by. CallerLine sets up a remote call, a test puts a
 * ScriptedLine into services().line and opens the port, and the door's waits move the fake clock
 * from which the device takes its moments. Input has to be queued after the open, which discards
 * what was there before. Output shows up in the device's sent text only after a flush, a wait, a
 * close or a full buffer.
 */
#include "door/caller_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "door/key_input.h"
#include "door/session_writable.h"
#include "platform/keyboard.h"
#include "platform/services.h"
#include "tests/support/fake_door.h"

namespace {
constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
// The clock does not reach this value, so as carrierLostAtMs it keeps the carrier up, and as
// transmitterFreeFromMs it keeps the line busy for good.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// 2160 ticks of the 18.2 Hz timer.
constexpr uint64_t kBudgetMs = 2160ull * 65536 * 1000 / 1193182;
// One tick is 65536 / 1193182 s, about 54.9 ms, rounded up to serve as the tolerance of the CTS
// tests.
constexpr uint64_t kTickMs = 55;

// A fake line that follows the fake clock: bytes arrive, CTS rises, the
// transmitter frees up and the carrier drops at given moments.
class ScriptedLine : public FakeLineDevice {
 public:
  explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}

  void arriveAt(uint64_t ms, const std::string& bytes) { arrivals_.push_back({ms, bytes}); }
  // These moments count from the start of the fake clock, not from the open, so a test that begins
  // later adds its own nowMs().
  uint64_t ctsFromMs = 0;
  uint64_t transmitterFreeFromMs = 0;
  uint64_t carrierLostAtMs = kNever;
  size_t mostPerTransmit = SIZE_MAX;  // what the system takes in one write
  std::vector<int32_t> speeds;
  std::vector<std::tuple<int, int, int>> framings;
  int transmitTries = 0;

  // Bytes that are due move to incoming in the order they were scripted, and the base class hands
  // them over from there. Clearing the text marks the entry as delivered, so a later call does not
  // bring the same bytes again.
  void receive(std::vector<uint8_t>& out) override {
    for (auto& [when, bytes] : arrivals_) {
      if (!bytes.empty() && now() >= when) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        bytes.clear();
      }
    }
    FakeLineDevice::receive(out);
  }
  // Returns 0 while the transmitter is busy, which the door must take as "try again". Refused
  // tries are counted too, so a count of 0 proves that the door did not even attempt a write.
  size_t transmit(const uint8_t* bytes, size_t count) override {
    ++transmitTries;
    return now() >= transmitterFreeFromMs ? FakeLineDevice::transmit(bytes, std::min(count, mostPerTransmit)) : 0;
  }
  // The plain flag of the base class and the scripted moment both have to allow it, so a test can
  // use either one.
  bool carrierDetect() override { return carrier && now() < carrierLostAtMs; }
  bool clearToSend() override { return cts && now() >= ctsFromMs; }
  // Notes the speed asked for even when the base class then refuses it.
  bool setSpeed(int32_t bitsPerSecond) override {
    speeds.push_back(bitsPerSecond);
    return FakeLineDevice::setSpeed(bitsPerSecond);
  }
  void setFraming(int dataBits, int parity, int stopBits) override {
    framings.emplace_back(dataBits, parity, stopBits);
  }

 private:
  uint64_t now() const { return clock_.milliseconds(); }
  FakeClock& clock_;
  std::vector<std::pair<uint64_t, std::string>> arrivals_;
};

class CallerLine : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    // The tests of waiting output need the default buffer size, whatever the base SetUp has
    // chosen.
    callerLine.txBufferSize = CallerLineState{}.txBufferSize;
    // Sixty minutes outlast the longest wait in these tests, two CTS budgets or about four
    // minutes, so the time limit does not cut in unasked.
    startCall(60);  // the waits for the line run the time limit
  }
  // The device must be in services().line before the open, which then uses it instead of opening
  // one of its own.
  void openScripted(int port = 1) {
    services().line = &scripted;
    callerLineOpen(LineChoice::serialPortNumber(port));
  }
  // The bytes are there for the next read of the device at once, without regard to the clock;
  // arriveAt is for later ones.
  void arrive(const std::string& bytes) { scripted.incoming.insert(scripted.incoming.end(), bytes.begin(), bytes.end()); }
  std::string readAll() {
    std::string text;
    while (callerLineCharReady()) text.push_back(static_cast<char>(callerLineReadByte()));
    return text;
  }
  uint64_t nowMs() { return clock.milliseconds(); }
  // A remote call that started now with this many minutes.
  void startCall(int16_t minutes) {
    writableDoorSession.baudRate = 19200;
    writableDoorSession.minutesLeft = minutes;
    // The time used is counted from here, so a call started late in a test still has all its
    // minutes.
    writableDoorSession.startMilliseconds = clock.milliseconds();
  }

  ScriptedLine scripted{clock};
};

// A run of printable bytes that shows where each one went.
std::string counting(size_t count) {
  std::string text;
  // The characters run from 32 to 126 and repeat every 95. As 95 does not divide 1024, a byte put
  // a whole ring too far shows up: place 0 holds a space, place 1024 a 'j'.
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(' ' + i % 95));
  return text;
}

// A working device is in place, so it is the port number alone that keeps the line closed.
// Afterwards the device must have seen no speed, framing, write, read or release; the one byte
// still in incoming shows that nothing was drained.
TEST_F(CallerLine, PortsOutsideOneToFourStayClosedAndTouchNothing) {
  services().line = &scripted;
  for (int port : {0, 5, -1}) {
    callerLineOpen(LineChoice::serialPortNumber(port));
    EXPECT_FALSE(callerLine.isOpen) << port;
  }
  arrive("x");
  serialSetParams(2400, 8, 0, 1);
  callerLineSendByte('A');
  callerLineSendString("BC");
  EXPECT_FALSE(callerLineCharReady());
  EXPECT_EQ(callerLineReadByte(), 255);
  EXPECT_FALSE(carrierDetect());  // nobody is on a line that is not open
  callerLineClose();
  EXPECT_TRUE(scripted.speeds.empty());
  EXPECT_TRUE(scripted.framings.empty());
  EXPECT_EQ(scripted.sent, "");
  EXPECT_EQ(scripted.transmitTries, 0);
  EXPECT_EQ(scripted.incoming.size(), 1u);
  EXPECT_FALSE(scripted.released);
}

// A baud rate above 0 makes the call remote, yet that alone must not count as a carrier. Sending
// and reading have to cope with the missing device.
TEST_F(CallerLine, RemoteModeWithoutADeviceHasNoCarrier) {
  writableDoorSession.baudRate = 2400;
  callerLineOpen(LineChoice::serialPortNumber(1));  // no line and nothing to open one with
  EXPECT_FALSE(callerLine.isOpen);
  EXPECT_FALSE(carrierDetect());
  callerLineSendByte('A');
  EXPECT_EQ(callerLineReadByte(), 255);
}

TEST_F(CallerLine, OpenDiscardsStaleInputAndASecondOpenChangesNothing) {
  arrive("typed before the door");
  openScripted();
  ASSERT_TRUE(callerLine.isOpen);
  EXPECT_FALSE(callerLineCharReady());

  arrive("ab");
  // This check also moves the two bytes from the device into the ring, where a second open that
  // started afresh would lose them.
  ASSERT_TRUE(callerLineCharReady());
  callerLineOpen(LineChoice::serialPortNumber(2));  // already open: the ring and its bytes stay
  EXPECT_EQ(readAll(), "ab");
}

TEST_F(CallerLine, CloseReleasesTheLineOnceAndLeavesItForReopening) {
  openScripted();
  callerLineClose();
  EXPECT_FALSE(callerLine.isOpen);
  EXPECT_TRUE(scripted.released);
  // The flag is cleared by hand so that a second release would be seen.
  scripted.released = false;
  callerLineClose();  // not open: nothing
  EXPECT_FALSE(scripted.released);
  EXPECT_EQ(services().line, &scripted);  // a line put there by someone else stays theirs
  callerLineSendByte('A');
  EXPECT_EQ(scripted.sent, "");

  callerLineOpen(LineChoice::serialPortNumber(1));
  EXPECT_TRUE(callerLine.isOpen);
}

// Counts the lines openSerialLine-like functions hand out and take back.
struct OpenedLines {
  static inline int opened = 0;
  static inline int destroyed = 0;
  static inline int lastPort = 0;
  static inline bool released = false;
};

class CountedLine : public FakeLineDevice {
 public:
  ~CountedLine() override { ++OpenedLines::destroyed; }
  void release() override { OpenedLines::released = true; }
};

LineDevice* openCountedLine(const LineChoice& choice, std::string&) {
  OpenedLines::lastPort = choice.port;
  ++OpenedLines::opened;
  return new CountedLine;
}
// The contract of an opener that fails: null as the result and the reason in the string, which
// callerLineOpen passes on unchanged.
LineDevice* openNothing(const LineChoice&, std::string& failure) {
  failure = "/dev/ttyS0: No such file or directory";
  return nullptr;
}

// Ownership differs from a line set by the test: a device that came from services().openLine is
// released, destroyed and taken out of services().line at close. A second open in between must not
// ask for another device, or the first would be lost.
TEST_F(CallerLine, OpensThePortsDeviceAndGivesItBackAtClose) {
  OpenedLines::opened = OpenedLines::destroyed = 0;
  OpenedLines::released = false;
  services().openLine = openCountedLine;
  callerLineOpen(LineChoice::serialPortNumber(3));
  ASSERT_TRUE(callerLine.isOpen);
  EXPECT_EQ(OpenedLines::lastPort, 3);
  callerLineOpen(LineChoice::serialPortNumber(3));
  EXPECT_EQ(OpenedLines::opened, 1);
  EXPECT_TRUE(carrierDetect());

  callerLineClose();
  EXPECT_TRUE(OpenedLines::released);
  EXPECT_EQ(OpenedLines::destroyed, 1);
  EXPECT_EQ(services().line, nullptr);

  callerLineOpen(LineChoice::serialPortNumber(2));  // a fresh device, not the one given back
  EXPECT_EQ(OpenedLines::opened, 2);
  callerLineClose();
  EXPECT_EQ(OpenedLines::destroyed, 2);
}

TEST_F(CallerLine, DeviceThatCannotBeOpenedLeavesThePortClosedAndSaysWhy) {
  services().openLine = openNothing;
  // One string goes through all the calls, so the last check also proves that a successful open
  // wipes the message of the failure before it.
  std::string failure;
  EXPECT_FALSE(callerLineOpen(LineChoice::serialPortNumber(1), &failure));
  EXPECT_EQ(failure, "/dev/ttyS0: No such file or directory");
  EXPECT_FALSE(callerLine.isOpen);
  EXPECT_FALSE(carrierDetect());
  callerLineClose();

  services().openLine = openCountedLine;
  EXPECT_FALSE(callerLineOpen(LineChoice::serialPortNumber(5), &failure));  // no device is tried
  EXPECT_EQ(failure, "COM1-COM4 only");
  EXPECT_TRUE(callerLineOpen(LineChoice::serialPortNumber(4), &failure));
  EXPECT_EQ(failure, "");
  callerLineClose();
}

TEST_F(CallerLine, EmptyRingReads255AndChangesNothing) {
  openScripted();
  EXPECT_EQ(callerLineReadByte(), 255);
  // rxHead is where the next byte is read and rxTail where the next one is stored. If an empty
  // read moved the head to 1 with the tail at 0, the ring would seem to hold 1023 bytes.
  EXPECT_EQ(callerLine.rxHead, 0);
  EXPECT_EQ(callerLine.rxTail, 0);
  arrive("\xFF");  // a received 0xFF looks like the empty answer; only callerLineCharReady tells
  ASSERT_TRUE(callerLineCharReady());
  EXPECT_EQ(callerLineReadByte(), 255);
  EXPECT_FALSE(callerLineCharReady());
}

TEST_F(CallerLine, RingIndicesWrapAtTheEnd) {
  openScripted();
  // This brings both indices to 1000. The next 100 bytes end at 1100, which is 76 after wrapping
  // at 1024.
  arrive(std::string(1000, 'x'));
  EXPECT_EQ(readAll(), std::string(1000, 'x'));
  arrive(counting(100));  // places 1000-1023, then 0-75
  ASSERT_TRUE(callerLineCharReady());
  EXPECT_EQ(callerLine.rxTail, 76);
  EXPECT_EQ(readAll(), counting(100));
  EXPECT_EQ(callerLine.rxHead, 76);
}

TEST_F(CallerLine, FullRingKeepsEveryByteInOrder) {
  openScripted();
  // Equal indices mean empty, so the 1024 places hold 1023 bytes at most. The sizes are exactly
  // full, one and two too many, and several rings' worth; what does not fit has to wait and move
  // up as bytes are read.
  for (size_t unread : {1023u, 1024u, 1025u, 5000u}) {
    arrive(counting(unread));
    EXPECT_TRUE(callerLineCharReady()) << unread;
    EXPECT_EQ(readAll(), counting(unread)) << unread;
  }
  // Bytes that come while the ring is full and being read join at the end.
  arrive(std::string(1023, 'a'));
  ASSERT_TRUE(callerLineCharReady());
  arrive(std::string(10, 'b'));
  // Reading one byte frees one place, but the ten new bytes must still queue behind the 1022 older
  // ones.
  EXPECT_EQ(callerLineReadByte(), 'a');
  EXPECT_EQ(readAll(), std::string(1022, 'a') + std::string(10, 'b'));
}

TEST_F(CallerLine, FloodBeyondWhatCanWaitLosesTheNewestBytes) {
  openScripted();
  // 1023 bytes fit in the ring and 65536 more can wait behind it, 66559 in all. The four letters
  // that follow find no room, and nothing already accepted is given up for them.
  std::string flood = counting(1023 + 65536);
  arrive(flood + "lost");
  EXPECT_EQ(readAll(), flood);
}

TEST_F(CallerLine, XonAndXoffNeverReachTheRing) {
  openScripted();
  arrive(std::string("a") + XOFF + "b" + XON + XON + "c" + XOFF);
  EXPECT_EQ(readAll(), "abc");
  // Each XOFF sets the hold and an XON or any other byte lifts it, so the "b" and "c" in between
  // leave no trace and only the final XOFF counts.
  EXPECT_TRUE(callerLine.xoffHeld);  // the last byte was an XOFF
}

TEST_F(CallerLine, OnAUtf8LineTheDoorsCp437GoesOutAsUtf8AndAClearHomesTheCursor) {
  openScripted();
  callerLineUseUtf8(true);
  // The bytes C9, CD, BB and FE are box corners, a line and a square in CP437 and become three
  // UTF-8 bytes each. Escape sequences, CR, LF and the bell are below 0x80 and pass unchanged.
  callerLineSendString("\x1B[0;1;33;44m\xC9\xCD\xBB \xFE\r\n");
  callerLineSendByte(0xDB);
  callerLineSendByte(7);
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "\x1B[0;1;33;44m╔═╗ ■\r\n█\a");

  // An ordinary terminal does not home the cursor as it clears the screen,
  // as the door's screens expect: the line sends it home, also after a clear
  // that came in pieces.
  const std::string home = "\x1B[H";
  scripted.sent.clear();
  // The match has to survive the gaps between calls. After the doubled ESC it starts again at the
  // second one, so "2" and "J" still complete a clear. ESC[2K and ESC[22J only resemble it and get
  // no home, and the last clear comes in three pieces.
  for (const char* piece : {"\xDB\x1B[2J\xDB", "\x1B\x1B[2", "J", "\x1B[2K\x1B[22J\x1B[", "2", "J"}) {
    callerLineSendString(piece);
  }
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "█\x1B[2J" + home + "█\x1B\x1B[2J" + home + "\x1B[2K\x1B[22J\x1B[2J" + home);

  // Back to CP437 (a RIP caller): byte for byte again.
  scripted.sent.clear();
  callerLineUseUtf8(false);
  callerLineSendString("\xC9\xFE\x1B[2J");
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "\xC9\xFE\x1B[2J");
}

TEST_F(CallerLine, OnAUtf8LineTypedCharactersArriveAsCp437) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;  // what each read of the line gets
    std::string keys;
  };
  // In the split case C3 alone gives no key; A9 completes it to 0x82, and E2, 94 and 80 become
  // 0xC4 over three reads. The pictures in the control key case stand at 1 and 27 in CP437, and 27
  // would act as Escape, so both turn into question marks. A broken sequence gives one question
  // mark and does not swallow the byte that broke it.
  const Case cases[] = {
      {"a name with an umlaut", {"J\xC3\xB6rg\r"}, "J\x94rg\r"},
      {"keys and escape sequences as they are", {"\x1B[A\x08\x7F\x03"}, "\x1B[A\x08\x7F\x03"},
      {"box line and square", {"\xE2\x94\x80\xE2\x96\xA0"}, "\xC4\xFE"},
      {"split across reads, still one key each", {"\xC3", "\xA9\xE2", "\x94", "\x80x"}, "\x82\xC4x"},
      {"euro sign and emoji: no CP437 character", {"\xE2\x82\xAC\xF0\x9F\x98\x80!"}, "?" "?!"},
      {"a control key's picture never becomes the control key", {"\xE2\x98\xBA\xE2\x86\x90"}, "??"},
      {"stray continuations, one each", {"\x80\xBF" "a"}, "??a"},
      {"a character cut short, then what cut it", {"\xE2\x94", "A\xC3\r"}, "?A?\r"},
      {"bytes UTF-8 never uses", {"\xC0\xC1\xF5\xFF"}, "????"},
      {"overlong form and surrogate, one each", {"\xE0\x80\x80\xED\xA0\x80"}, "??"},
  };
  openScripted();
  for (const Case& c : cases) {
    callerLineUseUtf8(true);
    std::string keys;
    for (const std::string& bytes : c.reads) {
      arrive(bytes);
      // Reading out after every piece makes the decoder keep an unfinished character between reads
      // instead of seeing all the bytes together.
      keys += readAll();
    }
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

TEST_F(CallerLine, OutputWaitsInTheBufferUntilItIsFullOrAWaitComes) {
  openScripted();
  callerLineSendString("first");
  callerLineSendByte('!');
  EXPECT_EQ(scripted.sent, "");
  services().events->waitForInput(10);  // every wait sends what is buffered first
  EXPECT_EQ(scripted.sent, "first!");
  EXPECT_EQ(scripted.transmits, 1u);

  // A screen larger than the buffer: a write each time it fills, the rest at the wait.
  const std::string screen = counting(3 * callerLine.txBufferSize + 100);
  scripted.sent.clear();
  scripted.transmits = 0;
  // Three full buffers go out on the way and the last 100 bytes stay behind, so the pause makes
  // the fourth write.
  for (char c : screen) callerLineSendByte(static_cast<uint8_t>(c));
  EXPECT_EQ(scripted.transmits, 3u);
  services().events->pause(1);
  EXPECT_EQ(scripted.sent, screen);
  EXPECT_EQ(scripted.transmits, 4u);
}

TEST_F(CallerLine, WritesCutShortGoOnWhereTheyStopped) {
  openScripted();
  // 100 bytes at 7 a time take 14 full writes and one of 2. Each has to start at the count the
  // last one returned, or bytes would be repeated or skipped.
  scripted.mostPerTransmit = 7;
  const std::string text = counting(100);
  callerLineSendString(text);
  callerLineFlush();
  EXPECT_EQ(scripted.sent, text);
  EXPECT_EQ(nowMs(), 0u);  // a system that takes some every time is no reason to wait
}

TEST_F(CallerLine, XoffHoldsOutputUntilXonOrAnyOtherByte) {
  struct Case {
    const char* what;
    std::string release;  // what arrives 5 s later
    std::string delivered;
  };
  const Case cases[] = {
      {"XON", std::string(1, XON), ""},
      {"another byte", "k", "k"},  // also ends the hold, and is a key
  };
  for (const Case& c : cases) {
    ScriptedLine held(clock);
    services().line = &held;
    callerLineOpen(LineChoice::serialPortNumber(1));
    uint64_t start = nowMs();
    // Queued after the open, which would have thrown it away. The flush must look at the input
    // before it writes, or "AB" would go out despite the XOFF.
    held.incoming.push_back(XOFF);
    held.arriveAt(start + 5000, c.release);
    callerLineSendString("AB");
    callerLineFlush();
    EXPECT_EQ(held.sent, "AB") << c.what;
    EXPECT_GE(nowMs() - start, 5000u) << c.what;
    EXPECT_LE(nowMs() - start, 5000u + 1000u) << c.what;
    EXPECT_EQ(readAll(), c.delivered) << c.what;
    callerLineClose();
  }
}

// A lost XON must not block the door for good. Unlike output stopped by CTS, the text is sent once
// the minute is over, not dropped.
TEST_F(CallerLine, XoffHeldForMoreThanAMinuteIsReleased) {
  openScripted();
  arrive(std::string(1, XOFF));
  callerLineSendString("ok");
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "ok");
  EXPECT_GT(nowMs(), 60'000u);
  EXPECT_LE(nowMs(), 61'000u);
}

TEST_F(CallerLine, WhileOutputIsHeldTheSysopsKeysWorkAndTheTimeLimitRuns) {
  startCall(30);
  openScripted();
  arrive(std::string(1, XOFF));
  scripted.arriveAt(5000, std::string(1, XON));
  keyboard.pressExtended(scan::f7);  // at once
  keyboard.type("x");                // kept for the next key read
  callerLineSendString("held");
  callerLineFlush();
  // F7 adds five minutes to the thirty while the output is still held.
  EXPECT_EQ(doorSession.minutesLeft, 35);
  EXPECT_EQ(scripted.sent, "held");
  // The wait empties the keyboard to find the sysop's keys, so an ordinary key has to be kept by
  // the door and come back from readLocalKey.
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_TRUE(localKeyWaiting());
  EXPECT_EQ(readLocalKey(), 'x');

  // F9 ends the door at once, held output or not.
  arrive(std::string(1, XOFF));
  keyboard.pressExtended(scan::f9);
  callerLineSendString("more");
  EXPECT_EQ(exitCodeOf([] { callerLineFlush(); }), 0);
  EXPECT_LT(nowMs(), 6000u);
}

TEST_F(CallerLine, TimeRunningOutWhileTheCallerHoldsTheOutputEndsTheCall) {
  // The single minute is up at 60,000 ms, while the hold itself is given up only after more than
  // that, so the time limit wins and "held" is not sent.
  startCall(1);
  openScripted();
  arrive(std::string(1, XOFF));
  callerLineSendString("held");
  EXPECT_EQ(exitCodeOf([] { callerLineFlush(); }), 0);
  EXPECT_NE(screenRow(22).find("Sorry, your time has expired!"), std::string::npos);
  EXPECT_GE(nowMs(), 60'000u);
  EXPECT_LE(nowMs(), 61'000u + 1000u);  // the message's second included
}

TEST_F(CallerLine, HangUpWhileOutputWaitsEndsTheCallWithinASecond) {
  struct Case {
    const char* what;
    bool xoff, ctsLow, transmitterBusy;
  };
  const Case cases[] = {
      {"held by XOFF", true, false, false},
      {"CTS low", false, true, false},
      {"line full", false, false, true},
  };
  for (const Case& c : cases) {
    // Each case ends the door, so the fixture is set up again before the next one.
    SetUp();
    startCall(30);
    ScriptedLine waiting(clock);
    services().line = &waiting;
    callerLineOpen(LineChoice::serialPortNumber(1));
    uint64_t start = nowMs();
    if (c.xoff) waiting.incoming.push_back(XOFF);
    waiting.cts = !c.ctsLow;
    if (c.transmitterBusy) waiting.transmitterFreeFromMs = kNever;
    // The carrier goes three seconds into the wait. The door may notice up to a second later, but
    // must not sit out the XOFF minute or the CTS budget.
    waiting.carrierLostAtMs = start + 3000;
    callerLineSendString("never");
    EXPECT_EQ(exitCodeOf([] { callerLineFlush(); }), 0) << c.what;
    EXPECT_EQ(waiting.sent, "") << c.what;
    EXPECT_GE(nowMs() - start, 3000u) << c.what;
    EXPECT_LE(nowMs() - start, 4000u) << c.what;
    EXPECT_NE(screenRow(22).find("Loss of Carrier Detected!"), std::string::npos) << c.what;
    // The device lives only for this pass of the loop, so the pointer to it must go first.
    services().line = nullptr;
  }
}

TEST_F(CallerLine, CtsLowDropsTheWaitingOutputAfterItsBudget) {
  openScripted();
  scripted.cts = false;
  callerLineSendString("AB");
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "");
  EXPECT_EQ(scripted.transmitTries, 0);
  // The budget is 118,638 ms, give or take one tick. The device must not be tried at all while CTS
  // is low.
  EXPECT_GE(nowMs(), kBudgetMs - kTickMs);  // about 119 seconds
  EXPECT_LE(nowMs(), kBudgetMs + kTickMs);
  // The next output starts with a fresh budget.
  callerLineSendByte('C');
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "");
  EXPECT_GE(nowMs(), 2 * kBudgetMs - 2 * kTickMs);
  // Only the "D" arrives: output dropped at the end of a budget is gone and does not follow later.
  scripted.cts = true;
  callerLineSendByte('D');
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "D");
}

TEST_F(CallerLine, CtsComingBackInTimeLetsTheOutputGo) {
  openScripted();
  scripted.ctsFromMs = 10'000;
  callerLineSendString("AB");
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "AB");
  EXPECT_GE(nowMs(), 10'000u);
  // CTS is noticed within one tick, much sooner than the second allowed for an XON.
  EXPECT_LT(nowMs(), 10'000u + kTickMs + 1);
}

TEST_F(CallerLine, CtsAndTransmitterWaitShareOneBudget) {
  openScripted();
  // CTS uses up 100,000 of the 118,638 ms. The 18,638 left do not reach the transmitter's moment,
  // 50,000 ms further on, so the byte is dropped.
  scripted.ctsFromMs = 100'000;
  scripted.transmitterFreeFromMs = 150'000;  // would fit a fresh budget, not the rest
  callerLineSendByte('A');
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "");
  EXPECT_LE(nowMs(), kBudgetMs + 1000);

  // The transmitter alone has the whole budget.
  uint64_t start = nowMs();
  scripted.transmitterFreeFromMs = start + 60'000;
  callerLineSendByte('B');
  callerLineFlush();
  EXPECT_EQ(scripted.sent, "B");
  EXPECT_LE(nowMs() - start, 60'000u + 1000u);
}

TEST_F(CallerLine, CloseSendsWhatIsLeftButDoesNotWaitLong) {
  openScripted();
  callerLineSendString("bye");
  callerLineClose();
  EXPECT_EQ(scripted.sent, "bye");
  EXPECT_TRUE(scripted.released);

  ScriptedLine held(clock);
  services().line = &held;
  callerLineOpen(LineChoice::serialPortNumber(1));
  uint64_t start = nowMs();
  // No XON will come. Close gives up on the held text within three seconds and still has to
  // release the device.
  held.incoming.push_back(XOFF);
  callerLineSendString("held");
  callerLineClose();
  EXPECT_EQ(held.sent, "");
  EXPECT_LE(nowMs() - start, 3000u);
  EXPECT_TRUE(held.released);
  services().line = nullptr;
}

TEST_F(CallerLine, DivisorAndTheSpeedTheLineRunsAt) {
  struct Case {
    int32_t speed;
    uint16_t divisor;
    int32_t lineSpeed;
  };
  // The divisor is 115200 / speed in whole numbers and the line runs at 115200 / divisor. For
  // 33600 that is 3.43, cut to 3, which gives 38400. At 230400 the divisor is 0 and must not be
  // divided by.
  const Case cases[] = {
      {300, 384, 300},       {1200, 96, 1200},     {2400, 48, 2400},     {9600, 12, 9600},
      {14400, 8, 14400},     {19200, 6, 19200},    {28800, 4, 28800},    {38400, 3, 38400},
      {33600, 3, 38400},     // the divisor rounds down, so the line runs faster
      {57600, 2, 57600},     {115200, 1, 115200},
      {230400, 0, 230400},   // above the UART clock: the speed itself
      {0, 0, 0},             // speed 0: nothing
      {-2400, 0, 0},         // nonsense from a drop file: nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(baudDivisor(c.speed), c.divisor) << c.speed;
    EXPECT_EQ(lineSpeedFor(c.speed), c.lineSpeed) << c.speed;
  }
}

TEST_F(CallerLine, SetParamsSetsSpeedAndFramingOnlyWhenValid) {
  openScripted();
  serialSetParams(33600, 8, 0, 1);
  serialSetParams(0, 7, 1, 2);  // framing only
  serialSetParams(2400, 9, 0, 1);  // speed only: each framing argument is checked
  serialSetParams(2400, 8, 3, 1);
  serialSetParams(2400, 8, 0, 0);
  serialSetParams(2400, 4, 0, 3);
  // The first call asks for 33600 and the device gets 38400. Speed 0 leaves the speed alone, and
  // the four calls with bad framing each still set 2400, so speed and framing are judged
  // separately.
  EXPECT_EQ(scripted.speeds, (std::vector<int32_t>{38400, 2400, 2400, 2400, 2400}));
  EXPECT_EQ(scripted.framings, (std::vector<std::tuple<int, int, int>>{{8, 0, 1}, {7, 1, 2}}));
}

// Kept outside the test because the lambda that fills it captures nothing.
std::string reportedOnStandardError;

TEST_F(CallerLine, SpeedThePortRefusesLeavesItAsItWasAndSaysSo) {
  struct Case {
    int32_t running;  // what the device reports after refusing
    std::string message;
  };
  const Case cases[] = {
      {9600, "Serial port refused 14400 bps: left at 9600 bps"},
      {0, "Serial port refused 14400 bps: left at the BBS's speed"},  // a device that cannot tell
  };
  for (const Case& c : cases) {
    SetUp();
    openScripted();
    scripted.refusesSpeed = true;
    scripted.speed = c.running;
    // Emptied after the open, so the count below covers serialSetParams alone.
    scripted.framings.clear();
    reportedOnStandardError.clear();
    services().reportOnStandardError = [](const std::string& text) { reportedOnStandardError = text; };
    serialSetParams(14400, 8, 0, 1);
    services().reportOnStandardError = nullptr;
    EXPECT_EQ(scripted.speed, c.running);
    EXPECT_EQ(trimmedRow(1), "\xFE " + c.message);
    EXPECT_EQ(reportedOnStandardError, c.message);
    EXPECT_EQ(scripted.framings.size(), 1u);  // the framing is still set
    callerLineClose();
  }
  // A speed taken says nothing.
  SetUp();
  openScripted();
  // SetUp does not renew the scripted device, so the refusal from the loop has to be switched off
  // by hand.
  scripted.refusesSpeed = false;
  serialSetParams(28800, 8, 0, 1);
  EXPECT_EQ(scripted.speed, 28800);
  EXPECT_EQ(trimmedRow(1), "");
}

TEST_F(CallerLine, CarrierFollowsTheOpenLine) {
  openScripted();
  EXPECT_TRUE(carrierDetect());
  scripted.carrier = false;
  EXPECT_FALSE(carrierDetect());
  // The carrier is put back first, so that only the close can explain the last answer.
  scripted.carrier = true;
  callerLineClose();
  EXPECT_FALSE(carrierDetect());
}
}  // namespace
