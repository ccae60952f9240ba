// The PC's character set, code page 437, as Unicode: every byte has a
// printable glyph, the control-code positions included (0x01 is a smiling
// face, 0x1B a left arrow, 0x7F a house), so nothing drawn from the door's
// cells can reach a terminal as a control character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

char32_t cp437ToUnicode(uint8_t byte);
// Appends the glyph of `byte` as UTF-8.
void appendCp437AsUtf8(std::string& out, uint8_t byte);
std::string cp437ToUtf8(const std::string& bytes);
// Text meant for a CP437 terminal, for one that shows UTF-8: bytes below 0x80
// as they are (control bytes and escape sequences keep acting), the rest as
// the UTF-8 of their glyphs.
void appendCp437TextAsUtf8(std::string& out, std::string_view bytes);
// The CP437 byte of a character typed as Unicode: ASCII as itself, the
// characters of 0x80-0xFF by the table; -1 for anything else (the pictures of
// the control positions included, so a typed glyph never becomes a control key).
int unicodeToCp437(char32_t codePoint);
