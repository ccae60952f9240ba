#include "account/account_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "account/account_journal.h"
#include "account/account_lock.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/session_writable.h"
#include "door/startup.h"
#include "platform/program_exit.h"
#include "tests/bank/bank_fixture.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_platform.h"

namespace {
// Accounts "Ann", "Bob", "Cy", "Di" with balances 10, 20, 30, 40.
std::string fourAccounts() {
  std::string bytes;
  const char* names[] = {"Ann", "Bob", "Cy", "Di"};
  for (int k = 0; k < 4; ++k) {
    AccountBytes record = encodeAccountRecord({names[k], k, 10 * (k + 1)});
    bytes.append(record.begin(), record.end());
  }
  return bytes;
}

// The account file's lock, taken by some other node.
// A step holds the accounts' byte; `wholeFile` takes the whole file instead.
class OtherNodesLock {
 public:
  explicit OtherNodesLock(short type, bool wholeFile = false) {
    fd_ = open(kAccountLockFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = wholeFile ? 0 : kAccountLockByte;
    lock.l_len = wholeFile ? 0 : 1;
    EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  ~OtherNodesLock() { release(); }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class AccountSteps : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    writeFile(kAccountFileName, fourAccounts());
  }

  AccountRecord storedAt(int32_t position) const {
    std::string bytes = readFile(kAccountFileName);
    return decodeAccountRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + position * kAccountRecordSize);
  }

  // The quit of a call with `change`, and what it stored.
  AccountRecord quit(const std::string& name, int32_t nearPosition, int32_t change, int32_t maxBalance = 100) {
    AccountRecord stored;
    writeBackAccount({name, nearPosition, change, maxBalance, {change}}, nullptr, stored, disk);
    return stored;
  }
};
}  // namespace

TEST(WriteBackPlan, TheChangeIsCheckedAgainstTheBalanceStoredNow) {
  struct Case {
    bool found;
    int32_t stored, change, maxBalance;
    int32_t applied, refused;
  };
  const Case cases[] = {
      {true, 5, 10, 60, 10, 0},     // a deposit that fits
      {true, 55, 10, 60, 5, 5},     // another node banked meanwhile: the rest goes back to the call
      {true, 70, 10, 60, 0, 10},    // the sysop set it above the limit
      {true, 20, -15, 60, -15, 0},  // a withdrawal that is covered
      {true, 4, -15, 60, -4, -11},  // the sysop took minutes meanwhile: the call gives the rest back
      {true, -3, -5, 60, 0, -5},    // nothing to withdraw from a negative balance
      {true, 9, 0, 60, 0, 0},       // nothing moved
      {false, 0, 10, 60, 10, 0},    // deleted meanwhile: created again with the change
      {false, 0, -10, 60, 0, -10},
  };
  for (const Case& c : cases) {
    WriteBackPlan plan = planWriteBack(c.found, c.stored, c.change, c.maxBalance);
    EXPECT_EQ(plan.applied, c.applied) << c.stored << " " << c.change;
    EXPECT_EQ(plan.refused(), c.refused) << c.stored << " " << c.change;
    EXPECT_EQ(plan.recreated, !c.found);
    EXPECT_EQ(plan.balanceBefore, c.found ? c.stored : 0);
  }
}

TEST_F(AccountSteps, TheQuitAppliesTheChangeToTheAccountWhereverItIsNow) {
  // Seen at position 3 at the logon; a delete on another node moved it to 2,
  // and a sysop there set its balance to 5.
  deleteAccount("Bob", NameMatch::exact, disk);
  setAccountBalance("Di", 2, 5, disk);
  EXPECT_EQ(quit("Di", 3, 7), (AccountRecord{"Di", 2, 12}));
  EXPECT_EQ(accountRecordCount(disk).value, 3);
  EXPECT_EQ(storedAt(1), (AccountRecord{"Cy", 1, 30}));
}

