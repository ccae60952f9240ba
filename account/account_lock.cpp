#include "account/account_lock.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
using Clock = std::chrono::steady_clock;

// How a taken lock is waited for. In the kernel's queue where the lock file
// is local. Over NFS a blocked lock is not always queued: an NFSv4.0 client
// (or one whose server sends no notice when a lock comes free) asks again
// after 1 s, then 2 s, 4 s, so there the lock is asked for again and again,
// a tenth of a millisecond apart at first and a millisecond at most.
enum class LockWait { unknown, queued, polled };
constexpr int64_t kFirstRetryUs = 100;
constexpr int64_t kLongestRetryUs = 1000;
constexpr std::chrono::microseconds kGiveWay{1000};

struct AccountLockState {
  AccountLockTimeoutHandler timeoutHandler = nullptr;
  int waitMs = kAccountLockWaitMs;
  int64_t lastWaitUs = 0;
  AccountFileLock* held = nullptr;    // the locks this process holds, the newest first
  LockWait wait = LockWait::unknown;  // decided at the first lock: the folder stays the same
  Clock::time_point handedOver{};     // when this node last gave the lock to a node holding the turn
};
AccountLockState lockState;

LockWait lockWaitFor(FileSystem& files, int fd) {
  if (lockState.wait == LockWait::unknown) {
    struct statfs info {};
    const bool network = files.fstatfs(fd, info) == 0 && info.f_type == NFS_SUPER_MAGIC;
    lockState.wait = network ? LockWait::polled : LockWait::queued;
  }
  return lockState.wait;
}

enum class LockResult { taken, busy, failed, signalled };

// A node takes the turn before it asks for the accounts' byte and keeps it
// while it waits, so the nodes that come after it wait for the turn in the
// kernel's queue, one behind the other, and a node that has just given the
// accounts' byte back cannot take it again ahead of the one that holds the
// turn. (The kernel gives a free lock to whoever asks first, so a queue on
// one byte alone would not keep the order.) A lock on the whole file covers
// both bytes and excludes every node.
struct LockRequest {
  FileSystem* files;
  int fd;
  struct flock lock;
};

LockRequest requestFor(FileSystem& files, int fd, short type, off_t byte) {
  LockRequest request{&files, fd, {}};
  request.lock.l_type = type;
  request.lock.l_whence = SEEK_SET;
  request.lock.l_start = byte;
  request.lock.l_len = 1;
  return request;
}

LockResult tryLock(LockRequest& request) {
  for (;;) {
    if (request.files->setLock(request.fd, request.lock) == 0) return LockResult::taken;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? LockResult::busy : LockResult::failed;
  }
}

// Waits in the kernel's queue until the lock is taken, it cannot be had,
// the deadline passes or a signal comes.
LockResult waitInQueue(LockRequest& request, Clock::time_point deadline) {
  for (;;) {
    const int64_t leftUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (leftUs <= 0) return LockResult::busy;
    const BlockingCallOutcome outcome = request.files->waitForLock(request.fd, request.lock, leftUs);
    switch (outcome.end) {
      case BlockingCallEnd::returned:
        if (outcome.result == 0) return LockResult::taken;
        if (outcome.error == EINTR) continue;  // a signal the program goes on after
        // No lock manager answering counts as a lock that cannot be had.
        return LockResult::failed;
      case BlockingCallEnd::timedOut:
        // The lock may have come just as the deadline did.
        return tryLock(request) == LockResult::taken ? LockResult::taken : LockResult::busy;
      case BlockingCallEnd::signalled:
        return LockResult::signalled;
    }
  }
}

// Asks again and again until the deadline, sleeping in poll() between the
// tries, so a signal cuts the sleep short.
LockResult pollForLock(LockRequest& request, Clock::time_point deadline) {
  int64_t retryUs = kFirstRetryUs;
  for (;;) {
    const int64_t leftUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (leftUs <= 0) return LockResult::busy;
    const int64_t pauseUs = std::max<int64_t>(1, std::min(retryUs, leftUs));
    pollfd signals{signalPipeFd(), POLLIN, 0};
    const timespec pause{static_cast<time_t>(pauseUs / 1000000), static_cast<long>(pauseUs % 1000000 * 1000)};
    ppoll(&signals, 1, &pause, nullptr);
    if (signalPending()) return LockResult::signalled;
    const LockResult result = tryLock(request);
    if (result != LockResult::busy) return result;
    retryUs = std::min(retryUs * 2, kLongestRetryUs);
  }
}

// A node that has just handed the lock to a waiting node lets the next
// waiter wake and take the turn before it asks again: the kernel would give
// the free turn to whoever asks first, and that is the node already running.
// False when a signal came meanwhile.
bool giveWayAfterHandOver(Clock::time_point now) {
  const Clock::time_point until = lockState.handedOver + kGiveWay;
  if (now >= until) return true;
  const int64_t pauseUs = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
  pollfd signals{signalPipeFd(), POLLIN, 0};
  const timespec pause{0, static_cast<long>(pauseUs * 1000)};
  ppoll(&signals, 1, &pause, nullptr);
  return !signalPending();
}

