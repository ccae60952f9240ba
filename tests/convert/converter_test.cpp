#include "convert/converter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "account/account.h"
#include "account/account_journal.h"
#include "account/account_lock.h"
#include "convert/banner.h"
#include "convert/host_text.h"
#include "convert/new_account_file.h"
#include "convert/old_account.h"
#include "convert/progress_pacing.h"
#include "platform/program_exit.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace {
constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kLowerHalf = 0xDC;
constexpr uint8_t kLeftHalf = 0xDD;
constexpr uint8_t kRightHalf = 0xDE;
constexpr uint8_t kCtrlC = 3;

// One record of the old file: the counted name (junk after it), the balance,
// and the four bytes the converter does not read.
std::string oldRecord(const std::string& name, int16_t balance, char filler = '\xAA') {
  std::string bytes(kOldAccountRecordSize, filler);
  bytes[0] = static_cast<char>(name.size());
  bytes.replace(1, name.size(), name);
  bytes[256] = static_cast<char>(balance & 0xFF);
  bytes[257] = static_cast<char>((balance >> 8) & 0xFF);
  return bytes;
}

OldAccountBytes oldBytes(const std::string& record) {
  OldAccountBytes bytes{};
  std::copy(record.begin(), record.end(), bytes.begin());
  return bytes;
}

std::string newRecord(const AccountRecord& record) {
  AccountBytes bytes = encodeAccountRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

// The progress row: the name in a field of 31 columns, then the count.
std::string progressRow(const std::string& name, int done, int total) {
  return "Converting User : " + name + std::string(31 - name.size(), ' ') + std::to_string(done) + " of " +
         std::to_string(total);
}
}  // namespace

TEST(OldAccountConversion, FillsTheNewRecord) {
  struct Case {
    std::string name;
    int16_t balance;
    int32_t recordNumber;
    AccountRecord expected;
  };
  const std::string forty = "Bartholomew Augustus Fitzgerald-Smythe J";  // 40 characters
  const Case cases[] = {
      {"Sam Spade", 12, 0, {"Sam Spade", 0, 12}},
      {forty, -5, 2, {forty.substr(0, 30), 2, -5}},  // cut to 30; the sign kept
      {"", 0, 7, {"", 7, 0}},                        // an empty name stays empty
      {"Max", -32768, 1, {"Max", 1, -32768}},        // the 16-bit extremes widen exactly
      {"Min", 32767, 1, {"Min", 1, 32767}},
      {std::string(255, 'z'), 1, 3, {std::string(30, 'z'), 3, 1}},  // the longest old name
      {"\x8E\x99 r\x81", 9, 4, {"\x8E\x99 r\x81", 4, 9}},           // CP437 bytes pass unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertOldAccountRecord(oldBytes(oldRecord(c.name, c.balance)), c.recordNumber), c.expected)
        << "name \"" << c.name << "\"";
  }
  // Only the counted bytes of the name count, and bytes 258-261 are not read.
  std::string junk = oldRecord("Ann", 40, 'x');
  EXPECT_EQ(convertOldAccountRecord(oldBytes(junk), 0), (AccountRecord{"Ann", 0, 40}));
}

TEST(OldAccountConversion, BuildsTheOldFilePath) {
  struct Case {
    const char* typed;
    const char* path;
  };
  const Case cases[] = {
      {"C:\\OLD", "C:\\OLD\\VAULT.DAT"},
      {"C:\\OLD\\", "C:\\OLD\\VAULT.DAT"},
      {"C:", "C:\\VAULT.DAT"},
      {"", "VAULT.DAT"},                            // the current directory
      {"   ", "VAULT.DAT"},                         // blanks only are a blank line too
      {"/srv/bbs/old/", "/srv/bbs/old/VAULT.DAT"},  // a Linux directory already ending in "/"
      {"old", "old\\VAULT.DAT"},
  };
  for (const Case& c : cases) EXPECT_EQ(oldAccountFilePath(c.typed), c.path) << "typed \"" << c.typed << "\"";
}

