// Typed lines and numbers, and paged display of text files.
#pragma once

#include <cstdint>

#include "door/session.h"

CountedString inputLine();
int16_t inputNumber();
// The number rule of inputNumber, on a finished text.
int16_t numberFromText(const CountedString& text);
// The same rule before the cut to 16 bits: the value within signed 32 bits.
int32_t wideNumberFromText(const CountedString& text);
void displayFile(const CountedString& fileName, bool pause);