TEST_F(AccountSteps, AWrongRecordNumberIsNeverAPlaceToWriteAndIsRepaired) {
  const int32_t damaged[] = {100000000, -1, 0, 3};
  for (int32_t number : damaged) {
    SCOPED_TRACE(number);
    std::string bytes = fourAccounts();
    AccountBytes record = encodeAccountRecord({"Cy", number, 30});
    bytes.replace(2 * kAccountRecordSize, kAccountRecordSize, std::string(record.begin(), record.end()));
    writeFile(kAccountFileName, bytes);

    ASSERT_FALSE(findOrCreateAccount("Cy", bank.currentAccount, nullptr, linuxFileSystem()));
    EXPECT_EQ(bank.currentAccount, (AccountRecord{"Cy", 2, 30}));
    // The number in memory is as damaged as the stored one was.
    EXPECT_EQ(quit("Cy", number, 4), (AccountRecord{"Cy", 2, 34}));
    bytes = fourAccounts();
    record = encodeAccountRecord({"Cy", 2, 34});
    bytes.replace(2 * kAccountRecordSize, kAccountRecordSize, std::string(record.begin(), record.end()));
    EXPECT_EQ(readFile(kAccountFileName), bytes);
  }
}

TEST_F(AccountSteps, AnAccountDeletedDuringTheCallIsCreatedAgainWithTheChange) {
  deleteAccount("Ann", NameMatch::exact, disk);
  EXPECT_EQ(quit("Ann", 0, 6), (AccountRecord{"Ann", 3, 6}));
  EXPECT_EQ(accountRecordCount(disk).value, 4);
  EXPECT_EQ(storedAt(0), (AccountRecord{"Bob", 0, 20}));
}

TEST_F(AccountSteps, TheSysopsChangesFindTheirAccountByName) {
  AccountChange set = setAccountBalance("Cy", 0, 99, disk);  // seen at 0 once; it is at 2
  EXPECT_TRUE(set.found);
  EXPECT_EQ(set.position, 2);
  EXPECT_EQ(set.balanceBefore, 30);
  EXPECT_EQ(storedAt(2), (AccountRecord{"Cy", 2, 99}));

  const std::string before = readFile(kAccountFileName);
  EXPECT_FALSE(setAccountBalance("Eve", 1, 5, disk).found);         // not resurrected
  EXPECT_TRUE(addAccount("Bob", 5, NameMatch::exact, disk).found);  // there already
  EXPECT_FALSE(deleteAccount("Eve", NameMatch::exact, disk).found);
  EXPECT_EQ(readFile(kAccountFileName), before);

  EXPECT_EQ(addAccount("Eve", 5, NameMatch::exact, disk).record, (AccountRecord{"Eve", 4, 5}));
  EXPECT_EQ(readFile(kAccountFileName).size(), 5 * kAccountRecordSize);
}

TEST_F(AccountSteps, ManyRecordsChangeByANewFileRenamedIntoPlace) {
  chmod(kAccountFileName, 0640);
  struct stat before {};
  stat(kAccountFileName, &before);
  AccountChange deleted = deleteAccount("Ann", NameMatch::exact, disk);
  EXPECT_TRUE(deleted.found);
  EXPECT_EQ(deleted.position, 0);
  struct stat after {};
  stat(kAccountFileName, &after);
  EXPECT_NE(after.st_ino, before.st_ino);  // readers of the old file still read a whole one
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_FALSE(exists(kAccountReplacementFileName));
  EXPECT_EQ(storedAt(0), (AccountRecord{"Bob", 0, 20}));
  EXPECT_EQ(storedAt(2), (AccountRecord{"Di", 2, 40}));

  std::vector<AccountRecord> old = setAllAccountBalances(7, disk).value;
  ASSERT_EQ(old.size(), 3u);
  EXPECT_EQ(old[2], (AccountRecord{"Di", 2, 40}));
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(storedAt(k).balance, 7);
}

