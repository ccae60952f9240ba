/*
 * Tests the serial driver against fake lines and a fake clock, so waits of minutes take no real
 * time. Bytes pass from the line's incoming queue into the driver's ring when the driver polls,
 * and from there to the reader; sent bytes pass the XOFF hold, then CTS, then the transmitter. The
 * fixture puts a line into services() before opening the port, or supplies an openLine function
 * that creates one. Ring indices and the XOFF flag are read straight from serialPort.
 */
#include "door/serial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/services.h"
#include "support/fake_door.h"

namespace {
constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// 2160 ticks of the 18.2 Hz timer.
constexpr uint64_t kBudgetMs = 2160ull * 65536 * 1000 / 1193182;
// One timer tick is 65536 / 1193182 s, or 54.9 ms, rounded up. The time checks allow this much
// slack.
constexpr uint64_t kTickMs = 55;

// A fake line that follows the fake clock: bytes arrive, CTS rises, the
// transmitter frees up and the carrier drops at given moments.
class ScriptedLine : public FakeLineDevice {
 public:
  // Only a reference is kept, so the clock must outlive the line.
  explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}

  void arriveAt(uint64_t ms, const std::string& bytes) { arrivals_.push_back({ms, bytes}); }
  // The moments are absolute clock times, not delays. Zero means ready from the start.
  uint64_t ctsFromMs = 0;
  uint64_t transmitterFreeFromMs = 0;
  uint64_t carrierLostAtMs = kNever;
  std::vector<int32_t> speeds;
  std::vector<std::tuple<int, int, int>> framings;
  // Counts refused attempts too, which shows whether the driver got as far as the transmitter.
  int transmitTries = 0;

  void receive(std::vector<uint8_t>& out) override {
    // Scheduled bytes join the queue only when the driver polls at or after their time. Clearing
    // the text marks the entry as delivered, so a later poll does not add it twice.
    for (auto& [when, bytes] : arrivals_) {
      if (!bytes.empty() && now() >= when) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        bytes.clear();
      }
    }
    FakeLineDevice::receive(out);
  }
  bool transmit(uint8_t byte) override {
    ++transmitTries;
    // The time is tested first: while the transmitter is busy the base class is not called and
    // nothing is added to "sent".
    return now() >= transmitterFreeFromMs && FakeLineDevice::transmit(byte);
  }
  bool carrierDetect() override { return carrier && now() < carrierLostAtMs; }
  bool clearToSend() override { return cts && now() >= ctsFromMs; }
  void setSpeed(int32_t bitsPerSecond) override { speeds.push_back(bitsPerSecond); }
  void setFraming(int dataBits, int parity, int stopBits) override {
    framings.emplace_back(dataBits, parity, stopBits);
  }

 private:
  uint64_t now() const { return clock_.milliseconds(); }
  FakeClock& clock_;
  std::vector<std::pair<uint64_t, std::string>> arrivals_;
};

class SerialDriver : public FakeDoor {
 protected:
  void openScripted(int port = 1) {
    // Must come before serialOpen, which uses a line already in place.
    services().line = &scripted;
    serialOpen(port);
  }
  // Queues bytes at once, whatever the clock says; arriveAt is for later moments.
  void arrive(const std::string& bytes) { scripted.incoming.insert(scripted.incoming.end(), bytes.begin(), bytes.end()); }
  // Asks serialCharReady before each read, because 255 is both a possible byte and the answer of
  // an empty ring.
  std::string readAll() {
    std::string text;
    while (serialCharReady()) text.push_back(static_cast<char>(serialReadByte()));
    return text;
  }
  uint64_t nowMs() { return clock.milliseconds(); }

  // The clock belongs to the base class, so it exists before this member and is destroyed after
  // it.
  ScriptedLine scripted{clock};
};

// A run of printable bytes that shows where each one went.
std::string counting(size_t count) {
  std::string text;
  // The characters run from space to "~". A period of 95 does not divide the ring's 1024 places,
  // so bytes shifted by a whole ring would show. XON and XOFF lie below space and never occur.
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(' ' + i % 95));
  return text;
}

