// Several doors on one account file: processes forked from the test run the
// account file's steps as doors on other nodes would, and the file and the
// log are read back afterwards. Also writers killed at random moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/account_journal.h"
#include "bank/caller_account.h"
#include "bank/time_bank_state.h"
#include "convert/new_account_file.h"
#include "door/session_writable.h"
#include "platform/program_exit.h"
#include "tests/bank/bank_fixture.h"
#include "tests/support/log_fields.h"

namespace {
constexpr int32_t kMaxBalance = 60;

std::string poolName(unsigned k) { return "Caller " + std::to_string(k); }

// A call that started with 100 minutes hands back what the account did not take.
FileResult<HandBackPlan> handBackOfACallOf100(const WriteBackPlan& plan) {
  const int32_t after = 100 - plan.change + plan.refused();
  return {{{after + plan.applied, after}, std::nullopt}, std::nullopt};
}

// A node ends on an error handed up as the door's top does: its exit code is
// the run-time error (a wait left on a signal ends as the signal's end).
void endOn(const FileFailure& error) {
  if (!error) return;
  if (error->cause == FileErrorCause::signalled) endProgramOnSignal();
  _exit(error->dosError);
}

// The quit of a call that moved `change` minutes.
void quitWith(const std::string& name, int32_t nearPosition, int32_t change) {
  AccountRecord stored;
  endOn(writeBackAccount({name, nearPosition, change, kMaxBalance, {change}}, handBackOfACallOf100, stored,
                         linuxFileSystem())
            .error);
}

// Runs `body` in a child process; its exit code is the run-time error that
// ended it, or 0. A signal in a wait ends it as the door's runtime ends.
template <typename Body>
pid_t forkRunning(Body body) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int code = 0;
  try {
    body();
  } catch (const ProgramEnded& ended) {
    code = ended.exitCode;
  }
  _exit(code);
}

// How many requests wait in the kernel's queue for a lock of the lock
// file, from /proc/locks (a waiter's line is marked "->"); -1 when the
// system does not show them.
int lockWaitersQueued() {
  struct stat lockFile {};
  std::ifstream locks("/proc/locks");
  if (stat(kAccountLockFileName, &lockFile) != 0 || !locks) return -1;
  const std::string inode = ":" + std::to_string(lockFile.st_ino);
  int waiting = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, type, pid, where;
    fields >> number >> arrow >> kind >> advisory >> type >> pid >> where;
    const bool sameFile = where.size() > inode.size() && where.ends_with(inode);
    if (arrow == "->" && sameFile) ++waiting;
  }
  return waiting;
}

// Whether process `pid` sleeps in a queued wait for a record lock (fcntl
// F_OFD_SETLKW), from /proc/PID/syscall; nullopt where the system does not
// tell.
std::optional<bool> asleepInLockQueue(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fd, command;
  if (!(file >> number)) return std::nullopt;
  if (!(file >> fd >> command)) return false;  // "running"
  return number == std::to_string(SYS_fcntl) && std::stol(command, nullptr, 16) == F_OFD_SETLKW;
}