TEST_F(AccountSteps, SettingAllBalancesKeepsEveryOtherByte) {
  // Padding after a name and a cut last record are not the door's to clean up.
  std::string bytes = fourAccounts();
  bytes[20] = 'z';
  bytes += std::string(1, '\x05') + "Cut";
  writeFile(kAccountFileName, bytes);
  setAllAccountBalances(0, disk);
  for (int k = 0; k < 4; ++k) bytes.replace(k * kAccountRecordSize + 35, 4, std::string(4, '\0'));
  EXPECT_EQ(readFile(kAccountFileName), bytes);
}

TEST_F(AccountSteps, ANewFileThatCannotBeWrittenLeavesTheOldOne) {
  const std::string before = readFile(kAccountFileName);
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = 2 * kAccountRecordSize;
  setrlimit(RLIMIT_FSIZE, &tight);
  const FileFailure deleteError = deleteAccount("Ann", NameMatch::exact, linuxFileSystem()).error;
  const FileFailure setAllError = setAllAccountBalances(1, linuxFileSystem()).error;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  ASSERT_TRUE(deleteError && setAllError);
  EXPECT_EQ(deleteError->dosError, 101);
  EXPECT_EQ(setAllError->dosError, 101);
  EXPECT_EQ(readFile(kAccountFileName), before);
  EXPECT_FALSE(exists(kAccountReplacementFileName));
}

// A disk call that fails inside a step stops it with its run-time error
// handed up, and leaves the account file as it was, with no new file beside
// it; the next step settles what the journal holds and finds the file
// unchanged.
TEST_F(AccountSteps, AFailingDiskCallLeavesTheFileAsItWasAndHandsUpItsRunTimeError) {
  const std::string before = readFile(kAccountFileName);
  // The BBS's files a quit hands minutes back in: a field, a whole file.
  const std::string doorsTmp = std::string(6, 'h') + std::string("\x2D\x00", 2);
  writeFile("DOORS.TMP", doorsTmp);
  writeFile("MODUSER.DAT", "old");
  struct Failure {
    FileCall kind;
    int nth;  // counted from the step's start
    int errnoValue;
  };
  struct Case {
    const char* what;
    FileFailure (*step)(FileSystem& files);
    std::vector<Failure> failures;
    int exitCode;
    const char* shown;  // what the message says it was doing
  };
  auto deleteAnn = [](FileSystem& files) { return deleteAccount("Ann", NameMatch::exact, files).error; };
  auto quitBob = [](FileSystem& files) {
    AccountRecord stored;
    return writeBackAccount({"Bob", 1, 5, 100, {5}}, nullptr, stored, files).error;
  };
  auto quitBobIntoDoorsTmp = [](FileSystem& files) {
    AccountRecord stored;
    return writeBackAccount(
               {"Bob", 1, 1, 100, {1}},
               [](const WriteBackPlan&) {
                 return FileResult<HandBackPlan>{HandBackPlan{{45, 44}, HandBackEdit{"DOORS.TMP", 6, "\x2D", "\x2C"}}};
               },
               stored, files)
        .error;
  };
  auto quitBobIntoModuser = [](FileSystem& files) {
    AccountRecord stored;
    return writeBackAccount(
               {"Bob", 1, 1, 100, {1}},
               [](const WriteBackPlan&) {
                 return FileResult<HandBackPlan>{
                     HandBackPlan{{45, 44}, HandBackEdit{"MODUSER.DAT", kWholeFile, "old", "new"}}};
               },
               stored, files)
        .error;
  };
  const Case cases[] = {
      {"the delete's new file", deleteAnn, {{FileCall::write, 1, ENOSPC}}, 101, "writing 'ZORERAZE.TMP'"},
      {"the delete's rename", deleteAnn, {{FileCall::rename, 1, EACCES}}, 5, "renaming 'ZORERAZE.TMP' over"},
      // The journal is the step's first write, the record its second.
      {"the quit's journal", quitBob, {{FileCall::writeAt, 1, EIO}}, 101, "Runtime error 101"},
      {"the quit's record write", quitBob, {{FileCall::writeAt, 2, EIO}}, 101, "writing 'ZORERAZE.DAT'"},
      // The journal's slot did not reach the disk: nothing was changed.
      {"the quit's journal flush", quitBob, {{FileCall::syncData, 1, EIO}}, 101, "Runtime error 101"},
      // The hand-back is the quit's second write; a failed one is put back.
      {"the quit's hand-back field", quitBobIntoDoorsTmp, {{FileCall::writeAt, 2, EIO}}, 101, "Runtime error 101"},
      {"the quit's hand-back file", quitBobIntoModuser, {{FileCall::rename, 1, EACCES}}, 101, "Runtime error 101"},
      {"a lock no lock manager grants", quitBob, {{FileCall::setLock, 1, ENOLCK}}, 5, "locking 'ZORERAZE.LCK'"},
      {"a lock whose queued wait fails",
       quitBob,
       {{FileCall::setLock, 1, EAGAIN}, {FileCall::waitForLock, 1, ENOLCK}},
       5,
       "locking 'ZORERAZE.LCK'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingFileSystem files;
    for (const Failure& f : c.failures) files.fail(f.kind, f.nth, f.errnoValue);
    const FileFailure error = c.step(files);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->dosError, c.exitCode);
    const std::string shown = runtimeErrorShown(error);
    EXPECT_EQ(shown.rfind("Runtime error " + std::to_string(c.exitCode), 0), 0u) << shown;
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_EQ(readFile(kAccountFileName), before);
    EXPECT_FALSE(exists(kAccountReplacementFileName));
    EXPECT_EQ(readFile("DOORS.TMP"), doorsTmp);
    EXPECT_EQ(readFile("MODUSER.DAT"), "old");
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      EXPECT_EQ(entry.path().filename().string().rfind("MODUSER.DAT.", 0), std::string::npos) << entry.path();
    }
    EXPECT_EQ(accountRecordCount(disk).value, 4);
    EXPECT_FALSE(accountJournalPending(disk));
    EXPECT_EQ(readFile(kAccountFileName), before);
  }
}

