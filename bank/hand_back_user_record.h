// The hand-backs that write one field of the caller's record in the BBS's
// own user file, which the BBS reads back when the door ends:
//   wwiv    WWIV 5's "user.lst": the record of the drop file's user number,
//           its extra seconds (extratime);
//   lastus  Maximus's "lastus.bbs" (the one record of the caller):
//           its minutes left (timeremaining).
// Each is a layout (UserRecordLayout) behind one class: the record is found,
// its name or alias must be the caller's (letter case aside), and the quit
// writes the field alone, in place, after checking the record again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bank/bbs_hand_back.h"

// WWIV 5, sdk/vardec.h `struct userrec` under #pragma pack(push, 1): 1024
// bytes; name[31] (the handle) at 0, realname[21] at 31, the float
// extratime (seconds nsl() in bbs/utility.cpp adds to the time left) at 872.
// The user manager (sdk) reads user N at N * 1024; record 0 is no user
// (its count of users is the size / 1024 - 1).
constexpr char kWwivUserFileName[] = "user.lst";
constexpr int64_t kWwivUserRecordSize = 1024;
constexpr size_t kWwivNameOffset = 0;
constexpr size_t kWwivNameLength = 31;
constexpr size_t kWwivRealNameOffset = 31;
constexpr size_t kWwivRealNameLength = 21;
constexpr int64_t kWwivExtraTimeOffset = 872;

// Maximus, src/max/core/max_u.h `struct _usr` (no packing pragma, and every
// field up to timeremaining lies on its natural boundary, so these offsets
// hold on every build): name[36] at 0, alias[21] at 72, the 16-bit
// timeremaining (minutes; Outside_Reread() in max_xtrn.c gives the call the
// difference it finds there after the door) at 110. The header's record is
// 460 bytes; Maximus NG's 64-bit build writes 468.
constexpr char kLastUserFileName[] = "lastus.bbs";
constexpr int64_t kMaximusUserRecordSize = 460;
constexpr int64_t kMaximusNgUserRecordSize = 468;
constexpr size_t kMaximusNameOffset = 0;
constexpr size_t kMaximusNameLength = 36;
constexpr size_t kMaximusAliasOffset = 72;
constexpr size_t kMaximusAliasLength = 21;
constexpr int64_t kMaximusTimeRemainingOffset = 110;
constexpr int32_t kLargestTimeRemaining = 65535;

struct RecordTextField {
  size_t offset = 0;
  size_t length = 0;
};

struct UserRecordLayout {
  const char* keyword;   // --handback's word
  const char* fileName;  // looked for in the folder --handback names
  // Where the caller's record lies in a file of `fileSize` bytes; false with
  // the reason (for the sysop) when it holds none.
  bool (*findRecord)(int32_t userNumber, int64_t fileSize, int64_t& offset, int64_t& length, std::string& problem);
  RecordTextField names[2];  // either may be the caller's
  int64_t fieldOffset;       // in the record
  size_t fieldSize;
  // The most minutes, deposits less withdrawals and the other way round, the
  // field as it stood at the start lets the call move; -1 for no bound.
  int32_t (*largestNetDeposit)(const TimeBankState& bank, std::string_view field);
  int32_t (*largestNetWithdrawal)(const TimeBankState& bank, std::string_view field);
  // The field after the call's change (minutes, withdrawals less deposits),
  // kept within what the field holds.
  std::string (*fieldAfter)(std::string_view field, int32_t change);
  // What --check adds when the file is not there: where the BBS keeps it.
  const char* whereTheBbsKeepsIt;
};

// What a look at the caller's record found.
struct CallersRecord {
  int error = 0;        // the file's DOS error; 0 when it was read
  std::string problem;  // why the record can take no minutes; empty when it can
  int64_t recordOffset = 0;
  std::string record;  // its bytes
  std::string field;   // the field's bytes now
};

class UserRecordHandBack : public BbsHandBack {
 public:
  explicit UserRecordHandBack(const UserRecordLayout& layout) : layout_(layout) {}
  std::string file(const TimeBankState& bank) const override;
  bool takesWithdrawals(const TimeBankState& bank) const override;
  int32_t largestNetDeposit(const TimeBankState& bank) const override;
  int32_t largestNetWithdrawal(const TimeBankState& bank) const override;
  void readAtStartup(TimeBankState& bank) const override;
  std::string whyNoMinutesMove(const TimeBankState& bank) const override;
  void addCheckLines(const TimeBankState& bank, CheckReport& report, bool configurationRead) const override;
  // Nothing when the call moved no minutes. A record that is no longer the
  // caller's ends the program with run-time error 5 before anything is
  // written, as does a file that cannot be read with its own error.
  PlannedEdit planEdit(const TimeBankState& bank, int32_t minutesLeft) const override;

  // Reads the caller's record and checks it.
  CallersRecord readCallersRecord(const TimeBankState& bank) const;

 private:
  bool usable(const TimeBankState& bank) const;
  const UserRecordLayout& layout_;
};

// The kinds of the two layouts, for the table of kinds (bank/hand_back.cpp).
const BbsHandBack& wwivHandBack();
const BbsHandBack& lastUserHandBack();
