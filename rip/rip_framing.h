// RIPscrip numbers and command framing: base-36 digit groups, and the line
// handling that lets a command continue the line a text command left open.
#pragma once

#include <cstdint>

#include "door/session.h"

// Two base-36 digits, for 0..1295; values outside are held to "00" / "ZZ".
CountedString megaNum2(int16_t value);
// Four base-36 digits, for 0..1679615; values outside are held to "0000" / "ZZZZ".
CountedString megaNum4(int32_t value);
// Decimal text for the one-digit fields.
CountedString ripDecimal(int16_t value);

// The text that goes out for `command`: without its leading "!" when it
// continues an open line.
CountedString ripFramed(const CountedString& command, bool lineOpen);

// Send a command and leave the line open / end the line with a bare CR LF.
// Both close an open line's state; a text command sets ripLineOpen again itself.
void ripSend(const CountedString& command);
void ripSendLine(const CountedString& command);