TEST(OldAccountConversion, ShowsHostNamesInCp437) {
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {"/home/bbs", "/home/bbs"},
      {"/home/j\xC3\xBCrgen", "/home/j\x81rgen"},  // u with diaeresis is 0x81
      {"/srv/\xE2\x82\xAC", "/srv/?"},             // the euro sign has no CP437 form
      {"/a\nb\x7F", "/a?b?"},                      // control characters never reach the console
      {"/bad\xC3", "/bad?"},                       // a cut sequence
      {"\xFF\x80x", "??x"},                        // bytes that start no sequence
  };
  for (const Case& c : cases) EXPECT_EQ(cp437FromUtf8(c.utf8), c.cp437) << c.utf8;
}

TEST(OldAccountConversion, BackupNamesKeepTheirThreeLetterExtension) {
  struct Case {
    int number;
    const char* name;
  };
  const Case cases[] = {{0, "ZORERAZE.BAK"},  {1, "ZORERAZE.BA1"},   {9, "ZORERAZE.BA9"},  {10, "ZORERAZE.B10"},
                        {99, "ZORERAZE.B99"}, {100, "ZORERAZE.100"}, {999, "ZORERAZE.999"}};
  for (const Case& c : cases) EXPECT_EQ(accountBackupName(c.number), c.name) << c.number;
}

// Every file size gets the same pauses: 200 ms an account while that adds up
// to no more than 2 s, else 2 s spread evenly in pauses of at least 20 ms.
TEST(OldAccountConversion, PausesAddUpToAtMostTwoSeconds) {
  for (int64_t accounts : {1, 3, 10, 11, 150, 2001, 100000, 3000000}) {
    ProgressPacing pacing(accounts);
    int64_t total = 0;
    int64_t longestGap = 0;
    int64_t lastPause = 0;
    for (int64_t done = 1; done <= accounts; ++done) {
      int ms = pacing.pauseAfter(done);
      if (ms == 0) continue;
      if (done < accounts) {
        EXPECT_GE(ms, 20) << accounts << " accounts, after " << done;
      }
      total += ms;
      longestGap = std::max(longestGap, done - lastPause);
      lastPause = done;
    }
    EXPECT_EQ(total, std::min<int64_t>(200 * accounts, 2000)) << accounts << " accounts";
    EXPECT_EQ(lastPause, accounts) << "the last name is shown with a pause";
    // A name at least every 1/100 of the run.
    EXPECT_LE(longestGap, accounts / 100 + 1) << accounts << " accounts";
  }
  EXPECT_EQ(ProgressPacing(0).pauseAfter(1), 0);
}

TEST(OldAccountConversion, BannerIsFiveLinesOfBlockLetters) {
  for (const std::string& line : bannerLines()) {
    EXPECT_EQ(line.size(), kBannerWidth);
    size_t blocks = 0;
    for (char c : line) {
      auto byte = static_cast<uint8_t>(c);
      if (byte == ' ') continue;
      EXPECT_TRUE(byte == kFullBlock || byte == kLowerHalf || byte == kLeftHalf || byte == kRightHalf)
          << "byte " << static_cast<int>(byte);
      ++blocks;
    }
    EXPECT_GT(blocks, 20u);
  }
}

namespace {
// The converter on fake services, in a scratch directory of its own as the
// current directory.
class ConverterRun : public FakeDoor {
 protected:
  void writeFile(const std::string& name, const std::string& bytes) { scratch_.write(name, bytes); }
  std::string readFile(const std::string& name) const { return scratch_.read(name); }
  bool exists(const std::string& name) const { return scratch_.exists(name); }

  // Types the path line and runs the converter to its end on `files`: the
  // exit code it returns, or the DOS error it hands up (kept in `stopped`).
  int convert(const std::string& typed, FileSystem& files = linuxFileSystem()) {
    keyboard.type(typed.c_str());
    keyboard.type("\r");
    return outcomeOf(runConverter(nullptr, files));
  }

  int outcomeOf(const FileResult<int>& run) {
    stopped = run.error;
    return run.error ? run.error->dosError : run.value;
  }

