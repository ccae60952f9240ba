// The journal of the account file's steps: a node that ends at a boundary of
// its step (a child process leaving with _exit there), then the next step of
// another node, which must leave the hand-back, the account and the log
// agreeing.
#include "account/account_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "account/account_file.h"
#include "bank/caller_account.h"
#include "door/session_writable.h"
#include "platform/program_exit.h"
#include "tests/bank/bank_fixture.h"

namespace {
std::optional<AccountStepPoint> endAt;
void endHere(AccountStepPoint point) {
  if (endAt && point == *endAt) _exit(0);
}

const std::string kDoorsTmp = std::string(6, 'h') + std::string("\x2D\x00", 2) + std::string(248, 'k');  // 45 minutes
const std::string kModUserAfter = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n";

class AccountJournalSteps : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    freshFiles();
  }

  // Two accounts, a DOORS.TMP of 45 minutes, no log, no journal.
  void freshFiles() {
    writeFile(kAccountFileName, recordBytes({"Caller", 0, 5}) + recordBytes({"Other", 1, 7}));
    writeFile("DOORS.TMP", kDoorsTmp);
    for (const char* name : {"MODUSER.DAT", kAccountLogFileName, kAccountJournalFileName, kAccountBindingFileName}) {
      std::remove(name);
    }
    setAccountLogNode(3);
  }

  // `body` in a child process that ends at `point` (or at its end).
  template <typename Body>
  void runEndingAt(std::optional<AccountStepPoint> point, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
      endAt = point;
      setAccountStepObserver(endHere);
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }

  // The caller's quit: 10 minutes deposited out of 54, 44 left.
  FileFailure quit() {
    bank.currentAccount = {"Caller", 0, 15};
    bank.callTransfers.amounts = {10};
    bank.callMinutes = 44;
    bank.callStartMinutes = 54;
    return saveCallersAccount(bank);
  }

  int32_t balanceOf(int32_t position) {
    const std::string bytes = readFile(kAccountFileName);
    return decodeAccountRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + position * kAccountRecordSize).balance;
  }

  size_t loggedLines(const std::string& text) {
    const std::string log = exists(kAccountLogFileName) ? readFile(kAccountLogFileName) : "";
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // The next step of another node.
  void nextStepOfAnotherNode() {
    setAccountLogNode(4);
    AccountRecord other;
    findOrCreateAccount("Other", other, nullptr, disk);
    EXPECT_FALSE(accountJournalPending(disk));
  }
};
}  // namespace

TEST_F(AccountJournalSteps, AQuitEndedAtAnyPointIsFinishedOrUndoneWithItsHandBack) {
  struct Case {
    const char* what;
    std::string kind;
    std::optional<AccountStepPoint> point;
    bool kept;
  };
  using P = AccountStepPoint;
  const Case cases[] = {
      {"journal only", "doorstmp", P::journalWritten, false}, {"hand-back made", "doorstmp", P::handedBack, true},
      {"hand-back and mark", "doorstmp", P::marked, true},    {"account made", "doorstmp", P::accountWritten, true},
      {"log made", "doorstmp", P::logWritten, true},          {"whole", "doorstmp", std::nullopt, true},
      {"journal only", "moduser", P::journalWritten, false},  {"hand-back made", "moduser", P::handedBack, true},
      {"hand-back and mark", "moduser", P::marked, true},     {"account made", "moduser", P::accountWritten, true},
      {"log made", "moduser", P::logWritten, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.kind == "moduser" ? " (moduser)" : " (doorstmp)"));
    freshFiles();
    writableDoorOptions.handBack = c.kind;
    bank.call = bankCallFromRecords();
    runEndingAt(c.point, [this] { quit(); });
    nextStepOfAnotherNode();
    EXPECT_EQ(balanceOf(0), c.kept ? 15 : 5);
    EXPECT_EQ(balanceOf(1), 7);
    if (c.kind == "doorstmp") {
      EXPECT_EQ(minutesIn(readFile("DOORS.TMP")), c.kept ? 44 : 45);
    } else {
      EXPECT_EQ(exists("MODUSER.DAT"), c.kept);
      if (c.kept) {
        EXPECT_EQ(readFile("MODUSER.DAT"), kModUserAfter);
      }
    }
    EXPECT_EQ(loggedLines("| Caller | deposit 10 | balance 5 -> 15 | minutes 54 -> 44 | caller\n"), c.kept ? 1u : 0u);
  }
}

