/*
 * These tests fix the byte layout of an account record, the search and append in the accounts
 * file, and the hand-back of a call's minutes through DOORS.TMP. Most of them write a file, run
 * one operation, then compare both the result in memory and the file's bytes, so an unwanted write
 * shows up as well as a wrong answer. Failures are compared as DOS error numbers, where -1 means
 * success. The session and command line records are globals, and tests that change them rebuild
 * bank.call from them before the operation that uses it.
 */
#include "account/account.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "bank/caller_account.h"
#include "bank/hand_back.h"
#include "bank/time_bank_state.h"
#include "door/session_writable.h"
#include "platform/program_exit.h"
#include "tests/bank/bank_fixture.h"

namespace {
// Lives outside the fixture so that a plain function can be the callback; SetUp zeroes it, because
// it outlasts each test.
int announcements = 0;
void countAnnouncement() { ++announcements; }

class AccountFile : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    announcements = 0;
  }

  // A file of accounts named "Caller 0", "Caller 1", ... with balance 10 * k.
  static std::string accountsFile(int count) {
    std::string bytes;
    // Number and position agree, so record k starts at byte 39 * k.
    for (int k = 0; k < count; ++k) bytes += recordBytes({"Caller " + std::to_string(k), k, 10 * k});
    return bytes;
  }

  // Returns -1 on success, otherwise the DOS error; the account itself lands in
  // bank.currentAccount.
  int findOrCreate(const std::string& userName) {
    return dosErrorOf(findOrCreateAccount(userName, bank.currentAccount, countAnnouncement, disk));
  }
};
}  // namespace

TEST(AccountRecordFormat, EncodesThirtyNineLittleEndianBytes) {
  // The layout is one length byte, a 30-byte name field, then number and balance in four bytes
  // each. 300 is 0x012C, so it is stored as 2C 01 00 00.
  AccountBytes bytes = encodeAccountRecord({"Ann", 2, 300});
  // The explicit lengths keep the embedded zero bytes. "\x03" stands apart from "Ann" because A is
  // a hex digit and would be drawn into the escape.
  std::string expected = std::string(
                             "\x03"
                             "Ann",
                             4) +
                         std::string(27, '\0') +
                         std::string(
                             "\x02\x00\x00\x00"
                             "\x2C\x01\x00\x00",
                             8);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

  // Four different bytes expose a wrong byte order, and -2 checks two's complement. Offset 31
  // skips the length byte and the name field.
  bytes = encodeAccountRecord({"B", 0x01020304, -2});
  EXPECT_EQ(std::string(bytes.begin() + 31, bytes.end()), std::string("\x04\x03\x02\x01"
                                                                      "\xFE\xFF\xFF\xFF",
                                                                      8));
}

TEST(AccountRecordFormat, DecodesOnlyTheCountedNameBytes) {
  // The filler is 'x' rather than zero, so only the length byte can end the name at "Joan". FF FF
  // 00 00 must give 65535; reading just 16 signed bits would give -1.
  std::string bytes = std::string(
                          "\x04"
                          "Joan",
                          5) +
                      std::string(26, 'x') + std::string("\x07\x00\x00\x00", 4) + std::string("\xFF\xFF\x00\x00", 4);
  AccountRecord record = decodeAccountRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(record, (AccountRecord{"Joan", 7, 65535}));

  // A damaged length byte cannot reach past the name field.
  bytes[0] = static_cast<char>(200);
  EXPECT_EQ(decodeAccountRecord(reinterpret_cast<const uint8_t*>(bytes.data())).name.size(), 30u);
}

TEST(AccountRecordFormat, StoresTheFirstThirtyCharactersOfALongName) {
  std::string name(40, 'n');
  AccountBytes bytes = encodeAccountRecord({name, 0, 0});
  EXPECT_EQ(bytes[0], 30);
  EXPECT_EQ(accountNameFor(name), name.substr(0, 30));
  EXPECT_EQ(accountNameFor("Short Name"), "Short Name");
}

TEST_F(AccountFile, NoFileCreatesItWithTheCallerAsRecordZero) {
  EXPECT_EQ(findOrCreate("New Caller"), -1);
  EXPECT_EQ(bank.currentAccount, (AccountRecord{"New Caller", 0, 0}));
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"New Caller", 0, 0}));
}

TEST_F(AccountFile, FindsTheAccountWhereverItLies) {
  // 5000 records span two of the search's read blocks.
  std::string stored = accountsFile(5000);
  writeFile(kAccountFileName, stored);
  for (int k : {0, 2500, 4095, 4096, 4999}) {
    ASSERT_EQ(findOrCreate("Caller " + std::to_string(k)), -1);
    EXPECT_EQ(bank.currentAccount, (AccountRecord{"Caller " + std::to_string(k), k, 10 * k}));
  }
  // A hit must neither announce a new account nor change a byte of the file.
  EXPECT_EQ(announcements, 0);
  EXPECT_EQ(readFile(kAccountFileName), stored);
}

