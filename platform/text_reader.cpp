/*
 * Walks one position through a file held in memory. The constructor cuts the bytes at the first
 * Ctrl-Z, so the end of the string is the only end of file the reads test for. Text and token
 * reads both finish through skipRestOfLine, which leaves the position at the start of the next
 * line. readLineNumber hands its token to parseDosInteger, and a refusal sets failed_, which stays
 * set.
 */
#include "platform/text_reader.h"

namespace {
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = 0x1A;

constexpr char kLineEnds[] = "\r\n";

// Takes the byte unsigned: as a negative char, 0x80 and up would compare below a blank and cut a
// token short.
bool isSeparator(unsigned char byte) { return byte <= ' '; }
bool isLineEnd(char byte) { return byte == kCarriageReturn || byte == kLineFeed; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

TextReader::TextReader(std::string bytes) : bytes_(std::move(bytes)) {
  size_t end = bytes_.find(kEndOfFile);
  if (end != std::string::npos) bytes_.resize(end);
}

void TextReader::skipRestOfLine() {
  while (position_ < bytes_.size() && !isLineEnd(bytes_[position_])) ++position_;
  if (position_ < bytes_.size()) {
    // CR LF is one line end; a CR or a LF alone is one too.
    bool carriageReturn = bytes_[position_] == kCarriageReturn;
    ++position_;
    if (carriageReturn && position_ < bytes_.size() && bytes_[position_] == kLineFeed) ++position_;
  }
}

std::string TextReader::readLineText() {
  if (failed_) return {};
  size_t start = position_;
  size_t end = bytes_.find_first_of(kLineEnds, start);
  if (end == std::string::npos) end = bytes_.size();
  std::string line = bytes_.substr(start, std::min(end - start, kMaxTextLength));
  // Lands on the line end even when the text was cut to 255 characters, so skipRestOfLine has just
  // the CR, LF or pair to take.
  position_ = end;
  skipRestOfLine();
  return line;
}

std::string TextReader::readLineToken() {
  if (failed_) return {};
  while (position_ < bytes_.size() && isSeparator(static_cast<unsigned char>(bytes_[position_]))) {
    ++position_;
  }
  size_t start = position_;
  while (position_ < bytes_.size() && !isSeparator(static_cast<unsigned char>(bytes_[position_]))) {
    ++position_;
  }
  std::string token = bytes_.substr(start, position_ - start);
  if (!token.empty()) skipRestOfLine();
  return token;
}

int32_t TextReader::readLineNumber() {
  std::string token = readLineToken();
  if (token.empty()) return 0;  // end of file
  int32_t value = 0;
  if (!parseDosInteger(token, value)) {
    failed_ = true;
    return 0;
  }
  return value;
}

void TextReader::skipLines(int count) {
  if (failed_) return;
  for (int i = 0; i < count && !atEnd(); ++i) skipRestOfLine();
}

bool parseDosInteger(const std::string& token, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < token.size() && token[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= token.size()) return false;
  int64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    int digit = base == 16 ? hexDigitValue(token[i]) : (token[i] >= '0' && token[i] <= '9' ? token[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // 2147483648 passes here so that -2147483648 can be read; the range check below refuses it
    // without the minus. Stopping at once also keeps a long run of digits from overflowing 64
    // bits.
    if (magnitude > 0x80000000LL) return false;
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

std::string withoutTrailingBlanks(std::string text) {
  // For blanks alone the search gives npos, and npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}
