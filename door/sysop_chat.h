// The sysop's chat with the caller (F10), keyboard to keyboard: a split
// screen when the caller's terminal understands ANSI (the sysop in the upper
// half, the caller in the lower, each wrapping whole words and scrolling on
// its own), one running text otherwise. ESC on the sysop's keyboard ends it,
// and the screen from before is painted back on both sides.
#pragma once

#include <cstdint>
#include <vector>

#include "door/session.h"

void sysopChat();

// Paints rows 1-23 of a whole-screen image (saveScreenRect of 1,1-80,25) to
// both screens; row 23 stops at column 78 so that nothing scrolls.
void repaintScreen(const std::vector<uint8_t>& image);

// The end of the chat and the shell paints back only the caller's text window
// (DoorSession.textWindowColumns and textWindowRows) when that is smaller.

// Where the cursor stood and the colour in force when the chat or the shell
// began.
struct ScreenPlace {
  int column = 1;
  int row = 1;
  int foreground = 7;
  int background = 0;
};
ScreenPlace currentScreenPlace();
// The end of the chat and of the shell: both screens cleared, the image
// painted back, the colour and the cursor as they were.
void paintBack(const std::vector<uint8_t>& image, const ScreenPlace& place);

// The chat's steps.
enum class ChatSide { none, sysop, caller };
// Line mode: c at the cursor, a word that would cross column 80 moved to the
// next line.
void chatLineWrap(uint8_t c);
// Split screen, with the cursor in column 80 after `line` (columns 1-79 of
// its row): erases the unfinished last word and returns what the next row
// starts with.
CountedString chatSplitWrap(const CountedString& line, uint8_t c);
// Moves the last four rows of a half to its top and clears the rest.
void chatScrollHalf(ChatSide side);
