// Line speeds that have no termios constant (a modem's 14400 or 28800), set
// exactly through Linux's termios2. Kept apart from the termios code: the
// kernel's <asm/termbits.h> and the C library's <termios.h> define the same
// names.
#pragma once

#include <cstdint>

// Sets the terminal `fd` to run at exactly this rate, both ways, the rest of
// its settings unchanged. False when the device refuses it or runs at
// another rate instead; the speed it had before is then put back.
bool setExactLineSpeed(int fd, int32_t bitsPerSecond);

// The rate the terminal `fd` sends at, in bits per second; 0 when it cannot
// be read.
int32_t lineSpeedOf(int fd);
