#include "bank/account_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/bounded_blocking_call.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
using Clock = std::chrono::steady_clock;

struct AccountLockState {
  AccountLockTimeoutHandler timeoutHandler = nullptr;
  int waitMs = kAccountLockWaitMs;
  int64_t lastWaitUs = 0;
  AccountFileLock* held = nullptr;  // the locks this process holds, the newest first
};
AccountLockState lockState;

enum class LockResult { taken, busy, failed, signalled };

// A node takes the turn before it asks for the accounts' byte and keeps it
// while it waits, so the nodes that come after it wait for the turn in the
// kernel's queue, one behind the other, and a node that has just given the
// accounts' byte back cannot take it again ahead of the one that holds the
// turn. (The kernel gives a free lock to whoever asks first, so a queue on
// one byte alone would not keep the order.) A lock on the whole file covers
// both bytes and excludes every node.
struct LockRequest {
  int fd;
  struct flock lock;
};

LockRequest requestFor(int fd, short type, off_t byte) {
  LockRequest request{fd, {}};
  request.lock.l_type = type;
  request.lock.l_whence = SEEK_SET;
  request.lock.l_start = byte;
  request.lock.l_len = 1;
  return request;
}

LockResult tryLock(LockRequest& request) {
  for (;;) {
    if (fcntl(request.fd, F_OFD_SETLK, &request.lock) == 0) return LockResult::taken;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? LockResult::busy : LockResult::failed;
  }
}

int queueForLock(void* context) {
  auto* request = static_cast<LockRequest*>(context);
  return fcntl(request->fd, F_OFD_SETLKW, &request->lock);
}

// Waits in the kernel's queue until the lock is taken, it cannot be had,
// the deadline passes or a signal comes.
LockResult waitInQueue(LockRequest& request, Clock::time_point deadline) {
  for (;;) {
    const int64_t leftUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (leftUs <= 0) return LockResult::busy;
    const BlockingCallOutcome outcome = runBoundedBlockingCall(queueForLock, &request, leftUs);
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

// A free lock is taken at once; a taken one is queued for.
LockResult takeLock(LockRequest& request, Clock::time_point deadline) {
  LockResult result = tryLock(request);
  return result == LockResult::busy ? waitInQueue(request, deadline) : result;
}

// The turn, then the accounts' byte, then the turn goes to the next node.
// On any other result the caller closes the descriptor, which drops both.
LockResult waitForLock(int fd, AccountLockMode mode) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(lockState.waitMs);
  LockRequest turn = requestFor(fd, F_WRLCK, kAccountLockTurnByte);
  LockResult result = takeLock(turn, deadline);
  if (result != LockResult::taken) return result;
  LockRequest accounts = requestFor(fd, mode == AccountLockMode::shared ? F_RDLCK : F_WRLCK, kAccountLockByte);
  result = takeLock(accounts, deadline);
  if (result != LockResult::taken) return result;
  turn.lock.l_type = F_UNLCK;
  if (fcntl(fd, F_OFD_SETLK, &turn.lock) != 0) return LockResult::failed;
  lockState.lastWaitUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  return LockResult::taken;
}

// The lock is not held when this runs: the timeout handler talks to the caller.
[[noreturn]] void giveUp(LockResult result) {
  if (result == LockResult::signalled) endProgramOnSignal();
  if (lockState.timeoutHandler) lockState.timeoutHandler();
  runtimeError(dosError::accessDenied);
}
}  // namespace

void setAccountLockTimeoutHandler(AccountLockTimeoutHandler handler) { lockState.timeoutHandler = handler; }

void setAccountLockWaitMs(int ms) { lockState.waitMs = ms; }

int64_t lastAccountLockWaitUs() { return lockState.lastWaitUs; }

AccountFileLock::AccountFileLock(AccountLockMode mode) {
  const std::string path = findCaseBlind(kAccountLockFileName);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd_ < 0) runtimeError(dosErrorFromErrno(errno, dosError::accessDenied));
  const LockResult result = waitForLock(fd_, mode);
  if (result != LockResult::taken) {
    ::close(fd_);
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
  ::close(fd_);
}

void AccountFileLock::releaseAllHeld() {
  for (AccountFileLock* lock = lockState.held; lock; lock = lock->nextHeld_) {
    ::close(lock->fd_);
    lock->fd_ = -1;
  }
  lockState.held = nullptr;
}

AccountLockProbe probeAccountLock(int& error) {
  error = 0;
  const std::string path = findCaseBlind(kAccountLockFileName);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = dosErrorFromErrno(errno, dosError::accessDenied);
    return error == dosError::fileNotFound ? AccountLockProbe::missing : AccountLockProbe::failed;
  }
  const LockResult result = waitForLock(fd, AccountLockMode::exclusive);
  ::close(fd);
  if (result == LockResult::signalled) endProgramOnSignal();
  if (result == LockResult::taken) return AccountLockProbe::takenAndReleased;
  return result == LockResult::busy ? AccountLockProbe::busy : AccountLockProbe::failed;
}
