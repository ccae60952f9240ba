// kelvaro --check: everything the door needs, checked without a caller and
// without changing any file (no account created, no lock left behind, no
// log line), one line per item, each file read with the reader a start
// uses. Ends the program: exit code 0 when the set-up is usable, 1 otherwise.
#pragma once

struct TimeBankState;

// Reads configuration line 6 into bank.handBackDir on the way.
[[noreturn]] void checkSetUp(TimeBankState& bank);