TEST_F(AccountFile, FirstEqualNameWins) {
  // The two equal names differ in number and balance, which tells which record was taken.
  writeFile(kAccountFileName,
            recordBytes({"Other", 0, 1}) + recordBytes({"Twice", 1, 5}) + recordBytes({"Twice", 2, 9}));
  findOrCreate("Twice");
  EXPECT_EQ(bank.currentAccount, (AccountRecord{"Twice", 1, 5}));
}

TEST_F(AccountFile, NamesAreMatchedExactlyAndAppendedAtTheEnd) {
  // "Jane Do" is a prefix of "Jane Doe", so a comparison that ignored length could confuse them.
  // With two records stored, the new callers get numbers 2 and 3.
  std::string stored = recordBytes({"Jane Doe", 0, 15}) + recordBytes({"Jane Do", 1, 3});
  writeFile(kAccountFileName, stored);
  // Letter case, a trailing blank and a longer name are all other callers.
  findOrCreate("jane doe");
  EXPECT_EQ(bank.currentAccount, (AccountRecord{"jane doe", 2, 0}));
  findOrCreate("Jane Doe ");
  EXPECT_EQ(bank.currentAccount, (AccountRecord{"Jane Doe ", 3, 0}));
  EXPECT_EQ(announcements, 2);
  EXPECT_EQ(readFile(kAccountFileName), stored + recordBytes({"jane doe", 2, 0}) + recordBytes({"Jane Doe ", 3, 0}));
}

TEST_F(AccountFile, ALongNameFindsItsAccountOnTheNextCall) {
  std::string name = "Bartholomew Maximilian Featherstonehaugh";  // 40 characters
  findOrCreate(name);
  EXPECT_EQ(bank.currentAccount.name, name.substr(0, 30));
  // A balance of 12 marks this record: a newly created one would have 0.
  setAccountBalance(bank.currentAccount.name, bank.currentAccount.recordNumber, 12, disk);

  // The full 40 characters can never equal a stored name, so the name has to be cut to 30 before
  // the search. Otherwise each call would append another record.
  findOrCreate(name);
  EXPECT_EQ(bank.currentAccount, (AccountRecord{name.substr(0, 30), 0, 12}));
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(readFile(kAccountFileName).size(), kAccountRecordSize);
}

TEST_F(AccountFile, SearchIgnoringCaseFoldsOnlyTheLettersAToZ) {
  writeFile(kAccountFileName, recordBytes({"Ren\x82 Roy", 0, 1}) + recordBytes({"DJ McDonald", 1, 2}) +
                                  recordBytes({"dj mcdonald", 2, 3}));
  // The expected values are record numbers, with -1 for no match. "dj mcdonald" is record 2 when
  // matched exactly, but record 1 when case is ignored, since "DJ McDonald" comes earlier.
  const struct {
    const char* name;
    int32_t exact, ignoringCase;
  } cases[] = {
      {"dj mcdonald", 2, 1},                             // the first in the file wins
      {"Dj Mcdonald", -1, 1}, {"DJ MCDONALD ", -1, -1},  // the same length too
      {"REN\x82 ROY", -1, 0}, {"Ren\x90 Roy", -1, -1},   // CP437 letters are not folded
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a record from an earlier row cannot satisfy a later one.
    AccountRecord found;
    EXPECT_EQ(findAccount(c.name, nullptr, NameMatch::exact, disk).value, c.exact) << c.name;
    EXPECT_EQ(findAccount(c.name, &found, NameMatch::ignoringCase, disk).value, c.ignoringCase) << c.name;
    if (c.ignoringCase >= 0) {
      EXPECT_EQ(found.recordNumber, c.ignoringCase);
    }
  }
  EXPECT_TRUE(sameNameIgnoringCase("DJ McDonald", "Dj Mcdonald"));
  EXPECT_FALSE(sameNameIgnoringCase("DJ McDonald", "DJ McDonal"));
  // After folding A to Z the first three letters agree, so the accented bytes alone decide.
  EXPECT_FALSE(sameNameIgnoringCase("Ren\x82", "REN\x90"));
}

