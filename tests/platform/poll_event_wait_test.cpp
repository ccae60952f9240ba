#include "platform/poll_event_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/local_terminal_keyboard.h"
#include "platform/program_exit.h"
#include "tests/support/fake_door.h"

namespace {

using Clock = std::chrono::steady_clock;

// A display that counts how often it was asked to paint.
class CountingDisplay : public Display {
 public:
  void present(const ConsoleCells&) override { ++presents; }
  void restore(const ConsoleCells&) override {}
  int presents = 0;
};

class PollEventWaitTest : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    ASSERT_EQ(pipe2(keys_, O_CLOEXEC), 0);
    services().display = &counting;
  }
  void TearDown() override {
    ::close(keys_[0]);
    ::close(keys_[1]);
    FakeDoor::TearDown();
  }
  long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  }
  int keys_[2] = {-1, -1};
  CountingDisplay counting;
  PollEventWait wait;
};

TEST_F(PollEventWaitTest, PaintsThenWakesOnAKey) {
  LocalTerminalKeyboard keys(keys_[0]);
  services().keyboard = &keys;
  ASSERT_EQ(write(keys_[1], "k", 1), 1);
  Clock::time_point start = Clock::now();
  wait.waitForInput(20000);
  EXPECT_LT(millisecondsSince(start), 10000);  // the key woke it, not the time-out
  EXPECT_EQ(counting.presents, 1);
  EXPECT_TRUE(keys.keyPressed());
}

TEST_F(PollEventWaitTest, TimesOutWithoutInput) {
  LocalTerminalKeyboard keys(keys_[0]);
  services().keyboard = &keys;
  Clock::time_point start = Clock::now();
  wait.waitForInput(30);
  EXPECT_GE(millisecondsSince(start), 30);
}

// A wait for the caller's answer sleeps on although a sysop's key waits (it
// would otherwise return at once, again and again, until the answer came).
TEST_F(PollEventWaitTest, LineWaitSleepsThroughAWaitingKey) {
  LocalTerminalKeyboard keys(keys_[0]);
  services().keyboard = &keys;
  ASSERT_EQ(write(keys_[1], "k", 1), 1);
  Clock::time_point start = Clock::now();
  wait.waitForLineInput(60);
  EXPECT_GE(millisecondsSince(start), 60);
  EXPECT_EQ(counting.presents, 1);
}

TEST_F(PollEventWaitTest, PauseSleepsTheWholeTime) {
  Clock::time_point start = Clock::now();
  wait.pause(60);
  EXPECT_GE(millisecondsSince(start), 60);
  EXPECT_EQ(counting.presents, 1);
}

TEST_F(PollEventWaitTest, SignalEndsTheProgramFromAWait) {
  installSignalHandlers();
  int shutdowns = 0;
  static int* counter = &shutdowns;
  setShutdownHandler([] { ++*counter; });
  raise(SIGTERM);
  EXPECT_EQ(exitCodeOf([&] { wait.waitForInput(20000); }), 128 + SIGTERM);
  EXPECT_EQ(shutdowns, 1);
  resetProgramExitForTests();
  raise(SIGHUP);
  EXPECT_EQ(exitCodeOf([&] { wait.pause(20000); }), 0);  // a hang-up is an orderly end
  resetProgramExitForTests();
  EXPECT_EQ(exitCodeOf([&] { wait.pause(10); }), -1);  // nothing pending any more
  for (int number : {SIGHUP, SIGTERM, SIGINT}) signal(number, SIG_DFL);
}

}  // namespace
