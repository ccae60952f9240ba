#include "door/caller_line.h"

#include <algorithm>
#include <memory>
#include <string>

#include "door/status_bar.h"
#include "platform/cp437.h"
#include "platform/program_exit.h"
#include "platform/services.h"

CallerLineState callerLine;

namespace {
CallerLineWatch lineWatch;

// Without a watch handed in, a hang-up still ends the call.
[[noreturn]] void endOnHangUp() {
  if (lineWatch.onHangUp) lineWatch.onHangUp();
  endProgram(0);
}
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr int kSendBudgetTicks = 2160;  // about 119 seconds without headway
constexpr int kTickMs = 55;             // one tick of the 18.2 Hz timer
constexpr uint64_t kLongestHoldMs = 60'000;
// At the end the rest of the output gets this long, then the door goes.
constexpr uint64_t kCloseSendMs = 2'000;
constexpr uint16_t kRingSize = sizeof callerLine.rxRing;
// A caller flooding a door that is not reading loses what goes beyond this.
constexpr size_t kMostWaiting = 65536;
constexpr int32_t kUartClock = 115200;
constexpr std::string_view kClearScreen = "\x1B[2J";
constexpr std::string_view kCursorHome = "\x1B[H";
// What the caller typed that CP437 has no character for.
constexpr uint8_t kUnknownCharacter = '?';

// The device the door opened itself, and so gives back at close. A line put
// into services() beforehand (a test's fake) belongs to whoever put it there.
std::unique_ptr<LineDevice> ownedLine;

// Nothing touches a device that was never opened.
LineDevice* line() { return callerLine.isOpen ? services().line : nullptr; }

uint16_t unreadInRing() { return static_cast<uint16_t>((callerLine.rxTail - callerLine.rxHead + kRingSize) % kRingSize); }

// The ring keeps one place free, so that full and empty stay apart.
bool ringFull() { return unreadInRing() == kRingSize - 1; }

void putInRing(uint8_t byte) {
  callerLine.rxRing[callerLine.rxTail] = byte;
  callerLine.rxTail = static_cast<uint16_t>((callerLine.rxTail + 1) % kRingSize);
}

// A full ring does not overwrite unread bytes: they wait behind it.
void keepReceived(uint8_t byte) {
  if (callerLine.rxWaiting.empty() && !ringFull()) {
    putInRing(byte);
  } else if (callerLine.rxWaiting.size() < kMostWaiting) {
    callerLine.rxWaiting.push_back(byte);
  }
}

// What a caller types on a UTF-8 terminal, as the CP437 the door works in;
// "?" for a character CP437 lacks and for broken UTF-8.
void keepTypedUtf8(uint8_t byte) {
  Utf8Reader& reader = callerLine.utf8Input;
  Utf8Reader::Step step = reader.read(byte);
  if (step == Utf8Reader::Step::broken) {
    keepReceived(kUnknownCharacter);
    step = reader.read(byte);
  }
  if (step == Utf8Reader::Step::pending) return;
  int code = step == Utf8Reader::Step::character ? unicodeToCp437(reader.codePoint()) : -1;
  keepReceived(code < 0 ? kUnknownCharacter : static_cast<uint8_t>(code));
}

void moveWaitingIntoRing() {
  while (!callerLine.rxWaiting.empty() && !ringFull()) {
    putInRing(callerLine.rxWaiting.front());
    callerLine.rxWaiting.pop_front();
  }
}

uint64_t nowMs() { return services().clock->milliseconds(); }

// Takes over a line that opener() opens, unless a line is there already.
template <typename Opener>
void adoptLine(Opener opener) {
  if (callerLine.isOpen) return;
  Services& svc = services();
  if (!svc.line) {
    ownedLine.reset(opener());
    svc.line = ownedLine.get();
  }
  if (!svc.line) return;
  std::vector<uint8_t> stale;
  svc.line->receive(stale);  // what came before the door is not for it
  callerLine.rxHead = callerLine.rxTail = 0;
  callerLine.rxWaiting.clear();
  callerLine.txBuffer.clear();
  callerLine.xoffHeld = false;
  callerLine.sending = false;
  callerLine.callerGone = false;
  callerLine.utf8Input = Utf8Reader{};
  callerLine.clearMatched = 0;
  callerLine.isOpen = true;
  svc.sendLineOutput = callerLineFlush;
}

// Sends the buffer. During the call the waits run the watch and a hang-up
// ends the call; at the close the output gets a short while, then is dropped.
void sendBuffered(bool closing) {
  LineDevice* device = line();
  if (!device || (callerLine.sending && !closing)) return;
  callerLine.sending = true;
  Services& svc = services();
  uint32_t lastTick = svc.clock->ticks();
  int budget = kSendBudgetTicks;
  uint64_t closeDeadline = nowMs() + kCloseSendMs;
  for (;;) {
    std::string& buffer = callerLine.txBuffer;
    if (buffer.empty() && device->drain()) break;
    if (callerLine.callerGone || !device->carrierDetect()) {
      callerLineForgetCaller();
      callerLine.sending = false;
      if (closing) return;
      endOnHangUp();
    }
    callerLinePollReceive();
    bool flowControl = device->hasFlowControl();
    if (callerLine.xoffHeld && nowMs() - callerLine.xoffHeldSinceMs > kLongestHoldMs) callerLine.xoffHeld = false;
    bool held = flowControl && callerLine.xonXoffFlow && callerLine.xoffHeld;
    bool ctsLow = flowControl && callerLine.ctsFlow && !device->clearToSend();
    if (!held && !ctsLow && !buffer.empty()) {
      size_t taken = device->transmit(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size());
      if (taken > 0) {
        buffer.erase(0, taken);
        budget = kSendBudgetTicks;  // headway: the budget starts afresh
        lastTick = svc.clock->ticks();
        continue;
      }
    }
    uint32_t tick = svc.clock->ticks();
    // An XOFF hold has its own limit; the budget counts the rest.
    if (!held) budget -= static_cast<int>(tick - lastTick);
    lastTick = tick;
    if (budget <= 0 || (closing && nowMs() >= closeDeadline)) {
      buffer.clear();
      break;
    }
    if (!closing && lineWatch.whileSending) lineWatch.whileSending();
    // CTS changes wake no poll: it is looked at every tick.
    svc.events->waitForOutput(ctsLow ? kTickMs : std::clamp(millisecondsToNextSecondOn(), 1, 1000));
  }
  callerLine.sending = false;
}

// The door's CP437 for a UTF-8 terminal, and the cursor sent home after each
// clear of the screen: a BBS terminal homes it as it clears, as the door's
// screens expect, while an ordinary terminal leaves it where it was.
void appendForUtf8Terminal(std::string_view text) {
  std::string& buffer = callerLine.txBuffer;
  uint8_t& matched = callerLine.clearMatched;
  size_t translated = 0;
  size_t next = 0;
  while (next < text.size()) {
    if (matched == 0) {
      next = text.find(kClearScreen[0], next);
      if (next == std::string_view::npos) break;
    }
    char c = text[next++];
    matched = c == kClearScreen[matched] ? matched + 1 : c == kClearScreen[0] ? 1 : 0;
    if (matched == kClearScreen.size()) {
      appendCp437TextAsUtf8(buffer, text.substr(translated, next - translated));
      buffer += kCursorHome;
      translated = next;
      matched = 0;
    }
  }
  appendCp437TextAsUtf8(buffer, text.substr(translated));
}

void queueOutput(const char* bytes, size_t count) {
  if (!line() || callerLine.callerGone) return;
  if (callerLine.utf8) {
    appendForUtf8Terminal(std::string_view(bytes, count));
  } else {
    callerLine.txBuffer.append(bytes, count);
  }
  if (callerLine.txBuffer.size() >= callerLine.txBufferSize) sendBuffered(false);
}
}  // namespace

