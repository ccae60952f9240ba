/*
 * Runs a SocketLineDevice against real kernel sockets, with the test itself playing the caller at
 * the other end. SocketPair makes a fresh connected pair for each test and closes what is left of
 * it; the device borrows one end, and the helpers send, read or hang up on the other. With the
 * constructor's flag true the device speaks telnet, with false it passes raw bytes. The tests at
 * the end use no device fixture: they check which descriptors are accepted as a caller's line at
 * all, using TCP, UDP, pipe and closed descriptors.
 */
#include "platform/socket_line_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {
const std::string IAC = "\xFF";
const std::string WILL = "\xFB", DO = "\xFD", SB = "\xFA", SE = "\xF0";

// A connected pair: the door's line on one end, the caller on the other.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int doorFd() const { return fds_[0]; }
  int callerFd() const { return fds_[1]; }
  void callerSends(const std::string& bytes) {
    ASSERT_EQ(::send(callerFd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // What the caller can read now.
  std::string callerReceives() {
    std::string got;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(callerFd(), buffer, sizeof buffer, MSG_DONTWAIT);
      // Zero (the other end closed) and -1 (nothing waiting, thanks to MSG_DONTWAIT) both end the
      // loop, so an empty result does not tell the two apart.
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }
  static std::string received(LineDevice& line) {
    std::vector<uint8_t> got;
    line.receive(got);
    return std::string(got.begin(), got.end());
  }
  static size_t transmit(LineDevice& line, const std::string& bytes) {
    return line.transmit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  void hangUp() {
    ::close(fds_[1]);
    // TearDown skips negative entries; without this it would close the same number again, which
    // might by then belong to another descriptor.
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, TelnetIsTakenOutComingInAndFFDoubledGoingOut) {
  SocketLineDevice line(doorFd(), true);
  // The three-byte WILL and everything from SB to SE must vanish, the doubled IAC becomes one
  // 0xFF, and CR LF arrives as CR alone. The explicit length 4 keeps the zero bytes, at which a
  // plain literal would end.
  callerSends("d" + IAC + WILL + "\x1F" + IAC + SB + "\x1F" + std::string("\0\x50\0\x19", 4) + IAC + SE + "1" + IAC +
              IAC + "\r\n");
  EXPECT_EQ(received(line), "d1\xFF\r");
  // The literal is split because B is a hex digit and would be read as part of the escape. The
  // result counts the bytes handed over, 3, though doubling makes 4 on the wire.
  EXPECT_EQ(transmit(line, "A\xFF" "B"), 3u);
  EXPECT_TRUE(line.drain());
  EXPECT_EQ(callerReceives(), "A\xFF\xFF" "B");
}

TEST_F(SocketPair, RawSocketPassesEveryByte) {
  SocketLineDevice line(doorFd(), false);
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  callerSends(all);
  EXPECT_EQ(received(line), all);
  EXPECT_EQ(transmit(line, all), all.size());
  EXPECT_EQ(callerReceives(), all);
}

TEST_F(SocketPair, FullSocketTakesNothingAndTheRestGoesOnceThereIsRoom) {
  // Status flags belong to the open socket, not to one descriptor number, so a process sharing it
  // would notice a change. They are read before the line exists to have something to compare.
  int flagsBefore = fcntl(doorFd(), F_GETFL);
  SocketLineDevice line(doorFd(), true);
  // Nobody reads: the socket fills; what the line took comes out whole later.
  const std::string block = std::string(1000, 'x') + "\xFF";
  std::string taken;
  // Stops at the first block not taken whole and counts only whole ones, so the comparison below
  // holds only if the refused block adds nothing to what the caller reads. The limit keeps the
  // loop finite.
  for (int i = 0; i < 100'000 && transmit(line, block) == block.size(); ++i) taken += block;
  ASSERT_FALSE(taken.empty());
  // False means that bytes the line has already accepted are still waiting for room in the socket.
  EXPECT_FALSE(line.drain());
  std::string expected;
  for (char c : taken) expected += c == '\xFF' ? std::string("\xFF\xFF") : std::string(1, c);
  std::string got;
  // Reading comes first because it makes the room that drain then fills; each 1001-byte block
  // arrives as 1002 bytes.
  for (int tries = 0; tries < 1000 && got.size() < expected.size(); ++tries) {
    got += callerReceives();
    line.drain();
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(line.drain());
  // The BBS's socket keeps its flags; MSG_DONTWAIT did the work.
  EXPECT_EQ(fcntl(doorFd(), F_GETFL), flagsBefore);
}

TEST_F(SocketPair, CallerHangingUpIsSeenAndSendingGoesNowhereWithoutSigpipe) {
  SocketLineDevice line(doorFd(), true);
  EXPECT_TRUE(line.carrierDetect());
  EXPECT_EQ(line.pollFd(), doorFd());
  hangUp();
  EXPECT_FALSE(line.carrierDetect());
  // poll ignores negative descriptors, so a wait on a dead line is not woken over and over.
  EXPECT_EQ(line.pollFd(), -1);
  // With SIGPIPE at its default, a send without MSG_NOSIGNAL would end the
  // test program here.
  struct sigaction deflt {}, saved {};
  deflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &deflt, &saved);
  // A dead line reports the full length as taken, so a sender does not wait for room that never
  // comes.
  EXPECT_EQ(transmit(line, "lost"), 4u);
  EXPECT_EQ(transmit(line, "again"), 5u);
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(received(line), "");

  // The end of the stream alone tells it too.
  SetUp();
  SocketLineDevice other(doorFd(), false);
  hangUp();
  // Here receive runs before carrierDetect, so the end of the stream is met while reading.
  EXPECT_EQ(received(other), "");
  EXPECT_FALSE(other.carrierDetect());
}

TEST_F(SocketPair, ReleaseLeavesTheSocketOpenForTheBbs) {
  {
    // The inner scope makes the destructor run after release; the socket must outlive both.
    SocketLineDevice line(doorFd(), true);
    line.release();
  }
  EXPECT_GE(fcntl(doorFd(), F_GETFD), 0);
  callerSends("still here");
  char buffer[32];
  EXPECT_EQ(::recv(doorFd(), buffer, sizeof buffer, 0), 10);
}

TEST(SocketDescriptor, OnlyOpenSocketsAre) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  EXPECT_TRUE(isSocketDescriptor(sockets[0]));
  EXPECT_FALSE(isSocketDescriptor(pipeFds[0]));
  EXPECT_FALSE(isSocketDescriptor(-1));
  EXPECT_EQ(openSocketLine(pipeFds[0], true), nullptr);
  for (int fd : {pipeFds[0], pipeFds[1], sockets[0], sockets[1]}) ::close(fd);
  EXPECT_FALSE(isSocketDescriptor(sockets[0]));  // closed
}

// A loopback socket of `type`, bound to a free port, which `address` gets.
int loopbackSocket(int type, sockaddr_in& address) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  // The port stays zero from the clearing above, so bind picks a free one and getsockname writes
  // it back for the caller to connect to.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  return fd;
}

// Only a connected stream carries a caller; whatever else a BBS hands over
// would read as a caller who hung up at once.
TEST(SocketDescriptor, OnlyAConnectedStreamCarriesACaller) {
  sockaddr_in address{};
  int listener = loopbackSocket(SOCK_STREAM, address);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection from the listen queue, so connect returns before accept4
  // is called and one thread can do both.
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in datagramAddress{};
  int datagram = loopbackSocket(SOCK_DGRAM, datagramAddress);
  ASSERT_GE(datagram, 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);

  struct Case {
    const char* what;
    int fd;
    SocketLineFault fault;
  } const cases[] = {
      {"the accepted TCP connection", accepted, SocketLineFault::none},
      {"a socket pair's end", pair[0], SocketLineFault::none},
      {"the listening socket", listener, SocketLineFault::listening},
      {"a UDP socket", datagram, SocketLineFault::notConnectedStream},
      {"a TCP socket never connected", unconnected, SocketLineFault::notConnectedStream},
      {"a pipe", pipeFds[0], SocketLineFault::notASocket},
      {"no descriptor", -1, SocketLineFault::notASocket},
  };
  // The diagnosis and the opening must agree: a line is made exactly when the fault is none.
  for (const Case& c : cases) {
    EXPECT_EQ(socketLineFault(c.fd), c.fault) << c.what;
    std::unique_ptr<LineDevice> line(openSocketLine(c.fd, true));
    EXPECT_EQ(line != nullptr, c.fault == SocketLineFault::none) << c.what;
  }
  for (int fd : {listener, caller, accepted, unconnected, datagram, pair[0], pair[1], pipeFds[0], pipeFds[1]}) {
    ::close(fd);
  }
}
}  // namespace
