#include "rip/rip_framing.h"

#include <string>

#include "door/both_sides_output.h"

namespace {
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int32_t kBase = 36;

// The low `width` base-36 digits of value, most significant first; values
// out of range saturate so a bad coordinate never yields a non-digit.
CountedString baseDigits(int32_t value, int width) {
  int32_t limit = 1;
  for (int i = 0; i < width; ++i) limit *= kBase;
  if (value < 0) value = 0;
  if (value >= limit) value = limit - 1;
  CountedString text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[value % kBase];
    value /= kBase;
  }
  return text;
}

CountedString takeLine(const CountedString& command) {
  CountedString text = ripFramed(command, doorSession.ripLineOpen);
  setRipLineOpen(false);
  return text;
}
}  // namespace

CountedString megaNum2(int16_t value) { return baseDigits(value, 2); }

CountedString megaNum4(int32_t value) { return baseDigits(value, 4); }

CountedString ripDecimal(int16_t value) { return std::to_string(value); }

CountedString ripFramed(const CountedString& command, bool lineOpen) {
  if (lineOpen && !command.empty()) return command.substr(1);
  return command;
}

void ripSend(const CountedString& command) { sendString(takeLine(command)); }

// A RIP terminal takes a command only at the start of a line, so the line end
// is bare: a colour sequence there would come before the next "!".
void ripSendLine(const CountedString& command) { sendString(takeLine(command) + "\r\n"); }
