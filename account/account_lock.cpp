#include "account/account_lock.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "account/account_kept_files.h"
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
// Past the last place of the queue; far enough that it is never reached.
constexpr off_t kQueueEnd = off_t{1} << 62;

struct AccountLockState {
  int waitMs = kAccountLockWaitMs;
  int64_t lastWaitUs = 0;
  int64_t lastAskedUs = 0;
  AccountFileLock* held = nullptr;    // the locks this process holds, the newest first
  LockWait wait = LockWait::unknown;  // decided at the first lock: the folder stays the same
  // The lock file stays open from one step to the next, unlocked in
  // between, so a step neither opens nor closes it. Kept for the process
  // that opened it (a forked child shares the open file description, and so
  // its locks) and the file system it came through; `dev`/`ino` tell whether
  // the name still names it.
  int keptFd = -1;
  uint64_t keptForks = 0;  // accountFilesForkCount() when it was kept
  FileSystem* keptFiles = nullptr;
  std::string keptPath;
  dev_t keptDev = 0;
  ino_t keptIno = 0;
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

bool unlock(LockRequest& request) {
  request.lock.l_type = F_UNLCK;
  return request.files->setLock(request.fd, request.lock) == 0;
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

// A free lock is taken at once; a taken one is waited for in the kernel's
// queue.
LockResult takeQueued(LockRequest& request, Clock::time_point deadline) {
  const LockResult result = tryLock(request);
  return result == LockResult::busy ? waitInQueue(request, deadline) : result;
}

// The queue of the nodes waiting for the accounts' byte, where the lock file
// is local. A node's place in it is a byte from kAccountLockQueueStart on,
// which it locks for as long as it waits. It takes the place after the last
// one taken, at the desk (a short lock of its own), and waits for the node
// nearest ahead of it to let go of its place; the kernel wakes only that one
// node, where a queue on one byte would wake every waiter at once and serve
// whoever runs first. A node that let go without being served (killed, or
// out of time) has no place any more, so the node behind it waits for the
// next one ahead, and a killed holder gives back the accounts' byte: no
// crash stops the queue. The places are found by asking the kernel which
// bytes are locked (F_OFD_GETLK over a range), so the lock file stays empty.

// The last byte of [from, to) that a lock of another node covers, or -1.
// A question that fails counts as no lock: that can cost the order, but
// the accounts' byte still lets one writer in at a time.
off_t heldIn(FileSystem& files, int fd, off_t from, off_t to) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = from;
  probe.l_len = to - from;
  if (files.getLock(fd, probe) != 0 || probe.l_type == F_UNLCK) return -1;
  const off_t end = probe.l_len == 0 ? to : std::min<off_t>(to, probe.l_start + probe.l_len);
  return std::max(from, end - 1);
}

// The last byte held below `free`, knowing that `held` is (or is one before
// the range) and that nothing is from `free` on: the range between halved.
off_t lastHeldBefore(FileSystem& files, int fd, off_t held, off_t free) {
  while (free - held > 1) {
    const off_t middle = held + (free - held) / 2;
    const off_t found = heldIn(files, fd, middle, free);
    if (found >= 0) {
      held = found;
    } else {
      free = middle;
    }
  }
  return held;
}

// The last place taken, or the byte before the queue when it is empty:
// from any place held, upwards in doubling strides, then halving.
off_t lastPlaceTaken(FileSystem& files, int fd) {
  off_t held = heldIn(files, fd, kAccountLockQueueStart, kQueueEnd);
  if (held < 0) return kAccountLockQueueStart - 1;
  for (off_t stride = 1;; stride *= 2) {
    const off_t from = held + stride;
    if (from >= kQueueEnd) return lastHeldBefore(files, fd, held, kQueueEnd);
    const off_t found = heldIn(files, fd, from, kQueueEnd);
    if (found < 0) return lastHeldBefore(files, fd, held, from);
    held = found;
  }
}

// The place nearest ahead of `place` still held, or -1 when this node is
// the first: downwards in doubling strides (it is usually the next one),
// then halving.
off_t placeAhead(FileSystem& files, int fd, off_t place) {
  off_t free = place;
  for (off_t stride = 1; free > kAccountLockQueueStart; stride *= 2) {
    const off_t from = std::max<off_t>(kAccountLockQueueStart, free - stride);
    const off_t found = heldIn(files, fd, from, free);
    if (found >= 0) return lastHeldBefore(files, fd, found, free);
    free = from;
  }
  return -1;
}

// Takes a place at the desk, waits for the nodes ahead, then for the
// accounts' byte, and gives the place up once that is held, which wakes the
// node behind. With nobody queued a free byte is taken at the desk at once.
// On any result but `taken` the caller closes the descriptor, which gives
// back the place and the desk.
LockResult waitInTurn(LockRequest& accounts, Clock::time_point deadline) {
  FileSystem& files = *accounts.files;
  LockRequest desk = requestFor(files, accounts.fd, F_WRLCK, kAccountLockDeskByte);
  LockResult result = takeQueued(desk, deadline);
  if (result != LockResult::taken) return result;
  const off_t last = lastPlaceTaken(files, accounts.fd);
  const bool first = last < kAccountLockQueueStart;
  if (first) {
    result = tryLock(accounts);
    if (result != LockResult::busy) return result == LockResult::taken && !unlock(desk) ? LockResult::failed : result;
  }
  LockRequest place = requestFor(files, accounts.fd, F_WRLCK, last + 1);
  result = last + 1 < kQueueEnd ? tryLock(place) : LockResult::busy;
  if (result == LockResult::failed) return result;
  if (!unlock(desk)) return LockResult::failed;
  // The queue's bytes locked by something else than a node's place: the
  // accounts' byte is waited for as it comes.
  if (result == LockResult::busy) return waitInQueue(accounts, deadline);
  for (off_t ahead; !first && (ahead = placeAhead(files, accounts.fd, place.lock.l_start)) >= 0;) {
    LockRequest behind = requestFor(files, accounts.fd, F_RDLCK, ahead);
    result = takeQueued(behind, deadline);
    if (result != LockResult::taken) return result;
    if (!unlock(behind)) return LockResult::failed;
  }
  // The first in the queue found the byte taken at the desk a moment ago.
  result = first ? waitInQueue(accounts, deadline) : takeQueued(accounts, deadline);
  if (result != LockResult::taken) return result;
  return unlock(place) ? LockResult::taken : LockResult::failed;
}

// Over NFS: a node takes the turn (byte 1) before it asks for the accounts'
// byte and keeps it while it waits, so a node that has just given the
// accounts' byte back cannot take it again ahead of the one holding the
// turn; the other waiters ask for the turn as it comes. (Doors of the
// releases before the queue wait so everywhere.)
LockResult pollInTurn(LockRequest& accounts, Clock::time_point deadline) {
  LockRequest turn = requestFor(*accounts.files, accounts.fd, F_WRLCK, kAccountLockTurnByte);
  LockResult result = tryLock(turn);
  if (result == LockResult::busy) result = pollForLock(turn, deadline);
  if (result != LockResult::taken) return result;
  result = tryLock(accounts);
  if (result == LockResult::busy) result = pollForLock(accounts, deadline);
  if (result != LockResult::taken) return result;
  return unlock(turn) ? LockResult::taken : LockResult::failed;
}

// On any result but `taken` the caller closes the descriptor, which drops
// whatever was held on the way.
LockResult waitForLock(FileSystem& files, int fd, AccountLockMode mode) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(lockState.waitMs);
  LockRequest accounts = requestFor(files, fd, mode == AccountLockMode::shared ? F_RDLCK : F_WRLCK, kAccountLockByte);
  const LockResult result =
      lockWaitFor(files, fd) == LockWait::queued ? waitInTurn(accounts, deadline) : pollInTurn(accounts, deadline);
  if (result != LockResult::taken) return result;
  lockState.lastWaitUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  lockState.lastAskedUs = std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
  return LockResult::taken;
}