bool callerLineOpen(const LineChoice& choice, std::string* failure) {
  std::string why;
  if (choice.kind == LineChoice::Kind::serialPort && (choice.port < 1 || choice.port > 4)) {
    why = "COM1-COM4 only";
  } else {
    adoptLine([&choice, &why]() -> LineDevice* {
      Services& svc = services();
      return svc.openLine ? svc.openLine(choice, why) : nullptr;
    });
  }
  if (failure) *failure = why;
  return why.empty() && callerLine.isOpen;
}

void setCallerLineWatch(CallerLineWatch watch) { lineWatch = watch; }

void callerLineUseUtf8(bool on) {
  callerLine.utf8 = on;
  callerLine.utf8Input = Utf8Reader{};
  callerLine.clearMatched = 0;
}

void callerLineFlush() { sendBuffered(false); }

void callerLineForgetCaller() {
  callerLine.callerGone = true;
  callerLine.txBuffer.clear();
}

void callerLineClose() {
  if (!callerLine.isOpen) return;
  sendBuffered(true);
  callerLine.isOpen = false;
  Services& svc = services();
  svc.line->release();
  if (ownedLine && svc.line == ownedLine.get()) {
    svc.line = nullptr;
    ownedLine.reset();
  }
}

uint16_t baudDivisor(int32_t speed) {
  if (speed <= 0) return 0;
  return static_cast<uint16_t>(kUartClock / speed);
}

