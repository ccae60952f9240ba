// The RIPscrip 1.54 commands the time bank draws with. Each `...Command`
// builder is pure (arguments in, command text out, clamped as the screen
// needs); the operation of the same name without the suffix sends it. The
// text command leaves its line open, every other command ends a line.
#pragma once

#include <cstdint>

#include "door/session.h"

CountedString ripTextWindowCommand(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t wrap, int16_t size);
CountedString ripResetWindowsCommand();
CountedString ripColorCommand(int16_t color);
CountedString ripTextXYCommand(int16_t x, int16_t y, const CountedString& text);
CountedString ripFontStyleCommand(uint8_t font, uint8_t direction, uint8_t size);
CountedString ripLineCommand(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
CountedString ripLineStyleCommand(int16_t style, uint16_t pattern, int16_t thickness);
CountedString ripKillMouseFieldsCommand();
CountedString ripButtonStyleCommand(int16_t width, int16_t height, int16_t orientation, uint16_t flags,
                                    int16_t bevelSize, int16_t labelForeground, int16_t labelBackground,
                                    int16_t bright, int16_t dark, int16_t surface, int16_t groupNumber,
                                    int16_t flags2, int16_t underlineColor, int16_t cornerColor);
CountedString ripButtonCommand(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const CountedString& hotkey,
                               int16_t flags, const CountedString& icon, const CountedString& label,
                               const CountedString& hostCommand);
CountedString ripNoMoreCommand();

void ripTextWindow(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t wrap, int16_t size);
void ripResetWindows();
void ripColor(int16_t color);
void ripTextXY(int16_t x, int16_t y, const CountedString& text);
void ripFontStyle(uint8_t font, uint8_t direction, uint8_t size);
void ripLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void ripLineStyle(int16_t style, uint16_t pattern, int16_t thickness);
void ripKillMouseFields();
void ripButtonStyle(int16_t width, int16_t height, int16_t orientation, uint16_t flags, int16_t bevelSize,
                    int16_t labelForeground, int16_t labelBackground, int16_t bright, int16_t dark, int16_t surface,
                    int16_t groupNumber, int16_t flags2, int16_t underlineColor, int16_t cornerColor);
void ripButton(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const CountedString& hotkey, int16_t flags,
               const CountedString& icon, const CountedString& label, const CountedString& hostCommand);
void ripNoMore();
// The caller's terminal as a RIP call found it: screen, text window and
// mouse fields reset, on a line of its own. It goes to the caller's line
// alone, since the sysop's screen is no RIP terminal.
void ripResetCallerTerminal();

// A single key in RIP mode: getKey, with an ANSI sequence the caller's
// terminal sends (ESC up to and including "m") skipped.
uint8_t ripGetKey();