// A forked node is in the queue only once the kernel says so: a time of its
// own to get there would be too short on a loaded machine. Its own sleep in
// the lock's wait says so for certain; where that cannot be seen, the
// kernel's list of locks showing `count` waiters (a list that may show a
// line twice while other locks change).
void waitUntilQueued(pid_t node, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<bool> asleep = asleepInLockQueue(node);
    if (asleep && *asleep) return;
    const int queued = asleep ? 0 : lockWaitersQueued();
    if (queued < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      return;
    }
    if (!asleep && static_cast<size_t>(queued) >= count) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The records of an account file, or a failure saying what is wrong with it:
// whole records only, each numbered for its place, no name twice.
::testing::AssertionResult validAccounts(const std::string& bytes, std::vector<AccountRecord>& records) {
  records.clear();
  if (bytes.size() % kAccountRecordSize != 0) {
    return ::testing::AssertionFailure() << bytes.size() << " bytes: a cut record";
  }
  std::set<std::string> names;
  for (size_t offset = 0; offset < bytes.size(); offset += kAccountRecordSize) {
    AccountRecord record = decodeAccountRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
    if (record.recordNumber != static_cast<int32_t>(records.size())) {
      return ::testing::AssertionFailure()
             << record.name << " numbered " << record.recordNumber << " at " << records.size();
    }
    if (!names.insert(record.name).second) return ::testing::AssertionFailure() << record.name << " twice";
    records.push_back(record);
  }
  return ::testing::AssertionSuccess();
}

// One line of KELVARO.LOG taken apart.
struct LogLine {
  std::string account;
  std::string action;
  std::optional<int32_t> balanceBefore, balanceAfter;
  std::optional<int32_t> minutesBefore, minutesAfter;
};

std::optional<int32_t> logValue(const std::string& text) {
  if (text == "-") return std::nullopt;
  return std::stoi(text);
}

// "balance 5 -> 15" or "minutes -".
void logChange(const std::string& field, std::optional<int32_t>& before, std::optional<int32_t>& after) {
  std::istringstream words(field);
  std::string label, first, arrow, second;
  words >> label >> first >> arrow >> second;
  before = logValue(first);
  after = arrow.empty() ? std::nullopt : logValue(second);
}

std::vector<LogLine> parseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = logFields(line);
    EXPECT_EQ(fields.size(), 7u) << line;
    if (fields.size() != 7) continue;
    LogLine parsed{fields[2], fields[3], {}, {}, {}, {}};
    logChange(fields[4], parsed.balanceBefore, parsed.balanceAfter);
    logChange(fields[5], parsed.minutesBefore, parsed.minutesAfter);
    lines.push_back(parsed);
  }
  return lines;
}

// The log's lines are in the order of the changes: each starts from what
// the one before it left, so their sum is the balance stored now. Returns
// how many lines there are.
size_t expectLogAddsUp(const std::vector<AccountRecord>& records, const std::vector<LogLine>& lines) {
  std::map<std::string, int32_t> balances;
  for (const AccountRecord& record : records) balances[record.name] = record.balance;
  std::map<std::string, std::optional<int32_t>> logged;
  for (const LogLine& line : lines) {
    std::optional<int32_t>& last = logged[line.account];
    EXPECT_EQ(line.balanceBefore, last) << line.account << ": " << line.action;
    last = line.balanceAfter;
    // What a quit moves, it moves between the call and the account.
    if (line.minutesBefore) {
      EXPECT_EQ(*line.minutesBefore - *line.minutesAfter, *line.balanceAfter - line.balanceBefore.value_or(0))
          << line.action;
    }
  }
  for (const auto& [name, balance] : logged) {
    if (balance) {
      EXPECT_EQ(balances.count(name), 1u) << name << " lost";
      EXPECT_EQ(balances[name], *balance) << name;
    } else {
      EXPECT_EQ(balances.count(name), 0u) << name << " deleted, yet there";
    }
  }
  EXPECT_EQ(balances.size(), static_cast<size_t>(std::count_if(logged.begin(), logged.end(),
                                                               [](const auto& entry) { return entry.second; })));
  return lines.size();
}

class AccountNodes : public BankDoor {};
}  // namespace

TEST_F(AccountNodes, EightNodesLoseNoUpdateAndTheLogAccountsForEveryBalance) {
  constexpr int kNodes = 8;
  constexpr int kOperations = 500;
  constexpr unsigned kNames = 24;
  std::vector<pid_t> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.push_back(forkRunning([node] {
      setAccountLogNode(node);
      AccountRecord account;
      std::mt19937 random(static_cast<unsigned>(node) * 7919u);
      for (int i = 0; i < kOperations; ++i) {
        const std::string name = poolName(random() % kNames);
        switch (random() % 6) {
          case 0:  // a caller who only looks
            endOn(findOrCreateAccount(name, account, nullptr, linuxFileSystem()));
            break;
          case 1:  // a deposit the balance at the logon allowed, then the quit
          case 2: {
            endOn(findOrCreateAccount(name, account, nullptr, linuxFileSystem()));
            int32_t room = std::max(0, kMaxBalance - account.balance);
            quitWith(name, account.recordNumber, static_cast<int32_t>(random() % (room + 1)));
            break;
          }
          case 3: {  // a withdrawal, then the quit
            endOn(findOrCreateAccount(name, account, nullptr, linuxFileSystem()));
            int32_t balance = std::max(0, account.balance);
            quitWith(name, account.recordNumber, -static_cast<int32_t>(random() % (balance + 1)));
            break;
          }
          case 4:  // the sysop sets a balance, seen where it was a moment ago
            endOn(setAccountBalance(name, static_cast<int32_t>(random() % kNames), static_cast<int32_t>(random() % 50),
                                    linuxFileSystem())
                      .error);
            break;
          default:  // the sysop deletes someone else's account
            endOn(deleteAccount(poolName(random() % kNames), NameMatch::exact, linuxFileSystem()).error);
        }
      }
    }));
  }
  for (pid_t pid : nodes) EXPECT_EQ(exitStatusOf(pid), 0);

  std::vector<AccountRecord> records;
  ASSERT_TRUE(validAccounts(readFile(kAccountFileName), records));
  EXPECT_GT(expectLogAddsUp(records, parseLog(readFile(kAccountLogFileName))), size_t{kNodes * kOperations / 2});
}

