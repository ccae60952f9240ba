// The hand-back of the caller's minutes to the BBS, and the save at quit
// that writes it before the caller's account. Each kind of hand-back says
// what it can take back, so the bank never moves minutes that the BBS would
// not see move:
//   doorstmp  bytes 6-7 of "DOORS.TMP" (the folder of configuration line 6,
//             or --handback's PATH) get the minutes left;
//   moduser   "MODUSER.DAT" (the drop file's folder, or PATH) gets the change
//             of the caller's minute bank on its line 9;
//   wwiv      the caller's record in WWIV's "user.lst" gets the change in
//             its extra seconds (bank/hand_back_user_record.cpp);
//   lastus    Maximus's "lastus.bbs" gets the change in the minutes left;
//   none      nothing goes back, so no minutes may move.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "account/hand_back_edit.h"
#include "bank/bbs_hand_back.h"
#include "door/command_line.h"
#include "door/session.h"
#include "door/startup_problem.h"
#include "platform/file_system.h"

struct BankCall;

constexpr char kHandBackFileName[] = "DOORS.TMP";
constexpr char kModUserFileName[] = "MODUSER.DAT";
constexpr int64_t kHandBackBlockSize = 256;
constexpr int64_t kHandBackMinutesOffset = 6;

// A kind as --handback names it (its word, whether PATH may or must follow,
// its words in --help and the manual page, its file) and what it does.
struct HandBackKindRow {
  HandBackKeyword option;  // what --handback knows of it
  const BbsHandBack& handBack;
};
// Every kind, the default first. A new kind is a row here and its class.
std::span<const HandBackKindRow> handBackKinds();
// What the command line knows of each kind (its word, PATH rule and texts),
// in the same order: handed to the door's reader and to --help's and the
// manual page's texts.
HandBackKinds handBackKeywords();
// The kind --handback chose; the default when it named none.
// The kind --handback chose for the call.
const BbsHandBack& handBack(const TimeBankState& bank);

// The minutes this call may still bank: largestNetDeposit() less what it has
// banked so far (callStartMinutes less callMinutes); INT32_MAX when there is
// no bound.
int32_t depositRoom(const TimeBankState& bank);
// The minutes this call may still take out: largestNetWithdrawal() less what
// it has taken out so far; INT32_MAX when there is no bound.
int32_t withdrawalRoom(const TimeBankState& bank);

// Line n (from 1) of the configuration file named by the call's parameter 1;
// empty when the file is shorter. A file error comes back for the top to end
// on.
[[nodiscard]] FileResult<CountedString> readConfigLine(int n, const BankCall& call, FileSystem& files);
// bank.handBackDir from configuration line 6.
[[nodiscard]] FileFailure readHandBackDir(TimeBankState& bank);
// Start-up's check of the hand-back: reads handBackDir, then lets the kind
// check its file and read what it needs at the start; the problem that
// refuses the start, for the start-up to end on.
[[nodiscard]] FileResult<StartupProblem> checkHandBackAtStartup(TimeBankState& bank);

// The edit that puts `minutes` into bytes 6-7 of an existing "DOORS.TMP" of
// at least 256 bytes; every other byte stays. A file that cannot be read, or
// is shorter, is the error returned.
[[nodiscard]] FileResult<HandBackEdit> doorsTmpEdit(const CountedString& path, int16_t minutes, FileSystem& files);
// Makes the edit (a failure leaves the file as it was).
[[nodiscard]] FileFailure makeHandBackEdit(const HandBackEdit& edit, FileSystem& files);
// The minutes handed back for `minutes` left: a call left with none gets 2.
int16_t handBackMinutes(int32_t minutes);
// The quit's hand-back of the chosen kind for a call ending with `minutesLeft`,
// planned and made at once.
[[nodiscard]] FileFailure writeHandBackFor(const TimeBankState& bank, int32_t minutesLeft);