  FileFailure stopped;

  // The first row (from `from` on) that begins with `text`, or 0.
  int rowStartingWith(const std::string& text, int from = 1) const {
    for (int row = from; row <= kScreenRows; ++row) {
      if (screenRow(row).compare(0, text.size(), text) == 0) return row;
    }
    return 0;
  }

  uint8_t attributeAt(int column, int row) const { return services().console.cell(column, row).attribute; }

  // Short, so the current path fits on its screen row.
  TempDirectory scratch_{"kvconv"};
  CurrentDirectory inside_{scratch_.path()};
  // As the converter sees it, with links resolved.
  std::filesystem::path directory_ = std::filesystem::current_path();
};
}  // namespace

TEST_F(ConverterRun, ConvertsEveryAccountInFileOrderAndShowsTheDialogue) {
  writeFile("VAULT.DAT", oldRecord("Sam Spade", 12) + oldRecord(std::string(40, 'L'), -5) + oldRecord("Jo", 300));
  EXPECT_EQ(convert(""), 0);

  EXPECT_EQ(readFile("ZORERAZE.DAT"),
            newRecord({"Sam Spade", 0, 12}) + newRecord({std::string(30, 'L'), 1, -5}) + newRecord({"Jo", 2, 300}));
  EXPECT_FALSE(exists("ZORERAZE.BAK"));
  EXPECT_FALSE(exists(kUnfinishedAccountFileName));
  EXPECT_EQ(events.waitedMs, 3u * 200u);  // a pause after each account

  // The title: the banner in the start-up colour, then cyan, blue, light blue, light cyan.
  const uint8_t bannerColours[] = {7, 3, 1, 9, 11};
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(screenRow(row).substr(0, kBannerWidth), bannerLines()[static_cast<size_t>(row - 1)]) << "row " << row;
    EXPECT_EQ(attributeAt(10, row), bannerColours[row - 1]) << "row " << row;
  }
  EXPECT_EQ(trimmedRow(6), "");
  EXPECT_EQ(trimmedRow(7), std::string(19, ' ') + "Version 3.0 to " KELVARO_VERSION " ZoreRaze Converter");
  EXPECT_EQ(attributeAt(20, 7), 7);
  EXPECT_EQ(trimmedRow(9), "Enter path to the old zedavovez datafile that you wish to convert,");
  EXPECT_EQ(trimmedRow(10), "to the new format for use with Kelvaro version " KELVARO_VERSION ".");
  EXPECT_EQ(trimmedRow(11), "Enter a blank line to use the current directory.");
  EXPECT_EQ(trimmedRow(13), "The Current path is : " + directory_.string());
  EXPECT_EQ(attributeAt(1, 13), 15);  // bright
  EXPECT_EQ(trimmedRow(15), "Enter old Kelvaro Path :");
  EXPECT_EQ(attributeAt(1, 15), 7);

  // The progress field shows the last name; the longer one before it is wiped.
  EXPECT_EQ(trimmedRow(17), progressRow("Jo", 3, 3));
  EXPECT_EQ(attributeAt(19, 17), 15);
  EXPECT_EQ(attributeAt(50, 17), 15);
  EXPECT_EQ(trimmedRow(18), "** Conversion Completed **");
  EXPECT_EQ(attributeAt(1, 18), 142);
  EXPECT_EQ(services().console.whereY(), 20);
  EXPECT_EQ(services().console.textAttr, 7);
}

TEST_F(ConverterRun, FindsTheOldFileInTheTypedDirectory) {
  writeFile("old/vault.dat", oldRecord("Ann", 1));  // names match whatever their letter case
  // Typing mistakes rubbed out; the answer is echoed bright.
  keyboard.type({'o', 'x', 8, 'l', 0, 0x3B, 'd'});
  EXPECT_EQ(convert("\\"), 0);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Ann", 0, 1}));
  EXPECT_EQ(trimmedRow(15), "Enter old Kelvaro Path : old\\");
  EXPECT_EQ(attributeAt(26, 15), 15);
}

