#include "platform/local_terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cp437.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDelete = 0x7F;
constexpr size_t kMaxParameters = 16;

namespace pc {
constexpr uint8_t f1 = 0x3B;  // F1-F10 are 0x3B-0x44
constexpr uint8_t shiftTab = 0x0F;
constexpr uint8_t up = 0x48;
constexpr uint8_t pageUp = 0x49;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;
constexpr uint8_t pageDown = 0x51;
constexpr uint8_t insert = 0x52;
constexpr uint8_t del = 0x53;
constexpr uint8_t alt1 = 0x78;  // Alt+1 ... Alt+9, Alt+0 are 0x78-0x81
}  // namespace pc

// Scan codes of Alt+A ... Alt+Z.
constexpr uint8_t kAltLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The number of "ESC [ n ~" -> scan code (0 for none).
uint8_t tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return scan::home;
    case 2:
      return pc::insert;
    case 3:
      return pc::del;
    case 4:
    case 8:
      return pc::end;
    case 5:
      return pc::pageUp;
    case 6:
      return pc::pageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(pc::f1 + number - 11);
    case 17:
      return scan::f6;
    case 18:
      return scan::f7;
    case 19:
      return 0x42;  // F8
    case 20:
      return scan::f9;
    case 21:
      return scan::f10;
    default:
      return 0;
  }
}

// The final byte of a cursor-key sequence (CSI or SS3) -> scan code.
uint8_t cursorKey(uint8_t final) {
  switch (final) {
    case 'A':
      return pc::up;
    case 'B':
      return pc::down;
    case 'C':
      return pc::right;
    case 'D':
      return pc::left;
    case 'H':
      return scan::home;
    case 'F':
      return pc::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint8_t>(pc::f1 + final - 'P');
    default:
      return 0;
  }
}
}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  for (char c : bytes) feed(static_cast<uint8_t>(c));
}

uint8_t KeyDecoder::nextKey() {
  uint8_t code = keys_.front();
  keys_.pop_front();
  return code;
}

