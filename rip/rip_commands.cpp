/*
 * Turns drawing calls into RIPscrip text and sends it. A builder lays out the fields by position,
 * in base-36 digits with nothing between them, so their widths and order are the format itself.
 * The sending function passes that text to the framing code, which drops the leading "!" if a text
 * command left its line open and then marks the line closed. Only ripTextXY marks it open again.
 * ripResetCallerTerminal goes round the framing and clears that state itself, and ripGetKey
 * handles the other direction, the keys coming in.
 */
#include "rip/rip_commands.h"

#include <algorithm>

#include "door/both_sides_output.h"
#include "door/key_input.h"
#include "rip/rip_framing.h"

namespace {
constexpr size_t kMaxCommandLength = 255;
constexpr int16_t kMaxX = 640;
constexpr int16_t kMaxY = 480;
constexpr int16_t kMaxColor = 15;
constexpr uint8_t kMaxFont = 10;
constexpr uint8_t kMaxDirection = 1;
constexpr uint8_t kMaxFontSize = 20;
constexpr int16_t kUserLineStyle = 4;
constexpr uint8_t kEsc = 27;

// Cuts the end off a command over 255 characters. The two builders with free text use it; the
// others have just numbers and fixed text.
CountedString command(CountedString text) {
  if (text.size() > kMaxCommandLength) text.resize(kMaxCommandLength);
  return text;
}

// The far edge itself is let through: 640 is 17 * 36 + 28, sent as "HS".
CountedString pixelX(int16_t x) { return megaNum2(std::clamp<int16_t>(x, 0, kMaxX)); }
CountedString pixelY(int16_t y) { return megaNum2(std::clamp<int16_t>(y, 0, kMaxY)); }

// RIPscrip knows line thicknesses 1 and 3 only (0 as given).
int16_t lineThickness(int16_t thickness) {
  if (thickness < 0) return 0;
  if (thickness >= 2) return 3;
  return thickness;
}
}  // namespace

// The corners are not clamped to a screen size here; megaNum2 merely holds them to two digits, so
// -1 goes out as "00" and 2000 as "ZZ". ripDecimal writes a number at its full length, so wrap and
// size must be 0 to 9 to keep to one digit each.
CountedString ripTextWindowCommand(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t wrap, int16_t size) {
  return "!|w" + megaNum2(x0) + megaNum2(y0) + megaNum2(x1) + megaNum2(y1) + ripDecimal(wrap) + ripDecimal(size);
}

CountedString ripResetWindowsCommand() { return "!|*"; }

CountedString ripColorCommand(int16_t color) { return "!|c" + megaNum2(std::clamp<int16_t>(color, 0, kMaxColor)); }

CountedString ripTextXYCommand(int16_t x, int16_t y, const CountedString& text) {
  return command("!|@" + pixelX(x) + pixelY(y) + text);
}

CountedString ripFontStyleCommand(uint8_t font, uint8_t direction, uint8_t size) {
  // An unknown font or direction falls back to 0, while a size too large becomes the largest one.
  if (font > kMaxFont) font = 0;
  if (direction > kMaxDirection) direction = 0;
  if (size > kMaxFontSize) size = kMaxFontSize;
  return "!|Y" + megaNum2(font) + megaNum2(direction) + megaNum2(size) + "00";
}

// Each end is clamped by itself, so a line that runs off the screen changes its slope instead of
// being clipped.
CountedString ripLineCommand(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return "!|L" + pixelX(x0) + pixelY(y0) + pixelX(x1) + pixelY(y1);
}

CountedString ripLineStyleCommand(int16_t style, uint16_t pattern, int16_t thickness) {
  // Clamped before the pattern is chosen: a style of 7 becomes 4 and so sends its pattern, where
  // 0xFFFF is "1EKF". Other styles send "0000" to keep the thickness in its place.
  style = std::clamp<int16_t>(style, 0, kUserLineStyle);
  // The pattern field only counts for the user-defined style.
  CountedString patternField = style == kUserLineStyle ? megaNum4(pattern) : "0000";
  return "!|=" + megaNum2(style) + patternField + megaNum2(lineThickness(thickness));
}

CountedString ripKillMouseFieldsCommand() { return "!|1K"; }

CountedString ripButtonStyleCommand(int16_t width, int16_t height, int16_t orientation, uint16_t flags,
                                    int16_t bevelSize, int16_t labelForeground, int16_t labelBackground,
                                    int16_t bright, int16_t dark, int16_t surface, int16_t groupNumber,
                                    int16_t flags2, int16_t underlineColor, int16_t cornerColor) {
  // flags takes four digits and the other arguments two each; the closing zeros are a fixed part
  // of the command.
  return "!|1B" + megaNum2(width) + megaNum2(height) + megaNum2(orientation) + megaNum4(flags) +
         megaNum2(bevelSize) + megaNum2(labelForeground) + megaNum2(labelBackground) + megaNum2(bright) +
         megaNum2(dark) + megaNum2(surface) + megaNum2(groupNumber) + megaNum2(flags2) + megaNum2(underlineColor) +
         megaNum2(cornerColor) + "000000";
}