TEST_F(ConverterRun, TypedCp437DirectoryNameIsFoundUnderItsUtf8Name) {
  writeFile("M\xC3\xBCller/VAULT.DAT", oldRecord("Ann", 1));  // u with diaeresis, as the host spells it
  EXPECT_EQ(convert("M\x81ller"), 0);                         // and as the keyboard gives it
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Ann", 0, 1}));
}

TEST_F(ConverterRun, MissingOldFileEndsWithItsMessageAndCreatesNothing) {
  writeFile("ZORERAZE.DAT", newRecord({"Kept", 0, 9}));
  EXPECT_EQ(convert("nowhere"), 0);
  int row = rowStartingWith("ERROR: The old zedavovez datafile was not found.");
  ASSERT_EQ(row, 17);
  EXPECT_EQ(trimmedRow(16), "");
  EXPECT_EQ(trimmedRow(18), "       it is imposible to complete the conversion");
  EXPECT_EQ(trimmedRow(19), "       without the file. Please locate the file and");
  EXPECT_EQ(trimmedRow(20), "       try again. The file is called: VAULT.DAT");
  EXPECT_EQ(attributeAt(1, 17), 15);
  EXPECT_EQ(services().console.whereY(), 22);
  EXPECT_EQ(services().console.textAttr, 7);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Kept", 0, 9}));
  EXPECT_FALSE(exists("ZORERAZE.BAK"));
  EXPECT_EQ(rowStartingWith("Converting User"), 0);
}

TEST_F(ConverterRun, OldFileThatIsADirectoryCountsAsMissing) {
  std::filesystem::create_directories(directory_ / "VAULT.DAT");
  EXPECT_EQ(convert(""), 0);
  EXPECT_NE(rowStartingWith("ERROR: The old zedavovez datafile was not found."), 0);
  EXPECT_FALSE(exists("ZORERAZE.DAT"));
}

TEST_F(ConverterRun, EmptyOldFileGivesAnEmptyAccountFile) {
  writeFile("VAULT.DAT", "");
  EXPECT_EQ(convert(""), 0);
  ASSERT_TRUE(exists("ZORERAZE.DAT"));
  EXPECT_EQ(readFile("ZORERAZE.DAT"), "");
  EXPECT_EQ(trimmedRow(17), "Converting User :");
  EXPECT_EQ(trimmedRow(18), "** Conversion Completed **");
}

TEST_F(ConverterRun, CutLastRecordEndsWithTheReadErrorAfterTheWholeOnes) {
  writeFile("VAULT.DAT", oldRecord("First", 1) + oldRecord("Second", 2) + oldRecord("Cut", 3).substr(0, 100));
  writeFile("ZORERAZE.DAT", newRecord({"Kept", 0, 9}));
  EXPECT_EQ(convert(""), 100);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"First", 0, 1}) + newRecord({"Second", 1, 2}));
  EXPECT_EQ(readFile("ZORERAZE.BAK"), newRecord({"Kept", 0, 9}));
  EXPECT_EQ(trimmedRow(17), progressRow("Second", 2, 2));
  EXPECT_EQ(trimmedRow(18), "The accounts already in ZORERAZE.DAT are kept in ZORERAZE.BAK.");
  EXPECT_EQ(trimmedRow(19), "VAULT.DAT is damaged: 100 bytes after the last whole account were left over.");
  EXPECT_EQ(runtimeErrorShown(stopped), "Runtime error 100 reading 'VAULT.DAT' (read error)");
  // The end's message will stand on a line of its own, in the usual colour.
  EXPECT_EQ(services().console.whereX(), 1);
  EXPECT_EQ(services().console.whereY(), 20);
  EXPECT_EQ(services().console.textAttr, 7);
  EXPECT_EQ(rowStartingWith("** Conversion Completed **"), 0);
}

