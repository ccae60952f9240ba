/*
 * Decodes UTF-8 one sequence at a time and maps each code point to a single CP437 byte or a
 * question mark.
 */
#include "convert/host_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace {
constexpr char kUnknown = '?';

// Length of the UTF-8 sequence that `lead` starts, 0 when it starts none.
int sequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}
}  // namespace

std::string cp437FromUtf8(const std::string& utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<uint8_t>(utf8[i]);
    int length = sequenceLength(lead);
    // Strips the length bits from the lead: for C3 A4, 0xC3 & 0x1F gives 3, and the loop then
    // makes (3 << 6) | 0x24 = 0xE4.
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = length > 0 && i + static_cast<size_t>(length) <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      auto next = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += kUnknown;
      // Only the lead byte is skipped, so a good character right after a broken sequence is still
      // decoded.
      ++i;
      continue;
    }
    i += static_cast<size_t>(length);
    int byte = codePoint < 0x20 || codePoint == 0x7F ? -1 : unicodeToCp437(codePoint);
    out += byte < 0 ? kUnknown : static_cast<char>(byte);
  }
  return out;
}