// Once the mark is there the BBS may take the hand-back away or write its
// file anew for the next call: the quit still counts.
TEST_F(AccountJournalSteps, AMarkedHandBackCountsAfterTheBbsTookItsFile) {
  for (std::string kind : {"doorstmp", "moduser"}) {
    freshFiles();
    writableDoorOptions.handBack = kind;
    bank.call = bankCallFromRecords();
    runEndingAt(AccountStepPoint::marked, [this] { quit(); });
    if (kind == "moduser") {
      std::remove("MODUSER.DAT");
    } else {
      writeFile("DOORS.TMP", kDoorsTmp);
    }
    nextStepOfAnotherNode();
    EXPECT_EQ(balanceOf(0), 15);
    EXPECT_EQ(loggedLines("| Caller | deposit 10 |"), 1u);
  }
}

TEST_F(AccountJournalSteps, TheSysopsStepsEndedAtAnyPointAreFinishedOrUndone) {
  struct Case {
    const char* what;
    void (*step)();
    std::optional<AccountStepPoint> point;
    bool kept;
    int32_t records;  // after the step
    const char* line;
  };
  using P = AccountStepPoint;
  auto set = [] { setAccountBalance("Caller", 0, 30, linuxFileSystem()); };
  auto add = [] { addAccount("New", 9, NameMatch::exact, linuxFileSystem()); };
  auto remove = [] { deleteAccount("Caller", NameMatch::exact, linuxFileSystem()); };
  auto setAll = [] { setAllAccountBalances(2, linuxFileSystem()); };
  const Case cases[] = {
      // A record's step is made again from its slot; a replacement is
      // decided by the file, which its slot alone cannot make.
      {"set, journal", set, P::journalWritten, true, 2, "| Caller | set balance | balance 5 -> 30 |"},
      {"set, account", set, P::accountWritten, true, 2, "| Caller | set balance | balance 5 -> 30 |"},
      {"add, journal", add, P::journalWritten, true, 3, "| New | new account | balance - -> 9 |"},
      {"add, account", add, P::accountWritten, true, 3, "| New | new account | balance - -> 9 |"},
      {"add, log", add, P::logWritten, true, 3, "| New | new account | balance - -> 9 |"},
      {"delete, journal", remove, P::journalWritten, false, 2, "| Caller | delete | balance 5 -> - |"},
      {"delete, file", remove, P::accountWritten, true, 1, "| Caller | delete | balance 5 -> - |"},
      {"set all, journal", setAll, P::journalWritten, false, 2, "| Other | set all balances | balance 7 -> 2 |"},
      {"set all, file", setAll, P::accountWritten, true, 2, "| Other | set all balances | balance 7 -> 2 |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshFiles();
    runEndingAt(c.point, c.step);
    nextStepOfAnotherNode();
    EXPECT_EQ(readFile(kAccountFileName).size(), c.records * kAccountRecordSize);
    EXPECT_EQ(loggedLines(c.line), c.kept ? 1u : 0u);
    EXPECT_FALSE(exists(kAccountReplacementFileName));
  }
}

// A journal cut short was written before anything changed: it is dropped.
TEST_F(AccountJournalSteps, AJournalCutShortOrAlteredStandsForNothing) {
  AccountJournalStep step{
      "quit",     "Caller",
      3,          JournalRecordWrite{0, 78, recordBytes({"Caller", 0, 5}), recordBytes({"Caller", 0, 15})},
      {},         HandBackEdit{"DOORS.TMP", 6, "\x2D", "\x2C"},
      "a line\n", false};
  const std::string whole = encodeAccountJournal(step);
  ASSERT_TRUE(decodeAccountJournal(whole));
  EXPECT_TRUE(decodeAccountJournal(whole + "handed back\n")->handedBack);
  for (size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(decodeAccountJournal(whole.substr(0, length))) << length;
  }
  std::string altered = whole;
  altered[altered.find("a line")] = 'A';
  EXPECT_FALSE(decodeAccountJournal(altered));

  writeFile(kAccountJournalFileName, whole.substr(0, whole.size() / 2));
  EXPECT_EQ(inspectAccountJournal(disk).outcome, JournalOutcome::unfinished);
  nextStepOfAnotherNode();
  EXPECT_EQ(balanceOf(0), 5);
  EXPECT_FALSE(exists(kAccountLogFileName));
}

TEST_F(AccountJournalSteps, TheLogGetsWhatItsEndLacksOfAStepsLines) {
  const std::string lines = "2026-01-01 10:00:00 | one\n2026-01-01 10:00:00 | two\n";
  struct Case {
    const char* log;
    const char* expected;
  };
  const Case cases[] = {
      {"", "L"},
      {"earlier\n", "earlier\nL"},
      {"earlier\nL", "earlier\nL"},
      {"earlier\n2026-01-01 10:00:00 | one\n", "earlier\nL"},
      {"earlier\n2026-01-01 10:0", "earlier\nL"},
      // Another node's event lines (E) after them stand for no change.
      {"earlier\nLEE", "earlier\nLEE"},
      {"earlier\n2026-01-01 10:00:00 | one\nE", "earlier\n2026-01-01 10:00:00 | one\nE2026-01-01 10:00:00 | two\n"},
      {"E", "EL"},
  };
  const std::string event =
      "2026-01-01 10:00:05 | node - | - | start refused: gone.sys not found | balance - | minutes - | door\n";
  for (const Case& c : cases) {
    std::string log = c.log, expected = c.expected;
    if (auto at = log.find('L'); at != std::string::npos) log.replace(at, 1, lines);
    if (auto at = expected.find('L'); at != std::string::npos) expected.replace(at, 1, lines);
    for (std::string* text : {&log, &expected}) {
      for (size_t at = text->find('E'); at != std::string::npos; at = text->find('E', at + event.size())) {
        text->replace(at, 1, event);
      }
    }
    writeFile(kAccountLogFileName, log);
    appendMissingAccountLogText(lines, disk);
    EXPECT_EQ(readFile(kAccountLogFileName), expected) << c.log;
  }
}

// The sysop put back a copy of the account file after a node was killed:
// the step is not made on a file it was not for.
TEST_F(AccountJournalSteps, AStepForAnAccountFileReplacedSinceLeavesItAlone) {
  writableDoorOptions.handBack = "doorstmp";
  bank.call = bankCallFromRecords();
  runEndingAt(AccountStepPoint::marked, [this] { quit(); });
  writeFile(kAccountFileName, recordBytes({"Someone", 0, 50}) + recordBytes({"Other", 1, 7}));
  EXPECT_EQ(inspectAccountJournal(disk).outcome, JournalOutcome::stale);
  nextStepOfAnotherNode();
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Someone", 0, 50}) + recordBytes({"Other", 1, 7}));
  EXPECT_EQ(loggedLines("| Caller |"), 0u);
}

// The reads that decide a journal go through the handed-in file system: a
// read that fails leaves the journal as it is, and a later step finishes it.
TEST_F(AccountJournalSteps, AJournalThatCannotBeReadIsLeftForTheNextStep) {
  writableDoorOptions.handBack = "doorstmp";
  bank.call = bankCallFromRecords();
  runEndingAt(AccountStepPoint::marked, [this] { quit(); });
  FailingFileSystem failing;
  failing.fail(FileCall::readAt, 1, EIO);
  const JournalRecovery left = inspectAccountJournal(failing);
  EXPECT_EQ(left.outcome, JournalOutcome::unreadable);
  EXPECT_EQ(left.error, dosError::diskReadError);
  EXPECT_TRUE(accountJournalPending(disk));
  nextStepOfAnotherNode();
  EXPECT_EQ(loggedLines("| Caller |"), 1u);
}

// A journal whose size cannot be had counts as one left to settle: the next
// step finishes the killed node's quit rather than writing its own journal
// over it.
TEST_F(AccountJournalSteps, AJournalWhoseSizeCannotBeHadIsSettledAllTheSame) {
  writableDoorOptions.handBack = "doorstmp";
  bank.call = bankCallFromRecords();
  runEndingAt(AccountStepPoint::marked, [this] { quit(); });
  FailingFileSystem failing;
  failing.fail(FileCall::fstat, 1, EIO);
  EXPECT_TRUE(accountJournalPending(failing));
  failing.fail(FileCall::fstat, 1, EIO);
  AccountRecord other;
  EXPECT_FALSE(findOrCreateAccount("Other", other, nullptr, failing));
  EXPECT_EQ(balanceOf(0), 15);
  EXPECT_EQ(minutesIn(readFile("DOORS.TMP")), 44);
  EXPECT_EQ(loggedLines("| Caller | deposit 10 |"), 1u);
  EXPECT_FALSE(accountJournalPending(disk));
}

namespace {
int logFailures = 0;
void countLogFailure(const std::string&) { ++logFailures; }
}  // namespace

// A folder whose flush fails after a new name or a rename: the step ends
// with the write error and nothing is reported done that a power cut could
// take back; what is already in place is left to the next step to settle.
TEST_F(AccountJournalSteps, AFolderThatWillNotFlushEndsTheStepWithItsWriteError) {
  struct Case {
    const char* what;
    std::vector<const char*> there;  // the door's files already in the folder
    const char* handBack;
    enum { logon, quit, remove } step;
    int exitCode;
    int32_t balance;  // of Caller, after the next step of another node
    size_t records;   // after the next step, which adds Other to a new file
    size_t logLines;  // of the step's own
  };
  const char* lock = kAccountLockFileName;
  const char* journal = kAccountJournalFileName;
  const char* log = kAccountLogFileName;
  const Case cases[] = {
      {"the lock file's", {}, "doorstmp", Case::quit, 101, 5, 2, 0},
      {"the journal's", {lock, log}, "doorstmp", Case::quit, 101, 5, 2, 0},
      {"the account file's", {lock, journal, log, "no accounts"}, "doorstmp", Case::logon, 101, -1, 1, 0},
      {"the account file's replacement", {lock, journal, log}, "doorstmp", Case::remove, 101, -1, 1, 1},
      {"MODUSER.DAT's replacement", {lock, journal, log}, "moduser", Case::quit, 101, 15, 2, 1},
      // The log never stops a call: the failure is reported, and the quit
      // made without its lines.
      {"the log's", {lock, journal}, "doorstmp", Case::quit, -1, 15, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " new name");
    freshFiles();
    std::remove(kAccountLockFileName);
    for (const char* name : c.there) {
      if (std::string(name) == "no accounts") {
        std::remove(kAccountFileName);
      } else {
        writeFile(name, std::string(name) == kAccountLogFileName ? "earlier\n" : "");
      }
    }
    writableDoorOptions.handBack = c.handBack;
    bank.call = bankCallFromRecords();
    logFailures = 0;
    setAccountLogFailureReporter(countLogFailure);
    FailingFileSystem files;
    files.fail(FileCall::syncFolder, 1, EIO);
    bank = TimeBankState(files);
    bank.call = bankCallFromRecords();
    const int exitCode = dosErrorOf([&] {
      AccountRecord account;
      switch (c.step) {
        case Case::logon:
          return findOrCreateAccount("Caller", account, nullptr, files);
        case Case::quit:
          return quit();
        case Case::remove:
          break;
      }
      return deleteAccount("Caller", NameMatch::exact, files).error;
    }());
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(files.made(FileCall::syncFolder), 1);
    EXPECT_EQ(logFailures, std::string(c.what) == "the log's" ? 1 : 0);
    bank = TimeBankState(disk);
    bank.call = bankCallFromRecords();
    nextStepOfAnotherNode();
    EXPECT_EQ(readFile(kAccountFileName).size(), c.records * kAccountRecordSize);
    if (c.balance >= 0) {
      EXPECT_EQ(balanceOf(0), c.balance);
      EXPECT_EQ(minutesIn(readFile("DOORS.TMP")), c.balance == 15 && c.handBack == std::string("doorstmp") ? 44 : 45);
    }
    EXPECT_EQ(exists("MODUSER.DAT"), c.handBack == std::string("moduser") && c.balance == 15);
    EXPECT_EQ(loggedLines("| Caller | "), c.logLines);
  }
}

// The steps that write the binding file beside the account file: whatever
// point a node ends at once its slot is written, the next step leaves the
// account, its binding and the log all of the step, made again from its slot.
TEST_F(AccountJournalSteps, ABindingStepEndedAtAnyPointLeavesAccountBindingAndLogAgreeing) {
  using P = AccountStepPoint;
  struct Step {
    const char* what;
    bool bindFirst;  // "Caller" is bound to user 12 before the step
    void (*run)(FileSystem& files);
    const char* loggedLine;
    // The files with the step kept.
    const char* nameAtZero;
    int32_t records;
    const char* boundName;  // the name bound to user 12
  };
  const Step steps[] = {
      {"a new account with its binding", false,
       [](FileSystem& files) {
         AccountRecord account;
         findOrCreateBoundAccount("New", 12, account, nullptr, files);
       },
       "| New | new account, bound to BBS user 12 |", "Caller", 3, "New"},
      {"the first binding of an account", false,
       [](FileSystem& files) {
         AccountRecord account;
         findOrCreateBoundAccount("Caller", 12, account, nullptr, files);
       },
       "| Caller | bound to BBS user 12 |", "Caller", 2, "Caller"},
      {"a rename", true, [](FileSystem& files) { renameAccount("Caller", "Carol", files); },
       "| Caller | renamed to Carol | balance 5 -> 5 |", "Carol", 2, "Carol"},
  };
  // The end of each boundary the steps pass; a step without an account
  // record (the binding alone) never meets accountWritten and runs whole.
  const std::optional<P> points[] = {P::journalWritten, P::accountWritten, P::bindingWritten, P::logWritten,
                                     std::nullopt};
  for (const Step& step : steps) {
    for (const std::optional<P>& point : points) {
      SCOPED_TRACE(std::string(step.what) + ", ended at " +
                   (point ? std::to_string(static_cast<int>(*point)) : std::string("its end")));
      freshFiles();
      if (step.bindFirst) {
        AccountRecord caller;
        findOrCreateBoundAccount("Caller", 12, caller, nullptr, disk);
        std::remove(kAccountLogFileName);
      }
      runEndingAt(point, [&] { step.run(disk); });
      nextStepOfAnotherNode();
      EXPECT_EQ(accountRecordCount(disk).value, step.records);
      AccountRecord first;
      int32_t count = 0;
      ASSERT_TRUE(readAccountAt(0, first, count, disk).value);
      EXPECT_EQ(first.name, step.nameAtZero);
      for (const char* name : {"Caller", "Carol", "New"}) {
        EXPECT_EQ(accountBoundUser(name, disk).value, std::string(name) == step.boundName ? 12 : 0) << name;
      }
      EXPECT_EQ(loggedLines(step.loggedLine), 1u);
    }
  }
}