// Each run keeps the account file it replaces under a name no file has yet,
// whatever the letter case of the names already there.
TEST_F(ConverterRun, ReplacedAccountFileIsKeptUnderAFreeBackupName) {
  struct Case {
    std::vector<std::string> earlierBackups;
    const char* backup;
    bool hardLinks;
  };
  std::vector<std::string> bakToBa9 = {"ZORERAZE.BAK"};
  for (int k = 1; k <= 9; ++k) bakToBa9.push_back("ZORERAZE.BA" + std::to_string(k));
  const Case cases[] = {
      {{}, "ZORERAZE.BAK", true},
      {{"ZORERAZE.BAK"}, "ZORERAZE.BA1", true},
      {{"zoreraze.bak", "ZORERAZE.BA1"}, "ZORERAZE.BA2", true},
      {bakToBa9, "ZORERAZE.B10", true},
      {{"ZORERAZE.BAK"}, "ZORERAZE.BA1", false},  // a file system without hard links gets a copy
  };
  for (const Case& c : cases) {
    TempDirectory scratch("kvbak");
    CurrentDirectory inside(scratch.path());
    FailingFileSystem files;
    if (!c.hardLinks) files.fail(FileCall::link, 1, EPERM, true);
    scratch.write("VAULT.DAT", oldRecord("New", 5));
    // The door's live file under a lower-case name, and the backups of earlier runs.
    std::string live = newRecord({"New", 0, 5}) + newRecord({"Added By The Door", 1, 44});
    scratch.write("zoreraze.dat", live);
    for (const std::string& name : c.earlierBackups) scratch.write(name, "backup " + name);
    SetUp();
    EXPECT_EQ(convert("", files), 0);

    EXPECT_EQ(scratch.read("zoreraze.dat"), newRecord({"New", 0, 5})) << c.backup;
    EXPECT_EQ(scratch.read(c.backup), live) << c.backup;
    for (const std::string& name : c.earlierBackups) EXPECT_EQ(scratch.read(name), "backup " + name) << c.backup;
    EXPECT_EQ(trimmedRow(17), progressRow("New", 1, 1));
    EXPECT_EQ(trimmedRow(18), std::string("The accounts already in ZORERAZE.DAT are kept in ") + c.backup + ".");
    EXPECT_EQ(trimmedRow(19), "** Conversion Completed **");
    EXPECT_FALSE(scratch.exists(kUnfinishedAccountFileName));
  }
}

TEST_F(ConverterRun, DirectoryGivenOnTheCommandLineAnswersTheQuestion) {
  writeFile("old/VAULT.DAT", oldRecord("Ann", 1));
  EXPECT_EQ(outcomeOf(runConverter("old", linuxFileSystem())), 0);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Ann", 0, 1}));
  EXPECT_EQ(trimmedRow(15), "Enter old Kelvaro Path : old");
  EXPECT_EQ(attributeAt(26, 15), 15);
  EXPECT_EQ(trimmedRow(17), progressRow("Ann", 1, 1));
}

