// Reads text the way the door's configuration and drop files are read:
// lines end at CR LF, at CR or at LF (DOS and Linux editors and BBSes write
// all three), Ctrl-Z ends the file wherever it stands, a line gives at most
// 255 characters. After the first read error every further
// read yields nothing, and failed() reports it once the reading is done.
#pragma once

#include <cstdint>
#include <string>

constexpr size_t kMaxTextLength = 255;

class TextReader {
 public:
  explicit TextReader(std::string bytes);

  // The rest of the current line (at most 255 characters); the remainder of a
  // longer line and the line end are passed over.
  std::string readLineText();
  // Skips blanks, control characters and line ends, then takes the token up to
  // the next blank, control character or line end: an optional sign and
  // decimal digits, or "$" and hex digits, within signed 32 bits. An empty
  // token at the end of the file is 0; anything else is a read error. The
  // rest of the token's line is passed over. 16-bit fields take the low bits.
  int32_t readLineNumber();
  // The token readLineNumber would take, as text (empty at the end of the
  // file), for numbers written in forms of their own; the rest of its line
  // is passed over.
  std::string readLineToken();
  // Passes over n line ends.
  void skipLines(int count);

  bool atEnd() const { return position_ >= bytes_.size(); }
  bool failed() const { return failed_; }
  // Marks the stream as failed (an I/O error behind it).
  void fail() { failed_ = true; }

 private:
  void skipRestOfLine();

  std::string bytes_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Parses the integer forms the door accepts: optional sign, then decimal
// digits or "$" and hex digits, within signed 32 bits. False for anything else.
bool parseDosInteger(const std::string& token, int32_t& value);

// A path line without the blanks and tabs an editor left at its end.
std::string withoutTrailingBlanks(std::string text);