// A folder that cannot be listed hides whether a file is there under another
// letter case: no step makes a second one beside it (a second lock file
// would let two nodes write at once). The account file, the lock and the
// journal stop the step with the run-time error; the log's lines are given
// up and the change kept.
TEST_F(AccountSteps, AFolderThatCannotBeListedGetsNoSecondFileBesideOneInAnotherCase) {
  struct Case {
    const char* stored;  // the one file that is there only in lower case
    int exitCode;        // -1: the step is made
    const char* shown;
  };
  const Case cases[] = {
      {"zoreraze.dat", 5, "Runtime error 5 opening 'ZORERAZE.DAT'"},
      {"zoreraze.lck", 5, "Runtime error 5 opening 'ZORERAZE.LCK'"},
      {"zoreraze.jnl", 5, "Runtime error 5"},
      {"kelvaro.log", -1, ""},
  };
  const std::string before = readFile(kAccountFileName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    for (const char* name : {kAccountFileName, kAccountLockFileName, kAccountJournalFileName, kAccountLogFileName}) {
      std::filesystem::remove(directory_ / name);
      std::string lower = name;
      for (char& letter : lower) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      std::filesystem::remove(directory_ / lower);
      writeFile(lower == c.stored ? lower : name, name == std::string(kAccountFileName) ? before : "");
    }
    FailingFileSystem files;
    files.fail(FileCall::listFolder, 1, EIO, true);
    AccountRecord stored;
    const FileFailure error = writeBackAccount({"Bob", 1, 5, 100, {5}}, nullptr, stored, files).error;
    EXPECT_EQ(error ? error->dosError : -1, c.exitCode);
    EXPECT_EQ(runtimeErrorShown(error).rfind(c.shown, 0), 0u) << runtimeErrorShown(error);
    for (const char* name : {kAccountFileName, kAccountLockFileName, kAccountJournalFileName, kAccountLogFileName}) {
      std::string lower = name;
      for (char& letter : lower) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      EXPECT_FALSE(lower == c.stored && exists(name)) << "a second " << name;
    }
    const bool accountFileLower = c.stored == std::string("zoreraze.dat");
    const std::string after = readFile(accountFileLower ? c.stored : kAccountFileName);
    ASSERT_EQ(after.size(), before.size());
    const bool stepMade = c.exitCode == -1;
    EXPECT_EQ(decodeAccountRecord(reinterpret_cast<const uint8_t*>(after.data()) + kAccountRecordSize).balance,
              stepMade ? 25 : 20);
    if (!accountFileLower) {
      EXPECT_EQ(readFile(c.stored), "");
    }
  }
}