TEST_F(AccountFile, ADamagedLengthByteNeverMatchesALongerName) {
  // The length byte claims 38 characters in a 30-character field, and the
  // number and balance bytes after the name happen to match too.
  std::string damaged(39, 'C');
  damaged[0] = 38;
  writeFile(kAccountFileName, damaged);
  // One length byte plus 38 characters is exactly the 39 bytes of the record, so comparing by the
  // caller's length alone would match it from end to end.
  std::string name(38, 'C');
  EXPECT_EQ(findAccount(name, nullptr, NameMatch::exact, disk).value, -1);
}

TEST_F(AccountFile, ACutLastRecordIsAReadErrorOnlyWhenTheSearchReachesIt) {
  // The tail holds 6 of the 39 bytes a record needs.
  std::string stored = accountsFile(3) + std::string(
                                             "\x05"
                                             "Cut o",
                                             6);
  writeFile(kAccountFileName, stored);
  // The match at record 1 ends the search before the cut tail matters.
  EXPECT_EQ(findOrCreate("Caller 1"), -1);
  EXPECT_EQ(bank.currentAccount.balance, 10);

  // An unknown name drives the search into the tail. The read error must stop the call before it
  // announces or appends, or the new record would start in the middle of a slot.
  EXPECT_EQ(findOrCreate("Somebody New"), 100);
  EXPECT_EQ(announcements, 0);
  EXPECT_EQ(readFile(kAccountFileName), stored);  // neither extended nor rewritten
}

TEST_F(AccountFile, AnAppendThatFailsLeavesNoHalfRecord) {
  std::string stored = accountsFile(2);
  writeFile(kAccountFileName, stored);
  // Room for ten more bytes only: the new record's write comes up short.
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  // Two records take 78 bytes, so the limit is 88 and at most 10 of the new 39 bytes fit. SIGXFSZ
  // is ignored because its default action would end the test program instead of letting the write
  // fail. Only the soft limit is lowered, so it can be raised again.
  tight.rlim_cur = stored.size() + 10;
  setrlimit(RLIMIT_FSIZE, &tight);
  // The result is kept and checked later, because the limit applies to the whole process and must
  // be lifted before anything else writes.
  const FileFailure error = findOrCreateAccount("Newcomer", bank.currentAccount, countAnnouncement, disk);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(dosErrorOf(error), 101);
  // Any bytes that did fit must be gone again, leaving the length a multiple of 39.
  EXPECT_EQ(readFile(kAccountFileName), stored);
  EXPECT_NE(runtimeErrorShown(error).find("Runtime error 101"), std::string::npos);
}

TEST_F(AccountFile, AnAccountFileThatCannotBeCreatedIsARuntimeError) {
  std::filesystem::create_directory(directory_ / kAccountFileName);  // a directory in its place
  EXPECT_EQ(findOrCreate("Anyone"), 5);
}

class HandBack : public BankDoor {
 protected:
  static std::string numberedBytes(size_t count) {
    std::string bytes;
    // Steps of 7 wrap at 256 without repeating within 256 bytes, so a shifted or misplaced write
    // is visible. Bytes 6 and 7 start as 43 and 50.
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i * 7 + 1));
    return bytes;
  }
};

TEST_F(HandBack, ReplacesBytesSixAndSevenOnly) {
  std::string before = numberedBytes(300);
  writeFile("HANDBACK/DOORS.TMP", before);
  bank.handBackDir = "HANDBACK\\";
  // The two halves differ, so swapped bytes would show: 0x1234 is stored as 34 12.
  writableDoorSession.minutesLeft = 0x1234;
  // Must follow the change to the session, since the call is built from the records as they are
  // now.
  bank.call = bankCallFromRecords();
  EXPECT_EQ(dosErrorOf(writeHandBackFor(bank, writableDoorSession.minutesLeft)), -1);

  std::string after = readFile("HANDBACK/DOORS.TMP");
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(after.substr(0, 6), before.substr(0, 6));
  EXPECT_EQ(after.substr(6, 2), "\x34\x12");
  EXPECT_EQ(after.substr(8), before.substr(8));

  writableDoorSession.minutesLeft = -3;
  bank.call = bankCallFromRecords();
  EXPECT_FALSE(writeHandBackFor(bank, writableDoorSession.minutesLeft));
  // The field is signed: -3 is stored as FD FF and has to read back as -3, not 65533.
  EXPECT_EQ(minutesIn(readFile("HANDBACK/DOORS.TMP")), -3);
}

