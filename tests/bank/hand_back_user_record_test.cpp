/*
 * Checks the hand-back kinds that edit the caller's own record in a BBS user file: a WWIV
 * user.lst, where the change is a float in seconds, and a lastus.bbs, where it is 16 bits of
 * minutes. A call is played with typed keys, and the file afterwards is compared with the original
 * byte for byte outside the one field. A record that cannot be matched to the caller or written
 * refuses transfers from the start, and the quit checks it once more before writing. Files are put
 * in place before the call, since the refusal depends on what stands there.
 */
#include "bank/hand_back_user_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <string>

#include "hand_back_call.h"
#include "tests/support/bbs_user_records.h"

namespace {
namespace fs = std::filesystem;

using bbsUserRecords::extraTimeOf;
using bbsUserRecords::lastUserRecord;
using bbsUserRecords::littleEndian;
using bbsUserRecords::timeRemainingOf;
using bbsUserRecords::withField;
using bbsUserRecords::wwivRecord;

// user.lst: record 0 is no user; the caller is user 2, between two others.
std::string wwivUserFile(const std::string& callerName = "LOCAL TESTER") {
  // The four extra times all differ, so an edit that read the wrong record would give a wrong sum.
  // The name is in capitals while the caller logs on as "Local Tester": the match must ignore
  // case.
  return wwivRecord(0, "", "", 0) + wwivRecord(1, "SYSOP", "Sam Sysop", 600) +
         wwivRecord(2, callerName, "Lo Tester", 120) + wwivRecord(3, "JANIE", "Jane Caller", -60);
}

// Each '|' stands for the end of a screen row, the form in which refusalSeen() returns the text.
const char kRecordRefusal[] = "Your record on this BBS can|not be checked: here you can|only see your balance.|";

// Both helpers fill in the options and session first and rebuild bank.call last. A test that
// changes one of those records afterwards has to rebuild bank.call again itself.
class UserRecordCall : public HandBackCall {
 protected:
  void useWwiv(int32_t userNumber, const std::string& path = "data") {
    writableDoorOptions.handBack = "wwiv";
    writableDoorOptions.handBackPath = path;
    writableDoorSession.userNumber = userNumber;
    bank.call = bankCallFromRecords();
  }
  void useLastUser(const std::string& path = "node/01") {
    writableDoorOptions.handBack = "lastus";
    writableDoorOptions.handBackPath = path;
    bank.call = bankCallFromRecords();
  }
  // A file the door cannot open for writing: read-only, or, for root, whom
  // no mode stops, a folder in its place.
  void makeUnwritable(const std::string& name) {
    if (geteuid() != 0) {
      chmod((directory_ / name).c_str(), 0444);
    } else {
      fs::remove(directory_ / name);
      fs::create_directories(directory_ / name);
    }
  }
};
}  // namespace

// One minute is 60 seconds, and the field may go below zero: a deposit of 5 turns 120 into 120 -
// 300 = -180. Only the net change counts, so 5 in and 2 out take 180 seconds away.
TEST_F(UserRecordCall, WwivExtraTimeTakesTheCallsChangeInSeconds) {
  const struct {
    const char* keys;
    float extraTime;  // user 2's after the call, from 120
    int32_t balance;  // from 10
  } cases[] = {
      {"d5\rqq", 120 - 300, 15},
      {"w3\rqq", 120 + 180, 7},
      {"d5\rqw2\rqq", 120 - 180, 13},
  };
  for (const auto& c : cases) {
    SetUp();
    writeFile("data/USER.LST", wwivUserFile());
    useWwiv(2);
    EXPECT_EQ(callNoting(c.keys), 0) << c.keys;
    EXPECT_EQ(refusalSeen(), "") << c.keys;
    const std::string after = readFile("data/USER.LST");
    EXPECT_EQ(extraTimeOf(after, 2), c.extraTime) << c.keys;
    // The expected file is the original with just these four bytes taken from the result, so a
    // change anywhere else fails. User 2's record starts at 2 * 1024 and the field lies 872 bytes
    // into it, at 2920.
    EXPECT_EQ(after, withField(wwivUserFile(), after, 2 * 1024 + 872, 4)) << c.keys;
    EXPECT_EQ(storedBalance(), c.balance) << c.keys;
    EXPECT_EQ(readFile("HANDBACK/DOORS.TMP"), kDoorsTmp) << c.keys;
  }
  // The file itself may be named, and a call that moves nothing writes nothing.
  SetUp();
  writeFile("data/user.lst", wwivUserFile());
  useWwiv(2, "data/user.lst");
  // 5 in and 5 out cancel, so the file must come back byte for byte.
  EXPECT_EQ(call("d5\rqw5\rqq"), 0);
  EXPECT_EQ(readFile("data/user.lst"), wwivUserFile());
}