TEST_F(AccountSteps, ALockHeldElsewhereIsWaitedForThenGivenUp) {
  setAccountLockWaitMs(50);
  const std::string before = readFile(kAccountFileName);
  struct Case {
    short otherLock;
    bool wholeFile;
    bool readerWaits;
  };
  // Readers share the lock with readers; a writer waits for both kinds. A
  // lock on the whole file shuts out every step.
  const Case cases[] = {{F_RDLCK, false, false}, {F_WRLCK, false, true}, {F_RDLCK, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.otherLock << (c.wholeFile ? " whole file" : ""));
    OtherNodesLock other(c.otherLock, c.wholeFile);
    AccountRecord record;
    int32_t count = 0;
    const FileFailure read = readAccountAt(1, record, count, disk).error;
    EXPECT_EQ(read ? read->dosError : -1, c.readerWaits ? 5 : -1);
    const FileFailure written = setAccountBalance("Bob", 1, 0, linuxFileSystem()).error;
    ASSERT_TRUE(written);
    EXPECT_EQ(written->dosError, 5);
    EXPECT_EQ(written->cause, FileErrorCause::locked);
  }
  EXPECT_EQ(readFile(kAccountFileName), before);
}

// A node that keeps the lock past the whole wait, put in by the file system:
// the step hands up the lock's run-time error as "locked" (the top tells the
// caller before it ends), without the test sitting out the wait.
TEST_F(AccountSteps, ALockKeptPastTheWaitIsHandedUpAsLocked) {
  struct LockKeptElsewhere : ForwardingFileSystem {
    int setLock(int fd, struct flock& request) override {
      if (request.l_type == F_UNLCK) return real().setLock(fd, request);
      return errno = EAGAIN, -1;
    }
    BlockingCallOutcome waitForLock(int, struct flock&, int64_t timeoutUs) override {
      waitedUs = timeoutUs;
      return {BlockingCallEnd::timedOut, 0, 0};
    }
    int64_t waitedUs = 0;
  } files;
  const std::string before = readFile(kAccountFileName);
  const FileFailure error = setAccountBalance("Bob", 1, 0, files).error;
  ASSERT_TRUE(error);
  EXPECT_EQ(error->cause, FileErrorCause::locked);
  EXPECT_GT(files.waitedUs, 0);
  EXPECT_LE(files.waitedUs, int64_t{kAccountLockWaitMs} * 1000);
  EXPECT_EQ(runtimeErrorShown(error).rfind("Runtime error 5 locking 'ZORERAZE.LCK'", 0), 0u)
      << runtimeErrorShown(error);
  EXPECT_EQ(readFile(kAccountFileName), before);
  OtherNodesLock after(F_WRLCK);  // nothing left held
}

// A line that notes, at each send, whether another node could have taken
// the account file's lock just then.
class LockWatchingLine : public FakeLineDevice {
 public:
  size_t transmit(const uint8_t* bytes, size_t count) override {
    int fd = open(kAccountLockFileName, O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) ++sendsWhileLocked;
    if (fd >= 0) close(fd);
    return FakeLineDevice::transmit(bytes, count);
  }
  size_t sendsWhileLocked = 0;
};