TEST_F(SerialDriver, PortsOutsideOneToFourStayClosedAndTouchNothing) {
  services().line = &scripted;
  for (int port : {0, 5, -1}) {
    serialOpen(port);
    EXPECT_FALSE(serialPort.isOpen) << port;
  }
  arrive("x");
  serialSetParams(2400, 8, 0, 1);
  serialSendByte('A');
  serialSendString("BC");
  EXPECT_FALSE(serialCharReady());
  EXPECT_EQ(serialReadByte(), 255);
  EXPECT_FALSE(carrierDetect());  // nobody is on a line that is not open
  serialClose();
  EXPECT_TRUE(scripted.speeds.empty());
  EXPECT_TRUE(scripted.framings.empty());
  EXPECT_EQ(scripted.sent, "");
  EXPECT_EQ(scripted.transmitTries, 0);
  // The "x" is still on the line: a closed port does not even poll for input.
  EXPECT_EQ(scripted.incoming.size(), 1u);
  EXPECT_FALSE(scripted.released);
}

TEST_F(SerialDriver, RemoteModeWithoutADeviceHasNoCarrier) {
  doorSession.baudRate = 2400;
  serialOpen(1);  // no line and nothing to open one with
  EXPECT_FALSE(serialPort.isOpen);
  EXPECT_FALSE(carrierDetect());
  serialSendByte('A');
  EXPECT_EQ(serialReadByte(), 255);
}

TEST_F(SerialDriver, OpenDiscardsStaleInputAndASecondOpenChangesNothing) {
  arrive("typed before the door");
  openScripted();
  ASSERT_TRUE(serialPort.isOpen);
  EXPECT_FALSE(serialCharReady());

  arrive("ab");
  // This call also moves the bytes from the line into the ring, so the second open has something
  // it could lose.
  ASSERT_TRUE(serialCharReady());
  serialOpen(2);  // already open: the ring and its bytes stay
  EXPECT_EQ(readAll(), "ab");
}