void KeyDecoder::extended(uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void KeyDecoder::feed(uint8_t byte) {
  switch (state_) {
    case State::ground:
      ground(byte);
      return;
    case State::escape:
      escape(byte);
      return;
    case State::csi:
      // ESC [ [ x - the Linux console's F1-F5
      if (byte == '[' && parameters_.empty()) {
        state_ = State::linuxFunction;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (parameters_.size() < kMaxParameters) {
          parameters_.push_back(static_cast<char>(byte));
        } else {
          sequenceOverflow_ = true;
        }
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::ground;
        finishCsi(byte);
      } else {
        state_ = State::ground;  // not a sequence after all: drop what came
        ground(byte);
      }
      return;
    case State::ss3:
      if (byte >= 0x30 && byte <= 0x3F) {
        if (parameters_.size() < kMaxParameters) parameters_.push_back(static_cast<char>(byte));
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::ground;
        finishSs3(byte);
      } else {
        state_ = State::ground;
        ground(byte);
      }
      return;
    case State::linuxFunction:
      state_ = State::ground;
      if (byte >= 'A' && byte <= 'E') extended(static_cast<uint8_t>(pc::f1 + byte - 'A'));
      return;
    case State::utf8:
      switch (utf8_.read(byte)) {
        case Utf8Reader::Step::pending:
          return;
        case Utf8Reader::Step::character: {
          state_ = State::ground;
          int code = unicodeToCp437(utf8_.codePoint());
          if (code >= 0x80) key(static_cast<uint8_t>(code));
          return;
        }
        case Utf8Reader::Step::invalid:
          state_ = State::ground;
          return;
        case Utf8Reader::Step::broken:
          state_ = State::ground;  // a broken character is dropped
          ground(byte);
          return;
      }
      return;
  }
}

void KeyDecoder::ground(uint8_t byte) {
  bool afterCarriageReturn = lastWasCarriageReturn_;
  lastWasCarriageReturn_ = byte == kCarriageReturn;
  if (byte == kEscape) {
    state_ = State::escape;
  } else if (byte == kLineFeed) {
    // Enter as LF, or the LF of a CR LF line end from a pipe
    if (!afterCarriageReturn) key(kCarriageReturn);
  } else if (byte == kDelete) {
    key(kBackspace);
  } else if (byte == 0) {
    // NUL would read as the start of an extended key
  } else if (byte < 0x80) {
    key(byte);
  } else if (utf8_.read(byte) == Utf8Reader::Step::pending) {
    state_ = State::utf8;
  }
  // Other bytes (stray continuations, 8-bit meta keys) are dropped.
}

void KeyDecoder::escape(uint8_t byte) {
  state_ = State::ground;
  if (byte == '[') {
    state_ = State::csi;
    parameters_.clear();
    sequenceOverflow_ = false;
  } else if (byte == 'O') {
    state_ = State::ss3;
    parameters_.clear();
  } else if (byte == kEscape) {
    // ESC ESC - the first was the Escape key
    key(kEscape);
    state_ = State::escape;
  } else if (byte >= 'a' && byte <= 'z') {
    extended(kAltLetter[byte - 'a']);
  } else if (byte >= 'A' && byte <= 'Z') {
    extended(kAltLetter[byte - 'A']);
  } else if (byte >= '1' && byte <= '9') {
    extended(static_cast<uint8_t>(pc::alt1 + byte - '1'));
  } else if (byte == '0') {
    extended(pc::alt1 + 9);
  } else if (byte >= 0x80) {
    ground(byte);  // Alt with a non-ASCII key: the key alone
  }
  // Alt with other keys is swallowed.
}

void KeyDecoder::finishCsi(uint8_t final) {
  if (sequenceOverflow_) return;
  // Private forms (ESC [ ? ..., ESC [ < ... mouse reports) and intermediates are never keys.
  int numbers[2] = {-1, -1};
  int index = 0;
  for (char c : parameters_) {
    if (c >= '0' && c <= '9') {
      if (index < 2) numbers[index] = (numbers[index] < 0 ? 0 : numbers[index]) * 10 + (c - '0');
    } else if (c == ';') {
      ++index;
    } else {
      return;
    }
  }
  // ESC [ n ~ (with ESC [ n ; modifiers ~) - editing and function keys
  if (final == '~') {
    uint8_t scanCode = tildeKey(numbers[0]);
    if (scanCode) extended(scanCode);
    return;
  }
  // ESC [ Z - Shift+Tab
  if (final == 'Z' && parameters_.empty()) {
    extended(pc::shiftTab);
    return;
  }
  // ESC [ x or ESC [ 1 ; modifiers x - cursor keys, Home, End, F1-F4
  // (ESC [ P without parameters is no key: F1 comes as ESC O P.)
  bool functionKey = final >= 'P' && final <= 'S';
  bool plainForm = (parameters_.empty() && !functionKey) || (numbers[0] == 1 && index == 1);
  uint8_t scanCode = cursorKey(final);
  if (scanCode && plainForm) extended(scanCode);
}

void KeyDecoder::finishSs3(uint8_t final) {
  // ESC O x - application-mode cursor keys, Home, End and F1-F4
  uint8_t scanCode = cursorKey(final);
  if (scanCode) extended(scanCode);
}

void KeyDecoder::timeOut() {
  switch (state_) {
    case State::escape:
      key(kEscape);
      break;
    case State::ss3:
      // ESC O and nothing after it: Alt+O
      if (parameters_.empty()) extended(kAltLetter['o' - 'a']);
      break;
    default:
      break;  // a cut-off sequence or character is dropped
  }
  state_ = State::ground;
  utf8_ = Utf8Reader{};
}

// ---- LocalTerminalKeyboard

bool LocalTerminalKeyboard::readAvailable(int timeoutMs) {
  if (ended_) return false;
  pollfd readable{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&readable, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  if (readable.revents & POLLNVAL) {
    ended_ = true;
    return false;
  }
  uint8_t buffer[256];
  ssize_t got = read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    for (ssize_t i = 0; i < got; ++i) decoder_.feed(buffer[i]);
    return true;
  }
  if (got == 0 || (errno != EAGAIN && errno != EINTR)) ended_ = true;  // end of input, or the terminal has gone
  return false;
}

bool LocalTerminalKeyboard::keyPressed() {
  while (!decoder_.hasKey() && readAvailable(0)) {
  }
  while (!decoder_.hasKey() && decoder_.waitingForMore()) {
    if (!readAvailable(kSequenceWaitMs)) decoder_.timeOut();
  }
  return decoder_.hasKey();
}

uint8_t LocalTerminalKeyboard::readKey() {
  while (!keyPressed()) services().events->waitForInput(1000);
  return decoder_.nextKey();
}
