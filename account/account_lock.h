// The lock every step on the account file holds. Several doors (on one
// machine or over NFS) share "ZORERAZE.DAT"; a delete replaces the file by a
// rename, so the lock sits on a companion file that is never replaced. It is
// an open-file-description lock: closing some other descriptor of the same
// file cannot drop it, and NFS carries it as an ordinary record lock.
#pragma once

#include <cstdint>

#include "platform/file_error.h"
#include "platform/file_system.h"

constexpr char kAccountLockFileName[] = "ZORERAZE.LCK";
// The bytes of the lock file that are locked: the accounts' lock itself
// (shared or exclusive); the turn, which a node waiting over NFS holds (as
// the doors of earlier releases do everywhere); the desk, held for a moment
// to take a place in the queue; and the queue's places, one byte each from
// kAccountLockQueueStart on. The file itself stays empty.
constexpr long kAccountLockByte = 0;
constexpr long kAccountLockTurnByte = 1;
constexpr long kAccountLockDeskByte = 2;
constexpr long kAccountLockQueueStart = 16;
// How long a step waits for another node before giving up.
constexpr int kAccountLockWaitMs = 5000;

enum class AccountLockMode { shared, exclusive };

// The wait before a step gives up (tests shorten it).
void setAccountLockWaitMs(int ms);

// Held for one step, never across a wait for a person. Waiters are served
// in the order they asked: where the lock file is local, a node that finds
// the lock taken takes the next place of a queue and waits in the kernel
// (blocking F_OFD_SETLKW, bounded by platform/bounded_blocking_call) for the
// node ahead of it to give its place up, which it does once it holds the
// lock, so each release wakes one node; a node killed anywhere gives back
// what it held and the queue goes on past it. Over NFS the lock is polled,
// holding the turn (byte 1) while waiting, and the order is best effort.
// Only the accounts' byte keeps nodes apart, so doors of earlier
// releases, which queue on the turn, share the file safely, in no agreed
// order with the rest. A lock not had is failure(): a lock file that cannot
// be opened or created (its DOS error), the wait run out or refused
// (FileErrorCause::locked, access denied "locking 'ZORERAZE.LCK'"), or a
// signal during the wait (FileErrorCause::signalled); the step hands it up
// and the top ends the program. A lock held is given back by its owner on
// the way up; every end of the program also gives back whatever is still
// held before it shows or sends anything (addReleaseAtEnd), so that an end
// inside a step (a signal in the door's own waits) never keeps the other
// nodes waiting on this caller's line. The lock file is opened and locked
// through `files`; it stays open between steps and is unlocked, not closed,
// at each step's end; a step checks under the lock that the name still
// names the open file, and opens it afresh when not.
class AccountFileLock {
 public:
  explicit AccountFileLock(AccountLockMode mode, FileSystem& files);
  AccountFileLock(const AccountFileLock&) = delete;
  AccountFileLock& operator=(const AccountFileLock&) = delete;
  ~AccountFileLock();
  // Why the lock is not held; empty once it is.
  const FileFailure& failure() const { return failure_; }

 private:
  static void releaseAllHeld();
  bool openAndTake(AccountLockMode mode);
  void giveBack();

  FileSystem& files_;
  int fd_ = -1;
  bool kept_ = false;       // fd_ is the lock file kept open between steps
  bool outermost_ = false;  // the first lock the process took of those it holds
  FileFailure failure_;
  AccountFileLock* nextHeld_ = nullptr;
};

// A check of the lock that changes nothing: the lock is taken as a step
// takes it, waiting as long, and given back at once; a missing lock file is
// not created.
enum class AccountLockProbe {
  takenAndReleased,
  missing,    // no lock file yet: the first step creates it
  busy,       // another node held it for the whole wait
  failed,     // the file would not open (`error`), or no lock manager answered
  signalled,  // a signal arrived during the wait
};
AccountLockProbe probeAccountLock(int& error, FileSystem& files);

// How long the last lock taken was waited for, in microseconds, and when it
// was asked for, in microseconds of the monotonic clock (benchmarks).
int64_t lastAccountLockWaitUs();
int64_t lastAccountLockAskedUs();

// Forgets how a taken lock is waited for (queued, or polled over NFS), so the
// next lock finds it out again from its file system (tests).
void resetAccountLockWaitForTests();