// The lock is not held when this is handed up: the top tells the caller.
FileError givenUp(LockResult result) {
  FileError error = *fileFailure(dosError::accessDenied, "locking", kAccountLockFileName);
  error.cause = result == LockResult::signalled ? FileErrorCause::signalled : FileErrorCause::locked;
  return error;
}
}  // namespace

void setAccountLockWaitMs(int ms) { lockState.waitMs = ms; }

int64_t lastAccountLockWaitUs() { return lockState.lastWaitUs; }

int64_t lastAccountLockAskedUs() { return lockState.lastAskedUs; }

namespace {
// Closed through the file system of the step at hand: the one it was opened
// through may be gone (tests make one per case).
void forgetKeptLockFile(FileSystem& files) {
  if (lockState.keptFd >= 0) files.close(lockState.keptFd);
  lockState.keptFd = -1;
  lockState.keptFiles = nullptr;
}

// The kept descriptor is usable by this process through `files`. One kept
// by another process (inherited at a fork: closing it leaves the parent's
// locks as they are) or through another file system (which may be gone;
// every one hands out the process's own descriptors) is closed through
// `files`.
bool lockFileKeptFor(FileSystem& files) {
  if (lockState.keptFd < 0) return false;
  if (lockState.keptForks == accountFilesForkCount() && lockState.keptFiles == &files) return true;
  files.close(lockState.keptFd);
  lockState.keptFd = -1;
  lockState.keptFiles = nullptr;
  return false;
}

// The name still names the kept file: an admin's rm, or a folder changed
// under the process, leaves the kept one out of the other nodes' sight.
bool keptLockFileStillNamed(FileSystem& files) {
  struct stat named {};
  return files.stat(lockState.keptPath.c_str(), named) == 0 && named.st_dev == lockState.keptDev &&
         named.st_ino == lockState.keptIno;
}
}  // namespace