// A failure anywhere before the new file is in place leaves the account file
// as it was, and the unfinished one holds only whole records.
TEST_F(ConverterRun, FailedWriteLeavesTheAccountFileAsItWas) {
  std::string old;
  std::string converted;
  for (int k = 0; k < 2000; ++k) {
    old += oldRecord("Caller " + std::to_string(k), static_cast<int16_t>(k));
    converted += newRecord({"Caller " + std::to_string(k), k, k});
  }
  const std::string live = newRecord({"Live", 0, 77});
  // Room for 4096 bytes: 105 records and one byte of the next.
  struct FullDisk : ForwardingFileSystem {
    size_t room = 4096;
    ssize_t writeAt(int fd, const void* data, size_t length, off_t at) override {
      if (room == 0) return errno = ENOSPC, -1;
      ssize_t wrote = real().writeAt(fd, data, std::min(length, room), at);
      if (wrote > 0) room -= static_cast<size_t>(wrote);
      return wrote;
    }
  };
  struct Case {
    const char* what;
    int exitCode;
    size_t unfinishedBytes;  // what ZORERAZE.NEW holds afterwards
    FileCall failing;        // every call of this kind fails (but on the full disk)
    int errnoValue;
    bool complete;  // every record was on the disk when it failed
  };
  const Case cases[] = {
      {"disk full", 101, 105 * kAccountRecordSize, FileCall::writeAt, 0, false},
      {"first write", 101, 0, FileCall::writeAt, EIO, false},
      {"flush", 101, 2000 * kAccountRecordSize, FileCall::sync, EIO, false},
      {"backup", 101, 2000 * kAccountRecordSize, FileCall::link, EIO, true},
      {"rename", 5, 2000 * kAccountRecordSize, FileCall::rename, EACCES, true},
  };
  for (const Case& c : cases) {
    TempDirectory scratch("kvfail");
    CurrentDirectory inside(scratch.path());
    scratch.write("VAULT.DAT", old);
    scratch.write("ZORERAZE.DAT", live);
    SetUp();
    FullDisk fullDisk;
    FailingFileSystem failing;
    failing.fail(c.failing, 1, c.errnoValue, true);
    FileSystem& files = c.errnoValue == 0 ? static_cast<FileSystem&>(fullDisk) : failing;
    EXPECT_EQ(convert("", files), c.exitCode) << c.what;

    EXPECT_EQ(scratch.read("ZORERAZE.DAT"), live) << c.what;
    EXPECT_EQ(scratch.read(kUnfinishedAccountFileName), converted.substr(0, c.unfinishedBytes)) << c.what;
    EXPECT_FALSE(scratch.exists("ZORERAZE.BAK")) << c.what;
    int row = rowStartingWith(c.complete ? "ZORERAZE.DAT was left as it was; the new accounts are in ZORERAZE.NEW."
                                         : "ZORERAZE.DAT was left as it was; ZORERAZE.NEW is unfinished.");
    EXPECT_EQ(row, 18) << c.what;
    // The error names the file and what was done with it.
    std::string shown = runtimeErrorShown(stopped);
    std::string number = "Runtime error " + std::to_string(c.exitCode) + " ";
    EXPECT_EQ(shown.substr(0, number.size()), number) << c.what;
    EXPECT_NE(shown.find("'ZORERAZE.NEW'"), std::string::npos) << c.what << ": " << shown;
  }
}

// The swap is made under the lock the doors take for each of their steps,
// so a door running meanwhile never writes into the file that is replaced.
TEST_F(ConverterRun, NewFileTakesItsPlaceUnderTheAccountLock) {
  writeFile("VAULT.DAT", oldRecord("Caller", 5));
  writeFile("ZORERAZE.DAT", newRecord({"Live", 0, 77}));
  struct LookingAtTheLock : ForwardingFileSystem {
    bool lockedDuringRename = false;
    int rename(const char* from, const char* to) override {
      int fd = ::open(kAccountLockFileName, O_RDWR | O_CLOEXEC);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lockedDuringRename = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES);
      if (fd >= 0) ::close(fd);
      return real().rename(from, to);
    }
  } files;
  EXPECT_EQ(convert("", files), 0);
  EXPECT_TRUE(files.lockedDuringRename);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Caller", 0, 5}));
}

// 100,000 accounts: every one arrives, and the names go by in 2 s of pauses.
TEST_F(ConverterRun, LargeFileConvertsEveryAccountWithinTheBoundedPause) {
  constexpr int kAccounts = 100000;
  const std::string forty = "Bartholomew Augustus Fitzgerald-Smythe J";
  auto nameOf = [&](int k) {
    return k == 0 ? forty : k == kAccounts - 1 ? "Last Caller" : "Caller " + std::to_string(k);
  };
  auto balanceOf = [](int k) { return static_cast<int16_t>(k % 1000 - 500); };  // negative ones among them
  std::string old;
  old.reserve(static_cast<size_t>(kAccounts) * kOldAccountRecordSize);
  for (int k = 0; k < kAccounts; ++k) old += oldRecord(nameOf(k), balanceOf(k));
  writeFile("VAULT.DAT", old);
  old.clear();
  EXPECT_EQ(convert(""), 0);

  std::string converted = readFile("ZORERAZE.DAT");
  ASSERT_EQ(converted.size(), static_cast<size_t>(kAccounts) * kAccountRecordSize);
  auto recordAt = [&](int k) {
    return decodeAccountRecord(reinterpret_cast<const uint8_t*>(converted.data()) +
                               static_cast<size_t>(k) * kAccountRecordSize);
  };
  EXPECT_EQ(recordAt(0), (AccountRecord{forty.substr(0, 30), 0, -500}));
  EXPECT_EQ(recordAt(7), (AccountRecord{"Caller 7", 7, -493}));
  EXPECT_EQ(recordAt(54321), (AccountRecord{"Caller 54321", 54321, -179}));
  EXPECT_EQ(recordAt(kAccounts - 1), (AccountRecord{"Last Caller", kAccounts - 1, 499}));
  EXPECT_EQ(events.waitedMs, 2000u);
  EXPECT_EQ(trimmedRow(17), progressRow("Last Caller", kAccounts, kAccounts));
  EXPECT_EQ(trimmedRow(18), "** Conversion Completed **");
}