// A run-time error inside a step (here a search through a file with a cut
// last record) gives the lock back on its way up, before the top's end
// sends anything.
TEST_F(AccountSteps, ARunTimeErrorInAStepGivesTheLockBackBeforeTheEndTalksToTheCaller) {
  LockWatchingLine watching;
  services().line = &watching;
  writableDoorSession.baudRate = 19200;
  writableDoorSession.comPort = 1;
  bank.call = bankCallFromRecords();
  ASSERT_TRUE(callerLineOpen(LineChoice::serialPortNumber(1)));
  setShutdownHandler([] {
    sendString("Goodbye");
    doorShutdown();
  });
  writeFile(kAccountFileName, fourAccounts() + "cut");
  AccountRecord account;
  EXPECT_EQ(exitCodeOf([&] {
              if (FileFailure error = findOrCreateAccount("Nobody", account, nullptr, disk)) endOnFileError(*error);
            }),
            dosError::diskReadError);
  EXPECT_NE(watching.sent.find("Goodbye"), std::string::npos);
  EXPECT_EQ(watching.sendsWhileLocked, 0u);
  OtherNodesLock after(F_WRLCK);  // nothing left held
}

// Where the lock file is local the step waits in the kernel's queue; over
// NFS, where a blocked lock is not always queued, it asks again and again.
// The other node lets go once the step is waiting.
TEST_F(AccountSteps, ALockReleasedDuringTheWaitIsTaken) {
  struct OtherNodeLetsGo : ForwardingFileSystem {
    OtherNodesLock* other = nullptr;
    bool onNfs = false;
    int refused = 0;
    int queued = 0;
    int fstatfs(int fd, struct statfs& info) override {
      const int result = real().fstatfs(fd, info);
      if (onNfs) info.f_type = NFS_SUPER_MAGIC;
      return result;
    }
    int setLock(int fd, struct flock& request) override {
      const int result = real().setLock(fd, request);
      if (result != 0 && ++refused == 3) other->release();
      return result;
    }
    BlockingCallOutcome waitForLock(int fd, struct flock& request, int64_t timeoutUs) override {
      ++queued;
      other->release();
      return real().waitForLock(fd, request, timeoutUs);
    }
  };
  for (bool onNfs : {false, true}) {
    SCOPED_TRACE(onNfs ? "over NFS" : "local");
    OtherNodesLock other(F_WRLCK);
    OtherNodeLetsGo files;
    files.other = &other;
    files.onNfs = onNfs;
    resetAccountLockWaitForTests();
    EXPECT_FALSE(setAccountBalance("Bob", 1, onNfs ? 7 : 0, files).error);
    EXPECT_EQ(storedAt(1).balance, onNfs ? 7 : 0);
    EXPECT_EQ(files.queued, onNfs ? 0 : 1);
    EXPECT_EQ(files.refused, onNfs ? 3 : 1);
  }
  resetAccountLockWaitForTests();
}

// A check of the set-up takes the lock and reads the accounts as the steps
// do, and leaves no file behind that was not there.
TEST_F(AccountSteps, TheLockProbeTakesAndGivesBackTheLockAndCreatesNoFile) {
  setAccountLockWaitMs(50);
  int error = -1;
  EXPECT_EQ(probeAccountLock(error, disk), AccountLockProbe::missing);
  EXPECT_EQ(error, dosError::fileNotFound);
  EXPECT_FALSE(exists(kAccountLockFileName));
  {
    OtherNodesLock other(F_RDLCK);  // a reader holds it: the probe wants it whole
    EXPECT_EQ(probeAccountLock(error, disk), AccountLockProbe::busy);
  }
  EXPECT_EQ(probeAccountLock(error, disk), AccountLockProbe::takenAndReleased);
  OtherNodesLock after(F_WRLCK);  // given back: another node takes it at once
}