// The file holds records 0 to 3, so number 4 is just past its end, and 0 is the record of no user.
// The cut file ends 900 bytes into the caller's record: the time field at 872 to 875 is still
// there, but the record as a whole is not, and that is enough to refuse.
TEST_F(UserRecordCall, WwivRecordThatIsNotTheCallersRefusesEveryTransfer) {
  const struct {
    const char* what;
    std::string file;  // what stands at data/user.lst
    int32_t userNumber;
    bool unwritable;
  } cases[] = {
      {"another name", wwivUserFile("SOMEONE ELSE"), 2, false},
      {"a user number past the end", wwivUserFile(), 4, false},
      {"no user number", wwivUserFile(), 0, false},
      {"a file cut short in the caller's record", wwivUserFile().substr(0, 2 * 1024 + 900), 2, false},
      {"a file the door cannot write", wwivUserFile(), 2, true},
  };
  for (const auto& c : cases) {
    SetUp();
    writeFile("data/user.lst", c.file);
    if (c.unwritable) makeUnwritable("data/user.lst");
    useWwiv(c.userNumber);
    EXPECT_EQ(callNoting("d\rw\rq"), 0) << c.what;
    EXPECT_EQ(keyboard.pending(), 0u) << c.what;
    EXPECT_EQ(refusalSeen(), kRecordRefusal) << c.what;
    EXPECT_EQ(storedBalance(), 10) << c.what;
    // For root the file has become a folder, which has no bytes to compare.
    if (!c.unwritable) {
      EXPECT_EQ(readFile("data/user.lst"), c.file) << c.what;
    }
  }
}

// This field counts minutes, not seconds: 60 - 5 = 55 and 60 + 3 = 63. Either name of the record
// may be the caller's, in any case.
TEST_F(UserRecordCall, LastUserTimeRemainingTakesTheCallsChange) {
  const struct {
    const char* what;
    std::string record;
    const char* keys;
    uint16_t timeRemaining;
    int32_t balance;
  } cases[] = {
      {"a deposit, Maximus NG's record", lastUserRecord("Local Tester", "", 60), "d5\rqq", 55, 15},
      {"a withdrawal, the header's record", lastUserRecord("LOCAL TESTER", "", 60, 460), "w3\rqq", 63, 7},
      {"the alias is the caller", lastUserRecord("Lo Tester", "local tester", 60), "d2\rqq", 58, 12},
  };
  for (const auto& c : cases) {
    SetUp();
    writeFile("node/01/lastus.bbs", c.record);
    useLastUser();
    EXPECT_EQ(callNoting(c.keys), 0) << c.what;
    EXPECT_EQ(refusalSeen(), "") << c.what;
    const std::string after = readFile("node/01/lastus.bbs");
    EXPECT_EQ(timeRemainingOf(after), c.timeRemaining) << c.what;
    // Only the two bytes at offset 110 may differ from the record that was written.
    EXPECT_EQ(after, withField(c.record, after, 110, 2)) << c.what;
    EXPECT_EQ(storedBalance(), c.balance) << c.what;
  }
}