// A directory in the account file's place, or a folder that cannot be
// listed, so that the live file may be there in another letter case and a
// new one would stand beside it: refused before anything is written.
TEST_F(ConverterRun, AccountFileThatCannotBeCreatedEndsWithItsMessage) {
  struct Case {
    const char* what;
    bool directoryInPlace;
  };
  for (const Case& c : {Case{"a directory", true}, Case{"a folder that cannot be listed", false}}) {
    SCOPED_TRACE(c.what);
    TempDirectory scratch("kvmake");
    CurrentDirectory inside(scratch.path());
    scratch.write("VAULT.DAT", oldRecord("Ann", 1));
    if (c.directoryInPlace) std::filesystem::create_directories(scratch.path() / "ZORERAZE.DAT");
    if (!c.directoryInPlace) scratch.write("zoreraze.dat", newRecord({"Live", 0, 77}));
    FailingFileSystem files;
    if (!c.directoryInPlace) files.fail(FileCall::listFolder, 1, EIO, true);
    SetUp();
    EXPECT_EQ(convert("", files), 0);
    ASSERT_EQ(rowStartingWith("ERROR: There was an error creating the new ZoreRaze.DAT"), 17);
    EXPECT_EQ(trimmedRow(18), "       file. This means the disk to either write protected");
    EXPECT_EQ(trimmedRow(19), "       or there is not enough disk space available.");
    EXPECT_EQ(attributeAt(1, 18), 15);
    EXPECT_EQ(services().console.whereY(), 21);
    EXPECT_EQ(scratch.read("VAULT.DAT"), oldRecord("Ann", 1));
    EXPECT_EQ(std::filesystem::is_directory(scratch.path() / "ZORERAZE.DAT"), c.directoryInPlace);
    if (!c.directoryInPlace) {
      EXPECT_EQ(scratch.read("zoreraze.dat"), newRecord({"Live", 0, 77}));
    }
    EXPECT_FALSE(scratch.exists("ZORERAZE.BAK"));
    EXPECT_FALSE(scratch.exists(kUnfinishedAccountFileName));
  }
}

TEST_F(ConverterRun, ControlBytesInANameAreShownAsGlyphs) {
  writeFile("VAULT.DAT", oldRecord("A\r\nB\a", 1));
  EXPECT_EQ(convert(""), 0);
  EXPECT_EQ(trimmedRow(17), progressRow("A\r\nB\a", 1, 1));
  EXPECT_EQ(services().console.bellCount, 0u);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"A\r\nB\a", 0, 1}));
}

TEST_F(ConverterRun, CtrlCAtTheQuestionLeavesEverythingAlone) {
  writeFile("VAULT.DAT", oldRecord("Ann", 1));
  writeFile("ZORERAZE.DAT", newRecord({"Kept", 0, 9}));
  keyboard.type({'o', 'l', kCtrlC});
  EXPECT_EQ(outcomeOf(runConverter(nullptr, linuxFileSystem())), 0);
  EXPECT_EQ(trimmedRow(15), "Enter old Kelvaro Path : ol^C");
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Kept", 0, 9}));
  EXPECT_FALSE(exists("ZORERAZE.BAK"));
}

