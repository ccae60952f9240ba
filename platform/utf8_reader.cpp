/*
 * Decodes UTF-8 as a small state machine: a lead byte gives the first bits, the number of
 * continuations due and the lowest code point its length may carry, and each continuation adds six
 * bits.
 */
#include "platform/utf8_reader.h"

namespace {
constexpr char32_t kHighestCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

Utf8Reader::Step Utf8Reader::read(uint8_t byte) {
  if (continuations_ > 0) {
    if (!isContinuation(byte)) {
      // Back to the start state, so the same byte can be read again as a first byte.
      continuations_ = 0;
      return Step::broken;
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    if (--continuations_ > 0) return Step::pending;
    bool surrogate = codePoint_ >= kFirstSurrogate && codePoint_ <= kLastSurrogate;
    // E0 80 80 adds up to 0, below 0x800, so it is overlong; ED A0 80 gives 0xD800, a surrogate.
    return codePoint_ < lowest_ || surrogate || codePoint_ > kHighestCodePoint ? Step::invalid : Step::character;
  }
  if (byte < 0x80) {
    codePoint_ = byte;
    return Step::character;
  }
  // 0xC0 and 0xC1 could only start overlong forms; 0xF5 and up, code points
  // beyond U+10FFFF.
  if (byte >= 0xC2 && byte <= 0xDF) {
    codePoint_ = byte & 0x1F;
    lowest_ = 0x80;
    continuations_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    codePoint_ = byte & 0x0F;
    lowest_ = 0x800;
    continuations_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    codePoint_ = byte & 0x07;
    lowest_ = 0x10000;
    continuations_ = 3;
  } else {
    return Step::invalid;
  }
  return Step::pending;
}
