/*
 * Owns both ends of a pseudo-terminal: bytes written to the master arrive as input on the slave,
 * and a program's output on the slave is read from the master. The master is non-blocking, which
 * lets the read loop stop at an empty buffer, while write() polls for room. Ownership moves with
 * the object, and -1 marks an end that is not held.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace e2e {

PseudoTerminal PseudoTerminal::open(int columns, int rows) {
  PseudoTerminal pty;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return pty;
  }
  // Programs started later inherit neither end this way; DoorProcess gives its child copies made
  // with dup2().
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  pty.master_ = master;
  pty.slave_ = slave;
  pty.slaveName_ = name;
  return pty;
}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept { *this = std::move(other); }

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept {
  if (this != &other) {
    close();
    master_ = other.master_;
    slave_ = other.slave_;
    slaveName_ = std::move(other.slaveName_);
    other.master_ = other.slave_ = -1;
  }
  return *this;
}

PseudoTerminal::~PseudoTerminal() { close(); }

void PseudoTerminal::close() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

void PseudoTerminal::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(master_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    // The input buffer is full, so wait for the program to read some of it rather than lose keys.
    if (wrote < 0 && errno == EAGAIN) {
      pollfd writable{master_, POLLOUT, 0};
      poll(&writable, 1, 1000);
      continue;
    }
    if (wrote <= 0) {
      ADD_FAILURE() << "write to pty: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}

bool tornReads() {
  // Worked out once, on the first call; later changes to the environment have no effect. Unset,
  // empty and "0" mean off, any other value on.
  static const bool torn = [] {
    const char* value = std::getenv("KELVARO_E2E_TORN_READS");
    return value && *value && std::string_view(value) != "0";
  }();
  return torn;
}

std::string PseudoTerminal::readAvailable() const {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(master_, buffer, tornReads() ? kTornReadBytes : sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // An empty buffer, an end and an error all stop the loop, so an empty result does not tell
    // them apart.
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
    if (tornReads()) break;
  }
  return out;
}

int PseudoTerminal::pending() const {
  int bytes = 0;
  if (ioctl(master_, FIONREAD, &bytes) != 0) return 0;
  return bytes;
}

std::string PseudoTerminal::read(int timeoutMs) const {
  std::string out;
  pollfd readable{master_, POLLIN, 0};
  int wait = timeoutMs;
  while (poll(&readable, 1, wait) > 0) {
    out += readAvailable();
    if (tornReads()) break;
    // timeoutMs covers only the wait for the first bytes. With 1000 given and a burst that ends
    // after 200 ms, the call returns at about 250.
    wait = 50;  // a little longer for the rest of a burst
  }
  return out;
}

termios PseudoTerminal::modes() const {
  termios modes{};
  if (tcgetattr(slave_, &modes) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return modes;
}

}  // namespace e2e
