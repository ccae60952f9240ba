#include "platform/bounded_blocking_call.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/program_exit.h"

namespace {
using Clock = std::chrono::steady_clock;

// A read of one byte from the pipe end in `context`, which blocks while the pipe is empty.
int readOneByte(void* context) {
  char byte = 0;
  return static_cast<int>(read(*static_cast<int*>(context), &byte, 1));
}

class BoundedBlockingCall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(pipe_), 0); }
  void TearDown() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  int pipe_[2] = {-1, -1};
};
}  // namespace

TEST_F(BoundedBlockingCall, EndsAtTheDeadlineOrWhenTheCallComesBack) {
  const Clock::time_point start = Clock::now();
  BlockingCallOutcome outcome = runBoundedBlockingCall(readOneByte, &pipe_[0], 50'000);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(outcome.end, BlockingCallEnd::timedOut);
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_LT(waited, std::chrono::seconds(2));

  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  outcome = runBoundedBlockingCall(readOneByte, &pipe_[0], 5'000'000);
  EXPECT_EQ(outcome.end, BlockingCallEnd::returned);
  EXPECT_EQ(outcome.result, 1);

  // The deadline of a call that came back is gone with it: a later wait is not cut short.
  outcome = runBoundedBlockingCall(readOneByte, &pipe_[0], 100'000);
  EXPECT_EQ(outcome.end, BlockingCallEnd::timedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

// A signal that ends the program ends the call, also one that came just
// before the call began; the program ends on it afterwards.
TEST_F(BoundedBlockingCall, ASignalEndsTheCallAlsoWhenItCameFirst) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "before the call" : "during the call");
    pid_t child = fork();
    if (child == 0) {
      installSignalHandlers();
      if (before) kill(getpid(), SIGTERM);
      BlockingCallOutcome outcome = runBoundedBlockingCall(readOneByte, &pipe_[0], 10'000'000);
      _exit(outcome.end == BlockingCallEnd::signalled && signalPending() ? 0 : 1);
    }
    if (!before) usleep(50'000);
    const Clock::time_point sent = Clock::now();
    if (!before) kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
  }
}
