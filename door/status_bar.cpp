// Placeholder.
#include "door/status_bar.h"
int16_t minutesOn() { return 0; }
int16_t timeLeft() { return 60; }
void drawStatusBar(bool) {}
void hideCursor() {}
void showCursor() {}
