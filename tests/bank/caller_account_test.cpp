/*
 * Runs the bank's logon and quit steps on real files in a scratch directory and compares what
 * reaches the account file, the hand-back file, the caller's line and the sysop's screen. For each
 * step a test writes the files, fills `bank` with the caller and the call's amounts, then runs
 * openCallersAccount or saveCallersAccount through exitCodeOn, where -1 means the step returned.
 * Session fields must be set before bankCallFromRecords, which builds the call from them.
 * DiskFullFor takes the disk's place where a write has to fail.
 */
#include "bank/caller_account.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "account/account_journal.h"
#include "bank/program_flow.h"
#include "bank/sysop_notice.h"
#include "bank/time_bank_state.h"
#include "bank_fixture.h"
#include "door/session_writable.h"
#include "door/startup.h"
#include "platform/program_exit.h"

namespace {
constexpr char kHandBack[] = "DOORS.TMP";

class CallerAccount : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    // 256 bytes, with the minutes (bytes 6-7) at zero, so a count other than zero read back later
    // was put there by a save. The letters around them make a stray write visible when the whole
    // file is compared.
    handBack_ = std::string(6, 'h') + std::string(2, '\0') + std::string(248, 'k');
    writeFile(kHandBack, handBack_);
    bank.maxBalance = 20;
  }

  std::string handBack_;
};

// Every write to the file whose name ends in `name` fails, as on a full disk.
class DiskFullFor : public ForwardingFileSystem {
 public:
  explicit DiskFullFor(std::string name) : name_(std::move(name)) {}
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = real().open(path, flags, mode);
    // The match is on the end of the path, so a bare name works with or without a directory before
    // it. A failed open gives -1 and is not remembered.
    if (fd >= 0 && std::string_view(path).ends_with(name_)) full_.insert(fd);
    return fd;
  }
  int close(int fd) override {
    // The system hands out a closed descriptor's number again, so a number left in the set would
    // make writes to an unrelated file fail.
    full_.erase(fd);
    return real().close(fd);
  }
  ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) override {
    return full_.count(fd) ? fail() : real().writeAt(fd, data, length, offset);
  }
  ssize_t write(int fd, const void* data, size_t length) override {
    return full_.count(fd) ? fail() : real().write(fd, data, length);
  }

 private:
  static ssize_t fail() {
    errno = ENOSPC;
    return -1;
  }
  std::string name_;
  std::set<int> full_;
};
}  // namespace

