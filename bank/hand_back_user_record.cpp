/*
 * Hands minutes back by changing one number inside the caller's record in a user file the BBS
 * owns. UserRecordHandBack holds the steps, and a UserRecordLayout supplies what differs between
 * WWIV and Maximus: how to find the record, its names, the field, its bounds and its arithmetic.
 * readAtStartup() stores the field or a problem in bank.handBackRecord, and the bounds are
 * answered from that; until it has run, no minutes may move. At quit planEdit() reads the record
 * afresh and applies the change to the field as it then stands. Both reads accept only a record
 * that carries the caller's name or alias.
 */
#include "bank/hand_back_user_record.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "bank/sysop_notice.h"
#include "bank/time_bank_state.h"
#include "door/check_report.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {

// Works from the last byte down, so the bytes 2C 01 give 0x012C, or 300. The cast to uint8_t
// matters: a negative char would spread its sign over the higher bits. At most four bytes fit the
// result.
uint32_t littleEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return value;
}

// The reverse of littleEndian(); bits beyond `size` bytes are dropped, so the value must fit the
// field.
std::string littleEndianBytes(uint32_t value, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

// A text field of the record: up to its first zero byte, blanks trimmed.
CountedString recordText(const std::string& record, RecordTextField field) {
  std::string text = record.substr(field.offset, field.length);
  // A field filled to its end has no zero byte: find() then gives npos, and the minimum keeps the
  // full length.
  text.resize(std::min(text.find('\0'), text.size()));
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The quit writes the record in place, so a file it cannot open is one it
// cannot write.
std::string fileErrorText(int error) {
  return error == dosError::accessDenied ? "the door cannot open it for writing" : dosErrorText(error);
}

// ---- WWIV

bool findWwivRecord(int32_t userNumber, int64_t fileSize, int64_t& offset, int64_t& length, std::string& problem) {
  const int64_t number = userNumber;
  // Record 0 is not counted as a user, hence the less one: a file of 11 records has users 1 to 10.
  // The division ignores an incomplete record at the end, and an empty file gives 0 users, not -1.
  const int64_t users = std::max<int64_t>(fileSize / kWwivUserRecordSize - 1, 0);
  if (number < 1) {
    problem = "the drop file gives no user number (DOOR32.SYS line 5, CHAIN.TXT line 1)";
    return false;
  }
  if (number > users) {
    problem = "it holds no user " + std::to_string(number) + " (" + std::to_string(users) + " users)";
    return false;
  }
  // User 3 starts three whole records in, after record 0 and users 1 and 2. The checks above
  // guarantee that the full record lies inside the file.
  offset = number * kWwivUserRecordSize;
  length = kWwivUserRecordSize;
  return true;
}

// The call's own minutes, as the drop file gave them, are all the BBS's
// time left: no more may go into the bank.
int32_t wwivLargestNetDeposit(const TimeBankState& bank, std::string_view) { return bank.callStartMinutes; }
// No bound: the extra time is a float of seconds, with ample range for a call's minutes.
int32_t wwivLargestNetWithdrawal(const TimeBankState&, std::string_view) { return -1; }

// The field holds seconds and the change is in minutes: 120 seconds and a change of 15 give 1020,
// while a change of -10 gives -480, as extra time may be negative. `field` must be exactly the
// float's four bytes.
std::string wwivExtraTimeAfter(std::string_view field, int32_t change) {
  const float seconds = std::bit_cast<float>(littleEndian(field));
  // A damaged field (not a number) starts from no extra time.
  const double now = std::isfinite(seconds) ? seconds : 0.0;
  // Reckoned in double and held within float's range, since converting a larger value to float
  // would be undefined.
  const double after = std::clamp(now + 60.0 * change, -double{FLT_MAX}, double{FLT_MAX});
  return littleEndianBytes(std::bit_cast<uint32_t>(static_cast<float>(after)), sizeof(float));
}

// The values go by position, so their order must match UserRecordLayout. The field's offset counts
// from the start of the record; planEdit() adds the record's own offset.
const UserRecordLayout kWwivLayout = {
    "wwiv",
    kWwivUserFileName,
    findWwivRecord,
    {{kWwivNameOffset, kWwivNameLength}, {kWwivRealNameOffset, kWwivRealNameLength}},
    kWwivExtraTimeOffset,
    sizeof(float),
    wwivLargestNetDeposit,
    wwivLargestNetWithdrawal,
    wwivExtraTimeAfter,
    "give --handback wwiv: WWIV's data folder (the one that holds user.lst) or the file itself",
};

// ---- Maximus

bool findLastUserRecord(int32_t, int64_t fileSize, int64_t& offset, int64_t& length, std::string& problem) {
  // The file holds a single record, so the user number plays no part and the exact size is the
  // only test of its format. Whose record it is gets settled by the names, in readCallersRecord().
  if (fileSize != kMaximusUserRecordSize && fileSize != kMaximusNgUserRecordSize) {
    problem = "it is " + std::to_string(fileSize) + " bytes, not one user record (" +
              std::to_string(kMaximusUserRecordSize) + " or " + std::to_string(kMaximusNgUserRecordSize) + " bytes)";
    return false;
  }
  offset = 0;
  length = fileSize;
  return true;
}

// The BBS's minutes left may neither go below none nor past the 16 bits of
// the field.
int32_t lastUserLargestNetDeposit(const TimeBankState&, std::string_view field) {
  return static_cast<int32_t>(littleEndian(field));
}
// With 40 minutes in the field, up to 40 may be deposited, and the limit less 40 taken out.
int32_t lastUserLargestNetWithdrawal(const TimeBankState&, std::string_view field) {
  return kLargestTimeRemaining - static_cast<int32_t>(littleEndian(field));
}

std::string lastUserTimeRemainingAfter(std::string_view field, int32_t change) {
  // The sum is made in 64 bits and then clamped, because the field may have changed since the
  // bounds were worked out: 5 minutes left and a change of -8 give 0, not a wrapped large number.
  const int64_t after = std::clamp<int64_t>(int64_t{littleEndian(field)} + change, 0, kLargestTimeRemaining);
  return littleEndianBytes(static_cast<uint32_t>(after), 2);
}

const UserRecordLayout kLastUserLayout = {
    "lastus",
    kLastUserFileName,
    findLastUserRecord,
    {{kMaximusNameOffset, kMaximusNameLength}, {kMaximusAliasOffset, kMaximusAliasLength}},
    kMaximusTimeRemainingOffset,
    2,
    lastUserLargestNetDeposit,
    lastUserLargestNetWithdrawal,
    lastUserTimeRemainingAfter,
    "Maximus writes it before the door in the node's folder under the BBS, not the drop-file folder: "
    "run/node/01/lastus.bbs in Maximus NG (%K gives the 01), lastusNN.bbs in Maximus 3; "
    "give --handback lastus: that file or folder",
};
}  // namespace

std::string UserRecordHandBack::file(const TimeBankState& bank) const {
  const CountedString& path = bank.call.handBackPath;
  // Without PATH the bare file name is used, which is looked for in the current folder.
  return path.empty() ? std::string(layout_.fileName) : fileAtPath(path, layout_.fileName, bank.files);
}

bool UserRecordHandBack::usable(const TimeBankState& bank) const {
  // Both parts are needed: before start-up's reading the problem is empty too, and that must not
  // pass for a good record.
  return bank.handBackRecord.checked && bank.handBackRecord.problem.empty();
}

bool UserRecordHandBack::takesWithdrawals(const TimeBankState& bank) const { return usable(bank); }

int32_t UserRecordHandBack::largestNetDeposit(const TimeBankState& bank) const {
  // 0 and not a negative number, which would mean no bound at all.
  if (!usable(bank)) return 0;
  const int32_t largest = layout_.largestNetDeposit(bank, bank.handBackRecord.fieldAtStart);
  return largest < 0 ? -1 : largest;
}

int32_t UserRecordHandBack::largestNetWithdrawal(const TimeBankState& bank) const {
  if (!usable(bank)) return 0;
  return layout_.largestNetWithdrawal(bank, bank.handBackRecord.fieldAtStart);
}

// A problem found here does not stop the door. It is kept, and from then on takesWithdrawals() and
// both bounds refuse to move minutes.
void UserRecordHandBack::readAtStartup(TimeBankState& bank) const {
  const CallersRecord found = readCallersRecord(bank);
  bank.handBackRecord = {true, found.problem, found.field};
}

std::string UserRecordHandBack::whyNoMinutesMove(const TimeBankState& bank) const {
  if (!bank.handBackRecord.checked) return {};
  const std::string& problem = bank.handBackRecord.problem;
  return problem.empty() ? std::string() : quoted(nativePath(file(bank))) + ": " + problem;
}

// Failures come back in two ways: a file error sets both `error` and `problem`, while a wrong or
// missing record sets `problem` alone. Callers must test `problem` before using `field`, which is
// also filled when the names do not match.
CallersRecord UserRecordHandBack::readCallersRecord(const TimeBankState& bank) const {
  CallersRecord found;
  RecordFile userFile(bank.files);
  found.error = userFile.open(file(bank));
  const int64_t size = found.error == 0 ? userFile.size(found.error) : 0;
  if (found.error != 0) {
    found.problem = fileErrorText(found.error);
    return found;
  }
  int64_t length = 0;
  if (!layout_.findRecord(bank.call.userNumber, size, found.recordOffset, length, found.problem)) return found;
  found.record.assign(static_cast<size_t>(length), '\0');
  found.error = userFile.readAt(found.recordOffset, found.record.data(), found.record.size());
  if (found.error != 0) {
    found.problem = fileErrorText(found.error);
    return found;
  }
  found.field = found.record.substr(static_cast<size_t>(layout_.fieldOffset), layout_.fieldSize);
  const CountedString caller = upperCase(bank.call.userName);
  const CountedString alias = upperCase(bank.call.alias);
  std::string names;
  for (RecordTextField field : layout_.names) {
    const CountedString name = upperCase(recordText(found.record, field));
    // One matching name is enough, without regard to case. The test for an empty name is
    // essential: a caller without an alias would otherwise match a record with a blank name field.
    if (!name.empty() && (name == caller || name == alias)) return found;
    if (!name.empty()) names += (names.empty() ? "" : " / ") + quoted(recordText(found.record, field));
  }
  found.problem = "the record names " + (names.empty() ? std::string("no one") : names) + ", not the caller " +
                  quoted(bank.call.userName);
  return found;
}

BbsHandBack::PlannedEdit UserRecordHandBack::planEdit(const TimeBankState& bank, int32_t minutesLeft) const {
  const int32_t change = minutesLeft - bank.callStartMinutes;
  // With nothing to change the file is not even opened, so a missing or wrong record cannot fail
  // the quit of a call that moved no minutes.
  if (change == 0) return {};
  // The record is checked again: another call may have taken this node's
  // file, or the sysop renumbered the users, since the start.
  const CallersRecord found = readCallersRecord(bank);
  if (found.error != 0) return {std::nullopt, fileFailure(found.error)};
  if (!found.problem.empty()) {
    // A wrong record has no file error of its own, so the sysop gets the reason in words and the
    // caller of planEdit() gets accessDenied, which keeps the edit from being made.
    noticeToSysop(quoted(nativePath(file(bank))) + ": " + found.problem + "; no minutes went back.");
    return {std::nullopt, fileFailure(dosError::accessDenied)};
  }
  // The change is applied to the field just read: 40 at the start, 38 now and a change of -10 give
  // 28, so what the BBS wrote meanwhile is kept. The bytes read go along as the edit's old value.
  return {HandBackEdit{file(bank), found.recordOffset + layout_.fieldOffset, found.field,
                       layout_.fieldAfter(found.field, change)},
          std::nullopt};
}

void UserRecordHandBack::addCheckLines(const TimeBankState& bank, CheckReport& report, bool) const {
  const std::string path = file(bank);
  const std::string what =
      "Hand-back file " + quoted(fileExists(path, bank.files) ? findCaseBlind(path, bank.files) : nativePath(path));
  // The file is opened here before any record is sought, so that a missing file, one that cannot
  // be opened and a wrong record each get their own advice.
  RecordFile userFile(bank.files);
  int error = userFile.open(path);
  const int64_t size = error == 0 ? userFile.size(error) : 0;
  if (error == dosError::fileNotFound || error == dosError::pathNotFound) {
    report.problem(what, fileErrorText(error) + ": every transfer is refused", layout_.whereTheBbsKeepsIt);
    return;
  }
  if (error != 0) {
    report.problem(what, fileErrorText(error) + ": every transfer is refused",
                   "the door's user must be able to read and write it");
    return;
  }
  report.ok(what, std::to_string(size) + " bytes, readable and writable");
  const std::string recordWhat = std::string("Caller's record in ") + layout_.fileName;
  // Without a caller's name no record could match, and the report would blame a file that may be
  // in order.
  if (bank.call.userName.empty()) {
    report.notChecked(recordWhat, "no drop file read, so no caller to look for");
    return;
  }
  const CallersRecord found = readCallersRecord(bank);
  if (!found.problem.empty()) {
    report.problem(recordWhat, found.problem + ": every transfer is refused",
                   std::string("--handback ") + layout_.keyword + ": must name the file the BBS wrote for this caller");
  } else {
    report.ok(recordWhat, "it names " + quoted(bank.call.userName) + ", at byte " + std::to_string(found.recordOffset));
  }
}

// One object serves all calls: what it learns of a call goes into bank.handBackRecord and not into
// itself.
const BbsHandBack& wwivHandBack() {
  static const UserRecordHandBack wwiv(kWwivLayout);
  return wwiv;
}

const BbsHandBack& lastUserHandBack() {
  static const UserRecordHandBack lastUser(kLastUserLayout);
  return lastUser;
}
