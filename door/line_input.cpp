// Placeholder.
#include "door/line_input.h"
CountedString inputLine() { return {}; }
int16_t inputNumber() { return 0; }
int16_t numberFromText(const CountedString&) { return 0; }
void displayFile(const CountedString&, bool) {}
