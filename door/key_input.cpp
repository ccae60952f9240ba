#include "door/key_input.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <string>

#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/session.h"
#include "door/status_bar.h"
#include "platform/keyboard.h"
#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr char kEscape = 27;
constexpr int32_t kIdleIntervalSeconds = 60;
constexpr int kIdleIntervalsAllowed = 3;
constexpr int kTicksPerSecond = 18;
constexpr int kMinutesPerHotKey = 5;
// Longest single wait while counting ticks, so a dropped carrier is seen soon.
constexpr int kLongestTickWaitMs = 250;
// How long the next byte of a caller's escape sequence may take: longer than
// any gap inside one sent over a modem or the Internet, short enough that a
// lone ESC still comes through as a key without a noticeable wait.
constexpr uint64_t kCallerSequenceWaitMs = 250;
// Past this a run of parameter bytes is not taken for a sequence.
constexpr size_t kLongestCallerSequence = 32;

constexpr char kIdleMessage[] = "Keyboard input time has expired!";
constexpr char kTimeUpMessage[] = "Sorry, your time has expired!";
constexpr char kCarrierLostMessage[] = "Loss of Carrier Detected!  Returning to BBS!";

void checkTimeLimit();

int64_t secondsSince(int64_t start) { return secondsOn() - start; }

// The forced-end message: an empty line, then the text in yellow from row 23.
void showEndMessage(const char* message) {
  gotoXY(1, 23);
  setColor(14, 0);
  sendLine("");
  sendLine(message);
}

struct KeyInputState {
  // Codes of local keys read while the line could take no output, for the
  // next key read: ordinary keys, and the hot keys that need the line (chat
  // and shell) as 0 and their scan code.
  std::deque<uint8_t> keptKeys;
  // The start of an escape sequence from the caller waiting for its rest:
  // how many of its bytes were there when last looked at, and since when.
  size_t sequenceBytesSeen = 0;
  uint64_t sequenceSeenSinceMs = 0;
  HotKeyActions actions;
  const char* endMessage = nullptr;  // the idle or time limit's, once it ends the call
};
KeyInputState keyInput;

[[noreturn]] void endWithMessage(const char* message) {
  keyInput.endMessage = message;
  showEndMessage(message);
  services().events->pause(1000);
  endProgram(0);
}

// What the caller's next bytes are for getKey: nothing yet, a key, an escape
// sequence its terminal sent for a cursor or function key (dropped whole),
// or the start of one whose rest may still be on its way.
enum class CallerInput { nothing, key, sequence, partial };

struct CallerScan {
  CallerInput input = CallerInput::nothing;
  size_t length = 0;  // of a sequence
  size_t seen = 0;    // bytes there to look at
};

bool isFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
// Parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes.
bool isSequenceByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

// ESC, "[" or "O", parameters, then a final byte; ESC "[" "[" and one more
// byte is a Linux console's function key. Anything else after ESC leaves the
// ESC a key of its own.
CallerInput classifyCallerBytes(const std::string& bytes, size_t& length) {
  if (bytes.empty()) return CallerInput::nothing;
  if (bytes[0] != kEscape) return CallerInput::key;
  if (bytes.size() < 2) return CallerInput::partial;
  if (bytes[1] != '[' && bytes[1] != 'O') return CallerInput::key;
  bool linuxFunctionKey = bytes[1] == '[' && bytes.size() > 2 && bytes[2] == '[';
  for (size_t at = linuxFunctionKey ? 3 : 2; at < bytes.size(); ++at) {
    uint8_t byte = static_cast<uint8_t>(bytes[at]);
    if (isFinalByte(byte)) {
      length = at + 1;
      return CallerInput::sequence;
    }
    if (linuxFunctionKey || !isSequenceByte(byte)) return CallerInput::key;
  }
  return bytes.size() > kLongestCallerSequence ? CallerInput::key : CallerInput::partial;
}

