// The call's clock and the sysop's two-line status bar on rows 24 and 25.
#pragma once

#include <cstdint>

int16_t minutesOn();
int16_t timeLeft();
void drawStatusBar(bool clearFirst);
void hideCursor();
void showCursor();
// Forgets the cursor visibility remembered at the first hide or show (tests).
void forgetCursorShape();
