#include "platform/bounded_blocking_call.h"

#include <setjmp.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/program_exit.h"

namespace {
// The deadline's signal: a real-time one, which nothing else in the program
// uses and no terminal or shell sends.
int deadlineSignal() { return SIGRTMIN; }

struct BoundedCallState {
  bool prepared = false;
  sigjmp_buf leave;
  // Set only while the call may be left by the jump.
  volatile sig_atomic_t inCall = 0;
};
BoundedCallState boundedCall;

// In a signal handler: leaves the call, if one is running.
void leaveCall() {
  if (!boundedCall.inCall) return;
  boundedCall.inCall = 0;
  siglongjmp(boundedCall.leave, 1);
}

void onDeadline(int) { leaveCall(); }

void prepareOnce() {
  if (boundedCall.prepared) return;
  boundedCall.prepared = true;
  struct sigaction action {};
  action.sa_handler = onDeadline;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the signal cuts the call short.
  sigaction(deadlineSignal(), &action, nullptr);
  setSignalArrivalHook(leaveCall);
}

timespec timespecOf(int64_t microseconds) {
  // A zero time would disarm the timer: the shortest wait is a nanosecond.
  if (microseconds <= 0) return {0, 1};
  return {static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000 * 1000)};
}
}  // namespace

BlockingCallOutcome runBoundedBlockingCall(int (*call)(void* context), void* context, int64_t timeoutUs) {
  prepareOnce();
  BlockingCallOutcome outcome;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;  // this thread, the one in the call
  event.sigev_signo = deadlineSignal();
  event._sigev_un._tid = gettid();
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    outcome.result = -1;
    outcome.error = errno;
    return outcome;
  }
  // Nothing written between here and the jump is read after it but the
  // pending signal, which the signal handler sets.
  if (sigsetjmp(boundedCall.leave, 1) != 0) {
    timer_delete(timer);
    outcome.end = signalPending() ? BlockingCallEnd::signalled : BlockingCallEnd::timedOut;
    return outcome;
  }
  boundedCall.inCall = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A signal from before the jump was armed has done its part already.
  if (signalPending()) {
    boundedCall.inCall = 0;
    timer_delete(timer);
    outcome.end = BlockingCallEnd::signalled;
    return outcome;
  }
  itimerspec deadline{};
  deadline.it_value = timespecOf(timeoutUs);
  timer_settime(timer, 0, &deadline, nullptr);
  const int result = call(context);
  const int error = errno;
  boundedCall.inCall = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A deadline signal still on its way meets inCall unset and does nothing.
  timer_delete(timer);
  outcome.result = result;
  outcome.error = result < 0 ? error : 0;
  return outcome;
}