TEST_F(SerialDriver, CloseReleasesTheLineOnceAndLeavesItForReopening) {
  openScripted();
  serialClose();
  EXPECT_FALSE(serialPort.isOpen);
  EXPECT_TRUE(scripted.released);
  // Cleared by hand so that a second release would be noticed.
  scripted.released = false;
  serialClose();  // not open: nothing
  EXPECT_FALSE(scripted.released);
  EXPECT_EQ(services().line, &scripted);  // a line put there by someone else stays theirs
  serialSendByte('A');
  EXPECT_EQ(scripted.sent, "");

  serialOpen(1);
  EXPECT_TRUE(serialPort.isOpen);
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

LineDevice* openCountedLine(int port) {
  OpenedLines::lastPort = port;
  ++OpenedLines::opened;
  // Ownership passes to the driver, which deletes the device in serialClose.
  return new CountedLine;
}
LineDevice* openNothing(int) { return nullptr; }

TEST_F(SerialDriver, OpensThePortsDeviceAndGivesItBackAtClose) {
  // Static values outlast a test, so a repeated run would otherwise start with old counts.
  OpenedLines::opened = OpenedLines::destroyed = 0;
  OpenedLines::released = false;
  services().openLine = openCountedLine;
  serialOpen(3);
  ASSERT_TRUE(serialPort.isOpen);
  EXPECT_EQ(OpenedLines::lastPort, 3);
  serialOpen(3);
  EXPECT_EQ(OpenedLines::opened, 1);
  EXPECT_TRUE(carrierDetect());

  serialClose();
  EXPECT_TRUE(OpenedLines::released);
  EXPECT_EQ(OpenedLines::destroyed, 1);
  // With the pointer cleared, the next open asks openLine again instead of using a deleted device.
  EXPECT_EQ(services().line, nullptr);

  serialOpen(2);  // a fresh device, not the one given back
  EXPECT_EQ(OpenedLines::opened, 2);
  serialClose();
  EXPECT_EQ(OpenedLines::destroyed, 2);
}

TEST_F(SerialDriver, DeviceThatCannotBeOpenedLeavesThePortClosed) {
  services().openLine = openNothing;
  serialOpen(1);
  EXPECT_FALSE(serialPort.isOpen);
  EXPECT_FALSE(carrierDetect());
  // Closing after a failed open has no device to release.
  serialClose();
}

TEST_F(SerialDriver, EmptyRingReads255AndChangesNothing) {
  openScripted();
  EXPECT_EQ(serialReadByte(), 255);
  // Both indices stay put; moving the head past the tail would make an empty ring look filled.
  EXPECT_EQ(serialPort.rxHead, 0);
  EXPECT_EQ(serialPort.rxTail, 0);
  arrive("\xFF");  // a received 0xFF looks like the empty answer; only serialCharReady tells
  ASSERT_TRUE(serialCharReady());
  EXPECT_EQ(serialReadByte(), 255);
  EXPECT_FALSE(serialCharReady());
}

TEST_F(SerialDriver, RingIndicesWrapAtTheEnd) {
  openScripted();
  arrive(std::string(1000, 'x'));
  EXPECT_EQ(readAll(), std::string(1000, 'x'));
  arrive(counting(100));  // places 1000-1023, then 0-75
  // Polling brings the bytes into the ring. The tail then stands at 1000 + 100 - 1024 = 76.
  ASSERT_TRUE(serialCharReady());
  EXPECT_EQ(serialPort.rxTail, 76);
  EXPECT_EQ(readAll(), counting(100));
  EXPECT_EQ(serialPort.rxHead, 76);
}

TEST_F(SerialDriver, FullRingKeepsEveryByteInOrder) {
  openScripted();
  // The ring holds 1023 bytes, one fewer than its places. The sizes lie at that limit, just above
  // it and far above it, where the surplus has to wait outside the ring.
  for (size_t unread : {1023u, 1024u, 1025u, 5000u}) {
    arrive(counting(unread));
    EXPECT_TRUE(serialCharReady()) << unread;
    EXPECT_EQ(readAll(), counting(unread)) << unread;
  }
  // Bytes that come while the ring is full and being read join at the end.
  arrive(std::string(1023, 'a'));
  ASSERT_TRUE(serialCharReady());
  arrive(std::string(10, 'b'));
  // Reading one byte frees a place, but the waiting "b" bytes must still come after the remaining
  // 1022 "a" bytes.
  EXPECT_EQ(serialReadByte(), 'a');
  EXPECT_EQ(readAll(), std::string(1022, 'a') + std::string(10, 'b'));
}

TEST_F(SerialDriver, FloodBeyondWhatCanWaitLosesTheNewestBytes) {
  openScripted();
  // 1023 bytes fit in the ring and 65536 more can wait behind it; the four after those are
  // dropped.
  std::string flood = counting(1023 + 65536);
  arrive(flood + "lost");
  EXPECT_EQ(readAll(), flood);
}

TEST_F(SerialDriver, XonAndXoffNeverReachTheRing) {
  openScripted();
  arrive(std::string("a") + XOFF + "b" + XON + XON + "c" + XOFF);
  EXPECT_EQ(readAll(), "abc");
  EXPECT_TRUE(serialPort.xoffHeld);  // the last byte was an XOFF
}

TEST_F(SerialDriver, XoffHoldsOutputUntilXonAnyOtherByteOrCarrierLoss) {
  struct Case {
    const char* what;
    std::string release;  // what arrives 5 s later; empty: the carrier drops then
    std::string delivered;
  };
  const Case cases[] = {
      {"XON", std::string(1, XON), ""},
      {"another byte", "k", "k"},  // also ends the hold, and is a key
      {"carrier loss", "", ""},
  };
  for (const Case& c : cases) {
    ScriptedLine held(clock);
    services().line = &held;
    serialOpen(1);
    // The clock runs on from case to case, so times are measured from here.
    uint64_t start = nowMs();
    // Queued after the open, which would have discarded it as stale input.
    held.incoming.push_back(XOFF);
    if (c.release.empty()) {
      held.carrierLostAtMs = start + 5000;
    } else {
      held.arriveAt(start + 5000, c.release);
    }
    serialSendByte('A');
    // Losing the carrier ends the hold as well, and the byte is still handed to the transmitter.
    EXPECT_EQ(held.sent, "A") << c.what;
    EXPECT_GE(nowMs() - start, 5000u) << c.what;
    EXPECT_LE(nowMs() - start, 5000u + kTickMs) << c.what;
    EXPECT_EQ(readAll(), c.delivered) << c.what;
    // The port is closed while this case's line still exists; the next case opens its own.
    serialClose();
  }
}

TEST_F(SerialDriver, XoffHoldHasNoTimeLimit) {
  openScripted();
  arrive(std::string(1, XOFF));
  // Thirty minutes is about fifteen times the CTS budget, so a hold sharing that limit would drop
  // the bytes.
  scripted.arriveAt(30 * 60 * 1000, std::string(1, XON));
  serialSendString("ok");
  EXPECT_EQ(scripted.sent, "ok");
  EXPECT_GE(nowMs(), 30u * 60 * 1000);
}

TEST_F(SerialDriver, CtsLowDropsEachByteAfterItsBudget) {
  openScripted();
  scripted.cts = false;
  serialSendByte('A');
  EXPECT_EQ(scripted.sent, "");
  // The byte is given up while waiting for CTS, before the transmitter is tried.
  EXPECT_EQ(scripted.transmitTries, 0);
  EXPECT_GE(nowMs(), kBudgetMs - kTickMs);  // about 119 seconds
  EXPECT_LE(nowMs(), kBudgetMs + kTickMs);
  // The next byte starts with a fresh budget.
  serialSendByte('B');
  EXPECT_EQ(scripted.sent, "");
  // Two dropped bytes cost two full budgets of 118638 ms, less a tick of slack for each.
  EXPECT_GE(nowMs(), 2 * kBudgetMs - 2 * kTickMs);
  scripted.cts = true;
  serialSendByte('C');
  EXPECT_EQ(scripted.sent, "C");
}

TEST_F(SerialDriver, CtsComingBackInTimeLetsTheByteGo) {
  openScripted();
  scripted.ctsFromMs = 10'000;
  serialSendByte('A');
  EXPECT_EQ(scripted.sent, "A");
  EXPECT_GE(nowMs(), 10'000u);
  EXPECT_LT(nowMs(), 10'000u + kTickMs + 1);
}

TEST_F(SerialDriver, CtsAndTransmitterWaitShareOneBudget) {
  openScripted();
  // Waiting for CTS uses 100000 of the 118638 ms. The 18638 left do not cover the transmitter's
  // further 50000, so the byte is dropped.
  scripted.ctsFromMs = 100'000;
  scripted.transmitterFreeFromMs = 150'000;  // would fit a fresh budget, not the rest
  serialSendByte('A');
  EXPECT_EQ(scripted.sent, "");
  EXPECT_LE(nowMs(), kBudgetMs + kTickMs);

  // The transmitter alone has the whole budget.
  uint64_t start = nowMs();
  // CTS rose during the first wait, so this byte waits for the transmitter alone.
  scripted.transmitterFreeFromMs = start + 60'000;
  serialSendByte('B');
  EXPECT_EQ(scripted.sent, "B");
  EXPECT_LE(nowMs() - start, 60'000u + kTickMs);
}

// The divisor is 115200 / speed in whole numbers, and the line speed is 115200 / divisor. For
// 33600 that gives 3 and then 38400. Above 115200 the divisor is 0, so the speed is passed on
// without a division.
TEST_F(SerialDriver, DivisorAndTheSpeedTheLineRunsAt) {
  struct Case {
    int32_t speed;
    uint16_t divisor;
    int32_t lineSpeed;
  };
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

TEST_F(SerialDriver, SetParamsSetsSpeedAndFramingOnlyWhenValid) {
  openScripted();
  serialSetParams(33600, 8, 0, 1);
  serialSetParams(0, 7, 1, 2);  // framing only
  // These four calls each break a framing limit: 9 data bits, parity 3, 0 stop bits, then 4 data
  // bits with 3 stop bits. The speed is still set each time.
  serialSetParams(2400, 9, 0, 1);  // speed only: each framing argument is checked
  serialSetParams(2400, 8, 3, 1);
  serialSetParams(2400, 8, 0, 0);
  serialSetParams(2400, 4, 0, 3);
  // The call with speed 0 leaves no entry, and 33600 is recorded as the speed the line really runs
  // at.
  EXPECT_EQ(scripted.speeds, (std::vector<int32_t>{38400, 2400, 2400, 2400, 2400}));
  EXPECT_EQ(scripted.framings, (std::vector<std::tuple<int, int, int>>{{8, 0, 1}, {7, 1, 2}}));
}

TEST_F(SerialDriver, CarrierFollowsTheOpenLine) {
  openScripted();
  EXPECT_TRUE(carrierDetect());
  scripted.carrier = false;
  EXPECT_FALSE(carrierDetect());
  // The line has its carrier back before the close, so the last answer can only come from the port
  // being closed.
  scripted.carrier = true;
  serialClose();
  EXPECT_FALSE(carrierDetect());
}
}  // namespace
