/*
 * Runs a StandardIoLineDevice on a pseudo-terminal and on a pair of pipes, with the test in the
 * BBS's place. On the terminal one descriptor serves both directions, and its modes must be raw
 * during the call and restored by release(). On pipes, the end of the input and a reader that has
 * gone both count as loss of carrier.
 */
#include "platform/standard_io_line_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {
// Polls for up to about a second and returns with the first bytes that arrive, so a test must not
// expect data sent in several pieces to come back whole.
std::string received(LineDevice& line) {
  std::vector<uint8_t> got;
  for (int tries = 0; tries < 100 && got.empty(); ++tries) {
    pollfd ready{line.pollFd(), POLLIN, 0};
    ::poll(&ready, 1, 10);
    line.receive(got);
  }
  return std::string(got.begin(), got.end());
}

size_t transmit(LineDevice& line, const std::string& bytes) {
  return line.transmit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string readSome(int fd) {
  std::string got;
  char buffer[256];
  for (int tries = 0; tries < 100 && got.empty(); ++tries) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// The BBS's pseudo-terminal as a door on standard I/O gets it: cooked, with
// echo and CR to LF; the test plays the BBS on the master.
class BbsTerminal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  // Closing the master is how a test hangs up, so it may be -1 by now.
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }
  termios modes() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(BbsTerminal, RawForTheCallAndGivenBackAsFoundWithItsFlags) {
  termios before = modes();
  // Without echo at the start, finding it off later would prove nothing.
  ASSERT_TRUE(before.c_lflag & ECHO);
  int flagsBefore = fcntl(slave_, F_GETFL);
  {
    StandardIoLineDevice line(slave_, slave_);
    termios during = modes();
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(during.c_iflag & (ICRNL | IXON));
    // The caller's CR arrives as CR, and the door's bytes go out unchanged.
    ASSERT_EQ(::write(master_, "d\r", 2), 2);
    EXPECT_EQ(received(line), "d\r");
    EXPECT_EQ(transmit(line, "ok\r\n"), 4u);
    // With output processing still on, the terminal would add a CR before the LF and give
    // "ok\r\r\n".
    EXPECT_EQ(readSome(master_), "ok\r\n");
    line.release();
    EXPECT_EQ(modes().c_lflag, before.c_lflag);
    EXPECT_EQ(modes().c_iflag, before.c_iflag);
  }
  // The BBS's own descriptor never became non-blocking.
  EXPECT_EQ(fcntl(slave_, F_GETFL), flagsBefore);
}

TEST_F(BbsTerminal, BbsClosingTheTerminalIsAHangUp) {
  StandardIoLineDevice line(slave_, slave_);
  EXPECT_TRUE(line.carrierDetect());
  ::close(master_);
  master_ = -1;
  EXPECT_FALSE(line.carrierDetect());
  EXPECT_EQ(line.pollFd(), -1);
  EXPECT_EQ(transmit(line, "gone"), 4u);
}

TEST(StandardIoPipes, EndOfInputAndAVanishedReaderAreHangUps) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  StandardIoLineDevice line(in[0], out[1]);
  ASSERT_EQ(::write(in[1], "k", 1), 1);
  ::close(in[1]);
  // A byte written before the close is still delivered; only the next receive() meets the end of
  // the input.
  EXPECT_EQ(received(line), "k");
  std::vector<uint8_t> more;
  line.receive(more);
  EXPECT_FALSE(line.carrierDetect());

  // A new device is needed because the first one has already lost its carrier.
  StandardIoLineDevice writer(in[0], out[1]);
  ::close(out[0]);
  // A pipe's write raises SIGPIPE, which the door ignores, as here.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  // With SIGPIPE ignored the write fails with an error instead, and the line still reports all 4
  // bytes as taken.
  EXPECT_EQ(transmit(writer, "lost"), 4u);
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_FALSE(writer.carrierDetect());
  ::close(in[0]);
  ::close(out[1]);
}
}  // namespace
