// The call's clock and the sysop's two-line status bar on rows 24 and 25.
#pragma once

#include <cstdint>

// The call's clock runs on the monotonic clock from start-up: daylight saving
// and other steps of the wall clock neither shorten nor lengthen a call.
// Whole seconds since start-up, and the milliseconds until the next one.
int64_t secondsOn();
int millisecondsToNextSecondOn();
int16_t minutesOn();
int16_t timeLeft();
void drawStatusBar(bool clearFirst);
void hideCursor();
void showCursor();
// Forgets the cursor visibility remembered at the first hide or show (tests).
void forgetCursorShape();