// Another run that is alive holds ZORERAZE.NEW: this one says so before it
// asks anything and touches no file. Once that run is gone, what it left is
// no obstacle.
TEST_F(ConverterRun, ASecondRunIsRefusedAndTouchesNothing) {
  writeFile("VAULT.DAT", oldRecord("Ann", 1));
  writeFile("ZORERAZE.DAT", newRecord({"Kept", 0, 9}));
  writeFile(kUnfinishedAccountFileName, "half");
  int other = open(kUnfinishedAccountFileName, O_WRONLY | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(outcomeOf(runConverter(".", linuxFileSystem())), 1);
  EXPECT_EQ(trimmedRow(1), "Another vaultconv run is converting in this folder (it holds ZORERAZE.NEW).");
  EXPECT_EQ(trimmedRow(2), "Nothing was changed; run vaultconv again when that one has finished.");
  EXPECT_EQ(rowStartingWith("Enter old Kelvaro Path"), 0);
  EXPECT_EQ(readFile(kUnfinishedAccountFileName), "half");
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Kept", 0, 9}));
  EXPECT_FALSE(exists("ZORERAZE.BAK"));
  close(other);

  EXPECT_EQ(convert(""), 0);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Ann", 0, 1}));
  EXPECT_EQ(readFile("ZORERAZE.BAK"), newRecord({"Kept", 0, 9}));
  EXPECT_FALSE(exists(kUnfinishedAccountFileName));
}

// The new file is in place when the disk fails to confirm the rename: the
// run says that, not that the account file was left as it was.
TEST_F(ConverterRun, ARenameTheDiskDidNotConfirmIsToldAsItIs) {
  writeFile("VAULT.DAT", oldRecord("Ann", 1));
  writeFile(kAccountLockFileName, "");  // a folder doors have used: the rename's is the first flush
  FailingFileSystem files;
  files.fail(FileCall::syncFolder, 1, EIO, true);
  EXPECT_EQ(convert("", files), 101);
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"Ann", 0, 1}));
  EXPECT_EQ(rowStartingWith("The new accounts are in ZORERAZE.DAT, but the disk did not confirm it."), 18);
  EXPECT_EQ(rowStartingWith("ZORERAZE.DAT was left as it was"), 0);
  EXPECT_EQ(runtimeErrorShown(stopped).rfind("Runtime error 101 ", 0), 0u) << runtimeErrorShown(stopped);
}

// A door killed in its quit left the step in the journal: it is finished on
// the file it was for, which becomes the backup, before the swap.
TEST_F(ConverterRun, AStepADoorLeftHalfDoneIsSettledBeforeTheSwap) {
  writeFile("VAULT.DAT", oldRecord("New", 5));
  writeFile("ZORERAZE.DAT", newRecord({"Jane", 0, 5}));
  writeFile("DOORS.TMP", std::string(6, 'h') + std::string("\x2C\x00", 2) + std::string(248, 'k'));
  const AccountBytes after = encodeAccountRecord({"Jane", 0, 15});
  AccountJournalStep step{
      "quit",
      "Jane",
      2,
      JournalRecordWrite{0, 39, newRecord({"Jane", 0, 5}), std::string(after.begin(), after.end())},
      {},
      HandBackEdit{"DOORS.TMP", 6, std::string("\x2D\x00", 2), std::string("\x2C\x00", 2)},
      "2026-01-01 10:00:00 | node 2 | Jane | deposit 10 | balance 5 -> 15 | minutes 55 -> 44 | caller\n",
      false};
  writeFile(kAccountJournalFileName, encodeAccountJournal(step));
  EXPECT_EQ(convert(""), 0);

  EXPECT_EQ(readFile("ZORERAZE.BAK"), newRecord({"Jane", 0, 15}));
  EXPECT_EQ(readFile("ZORERAZE.DAT"), newRecord({"New", 0, 5}));
  EXPECT_EQ(readFile("KELVARO.LOG"), step.logText);
  EXPECT_EQ(readFile(kAccountJournalFileName), "");
}
