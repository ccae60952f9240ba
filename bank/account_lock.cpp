#include "bank/account_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
// Locks are held for a write or two, so a waiter tries again soon at first
// and backs off to a millisecond: a node that waits longer between tries
// loses the lock to nodes that keep taking it.
constexpr int64_t kFirstRetryUs = 100;
constexpr int64_t kLongestRetryUs = 1000;

struct AccountLockState {
  AccountLockTimeoutHandler timeoutHandler = nullptr;
  int waitMs = kAccountLockWaitMs;
  int64_t lastWaitUs = 0;
};
AccountLockState lockState;

enum class TryResult { taken, busy, failed };

TryResult tryLock(int fd, AccountLockMode mode) {
  struct flock lock {};
  lock.l_type = mode == AccountLockMode::shared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;  // the whole file
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return TryResult::taken;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? TryResult::busy : TryResult::failed;
  }
}

// Sleeps in poll(), waking early for a signal, which ends the program.
void waitBeforeRetry(int64_t microseconds) {
  pollfd signals{signalPipeFd(), POLLIN, 0};
  timespec pause{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000 * 1000)};
  ppoll(&signals, 1, &pause, nullptr);
  endProgramOnSignal();
}

[[noreturn]] void giveUp() {
  if (lockState.timeoutHandler) lockState.timeoutHandler();
  runtimeError(dosError::accessDenied, fileOperation("locking", kAccountLockFileName));
}
}  // namespace

void setAccountLockTimeoutHandler(AccountLockTimeoutHandler handler) { lockState.timeoutHandler = handler; }

void setAccountLockWaitMs(int ms) { lockState.waitMs = ms; }

int64_t lastAccountLockWaitUs() { return lockState.lastWaitUs; }

namespace {
// Tries until the lock is taken, it cannot be had, or the wait is over.
TryResult waitForLock(int fd, AccountLockMode mode) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(lockState.waitMs);
  int64_t retryUs = kFirstRetryUs;
  for (;;) {
    TryResult result = tryLock(fd, mode);
    if (result == TryResult::taken) break;
    Clock::time_point now = Clock::now();
    // No lock manager answering counts as a lock that cannot be had.
    if (result == TryResult::failed || now >= deadline) return result;
    int64_t leftUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    waitBeforeRetry(std::max<int64_t>(1, std::min(retryUs, leftUs)));
    retryUs = std::min(retryUs * 2, kLongestRetryUs);
  }
  lockState.lastWaitUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  return TryResult::taken;
}
}  // namespace

AccountFileLock::AccountFileLock(AccountLockMode mode) {
  const std::string path = findCaseBlind(kAccountLockFileName);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd_ < 0) runtimeError(dosErrorFromErrno(errno, dosError::accessDenied), fileOperation("opening", path));
  if (waitForLock(fd_, mode) != TryResult::taken) {
    ::close(fd_);
    fd_ = -1;
    giveUp();
  }
}

AccountLockProbe probeAccountLock(int& error) {
  error = 0;
  const std::string path = findCaseBlind(kAccountLockFileName);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = dosErrorFromErrno(errno, dosError::accessDenied);
    return error == dosError::fileNotFound ? AccountLockProbe::missing : AccountLockProbe::failed;
  }
  TryResult result = waitForLock(fd, AccountLockMode::exclusive);
  ::close(fd);
  if (result == TryResult::taken) return AccountLockProbe::takenAndReleased;
  return result == TryResult::busy ? AccountLockProbe::busy : AccountLockProbe::failed;
}

// Closing the only descriptor of the open file description releases the lock.
AccountFileLock::~AccountFileLock() {
  if (fd_ >= 0) ::close(fd_);
}
