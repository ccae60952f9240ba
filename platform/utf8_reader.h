// UTF-8 read a byte at a time, as it arrives from a terminal: a character may
// come in pieces, and whatever breaks the encoding is reported, not guessed at.
#pragma once

#include <cstdint>

class Utf8Reader {
 public:
  enum class Step {
    pending,    // the byte belongs to a character still coming
    character,  // a character is complete: codePoint()
    // The byte ends something that is no character: a stray continuation, a
    // byte UTF-8 never uses, an overlong form, a surrogate or a code point
    // beyond U+10FFFF.
    invalid,
    // The byte cut the character before it short; that one is lost, and the
    // byte itself has not been read: read it again.
    broken,
  };

  Step read(uint8_t byte);
  char32_t codePoint() const { return codePoint_; }
  bool inCharacter() const { return continuations_ > 0; }

 private:
  char32_t codePoint_ = 0;
  char32_t lowest_ = 0;  // below this the form is overlong
  int continuations_ = 0;
};