void resetAccountLockWaitForTests() { lockState.wait = LockWait::unknown; }

AccountFileLock::AccountFileLock(AccountLockMode mode, FileSystem& files) : files_(files) {
  // A lock already held by this process keeps the kept descriptor; another
  // one opens its own, so that the two still keep each other out.
  if (!lockState.held && lockFileKeptFor(files_)) {
    const LockResult result = waitForLock(files_, lockState.keptFd, mode);
    if (result == LockResult::taken && keptLockFileStillNamed(files_)) {
      fd_ = lockState.keptFd;
      kept_ = true;
    } else {
      // Closing drops whatever was taken on the way.
      forgetKeptLockFile(files_);
      if (result == LockResult::busy || result == LockResult::signalled) {
        failure_ = givenUp(result);
        return;
      }
    }
  }
  if (fd_ < 0 && !openAndTake(mode)) return;
  // The outermost lock of the process bounds the step on the files kept
  // open for it.
  outermost_ = lockState.held == nullptr;
  nextHeld_ = lockState.held;
  lockState.held = this;
  addReleaseAtEnd(releaseAllHeld);
  if (outermost_) beginAccountFilesStep(files_, lockState.wait == LockWait::polled);
}

bool AccountFileLock::openAndTake(AccountLockMode mode) {
  std::string path;
  // Two lock files, one per letter case, would let two nodes in at once.
  const int unlisted = lookUpCaseBlind(kAccountLockFileName, files_, path);
  if (unlisted != 0) {
    failure_ = fileFailure(dosErrorFromErrno(unlisted, dosError::accessDenied), "opening", path);
    return false;
  }
  int error = 0;
  fd_ = openCreatingDurably(path, O_RDWR | O_CLOEXEC, 0664, files_, error);
  if (fd_ < 0) {
    failure_ = fileFailure(error, "opening", path);
    return false;
  }
  const LockResult result = waitForLock(files_, fd_, mode);
  if (result != LockResult::taken) {
    files_.close(fd_);
    fd_ = -1;
    failure_ = givenUp(result);
    return false;
  }
  struct stat opened {};
  if (!lockState.held && lockState.keptFd < 0 && files_.fstat(fd_, opened) == 0) {
    lockState.keptFd = fd_;
    lockState.keptForks = accountFilesForkCount();
    lockState.keptFiles = &files_;
    lockState.keptPath = path;
    lockState.keptDev = opened.st_dev;
    lockState.keptIno = opened.st_ino;
    kept_ = true;
  }
  return true;
}

// The kept descriptor gives the accounts' byte back (the only one still
// held: the desk, the turn and the place went once the byte was taken);
// another one is closed, which releases all it held. A kept descriptor that
// cannot be unlocked is closed too.
void AccountFileLock::giveBack() {
  if (outermost_) endAccountFilesStep(files_);
  if (kept_) {
    struct flock request {};
    request.l_type = F_UNLCK;
    request.l_whence = SEEK_SET;
    request.l_start = kAccountLockByte;
    request.l_len = 1;
    if (lockState.keptFd == fd_ && files_.setLock(fd_, request) == 0) {
      fd_ = -1;
      return;
    }
    if (lockState.keptFd == fd_) {
      lockState.keptFd = -1;
      lockState.keptFiles = nullptr;
    }
  }
  files_.close(fd_);
  fd_ = -1;
}

AccountFileLock::~AccountFileLock() {
  if (fd_ < 0) return;  // given back at the end of the program already
  for (AccountFileLock** link = &lockState.held; *link; link = &(*link)->nextHeld_) {
    if (*link == this) {
      *link = nextHeld_;
      break;
    }
  }
  giveBack();
}

// At the end every descriptor held for a step is closed, the kept one too: a
// lock dies with the last descriptor of its open file description.
void AccountFileLock::releaseAllHeld() {
  for (AccountFileLock* lock = lockState.held; lock; lock = lock->nextHeld_) {
    if (lock->outermost_) endAccountFilesStep(lock->files_);
    if (lock->kept_ && lockState.keptFd == lock->fd_) {
      lockState.keptFd = -1;
      lockState.keptFiles = nullptr;
    }
    lock->files_.close(lock->fd_);
    lock->fd_ = -1;
  }
  lockState.held = nullptr;
  // A kept descriptor not held for a step holds no lock: the end of the
  // process closes it.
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
  if (result == LockResult::signalled) return AccountLockProbe::signalled;
  if (result == LockResult::taken) return AccountLockProbe::takenAndReleased;
  return result == LockResult::busy ? AccountLockProbe::busy : AccountLockProbe::failed;
}