namespace {
// Whether the killed-writer test's announcements hold that of step `step`
// whole: each is the step's number, the file's size and the file.
bool announcedStep(const std::string& received, uint32_t step) {
  uint32_t header[2] = {0, 0};
  for (size_t at = 0; at + sizeof header <= received.size(); at += sizeof header + header[1]) {
    std::memcpy(header, received.data() + at, sizeof header);
    if (at + sizeof header + header[1] > received.size()) return false;
    if (header[0] >= step) return true;
  }
  return false;
}
}  // namespace

// A writer killed at a random moment of its steps: the file is whole and
// holds every account either as it was before the step or as the step left it.
TEST_F(AccountNodes, AKilledWriterLeavesTheFileAsItWasOrAsTheStepLeftIt) {
  constexpr int kRounds = 60;
  constexpr unsigned kAccounts = 20;
  // The step number `step` of round `round`, the same in the writer and
  // when it is made again here.
  auto runStep = [](int round, uint32_t step) {
    std::mt19937 random(static_cast<unsigned>(round) * 100003u + step);
    const std::string name = poolName(random() % (kAccounts + 4));
    const int32_t amount = static_cast<int32_t>(random() % 40);
    switch (random() % 6) {
      case 0:
        quitWith(name, static_cast<int32_t>(random() % kAccounts), amount);
        break;
      case 1:
        quitWith(name, static_cast<int32_t>(random() % kAccounts), -amount);
        break;
      case 2:
        endOn(setAccountBalance(name, static_cast<int32_t>(random() % kAccounts), amount, linuxFileSystem()).error);
        break;
      case 3:
        endOn(addAccount(name, amount, NameMatch::exact, linuxFileSystem()).error);
        break;
      case 4:
        endOn(deleteAccount(name, NameMatch::exact, linuxFileSystem()).error);
        break;
      default:
        endOn(setAllAccountBalances(amount, linuxFileSystem()).error);
    }
  };
  std::string initial;
  for (unsigned k = 0; k < kAccounts; ++k) initial += recordBytes({poolName(k), static_cast<int32_t>(k), int32_t(k)});

  TempDirectory replay("kelvaro-replay");
  std::mt19937 timing(12345);
  size_t stepsMade = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    writeFile(kAccountFileName, initial);
    // The round before left its journal, for the file it knew.
    std::remove(kAccountJournalFileName);
    int announcements[2];
    ASSERT_EQ(pipe(announcements), 0);
    fcntl(announcements[1], F_SETPIPE_SZ, 1 << 20);  // room, so the writer never waits for the test
    // Before each step the writer sends its number and the file as it is,
    // in one write smaller than a pipe's atomic size.
    pid_t writer = forkRunning([&] {
      close(announcements[0]);
      for (uint32_t step = 0;; ++step) {
        std::string file = readFile(kAccountFileName);
        uint32_t header[2] = {step, static_cast<uint32_t>(file.size())};
        std::string message(reinterpret_cast<const char*>(header), sizeof header);
        message += file;
        if (write(announcements[1], message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
          _exit(1);
        }
        runStep(round, step);
      }
    });
    close(announcements[1]);
    // The kill comes in a random step, at a random moment of it: the writer
    // is let announce that step first, however slow the machine is.
    const uint32_t killedInStep = timing() % 6;
    std::string received;
    char buffer[4096];
    ssize_t got = 0;
    while (!announcedStep(received, killedInStep) && (got = read(announcements[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<size_t>(got));
    }
    ASSERT_TRUE(announcedStep(received, killedInStep));
    std::this_thread::sleep_for(std::chrono::microseconds(timing() % 3000));
    kill(writer, SIGKILL);
    EXPECT_EQ(exitStatusOf(writer), 128 + SIGKILL);
    while ((got = read(announcements[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(got));
    close(announcements[0]);

    // The last message: the step under way when the kill came, and the file before it.
    uint32_t header[2] = {0, 0};
    std::string before;
    for (size_t at = 0; at + sizeof header <= received.size(); at += sizeof header + header[1]) {
      std::memcpy(header, received.data() + at, sizeof header);
      before = received.substr(at + sizeof header, header[1]);
    }
    const uint32_t step = header[0];
    stepsMade += step;
    std::string after;
    {
      CurrentDirectory there(replay.path());
      replay.write(kAccountFileName, before);
      runStep(round, step);
      after = replay.read(kAccountFileName);
    }
    const std::string now = readFile(kAccountFileName);
    std::vector<AccountRecord> records;
    EXPECT_TRUE(validAccounts(now, records));
    EXPECT_TRUE(now == before || now == after) << "step " << step;
  }
  // The kills came at many points of the writers' work, not at its start.
  EXPECT_GT(stepsMade, size_t{kRounds});
}

// Nodes that find the lock taken are served in the order they came, and the
// node that gives it back and asks again at once comes after all of them.
TEST_F(AccountNodes, WaitersAreServedInTheOrderTheyCame) {
  int order[2], release[2];
  ASSERT_EQ(pipe(order), 0);
  ASSERT_EQ(pipe(release), 0);
  // Each node says who it is while it holds the lock.
  auto takeAndSay = [&](char who) {
    AccountFileLock lock(AccountLockMode::exclusive, disk);
    endOn(lock.failure());
    EXPECT_EQ(write(order[1], &who, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  std::vector<pid_t> nodes;
  nodes.push_back(forkRunning([&] {
    {
      AccountFileLock lock(AccountLockMode::exclusive, disk);
      endOn(lock.failure());
      EXPECT_EQ(write(order[1], "H", 1), 1);
      char go = 0;
      EXPECT_EQ(read(release[0], &go, 1), 1);
    }
    takeAndSay('h');  // at once, as a node's next step may
  }));
  char first = 0;
  ASSERT_EQ(read(order[0], &first, 1), 1);
  const std::string waiters = "ABCDE";
  for (size_t k = 0; k < waiters.size(); ++k) {
    const char who = waiters[k];
    nodes.push_back(forkRunning([&, who] { takeAndSay(who); }));
    waitUntilQueued(nodes.back(), k + 1);  // queued before the next comes
  }
  ASSERT_EQ(write(release[1], "g", 1), 1);
  for (pid_t pid : nodes) EXPECT_EQ(exitStatusOf(pid), 0);
  close(order[1]);
  std::string served(1, first);
  char who = 0;
  while (read(order[0], &who, 1) == 1) served += who;
  close(order[0]);
  close(release[0]);
  close(release[1]);
  EXPECT_EQ(served, "H" + waiters + "h");
}

namespace {
// Keeps this process to two of the cores it may use, so that the nodes of a
// test outnumber the cores as they do on a busy BBS machine.
void runOnTwoCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  }
  sched_setaffinity(0, sizeof two, &two);
}
}  // namespace

// 64 nodes queued one after the other behind a holder, all on two cores:
// each is served in the order it queued, also when the holder or a node
// waiting in the queue is killed, and the holder asking again at once comes
// after all of them.
TEST_F(AccountNodes, SixtyFourNodesOnTwoCoresAreServedInTheOrderTheyQueued) {
  constexpr int kWaiters = 64;
  const struct {
    const char* what;
    bool holderKilled;
    int waiterKilled;  // its place in the queue, or -1
  } cases[] = {
      {"nobody killed", false, -1},
      {"the holder killed", true, -1},
      {"the first in the queue killed", false, 0},
      {"one in the middle of the queue killed", false, kWaiters / 2},
      {"the last in the queue killed", false, kWaiters - 1},
  };
  // Queuing 64 processes one by one may take a loaded machine longer than
  // a step's usual wait.
  setAccountLockWaitMs(60000);
  // The holder is '*' (and '+' when it asks again), the waiters '0' onwards.
  auto waiterName = [](int place) { return static_cast<char>('0' + place); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int order[2], release[2];
    ASSERT_EQ(pipe(order), 0);
    ASSERT_EQ(pipe(release), 0);
    auto takeAndSay = [&](char who) {
      AccountFileLock lock(AccountLockMode::exclusive, disk);
      endOn(lock.failure());
      EXPECT_EQ(write(order[1], &who, 1), 1);
    };
    const pid_t holder = forkRunning([&] {
      runOnTwoCores();
      {
        AccountFileLock lock(AccountLockMode::exclusive, disk);
        endOn(lock.failure());
        EXPECT_EQ(write(order[1], "*", 1), 1);
        char go = 0;
        EXPECT_EQ(read(release[0], &go, 1), 1);
      }
      takeAndSay('+');
    });
    char first = 0;
    ASSERT_EQ(read(order[0], &first, 1), 1);
    std::vector<pid_t> waiters;
    std::string expected(1, first);
    for (int place = 0; place < kWaiters; ++place) {
      waiters.push_back(forkRunning([&, place] {
        runOnTwoCores();
        takeAndSay(waiterName(place));
      }));
      waitUntilQueued(waiters.back(), static_cast<size_t>(place) + 1);
      if (place != c.waiterKilled) expected += waiterName(place);
    }
    if (c.waiterKilled >= 0) {
      kill(waiters[static_cast<size_t>(c.waiterKilled)], SIGKILL);
      EXPECT_EQ(exitStatusOf(waiters[static_cast<size_t>(c.waiterKilled)]), 128 + SIGKILL);
    }
    if (c.holderKilled) {
      kill(holder, SIGKILL);
      EXPECT_EQ(exitStatusOf(holder), 128 + SIGKILL);
    } else {
      ASSERT_EQ(write(release[1], "g", 1), 1);
      EXPECT_EQ(exitStatusOf(holder), 0);
      expected += '+';
    }
    for (int place = 0; place < kWaiters; ++place) {
      if (place != c.waiterKilled) {
        EXPECT_EQ(exitStatusOf(waiters[static_cast<size_t>(place)]), 0) << place;
      }
    }
    close(order[1]);
    std::string served(1, first);
    char who = 0;
    while (read(order[0], &who, 1) == 1) served += who;
    close(order[0]);
    close(release[0]);
    close(release[1]);
    EXPECT_EQ(served, expected);
  }
}

// Readers queued one behind the other hold the lock together, and a writer
// queued behind them waits for both.
TEST_F(AccountNodes, QueuedReadersShareTheLockAndTheWriterBehindThemWaits) {
  int order[2], release[2], together[2];
  ASSERT_EQ(pipe(order), 0);
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(together), 0);
  auto say = [&](char who) { EXPECT_EQ(write(order[1], &who, 1), 1); };
  std::vector<pid_t> nodes;
  nodes.push_back(forkRunning([&] {
    AccountFileLock lock(AccountLockMode::exclusive, disk);
    endOn(lock.failure());
    say('*');
    char go = 0;
    EXPECT_EQ(read(release[0], &go, 1), 1);
  }));
  char first = 0;
  ASSERT_EQ(read(order[0], &first, 1), 1);
  // The first reader stays until the second is in beside it (a guard of ten
  // seconds only keeps a failing run from hanging).
  nodes.push_back(forkRunning([&] {
    AccountFileLock lock(AccountLockMode::shared, disk);
    endOn(lock.failure());
    say('r');
    pollfd second{together[0], POLLIN, 0};
    char byte = 0;
    say(poll(&second, 1, 10000) == 1 && read(together[0], &byte, 1) == 1 ? 'R' : 'x');
  }));
  waitUntilQueued(nodes.back(), 1);
  nodes.push_back(forkRunning([&] {
    AccountFileLock lock(AccountLockMode::shared, disk);
    endOn(lock.failure());
    say('s');
    EXPECT_EQ(write(together[1], "s", 1), 1);
  }));
  waitUntilQueued(nodes.back(), 2);
  nodes.push_back(forkRunning([&] {
    AccountFileLock lock(AccountLockMode::exclusive, disk);
    endOn(lock.failure());
    say('w');
  }));
  waitUntilQueued(nodes.back(), 3);
  ASSERT_EQ(write(release[1], "g", 1), 1);
  for (pid_t pid : nodes) EXPECT_EQ(exitStatusOf(pid), 0);
  close(order[1]);
  std::string served(1, first);
  char who = 0;
  while (read(order[0], &who, 1) == 1) served += who;
  for (int fd : {order[0], release[0], release[1], together[0], together[1]}) close(fd);
  // The two readers hold the lock together, so either may say so first.
  EXPECT_TRUE(served == "*rsRw" || served == "*srRw") << served;
}

// A door of an earlier release waits by the turn alone (byte 1, then the
// accounts' byte) while doors of this one queue: nobody waits for anybody
// for good, and those queued keep their order among themselves.
TEST_F(AccountNodes, ADoorOfAnEarlierReleaseAndQueuedDoorsAllGetThrough) {
  int order[2], release[2];
  ASSERT_EQ(pipe(order), 0);
  ASSERT_EQ(pipe(release), 0);
  auto say = [&](char who) { EXPECT_EQ(write(order[1], &who, 1), 1); };
  std::vector<pid_t> nodes;
  nodes.push_back(forkRunning([&] {
    AccountFileLock lock(AccountLockMode::exclusive, disk);
    endOn(lock.failure());
    say('*');
    char go = 0;
    EXPECT_EQ(read(release[0], &go, 1), 1);
  }));
  char first = 0;
  ASSERT_EQ(read(order[0], &first, 1), 1);
  nodes.push_back(forkRunning([&] {
    const int fd = open(kAccountLockFileName, O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    lock.l_start = kAccountLockTurnByte;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLKW, &lock), 0);
    lock.l_start = kAccountLockByte;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLKW, &lock), 0);
    lock.l_type = F_UNLCK;
    lock.l_start = kAccountLockTurnByte;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    say('o');
    close(fd);
  }));
  waitUntilQueued(nodes.back(), 1);
  for (char who : {'a', 'b', 'c'}) {
    nodes.push_back(forkRunning([&, who] {
      AccountFileLock lock(AccountLockMode::exclusive, disk);
      endOn(lock.failure());
      say(who);
    }));
    waitUntilQueued(nodes.back(), static_cast<size_t>(who - 'a') + 2);
  }
  ASSERT_EQ(write(release[1], "g", 1), 1);
  for (pid_t pid : nodes) EXPECT_EQ(exitStatusOf(pid), 0);
  close(order[1]);
  std::string served(1, first);
  char who = 0;
  while (read(order[0], &who, 1) == 1) served += who;
  for (int fd : {order[0], release[0], release[1]}) close(fd);
  std::string queued = served;
  std::erase(queued, 'o');
  EXPECT_EQ(queued, "*abc");
  EXPECT_EQ(served.size(), 5u) << served;
}

// A signal that ends the program ends it during the wait for the lock at
// once, with its usual exit code.
TEST_F(AccountNodes, ASignalEndsTheWaitForTheLockAtOnce) {
  const int lockFd = open(kAccountLockFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(lockFd, F_OFD_SETLK, &whole), 0);
  const struct {
    int signal;
    int exitCode;
  } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 0}, {SIGINT, 128 + SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t node = forkRunning([&] {
      installSignalHandlers();
      EXPECT_EQ(write(ready[1], "r", 1), 1);
      AccountFileLock lock(AccountLockMode::shared, disk);
      endOn(lock.failure());
      _exit(99);  // the lock was never to be had
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.signal == SIGINT ? 0 : 50));
    const auto sent = std::chrono::steady_clock::now();
    kill(node, c.signal);
    EXPECT_EQ(exitStatusOf(node), c.exitCode);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    close(ready[0]);
    close(ready[1]);
  }
  close(lockFd);
}

// The caller's quit with each hand-back kind killed at a random moment
// between its start and the end of the process, then the next step of
// another node: the hand-back and the account agree in every trial, and the
// log adds up to every balance.
TEST_F(AccountNodes, AQuitKilledAnywhereLeavesTheHandBackAndTheAccountAgreeing) {
  constexpr int kTrialsPerKind = 40;
  const std::string doorsTmp = std::string(6, 'h') + std::string("\x2D\x00", 2) + std::string(248, 'k');  // 45
  const std::string modUser = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n";
  auto freshFiles = [&] {
    for (const char* name : {kAccountFileName, kAccountLogFileName, kAccountJournalFileName, "MODUSER.DAT"}) {
      std::remove(name);
    }
    writeFile("DOORS.TMP", doorsTmp);
    setAccountLogNode(1);
    endOn(addAccount("Caller", 5, NameMatch::exact, disk).error);
    endOn(addAccount("Other", 7, NameMatch::exact, disk).error);
  };
  // 10 minutes deposited out of 54, 44 left.
  auto quit = [this] {
    bank.currentAccount = {"Caller", 0, 15};
    bank.callTransfers.amounts = {10};
    bank.callMinutes = 44;
    bank.callStartMinutes = 54;
    endOn(saveCallersAccount(bank));
  };
  std::mt19937 timing(4242);
  for (std::string kind : {"doorstmp", "moduser"}) {
    writableDoorOptions.handBack = kind;
    bank.call = bankCallFromRecords();
    // The kills fall over about twice as long as a whole quit takes here,
    // in a forked node as the trials run it (one that opens the files
    // afresh, which this process keeps open).
    freshFiles();
    auto quitInANode = [&](auto afterReady) {
      int ready[2];
      EXPECT_EQ(pipe(ready), 0);
      pid_t node = forkRunning([&] {
        close(ready[0]);
        setAccountLogNode(2);
        if (write(ready[1], "q", 1) != 1) _exit(1);
        quit();
      });
      close(ready[1]);
      char byte = 0;
      EXPECT_EQ(read(ready[0], &byte, 1), 1);
      close(ready[0]);
      afterReady(node);
    };
    int64_t quitUs = 0;
    quitInANode([&](pid_t node) {
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(exitStatusOf(node), 0);
      quitUs =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    });
    int kept = 0, undone = 0;
    for (int trial = 0; trial < kTrialsPerKind; ++trial) {
      SCOPED_TRACE(std::string(kind == "moduser" ? "moduser " : "doorstmp ") + std::to_string(trial));
      freshFiles();
      quitInANode([&](pid_t node) {
        std::this_thread::sleep_for(std::chrono::microseconds(timing() % (2 * quitUs + 1)));
        kill(node, SIGKILL);
        exitStatusOf(node);
      });

      // Another node's next step.
      setAccountLogNode(3);
      quitWith("Other", 1, 3);
      std::vector<AccountRecord> records;
      ASSERT_TRUE(validAccounts(readFile(kAccountFileName), records));
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[1].balance, 10);
      const bool deposited = records[0].balance == 15;
      EXPECT_TRUE(deposited || records[0].balance == 5) << records[0].balance;
      if (kind == "doorstmp") {
        EXPECT_EQ(minutesIn(readFile("DOORS.TMP")), deposited ? 44 : 45);
      } else {
        EXPECT_EQ(exists("MODUSER.DAT") ? readFile("MODUSER.DAT") : "", deposited ? modUser : "");
      }
      expectLogAddsUp(records, parseLog(readFile(kAccountLogFileName)));
      (deposited ? kept : undone)++;
    }
    // The kills fell on both sides of the hand-back.
    EXPECT_GT(kept, 0);
    EXPECT_GT(undone, 0);
  }
}

