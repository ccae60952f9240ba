// The caller's end of a call as today's BBS packages hand one to a native
// door: a loopback TCP connection whose other end the door inherits, or a
// pseudo-terminal whose slave is the door's standard input and output.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "support/door_process.h"
#include "support/pseudo_terminal.h"
#include "support/vt_screen.h"

namespace e2e {

// The caller's end of the line, a socket or a pty master (non-blocking), and
// the screen a BBS caller's ANSI terminal would show of what arrives.
class CallerEnd {
 public:
  CallerEnd() = default;
  explicit CallerEnd(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;
  ~CallerEnd() { hangUp(); }

  bool isOpen() const { return fd_ >= 0; }
  void hangUp() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
      if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd writable{fd_, POLLOUT, 0};
        ::poll(&writable, 1, 100);
        continue;
      }
      if (wrote <= 0) {
        ADD_FAILURE() << "the caller cannot send: " << std::strerror(errno);
        return;
      }
      bytes.remove_prefix(static_cast<size_t>(wrote));
    }
  }
  // Keys one at a time, each after the door's answer to the last had time to come.
  void typeSlowly(const std::string& keys) {
    for (char key : keys) {
      send(std::string(1, key));
      readFor(std::chrono::milliseconds(150));
    }
  }

  ::testing::AssertionResult waitForText(std::string_view text, std::chrono::milliseconds timeout = kTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!screen_.contains(text)) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure() << "the caller never saw \"" << text << "\"; the caller's screen:\n"
                                             << screen_.text();
      }
      readFor(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionSuccess();
  }

  // Sends wrong keys, each answered with a bell, and reads nothing, until
  // what the door has sent stops growing for a second: its output has
  // filled the line and it waits to send.
  ::testing::AssertionResult floodUntilTheDoorIsStuck() {
    send(std::string(32768, 'x'));
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    auto steadySince = std::chrono::steady_clock::now();
    int last = -1;
    while (std::chrono::steady_clock::now() - steadySince < std::chrono::seconds(1)) {
      if (std::chrono::steady_clock::now() > deadline) return ::testing::AssertionFailure() << "the door kept sending";
      int queued = 0;
      ioctl(fd_, FIONREAD, &queued);
      if (queued != last) {
        last = queued;
        steadySince = std::chrono::steady_clock::now();
      }
      ::poll(nullptr, 0, 100);
    }
    if (last <= 0) return ::testing::AssertionFailure() << "the door sent nothing";
    return ::testing::AssertionSuccess();
  }

  const VtScreen& screen() const { return screen_; }
  const std::string& received() const { return received_; }

  // Reads what arrives within `duration`.
  void collect(std::chrono::milliseconds duration) { readFor(duration); }

 private:
  void readFor(std::chrono::milliseconds duration) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(duration.count())) <= 0) return;
    char buffer[4096];
    ssize_t got = ::read(fd_, buffer, tornReads() ? kTornReadBytes : sizeof buffer);
    if (got <= 0) return;
    received_.append(buffer, static_cast<size_t>(got));
    screen_.feed(std::string_view(buffer, static_cast<size_t>(got)));
  }

  int fd_ = -1;
  VtScreen screen_{80, 25, TerminalCharset::cp437};
  std::string received_;
};

// A loopback TCP connection: the caller's end, and the BBS's end that the
// door inherits.
struct TelnetConnection {
  TelnetConnection() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
      return;
    }
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Small buffers, so that a door not being read fills them soon.
    int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "connect: " << std::strerror(errno);
    }
    bbsFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::setsockopt(bbsFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::close(listener);
    caller = std::make_unique<CallerEnd>(client);
  }
  ~TelnetConnection() {
    if (bbsFd >= 0) ::close(bbsFd);
  }
  int bbsFd = -1;
  std::unique_ptr<CallerEnd> caller;
};

// A pseudo-terminal as a BBS runs one for a door: cooked, with echo. The
// door gets the slave as stdin and stdout; the caller's end is the master.
struct BbsTerminal {
  BbsTerminal() {
    int master = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    caller = std::make_unique<CallerEnd>(master);
  }
  ~BbsTerminal() { ::close(slave); }
  termios modes() const {
    termios now{};
    tcgetattr(slave, &now);
    return now;
  }
  int slave = -1;
  std::unique_ptr<CallerEnd> caller;
};

}  // namespace e2e