// The quit's plan writes the minutes it is handed, whatever the call's
// record says by then; a call left with none hands back 2.
TEST_F(HandBack, ThePlanWritesTheMinutesItIsHanded) {
  writeFile("HANDBACK/DOORS.TMP", numberedBytes(256));
  bank.handBackDir = "HANDBACK\\";
  // 99 matches neither expected result, so it would stand out if it reached the plan.
  writableDoorSession.minutesLeft = 99;
  for (const auto& [given, written] : {std::pair{44, '\x2C'}, std::pair{0, '\x02'}}) {
    const BbsHandBack::PlannedEdit plan = handBack(bank).planEdit(bank, given);
    ASSERT_FALSE(plan.error);
    ASSERT_TRUE(plan.value.has_value());
    EXPECT_EQ(plan.value->after, std::string({written, '\0'})) << given;
  }
}

TEST_F(HandBack, FolderIsMatchedRegardlessOfLetterCase) {
  writeFile("handback/doors.tmp", numberedBytes(256));
  // The folder on disk is all lower case, so neither this spelling nor the upper-case DOORS.TMP
  // matches it byte for byte.
  bank.handBackDir = "HandBack\\";
  writableDoorSession.minutesLeft = 20;
  bank.call = bankCallFromRecords();
  EXPECT_EQ(dosErrorOf(writeHandBackFor(bank, writableDoorSession.minutesLeft)), -1);
  EXPECT_EQ(minutesIn(readFile("handback/doors.tmp")), 20);
}

TEST_F(HandBack, FailuresEndWithTheirRuntimeErrorAndTouchNothing) {
  // One byte below the 256 that the hand-back requires.
  std::string shortFile = numberedBytes(255);
  writeFile("short/DOORS.TMP", shortFile);
  struct Case {
    const char* dir;
    int exitCode;
  };
  const Case cases[] = {
      {"", 2},           // no DOORS.TMP in the current directory
      {"missing\\", 3},  // the folder is not there
      {"short\\", 100},  // fewer than 256 bytes
      {"short", 2},      // no final "\": looks for "shortDOORS.TMP"
  };
  for (const Case& c : cases) {
    bank.handBackDir = c.dir;
    EXPECT_EQ(dosErrorOf(writeHandBackFor(bank, writableDoorSession.minutesLeft)), c.exitCode) << c.dir;
  }
  EXPECT_EQ(readFile("short/DOORS.TMP"), shortFile);
  // A missing file is reported, not created.
  EXPECT_FALSE(exists("DOORS.TMP"));
}

TEST_F(HandBack, SaveWritesTheAccountOnlyAfterTheHandBack) {
  writeFile(kAccountFileName, recordBytes({"Caller", 0, 5}));
  bank.currentAccount = {"Caller", 0, 15};
  // The pending transfer of 10 accounts for the step from the stored 5 to 15.
  bank.callTransfers.amounts = {10};
  bank.callMinutes = 44;
  EXPECT_EQ(dosErrorOf(saveAccount(bank)), 2);  // no DOORS.TMP
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Caller", 0, 5}));

  writeFile("DOORS.TMP", numberedBytes(256));
  // The same bank is saved again after the failure and the balance is 15, not 25: the amount is
  // not added a second time.
  EXPECT_EQ(dosErrorOf(saveAccount(bank)), -1);
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Caller", 0, 15}));
  EXPECT_EQ(minutesIn(readFile("DOORS.TMP")), 44);
}

TEST_F(HandBack, ConfigLineSixIsReadAsItStands) {
  // Line six ends in a blank after the backslash. The blank must survive while the line ending is
  // dropped.
  writeFile("door.cfg", "GAP\r\n.\r\n\r\nSysop\r\n0\r\nC:\\BBS\\NODE1\\ \r\nline 7\r\n");
  writableCommandLine = {"DOOR.CFG"};
  bank.call = bankCallFromRecords();
  EXPECT_EQ(readConfigLine(6, bank.call, disk).value, "C:\\BBS\\NODE1\\ ");
  EXPECT_EQ(readConfigLine(1, bank.call, disk).value, "GAP");

  // With only five lines, the sixth reads as empty text.
  writeFile("short.cfg", "GAP\r\n.\r\n\r\nSysop\r\n0\r\n");
  writableCommandLine = {"short.cfg"};
  bank.call = bankCallFromRecords();
  EXPECT_EQ(readConfigLine(6, bank.call, disk).value, "");

  // A 300-character line is cut to 255, the most a one-byte length can count.
  writeFile("long.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n" + std::string(300, 'd') + "\r\n");
  writableCommandLine = {"long.cfg"};
  bank.call = bankCallFromRecords();
  EXPECT_EQ(readConfigLine(6, bank.call, disk).value, std::string(255, 'd'));

  // Unlike a missing line, a missing file is an error.
  writableCommandLine = {"gone.cfg"};
  bank.call = bankCallFromRecords();
  EXPECT_EQ(dosErrorOf(readConfigLine(6, bank.call, disk).error), 2);
}