// The lock file stays open between a node's steps. The node must still keep
// out a node locking the file now under the name: one made after an admin
// removed the old one, or a process forked from it, which shares its open
// file and so would share its locks.
TEST_F(AccountNodes, ALockFileKeptOpenKeepsOutAForkedNodeAndOneOnANewFile) {
  setAccountLockWaitMs(200);
  const struct {
    const char* what;
    bool removeLockFile;
  } cases[] = {{"a forked node", false}, {"a node on a new lock file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      AccountFileLock warm(AccountLockMode::exclusive, disk);
      ASSERT_FALSE(warm.failure());
    }
    if (c.removeLockFile) {
      ASSERT_EQ(unlink(kAccountLockFileName), 0);
    }
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = forkRunning([&] {
      AccountFileLock lock(AccountLockMode::exclusive, disk);
      endOn(lock.failure());
      EXPECT_EQ(write(held[1], "h", 1), 1);
      char go = 0;
      EXPECT_EQ(read(release[0], &go, 1), 1);
    });
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    FileFailure whileHeld;
    { whileHeld = AccountFileLock(AccountLockMode::exclusive, disk).failure(); }
    ASSERT_EQ(write(release[1], "g", 1), 1);
    EXPECT_TRUE(whileHeld && whileHeld->cause == FileErrorCause::locked);
    EXPECT_EQ(exitStatusOf(holder), 0);
    {
      AccountFileLock lock(AccountLockMode::exclusive, disk);
      EXPECT_FALSE(lock.failure());
    }
    for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
  }
}

