// A blocking system call that poll() cannot wait for (a record lock's
// queued wait), bounded by a deadline and ended by the signals that end the
// program. A per-call timer sends the calling thread a real-time signal at
// the deadline; that signal and the program's own (SIGHUP, SIGTERM, SIGINT)
// leave the call at once, also when they arrive just before it starts, so a
// signal is never left waiting behind the call.
#pragma once

#include <cstdint>

enum class BlockingCallEnd {
  returned,   // the call came back by itself: see result and error
  timedOut,   // the deadline came first
  signalled,  // a signal that ends the program arrived (endProgramOnSignal ends it)
};

struct BlockingCallOutcome {
  BlockingCallEnd end = BlockingCallEnd::returned;
  int result = 0;  // what the call returned, when it returned
  int error = 0;   // errno after it, when it returned -1
};

// Runs call(context) once, for at most timeoutUs. The call must be a single
// system call, or code that may be left at any point: when the deadline or a
// signal comes, it is left by a jump. A call that completed just before
// that jump still counts as timed out or signalled, so the caller checks
// what the call would have done (a lock taken meanwhile is still held).
BlockingCallOutcome runBoundedBlockingCall(int (*call)(void* context), void* context, int64_t timeoutUs);
