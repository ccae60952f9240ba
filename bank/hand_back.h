// The hand-back of the caller's minutes to the BBS: bytes 6-7 of
// "DOORS.TMP" in the folder named by line 6 of the door configuration, and
// the save at quit that writes them before the caller's account.
#pragma once

#include <cstdint>

#include "door/session.h"

constexpr char kHandBackFileName[] = "DOORS.TMP";
constexpr int64_t kHandBackBlockSize = 256;
constexpr int64_t kHandBackMinutesOffset = 6;

// Line 6 of the configuration, put unchanged in front of "DOORS.TMP".
extern CountedString handBackDir;

// Line n (from 1) of the configuration file named by parameter 1; empty when
// the file is shorter. A file error ends the program with its run-time error.
CountedString readConfigLine(int n);

// Puts `minutes` into bytes 6-7 of an existing "DOORS.TMP" of at least 256
// bytes; every other byte stays. Failures end the program with the run-time
// error and leave the file as it was.
void writeHandBackMinutes(const CountedString& path, int16_t minutes);
// doorSession.minutesLeft into handBackDir + "DOORS.TMP".
void writeHandBack();
// The hand-back first, then the caller's account (caller_account.h), both
// under the account file's lock: when the hand-back fails, neither the
// minutes nor the balance reach a file.
void saveAccount();