// Maximus's minutes left are 16 bits and never below none: what does not
// fit is refused as the caller types it.
TEST_F(UserRecordCall, LastUserBoundsTransfersByTheField) {
  // With 4 minutes left a deposit of 5 would give -1, so 4 is the most and leaves 0. 65533 + 3 is
  // 65536, one more than 16 bits hold, so 2 is the most and leaves 65535. The keys after the
  // refusal rub out the digit and enter the amount that fits.
  const struct {
    const char* what;
    uint16_t timeRemaining;
    const char* keys;
    uint16_t after;
    const char* refusal;
  } cases[] = {
      {"a deposit beyond the BBS's minutes", 4, "d5\r\r\b4\rqq", 0,
       "The BBS can take back only|4 more minutes|of this call.|"},
      {"a withdrawal past 65535", 65533, "w3\r\r\b2\rqq", 65535, "The BBS can give only|2 more minutes|to this call.|"},
  };
  for (const auto& c : cases) {
    SetUp();
    const std::string record = lastUserRecord("Local Tester", "", c.timeRemaining);
    writeFile("node/01/LASTUS.BBS", record);
    useLastUser("node/01/");
    EXPECT_EQ(callNoting(c.keys), 0) << c.what;
    EXPECT_EQ(refusalSeen(), c.refusal) << c.what;
    const std::string after = readFile("node/01/LASTUS.BBS");
    EXPECT_EQ(timeRemainingOf(after), c.after) << c.what;
    EXPECT_EQ(after, withField(record, after, 110, 2)) << c.what;
  }
}

// The short file still holds the time field at 110, being 200 bytes long, yet it is refused
// because the record is not whole.
TEST_F(UserRecordCall, LastUserThatIsNotTheCallersRefusesEveryTransfer) {
  const struct {
    const char* what;
    std::string record;
    bool unwritable;
  } cases[] = {
      {"another caller", lastUserRecord("Jane Caller", "Janie", 60), false},
      {"a short file", lastUserRecord("Local Tester", "", 60).substr(0, 200), false},
      {"a file the door cannot write", lastUserRecord("Local Tester", "", 60), true},
  };
  for (const auto& c : cases) {
    SetUp();
    writeFile("node/01/lastus.bbs", c.record);
    if (c.unwritable) makeUnwritable("node/01/lastus.bbs");
    useLastUser();
    EXPECT_EQ(callNoting("d\rw\rq"), 0) << c.what;
    EXPECT_EQ(refusalSeen(), kRecordRefusal) << c.what;
    EXPECT_EQ(storedBalance(), 10) << c.what;
    if (!c.unwritable) {
      EXPECT_EQ(readFile("node/01/lastus.bbs"), c.record) << c.what;
    }
  }
  // No file where the option says: the same.
  SetUp();
  useLastUser("node/02");
  EXPECT_EQ(callNoting("d\rq"), 0);
  EXPECT_EQ(refusalSeen(), kRecordRefusal);
}

// The quit checks the record again before it writes: one that changed hands
// since the start ends the call with run-time error 5 and nothing written.
TEST_F(UserRecordCall, TheQuitWritesOnlyARecordThatIsStillTheCallers) {
  writeFile("data/user.lst", wwivUserFile());
  useWwiv(2);
  writableDoorSession.userName = "Local Tester";
  // Rebuilt because the user name was set after useWwiv() had already made the call.
  bank.call = bankCallFromRecords();
  bank.callStartMinutes = 60;
  // The call began with 60 minutes and ends with 55, so the plan takes 300 seconds from the 120 in
  // the record.
  const std::optional<HandBackEdit> edit = handBack(bank).planEdit(bank, 55).value;
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->offset, 2 * 1024 + 872);
  // The plan carries the field's old and new bytes as they stand in the file: the float's bit
  // pattern, lowest byte first.
  EXPECT_EQ(edit->before, littleEndian(std::bit_cast<uint32_t>(120.0f), 4));
  EXPECT_EQ(edit->after, littleEndian(std::bit_cast<uint32_t>(-180.0f), 4));
  // Ending with the 60 minutes the call began with is no change, so there is no edit at all.
  EXPECT_FALSE(handBack(bank).planEdit(bank, 60).value.has_value());

  writeFile("data/user.lst", wwivUserFile("SOMEONE ELSE"));
  EXPECT_EQ(dosErrorOf(writeHandBackFor(bank, 55)), 5);
  EXPECT_EQ(readFile("data/user.lst"), wwivUserFile("SOMEONE ELSE"));

  writeFile("node/01/lastus.bbs", lastUserRecord("Jane Caller", "Janie", 60));
  useLastUser();
  // 63 differs from the starting 60, so there is something to write and the error can only come
  // from the record.
  EXPECT_EQ(dosErrorOf(writeHandBackFor(bank, 63)), 5);
  EXPECT_EQ(readFile("node/01/lastus.bbs"), lastUserRecord("Jane Caller", "Janie", 60));
}