TEST_F(AccountSteps, StoredAccountsAreReadAsTheyAreWithoutCreatingTheFile) {
  writeFile(kAccountFileName, fourAccounts().substr(0, 3 * kAccountRecordSize + 5));
  StoredAccounts stored = readStoredAccounts(disk);
  EXPECT_EQ(stored.error, 0);
  EXPECT_EQ(stored.size, static_cast<int64_t>(3 * kAccountRecordSize + 5));
  ASSERT_EQ(stored.records.size(), 3u);  // the cut last record is not one
  EXPECT_EQ(stored.records[2], (AccountRecord{"Cy", 2, 30}));

  std::filesystem::remove(directory_ / kAccountFileName);
  EXPECT_EQ(readStoredAccounts(disk).error, dosError::fileNotFound);
  EXPECT_FALSE(exists(kAccountFileName));
  EXPECT_FALSE(exists(kAccountLockFileName));
}

// Where the account files are local a step keeps them open for the next.
// Over NFS the client neither revalidates another client's writes on a file
// held open nor writes its own back but at a flush or a close: there each
// step opens them, and flushes what it wrote and closes them before it
// gives the lock back.
TEST_F(AccountSteps, OverNfsEveryStepOpensTheFilesAndFlushesAndClosesThemBeforeTheUnlock) {
  struct WatchedFiles : ForwardingFileSystem {
    bool onNfs = false;
    std::map<int, std::string> held;  // the account files' descriptors
    std::set<std::string> opened, written, unflushed, openAtUnlock, unflushedAtUnlock;
    static bool watched(const std::string& name) {
      return name == kAccountFileName || name == kAccountJournalFileName || name == kAccountLogFileName;
    }
    int fstatfs(int fd, struct statfs& info) override {
      const int result = real().fstatfs(fd, info);
      if (onNfs) info.f_type = NFS_SUPER_MAGIC;
      return result;
    }
    int open(const char* path, int flags, mode_t mode) override {
      const int fd = real().open(path, flags, mode);
      const std::string name = std::filesystem::path(path).filename().string();
      if (fd >= 0 && watched(name)) {
        held[fd] = name;
        opened.insert(name);
      }
      return fd;
    }
    int close(int fd) override {
      held.erase(fd);
      return real().close(fd);
    }
    void wrote(int fd) {
      if (!held.count(fd)) return;
      written.insert(held[fd]);
      unflushed.insert(held[fd]);
    }
    ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) override {
      wrote(fd);
      return real().writeAt(fd, data, length, offset);
    }
    ssize_t write(int fd, const void* data, size_t length) override {
      wrote(fd);
      return real().write(fd, data, length);
    }
    int syncData(int fd) override {
      if (held.count(fd)) unflushed.erase(held[fd]);
      return real().syncData(fd);
    }
    int setLock(int fd, struct flock& request) override {
      if (request.l_type == F_UNLCK && request.l_start == kAccountLockByte && request.l_len == 1) {
        for (const auto& [each, name] : held) openAtUnlock.insert(name);
        unflushedAtUnlock.insert(unflushed.begin(), unflushed.end());
      }
      return real().setLock(fd, request);
    }
  };
  const std::set<std::string> all{kAccountFileName, kAccountJournalFileName, kAccountLogFileName};
  for (bool onNfs : {false, true}) {
    SCOPED_TRACE(onNfs ? "over NFS" : "local");
    writeFile(kAccountFileName, fourAccounts());
    resetAccountLockWaitForTests();
    WatchedFiles files;
    files.onNfs = onNfs;
    ASSERT_FALSE(setAccountBalance("Bob", 1, 21, files).error);
    files.opened.clear();
    files.written.clear();
    ASSERT_FALSE(setAccountBalance("Bob", 1, 22, files).error);
    EXPECT_EQ(storedAt(1).balance, 22);
    EXPECT_EQ(files.written, all);
    if (onNfs) {
      EXPECT_EQ(files.opened, all);
      EXPECT_TRUE(files.openAtUnlock.empty());
      EXPECT_TRUE(files.unflushedAtUnlock.empty());
    } else {
      EXPECT_TRUE(files.opened.empty());
      EXPECT_EQ(files.openAtUnlock, all);
    }
  }
  resetAccountLockWaitForTests();
}