int32_t lineSpeedFor(int32_t speed) {
  if (speed <= 0) return 0;
  uint16_t divisor = baudDivisor(speed);
  return divisor == 0 ? speed : kUartClock / divisor;
}

void setBaudRate(int32_t speed) {
  LineDevice* device = line();
  int32_t lineSpeed = lineSpeedFor(speed);
  if (!device || lineSpeed == 0 || device->setSpeed(lineSpeed)) return;
  // The line keeps the speed the BBS left it at, which its modem may well
  // expect; the sysop should know the drop file's was not taken.
  int32_t running = device->runningSpeed();
  std::string text = "Serial port refused " + std::to_string(lineSpeed) + " bps: left at " +
                     (running > 0 ? std::to_string(running) + " bps" : "the BBS's speed");
  Services& svc = services();
  svc.console.writeText("\xFE " + text + "\r\n");
  if (svc.reportOnStandardError) svc.reportOnStandardError(text);
}

void setLineControl(int dataBits, int parity, int stopBits) {
  LineDevice* device = line();
  if (!device) return;
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2) return;
  device->setFraming(dataBits, parity, stopBits);
}

void serialSetParams(int32_t speed, int dataBits, int parity, int stopBits) {
  if (!line()) return;
  setBaudRate(speed);
  setLineControl(dataBits, parity, stopBits);
}

void callerLinePollReceive() {
  LineDevice* device = line();
  if (!device) return;
  std::vector<uint8_t> received;
  device->receive(received);
  moveWaitingIntoRing();
  bool flowControl = callerLine.xonXoffFlow && device->hasFlowControl();
  for (uint8_t byte : received) {
    if (flowControl && byte == kXoff) {
      if (!callerLine.xoffHeld) callerLine.xoffHeldSinceMs = nowMs();
      callerLine.xoffHeld = true;
    } else if (flowControl && byte == kXon) {
      callerLine.xoffHeld = false;
    } else {
      callerLine.xoffHeld = false;
      if (callerLine.utf8) {
        keepTypedUtf8(byte);
      } else {
        keepReceived(byte);
      }
    }
  }
}

bool callerLineCharReady() {
  callerLinePollReceive();
  return callerLine.rxHead != callerLine.rxTail;
}

uint8_t callerLineReadByte() {
  if (!callerLineCharReady()) return 255;
  uint8_t byte = callerLine.rxRing[callerLine.rxHead];
  callerLine.rxHead = static_cast<uint16_t>((callerLine.rxHead + 1) % kRingSize);
  moveWaitingIntoRing();
  return byte;
}

std::string callerLinePeek(size_t most) {
  callerLinePollReceive();
  std::string bytes;
  for (uint16_t at = callerLine.rxHead; at != callerLine.rxTail && bytes.size() < most;
       at = static_cast<uint16_t>((at + 1) % kRingSize)) {
    bytes.push_back(static_cast<char>(callerLine.rxRing[at]));
  }
  for (size_t i = 0; i < callerLine.rxWaiting.size() && bytes.size() < most; ++i) {
    bytes.push_back(static_cast<char>(callerLine.rxWaiting[i]));
  }
  return bytes;
}

void callerLineSendByte(uint8_t byte) {
  char c = static_cast<char>(byte);
  queueOutput(&c, 1);
}

void callerLineSendString(const CountedString& text) { queueOutput(text.data(), text.size()); }

// No open line means nobody is on it.
bool carrierDetect() {
  LineDevice* device = line();
  return device && !callerLine.callerGone && device->carrierDetect();
}