// The change is applied to the balance on disk, within 0 and the limit of 20, and the rest goes to
// the call. With 15 stored, 15 + 10 = 25 stores 20 and hands back 20 + 5 = 25 minutes. With 2
// stored, 2 - 10 = -8 stores 0 and hands back 40 - 8 = 32.
TEST_F(CallerAccount, TheQuitHandsBackWhatTheStoredBalanceRefused) {
  struct Case {
    int32_t storedNow;  // -1: deleted during the call
    int32_t change;
    int16_t callMinutes;
    int32_t storedAfter;
    int16_t handedBack;
    const char* notice;  // on the sysop's console, or ""
  };
  const Case cases[] = {
      {5, 10, 20, 15, 20, ""},
      {15, 10, 20, 20, 25, "\xFE 5 minutes over the limit went back to the call."},
      {2, -10, 40, 0, 32, "\xFE 8 minutes withdrawn were no longer in the account."},
      {0, 20, 0, 20, 2, ""},  // every minute banked: 2 are handed back
      {-1, 6, 24, 6, 24, "\xFE Pat's account was deleted during the call; created again with 6 minutes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedNow);
    // Row 23 is emptied first, or a case that expects no notice would find the one from the case
    // before.
    services().console.gotoXY(1, 23);
    services().console.clearToEndOfRow();
    const std::string other = recordBytes({"Other", 0, 3});
    // For a deleted account the file holds only the other caller's record, so the account created
    // again lands at position 1.
    writeFile(kAccountFileName, c.storedNow < 0 ? other : recordBytes({"Pat", 0, c.storedNow}) + other);
    bank.currentAccount = {"Pat", 0, 99};  // what the call showed does not count
    bank.callTransfers.amounts = {c.change};
    bank.callMinutes = c.callMinutes;
    services().console.gotoXY(10, 5);

    ASSERT_EQ(exitCodeOn(saveCallersAccount), -1);
    const int32_t position = c.storedNow < 0 ? 1 : 0;
    EXPECT_EQ(bank.currentAccount, (AccountRecord{"Pat", position, c.storedAfter}));
    // The save uses up the call's amounts; left in place, they would still count as unsaved.
    EXPECT_EQ(bank.callTransfers.net(), 0);
    const std::string accounts = readFile(kAccountFileName);
    EXPECT_EQ(accounts.substr(position * kAccountRecordSize, kAccountRecordSize),
              recordBytes({"Pat", position, c.storedAfter}));
    EXPECT_EQ(minutesIn(readFile(kHandBack)), c.handedBack);
    EXPECT_EQ(doorSession.minutesLeft, c.handedBack);
    EXPECT_EQ(trimmedRow(23), c.notice);
    // The notice leaves the cursor where it was.
    EXPECT_EQ(services().console.whereX(), 10);
    EXPECT_EQ(services().console.whereY(), 5);
  }
}

// The escape sequence and the bell character must land in the row as plain characters. Carried
// out, the one would wipe "kept" from row 1 and the other would raise the bell count.
TEST_F(CallerAccount, TheNoticeShowsAStoredNameAsText) {
  services().console.writeText("kept");
  noticeToSysop("Evil\x1B[2J\a's account was deleted");
  EXPECT_EQ(trimmedRow(23), "\xFE Evil\x1B[2J\a's account was deleted");
  EXPECT_EQ(trimmedRow(1), "kept");
  EXPECT_EQ(services().console.bellCount, 0u);
}

TEST_F(CallerAccount, ALockedFileEndsTheCallOnBothSidesWritingNothing) {
  goRemote();
  setAccountLockWaitMs(30);
  writeFile(kAccountFileName, recordBytes({"Pat", 0, 5}));
  int other = open(kAccountLockFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  // A lock of the F_OFD kind belongs to the open file, not the process, so it holds out the bank's
  // own lock attempt in this same process. Zeroing the struct matters: l_pid must be 0 for this
  // kind, and an l_len of 0 covers the whole file.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);

  // At the logon, and at the quit after deposits.
  writableDoorSession.userName = "Pat";
  bank.call = bankCallFromRecords();
  EXPECT_EQ(exitCodeOn(openCallersAccount), 5);
  resetProgramExitForTests();
  bank.currentAccount = {"Pat", 0, 15};
  bank.callTransfers.amounts = {10};
  bank.callMinutes = 20;
  EXPECT_EQ(exitCodeOn(saveCallersAccount), 5);
  close(other);

  const std::string message = "\xFE The account file is locked by another node. Please call again later.";
  size_t first = line.sent.find(message);
  ASSERT_NE(first, std::string::npos);
  // The second search starts one past the first hit, so it succeeds only if the quit sent the
  // message as well as the logon.
  EXPECT_NE(line.sent.find(message, first + 1), std::string::npos);
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += screenRow(row);
  EXPECT_NE(screen.find(message), std::string::npos);
  EXPECT_NE(screen.find("Runtime error 5"), std::string::npos);
  EXPECT_EQ(readFile(kHandBack), handBack_);
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Pat", 0, 5}));
}

TEST_F(CallerAccount, ANewCallersAccountIsLoggedWithTheNode) {
  writableDoorSession.userName = "Pat";
  writableDoorSession.nodeNumber = 4;
  bank.call = bankCallFromRecords();
  EXPECT_EQ(exitCodeOn(openCallersAccount), -1);
  EXPECT_EQ(bank.currentAccount, (AccountRecord{"Pat", 0, 0}));
  EXPECT_EQ(bells(), 1u);
  EXPECT_NE(readFile(kAccountLogFileName).find(" | node 4 | Pat | new account | "), std::string::npos);
}

// A run-time error with the caller on the line: before the door ends, one
// line tells whether the call's deposits and withdrawals were saved, and the
// next node's step finds the account as the line said. The quit is saved
// once its hand-back is made, which the next step finishes.
TEST_F(CallerAccount, ARuntimeErrorTellsTheCallerWhetherTheCallWasSaved) {
  struct Case {
    const char* what;
    const char* fullFile;
    bool atLogon;
    bool saved;
    int32_t balanceAfter;  // as the next step finds it
  };
  const Case cases[] = {
      {"the logon's new account", kAccountFileName, true, false, 0},
      {"the quit's journal", kAccountJournalFileName, false, false, 5},
      {"the quit's hand-back", kHandBack, false, false, 5},
      {"the account after the hand-back", kAccountFileName, false, true, 15},
  };
  const std::string notSaved = "\xFE A file error ended the call; its deposits and withdrawals were not saved.\r\n";
  const std::string saved = "\xFE A file error ended the call; its deposits and withdrawals were saved.\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(directory_ / kAccountJournalFileName);
    writeFile(kAccountFileName, c.atLogon ? "" : recordBytes({"Pat", 0, 5}));
    writeFile(kHandBack, handBack_);
    DiskFullFor full(c.fullFile);
    // Assigning a new record replaces all of `bank`, so the call and the limit from SetUp have to
    // be filled in again after it.
    bank = TimeBankState(full);
    bank.call = bankCallFromRecords();
    bank.maxBalance = 20;
    resetProgramExitForTests();
    goRemote();
    line.sent.clear();
    setShutdownHandler(doorShutdown);
    setCallerTerminalReset([this] { endCallForCaller(bank); });
    writableDoorSession.userName = "Pat";
    bank.call = bankCallFromRecords();
    bank.currentAccount = {"Pat", 0, 5};
    bank.callTransfers.amounts = {10};
    bank.callMinutes = 20;

    // Only an ending with an error is asked for, not its number: -1 would mean the step returned.
    EXPECT_GT(exitCodeOn(c.atLogon ? openCallersAccount : saveCallersAccount), 0);
    const std::string& told = c.saved ? saved : notSaved;
    // Without this check a shorter text would make the unsigned subtraction below wrap round and
    // substr throw.
    ASSERT_GE(line.sent.size(), told.size());
    EXPECT_EQ(line.sent.substr(line.sent.size() - told.size()), told);

    setShutdownHandler(nullptr);
    resetProgramExitForTests();
    AccountRecord next;
    // This is the next node's step, on a disk with room. In the last case it finds the hand-back
    // made but the account unwritten, and completes 5 + 10 = 15.
    findOrCreateAccount("Pat", next, nullptr, disk);
    EXPECT_EQ(next.balance, c.balanceAfter);
  }
}
