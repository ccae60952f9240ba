// The lock every step on the account file holds. Several doors (on one
// machine or over NFS) share "ZORERAZE.DAT"; a delete replaces the file by a
// rename, so the lock sits on a companion file that is never replaced. It is
// an open-file-description lock: closing some other descriptor of the same
// file cannot drop it, and NFS carries it as an ordinary record lock.
#pragma once

#include <cstdint>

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

// Runs when the lock cannot be had in time and must end the program; the
// default ends it with the access-denied run-time error.
using AccountLockTimeoutHandler = void (*)();
void setAccountLockTimeoutHandler(AccountLockTimeoutHandler handler);
// The wait before the handler runs (tests shorten it).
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
// order with the rest. A signal ends the program during the wait as during
// every other wait. A lock file that cannot be opened or created ends the
// program with its run-time error. Every end of the program gives back the
// locks held before it shows or sends anything (addReleaseAtEnd), so a
// run-time error inside a step never keeps the other nodes waiting on this
// caller's line. The lock file is opened and locked through `files`.
class AccountFileLock {
 public:
  explicit AccountFileLock(AccountLockMode mode, FileSystem& files);
  AccountFileLock(const AccountFileLock&) = delete;
  AccountFileLock& operator=(const AccountFileLock&) = delete;
  ~AccountFileLock();

 private:
  static void releaseAllHeld();

  FileSystem& files_;
  int fd_ = -1;
  AccountFileLock* nextHeld_ = nullptr;
};

// A check of the lock that changes nothing: the lock is taken as a step
// takes it, waiting as long, and given back at once; a missing lock file is
// not created.
enum class AccountLockProbe {
  takenAndReleased,
  missing,  // no lock file yet: the first step creates it
  busy,     // another node held it for the whole wait
  failed,   // the file would not open (`error`), or no lock manager answered
};
AccountLockProbe probeAccountLock(int& error, FileSystem& files);

// How long the last lock taken was waited for, in microseconds, and when it
// was asked for, in microseconds of the monotonic clock (benchmarks).
int64_t lastAccountLockWaitUs();
int64_t lastAccountLockAskedUs();

// Forgets how a taken lock is waited for (queued, or polled over NFS), so the
// next lock finds it out again from its file system (tests).
void resetAccountLockWaitForTests();
