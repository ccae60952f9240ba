// Whether the caller's terminal shows UTF-8 or CP437, asked of the terminal
// itself: where its cursor is before and after one two-byte character.
#pragma once

// True when the cursor moved by exactly one column. A terminal that does not
// say where its cursor is counts as CP437. Whatever the probe showed is
// blanked again, and the cursor is left where it was.
bool detectUtf8Terminal();

// Start-up: the caller's line in the charset --charset names (remote calls
// only; the sysop's console is not concerned).
void chooseCallerCharset();
