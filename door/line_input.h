// Typed lines and numbers, and paged display of text files.
#pragma once

#include <cstdint>

#include "door/session.h"
#include "platform/file_system.h"

// With a fieldWidth, the echo stays within that many cells from the cursor:
// a longer text shows its last fieldWidth - 1 characters, the cursor after
// them. 0: no limit.
CountedString inputLine(size_t fieldWidth = 0);
int16_t inputNumber();
// The number rule of inputNumber, on a finished text.
int16_t numberFromText(const CountedString& text);
// The same rule before the cut to 16 bits: the value within signed 32 bits.
int32_t wideNumberFromText(const CountedString& text);
// A text file, read through `files`, to both sides; with `pause` a prompt
// after every screenful. A file that cannot be opened shows nothing; one
// that cannot be read ends with its run-time error.
void displayFile(const CountedString& fileName, bool pause, FileSystem& files);