CallerScan scanCallerInput() {
  CallerScan scan;
  std::string bytes = callerLinePeek(kLongestCallerSequence + 1);
  scan.seen = bytes.size();
  scan.input = classifyCallerBytes(bytes, scan.length);
  return scan;
}

uint64_t nowMs() { return services().clock->milliseconds(); }

// A partial sequence is given until kCallerSequenceWaitMs after its last
// byte came; then its ESC is a key and the bytes after it are keys too.
bool callerSequenceTimedOut(size_t bytesSeen) {
  if (bytesSeen != keyInput.sequenceBytesSeen) {
    keyInput.sequenceBytesSeen = bytesSeen;
    keyInput.sequenceSeenSinceMs = nowMs();
  }
  return nowMs() - keyInput.sequenceSeenSinceMs >= kCallerSequenceWaitMs;
}

// How long a wait may last before a partial sequence times out.
int callerSequenceWaitLeftMs() {
  if (keyInput.sequenceBytesSeen == 0) return 1000;
  uint64_t waited = nowMs() - keyInput.sequenceSeenSinceMs;
  return waited >= kCallerSequenceWaitMs ? 1 : static_cast<int>(kCallerSequenceWaitMs - waited);
}

// Whether getKey has something of the caller's to act on: a key, a whole
// sequence to drop, or a partial one that has waited long enough.
bool callerInputReady() {
  CallerScan scan = scanCallerInput();
  if (scan.input == CallerInput::partial) return callerSequenceTimedOut(scan.seen);
  keyInput.sequenceBytesSeen = 0;  // no sequence is waiting (or another reader took it)
  return scan.input != CallerInput::nothing;
}

uint8_t nextLocalCode() {
  if (keyInput.keptKeys.empty()) return services().keyboard->readKey();
  uint8_t code = keyInput.keptKeys.front();
  keyInput.keptKeys.pop_front();
  return code;
}

bool callerHasHungUp() { return !localMode() && !carrierDetect(); }

// The watch needs a look only when the call's clock shows a new second; keys
// and line bytes wake the wait earlier, a caller's partial sequence ends it
// when its time is up.
void waitForNextSecond() {
  int timeoutMs = std::min(millisecondsToNextSecondOn(), callerSequenceWaitLeftMs());
  services().events->waitForInput(std::clamp(timeoutMs, 1, 1000));
}

struct Watch {
  int64_t start = secondsOn();
  int expiries = 0;

  // One pass: the caller still there, the idle limit, then the time limit.
  void check() {
    if (callerHasHungUp()) endOnCarrierLoss();
    if (secondsSince(start) > kIdleIntervalSeconds) {
      drawStatusBar(false);
      start = secondsOn();
      if (++expiries >= kIdleIntervalsAllowed) endWithMessage(kIdleMessage);
    }
    checkTimeLimit();
  }
};

void checkTimeLimit() {
  if (timeLeft() < 1) endWithMessage(kTimeUpMessage);
}

// The sysop's minutes change without bounds, but must not wrap round.
void addMinutes(int minutes) {
  int sum = doorSession.minutesLeft + minutes;
  setMinutesLeft(static_cast<int16_t>(
      std::clamp(sum, int{std::numeric_limits<int16_t>::min()}, int{std::numeric_limits<int16_t>::max()})));
  drawStatusBar(false);
}

int millisecondsForTicks(int ticks) {
  return static_cast<int>((static_cast<int64_t>(ticks) * 65536 * 1000 + 1193181) / 1193182);
}

void actOnHotKey(uint8_t scanCode) {
  switch (scanCode) {
    case scan::altD:
      if (keyInput.actions.shell) keyInput.actions.shell();
      break;
    case scan::f6:
      addMinutes(-kMinutesPerHotKey);
      break;
    case scan::f7:
      addMinutes(kMinutesPerHotKey);
      break;
    case scan::f9:
      endProgram(0);
    case scan::f10:
      if (!doorSession.inChat && keyInput.actions.chat) keyInput.actions.chat();
      break;
    case scan::home:
      setStatusHelp(!doorSession.statusHelp);
      drawStatusBar(true);
      break;
    default:
      break;
  }
}
}  // namespace