// Whether a node holds the turn, waiting for the accounts' byte.
bool turnHeldElsewhere(FileSystem& files, int fd) {
  LockRequest turn = requestFor(files, fd, F_WRLCK, kAccountLockTurnByte);
  return files.getLock(fd, turn.lock) == 0 && turn.lock.l_type != F_UNLCK;
}

// A free lock is taken at once; a taken one is waited for.
LockResult takeLock(LockRequest& request, Clock::time_point deadline) {
  const LockResult result = tryLock(request);
  if (result != LockResult::busy) return result;
  return lockWaitFor(*request.files, request.fd) == LockWait::queued ? waitInQueue(request, deadline)
                                                                     : pollForLock(request, deadline);
}

// The turn, then the accounts' byte, then the turn goes to the next node.
// On any other result the caller closes the descriptor, which drops both.
LockResult waitForLock(FileSystem& files, int fd, AccountLockMode mode) {
  const Clock::time_point start = Clock::now();
  if (!giveWayAfterHandOver(start)) return LockResult::signalled;
  const Clock::time_point deadline = start + std::chrono::milliseconds(lockState.waitMs);
  LockRequest turn = requestFor(files, fd, F_WRLCK, kAccountLockTurnByte);
  LockResult result = takeLock(turn, deadline);
  if (result != LockResult::taken) return result;
  LockRequest accounts = requestFor(files, fd, mode == AccountLockMode::shared ? F_RDLCK : F_WRLCK, kAccountLockByte);
  result = takeLock(accounts, deadline);
  if (result != LockResult::taken) return result;
  turn.lock.l_type = F_UNLCK;
  if (files.setLock(fd, turn.lock) != 0) return LockResult::failed;
  lockState.lastWaitUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  return LockResult::taken;
}

// The lock is not held when this runs: the timeout handler talks to the caller.
[[noreturn]] void giveUp(LockResult result) {
  if (result == LockResult::signalled) endProgramOnSignal();
  if (lockState.timeoutHandler) lockState.timeoutHandler();
  runtimeError(dosError::accessDenied, fileOperation("locking", kAccountLockFileName));
}
}  // namespace

void setAccountLockTimeoutHandler(AccountLockTimeoutHandler handler) { lockState.timeoutHandler = handler; }

void setAccountLockWaitMs(int ms) { lockState.waitMs = ms; }

int64_t lastAccountLockWaitUs() { return lockState.lastWaitUs; }

void resetAccountLockWaitForTests() { lockState.wait = LockWait::unknown; }

AccountFileLock::AccountFileLock(AccountLockMode mode, FileSystem& files) : files_(files) {
  std::string path;
  // Two lock files, one per letter case, would let two nodes in at once.
  const int unlisted = lookUpCaseBlind(kAccountLockFileName, files_, path);
  if (unlisted != 0) runtimeError(dosErrorFromErrno(unlisted, dosError::accessDenied), fileOperation("opening", path));
  int error = 0;
  fd_ = openCreatingDurably(path, O_RDWR | O_CLOEXEC, 0664, files_, error);
  if (fd_ < 0) runtimeError(error, fileOperation("opening", path));
  const LockResult result = waitForLock(files_, fd_, mode);
  if (result != LockResult::taken) {
    files_.close(fd_);
    fd_ = -1;
    giveUp(result);
  }
  nextHeld_ = lockState.held;
  lockState.held = this;
  addReleaseAtEnd(releaseAllHeld);
}

// Closing the only descriptor of the open file description releases the lock.
AccountFileLock::~AccountFileLock() {
  if (fd_ < 0) return;  // given back at the end of the program already
  for (AccountFileLock** link = &lockState.held; *link; link = &(*link)->nextHeld_) {
    if (*link == this) {
      *link = nextHeld_;
      break;
    }
  }
  const bool handingOver = lockWaitFor(files_, fd_) == LockWait::queued && turnHeldElsewhere(files_, fd_);
  files_.close(fd_);
  if (handingOver) lockState.handedOver = Clock::now();
}

void AccountFileLock::releaseAllHeld() {
  for (AccountFileLock* lock = lockState.held; lock; lock = lock->nextHeld_) {
    lock->files_.close(lock->fd_);
    lock->fd_ = -1;
  }
  lockState.held = nullptr;
}

AccountLockProbe probeAccountLock(int& error, FileSystem& files) {
  error = 0;
  std::string path;
  const int unlisted = lookUpCaseBlind(kAccountLockFileName, files, path);
  if (unlisted != 0) {
    error = dosErrorFromErrno(unlisted, dosError::accessDenied);
    return AccountLockProbe::failed;
  }
  int fd = files.open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    error = dosErrorFromErrno(errno, dosError::accessDenied);
    return error == dosError::fileNotFound ? AccountLockProbe::missing : AccountLockProbe::failed;
  }
  const LockResult result = waitForLock(files, fd, AccountLockMode::exclusive);
  files.close(fd);
  if (result == LockResult::signalled) endProgramOnSignal();
  if (result == LockResult::taken) return AccountLockProbe::takenAndReleased;
  return result == LockResult::busy ? AccountLockProbe::busy : AccountLockProbe::failed;
}
