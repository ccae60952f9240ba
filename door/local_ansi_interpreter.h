// The local ANSI interpreter: executes the door's output on the local console
// the way the caller's terminal would, within the output window. The callers'
// declarations are in door/both_sides_output.h; this header adds what the
// interpreter keeps between calls.
#pragma once

#include <cstdint>

#include "door/session.h"

void localAnsiChar(uint8_t byte);
void localAnsiWrite(const CountedString& text);
void resetLocalAnsi();

// Length of the escape sequence collected so far: 0 plain text, 1 ESC seen,
// 2 ESC "[" seen, 3 or more collecting parameters.
int localAnsiPending();