void endOnCarrierLoss() {
  // Nobody reads the line any more, and it may not even take the message.
  callerLineForgetCaller();
  showEndMessage(kCarrierLostMessage);
  endProgram(0);
}

bool localKeyWaiting() { return !keyInput.keptKeys.empty() || services().keyboard->keyPressed(); }

void resetKeyInput() {
  keyInput = KeyInputState{};
  setCallerLineWatch({watchWhileSending, endOnCarrierLoss});
}

void setHotKeyActions(HotKeyActions actions) { keyInput.actions = actions; }

const char* forcedEndMessage() { return keyInput.endMessage; }

void watchWhileSending() {
  Keyboard& keyboard = *services().keyboard;
  while (keyboard.keyPressed()) {
    uint8_t code = keyboard.readKey();
    if (code != 0) {
      keyInput.keptKeys.push_back(code);
      continue;
    }
    uint8_t scanCode = keyboard.readKey();
    if (scanCode == scan::f10 || scanCode == scan::altD) {
      keyInput.keptKeys.insert(keyInput.keptKeys.end(), {0, scanCode});
    } else {
      actOnHotKey(scanCode);
    }
  }
  checkTimeLimit();
}

uint8_t getKey() {
  for (;;) {
    Watch watch;
    drawStatusBar(false);
    if (callerHasHungUp()) endOnCarrierLoss();
    // A waiting local key wins over a waiting byte from the caller.
    while (!localKeyWaiting() && (localMode() || !callerInputReady())) {
      watch.check();
      waitForNextSecond();
    }
    if (localKeyWaiting()) {
      uint8_t key = readLocalKey();
      if (key != 0) return key;
      continue;  // a hot key: start over, carrier test and idle count included
    }
    keyInput.sequenceBytesSeen = 0;  // what waited is taken now
    CallerScan scan = scanCallerInput();
    if (scan.input != CallerInput::sequence) return callerLineReadByte();
    // A cursor or function key of the caller's terminal is no key here.
    for (size_t i = 0; i < scan.length; ++i) callerLineReadByte();
  }
}

uint8_t readLocalKey() {
  uint8_t code = nextLocalCode();
  if (code != 0) return code;
  actOnHotKey(nextLocalCode());
  return 0;
}

int waitCallerLineByte(int seconds) {
  Services& svc = services();
  int ticksLeft = seconds * kTicksPerSecond;
  uint32_t last = svc.clock->ticks();
  for (;;) {
    if (!carrierDetect()) endProgram(0);
    if (callerLineCharReady()) return callerLineReadByte();
    uint32_t now = svc.clock->ticks();
    if (now != last) {
      // Every tick that passed counts, even if the wait overslept some.
      ticksLeft -= static_cast<int>(now - last);
      last = now;
      if (ticksLeft <= 0) return -1;
    }
    // The sysop's keys wait for the next key read; they must not wake this.
    svc.events->waitForLineInput(std::min(millisecondsForTicks(std::max(ticksLeft, 1)), kLongestTickWaitMs));
  }
}

int answerWaitSeconds() { return doorSession.baudRate < 2400 ? 6 : 3; }

bool detectAnsi() {
  if (localMode()) return true;
  while (carrierDetect() && callerLineCharReady()) callerLineReadByte();
  // Ask for the cursor position, then rub out whatever a dumb terminal shows of it.
  CountedString probe = CountedString(1, kEscape) + "[6n";
  for (int group = 0; group < 4; ++group) probe += "\b \b";
  sendString(probe);
  int answer = waitCallerLineByte(answerWaitSeconds());
  if (answer != kEscape) return false;
  while (carrierDetect() && waitCallerLineByte(1) != -1) {
  }
  return true;
}
