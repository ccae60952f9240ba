// Everything the door shows goes to both sides through here: the local
// console first, through the local ANSI interpreter, then in remote mode the
// caller's line (door/caller_line.h), which receives the very same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "door/session.h"

void sendString(const CountedString& text);
// Text that is not the door's own (a name from a file, what a caller types):
// shown, never obeyed. Control bytes (below 32, and 127) appear as their CP437
// glyphs on the local screen and as "?" on the line; the rest as sendString.
void sendText(const CountedString& text);
// sendText's local half: the text on the sysop's screen alone.
void localTextWrite(const CountedString& text);
// Whether a byte is shown by sendText as it is.
bool isPrintableText(uint8_t byte);
void sendRemote(const CountedString& text);
void sendBell();
void sendLine(const CountedString& text);
void sendRemoteLine(const CountedString& text);
void sendNumber(int16_t number);
void setColor(int foreground, int background);
void gotoXY(int column, int row);
void clearScreen();

int currentForeground();
int currentBackground();

CountedString ansiColorSequence(uint8_t attribute);

// The local interpreter.
void localAnsiChar(uint8_t byte);
void localAnsiWrite(const CountedString& text);
void localSetColor(int foreground, int background);
// Forgets a half-read sequence and the saved cursor (start of run, tests).
void resetLocalAnsi();

// Whole-screen coordinates, 1-based; `buffer` receives (character, attribute)
// pairs row after row.
void saveScreenRect(int x1, int y1, int x2, int y2, std::vector<uint8_t>& buffer);
void restoreScreenRect(int x1, int y1, int x2, int y2, const std::vector<uint8_t>& buffer);