CountedString ripButtonCommand(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const CountedString& hotkey,
                               int16_t flags, const CountedString& icon, const CountedString& label,
                               const CountedString& hostCommand) {
  // The hotkey goes out as the code of its first character, "A" (65) as "1T", and none as "00".
  // Without the cast to uint8_t a character from 0x80 up could turn negative and be sent as "00"
  // too.
  int16_t hotkeyCode = hotkey.empty() ? 0 : static_cast<uint8_t>(hotkey[0]);
  // The host command stands last, so it is the first to lose characters to the length limit. With
  // one-digit flags the fixed parts take 20 of the 255, which leaves 235 for icon, label and host
  // command together.
  return command("!|1U" + megaNum2(x0) + megaNum2(y0) + megaNum2(x1) + megaNum2(y1) + megaNum2(hotkeyCode) +
                 ripDecimal(flags) + "0" + icon + "<>" + label + "<>" + hostCommand);
}

CountedString ripNoMoreCommand() { return "!|#|#|#"; }

void ripTextWindow(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t wrap, int16_t size) {
  ripSendLine(ripTextWindowCommand(x0, y0, x1, y1, wrap, size));
}

void ripResetWindows() { ripSendLine(ripResetWindowsCommand()); }

void ripColor(int16_t color) { ripSendLine(ripColorCommand(color)); }

// A text command has no terminator of its own: the next command ends it.
void ripTextXY(int16_t x, int16_t y, const CountedString& text) {
  ripSend(ripTextXYCommand(x, y, text));
  // Must follow ripSend, which marks the line closed. With the line open, a ripColor(15) sent next
  // goes out as "|c0F" and its CR LF ends the line.
  setRipLineOpen(true);
}

void ripFontStyle(uint8_t font, uint8_t direction, uint8_t size) {
  ripSendLine(ripFontStyleCommand(font, direction, size));
}

void ripLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { ripSendLine(ripLineCommand(x0, y0, x1, y1)); }

void ripLineStyle(int16_t style, uint16_t pattern, int16_t thickness) {
  ripSendLine(ripLineStyleCommand(style, pattern, thickness));
}

void ripKillMouseFields() { ripSendLine(ripKillMouseFieldsCommand()); }

void ripButtonStyle(int16_t width, int16_t height, int16_t orientation, uint16_t flags, int16_t bevelSize,
                    int16_t labelForeground, int16_t labelBackground, int16_t bright, int16_t dark, int16_t surface,
                    int16_t groupNumber, int16_t flags2, int16_t underlineColor, int16_t cornerColor) {
  ripSendLine(ripButtonStyleCommand(width, height, orientation, flags, bevelSize, labelForeground, labelBackground,
                                    bright, dark, surface, groupNumber, flags2, underlineColor, cornerColor));
}

void ripButton(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const CountedString& hotkey, int16_t flags,
               const CountedString& icon, const CountedString& label, const CountedString& hostCommand) {
  ripSendLine(ripButtonCommand(x0, y0, x1, y1, hotkey, flags, icon, label, hostCommand));
}

void ripNoMore() { ripSendLine(ripNoMoreCommand()); }

// A RIP terminal takes a command only at the start of a line; the line end
// before it also ends a text command left open.
void ripResetCallerTerminal() {
  // The text below starts a new line and is sent with its "!" whatever the state was. If the flag
  // stayed set, the next framed command would lose its "!" at the start of a line.
  setRipLineOpen(false);
  sendRemote("\r\n" + ripResetWindowsCommand() + "\r\n");
}

uint8_t ripGetKey() {
  uint8_t key = getKey();
  if (key != kEsc) return key;
  // A sequence of the terminal's ends at its final byte (after ESC "[" or
  // ESC "O", the first byte of 0x40-0x7E; otherwise the byte after ESC);
  // the key is what follows it.
  uint8_t byte = getKey();
  if (byte == '[' || byte == 'O') {
    // Reads before it tests, since "[" and "O" lie in the final range themselves and would end the
    // loop at once. In ESC "[1;5A" the bytes "1", ";" and "5" are below 0x40, "A" ends the
    // sequence, and the key after it is returned.
    do {
      byte = getKey();
    } while (byte < 0x40 || byte > 0x7E);
  }
  return getKey();
}
