// Line editing on the local keyboard, for the prompts that come before any
// door screen (the local logon's name, the converter's path).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/text_reader.h"

// Reads one line typed on the local keyboard, echoing it on the console:
// Backspace rubs out, Enter ends the line (and the console's line), extended
// keys and other control keys are passed over, typing stops at maxLength
// characters. When onBreak is given, Ctrl+C calls it, and when onEscape is
// given, Esc calls that; neither may return.
// Waits for a key on the local keyboard and passes over it; at most timeoutMs
// (-1: no limit). False when none came.
bool waitForConsoleKey(int timeoutMs);

std::string readConsoleLine(size_t maxLength = kMaxTextLength, void (*onBreak)() = nullptr,
                            void (*onEscape)() = nullptr);
// The same, where Ctrl+C leaves the line with nothing (Esc is passed over).
std::optional<std::string> readConsoleLineOrBreak(size_t maxLength = kMaxTextLength);
