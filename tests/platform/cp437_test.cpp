#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The upper half of code page 437 as a UTF-8 terminal shows it, 16 a row.
const char* const kUpperHalf[8] = {
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

std::string textForUtf8Terminal(const std::string& cp437) {
  std::string out;
  appendCp437TextAsUtf8(out, cp437);
  return out;
}
}  // namespace

TEST(Cp437, TextForAUtf8TerminalKeepsTheLowerHalfAndEncodesTheUpper) {
  // Control bytes, ASCII and escape sequences go as they are, every one.
  std::string lowerHalf;
  for (int byte = 0; byte < 0x80; ++byte) lowerHalf.push_back(static_cast<char>(byte));
  EXPECT_EQ(textForUtf8Terminal(lowerHalf), lowerHalf);

  for (int row = 0; row < 8; ++row) {
    std::string bytes;
    for (int byte = 0x80 + row * 16; byte < 0x90 + row * 16; ++byte) bytes.push_back(static_cast<char>(byte));
    EXPECT_EQ(textForUtf8Terminal(bytes), kUpperHalf[row]) << "row " << std::hex << 0x80 + row * 16;
  }

  // Runs of both kinds mixed, appended to what is there.
  std::string out = "x";
  appendCp437TextAsUtf8(out, "\x1B[1;33m\xC9\xCD\xBB\r\n\xFE Done\x07");
  EXPECT_EQ(out, "x\x1B[1;33m╔═╗\r\n■ Done\x07");
}