namespace {
// What another node or an admin does to the files between two steps of this
// one, which keeps them open.
void deleteOnAnotherNode() {
  exitStatusOf(forkRunning([] { endOn(deleteAccount("Ann", NameMatch::exact, linuxFileSystem()).error); }));
}
void setEveryBalanceOnAnotherNode() {
  exitStatusOf(forkRunning([] { endOn(setAllAccountBalances(5, linuxFileSystem()).error); }));
}
void swapOnAnotherNode() {
  exitStatusOf(forkRunning([] {
    NewAccountFile converted(linuxFileSystem());
    if (converted.create() != 0) _exit(1);
    converted.append(encodeAccountRecord({"Zed", 0, 3}));
    std::string backup;
    endOn(converted.install(backup));
  }));
}
void removeTheAccountFile() { std::filesystem::remove(kAccountFileName); }
void restoreTheAccountFileFromABackup() {
  std::filesystem::copy_file("backup.dat", "restored.tmp");
  std::filesystem::rename("restored.tmp", kAccountFileName);
}
void rotateTheLog() { std::filesystem::rename(kAccountLogFileName, "KELVARO.LOG.1"); }
void removeTheJournal() { std::filesystem::remove(kAccountJournalFileName); }
}  // namespace

// A step keeps the account file, the journal and the log open for the next.
// Whatever was put under their names meanwhile is what the next step must
// use: a new account lands in the account file named now, its line in the
// log named now, its slot in the journal named now.
TEST_F(AccountNodes, AStepUsesTheFilesTheirNamesNameNowAfterAnotherNodeOrAnAdminReplacedThem) {
  const struct {
    const char* what;
    void (*change)();
  } cases[] = {
      {"a delete on another node", deleteOnAnotherNode},
      {"every balance set on another node", setEveryBalanceOnAnotherNode},
      {"the converter's swap on another node", swapOnAnotherNode},
      {"the account file removed", removeTheAccountFile},
      {"the account file restored from a backup", restoreTheAccountFileFromABackup},
      {"the log moved away to rotate it", rotateTheLog},
      {"the journal removed", removeTheJournal},
  };
  const std::string fourAccounts = recordBytes({"Ann", 0, 10}) + recordBytes({"Bob", 1, 20}) +
                                   recordBytes({"Cy", 2, 30}) + recordBytes({"Di", 3, 40});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* leftOver : {kAccountLogFileName, "KELVARO.LOG.1", kAccountJournalFileName, "ZORERAZE.BAK"}) {
      std::filesystem::remove(leftOver);
    }
    writeFile(kAccountFileName, fourAccounts);
    writeFile("backup.dat", fourAccounts);
    // This node's step: the files are open from here on.
    ASSERT_FALSE(setAccountBalance("Bob", 1, 21, disk).error);
    const std::string loggedBefore = readFile(kAccountLogFileName);
    c.change();
    const std::string accountsNow = exists(kAccountFileName) ? readFile(kAccountFileName) : "";
    const std::string logNow = exists(kAccountLogFileName) ? readFile(kAccountLogFileName) : "";

    const AccountChange added = addAccount("Eve", 9, NameMatch::exact, disk);
    ASSERT_FALSE(added.error);
    const auto eveAt = static_cast<int32_t>(accountsNow.size() / kAccountRecordSize);
    EXPECT_EQ(added.position, eveAt);
    EXPECT_EQ(readFile(kAccountFileName), accountsNow + recordBytes({"Eve", eveAt, 9}));
    const std::string log = readFile(kAccountLogFileName);
    ASSERT_EQ(log.substr(0, logNow.size()), logNow);
    const std::vector<LogLine> lines = parseLog(log.substr(logNow.size()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].account, "Eve");
    if (exists("KELVARO.LOG.1")) {
      EXPECT_EQ(readFile("KELVARO.LOG.1"), loggedBefore);
    }
    EXPECT_EQ(std::filesystem::file_size(kAccountJournalFileName), static_cast<uintmax_t>(kAccountJournalRingSize));
    EXPECT_FALSE(accountJournalPending(disk));
  }
}
