#include "platform/standard_io_line_device.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/socket_line_device.h"

namespace {
constexpr size_t kMostPerReceive = 4096;

StandardIoLineDevice* lineForExit = nullptr;

void restoreAtExit() {
  if (lineForExit) lineForExit->restoreTerminal();
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
}  // namespace

LineDevice* openStandardIoLine() { return new StandardIoLineDevice(STDIN_FILENO, STDOUT_FILENO); }

StandardIoLineDevice::Stream StandardIoLineDevice::adopt(int fd, int openFlags) {
  Stream stream{fd, false, isSocketDescriptor(fd)};
  if (stream.socket) return stream;
  // A new open file description of the same terminal or pipe has flags of its own.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(path.c_str(), openFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) stream = Stream{own, true, false};
  return stream;
}

StandardIoLineDevice::StandardIoLineDevice(int inputFd, int outputFd)
    : input_(adopt(inputFd, O_RDONLY)), output_(adopt(outputFd, O_WRONLY)) {
  if (isatty(inputFd) == 1 && tcgetattr(inputFd, &savedModes_) == 0) {
    termios raw = savedModes_;
    cfmakeraw(&raw);
    if (tcsetattr(inputFd, TCSANOW, &raw) == 0) {
      terminalFd_ = inputFd;
      if (!lineForExit) std::atexit(restoreAtExit);
      lineForExit = this;
    }
  }
}

StandardIoLineDevice::~StandardIoLineDevice() {
  restoreTerminal();
  if (lineForExit == this) lineForExit = nullptr;
  if (input_.own) ::close(input_.fd);
  if (output_.own) ::close(output_.fd);
}

void StandardIoLineDevice::restoreTerminal() {
  if (terminalFd_ < 0) return;
  // At once, not after the output has drained: nobody may be reading it.
  tcsetattr(terminalFd_, TCSANOW, &savedModes_);
  terminalFd_ = -1;
}

void StandardIoLineDevice::release() { restoreTerminal(); }

// A descriptor the door could not make its own is looked at before each call.
bool StandardIoLineDevice::readyFor(const Stream& stream, short events) const {
  if (stream.own || stream.socket) return true;
  pollfd probe{stream.fd, events, 0};
  return ::poll(&probe, 1, 0) > 0;
}

void StandardIoLineDevice::receive(std::vector<uint8_t>& out) {
  uint8_t buffer[1024];
  size_t taken = 0;
  while (!hungUp_ && taken < kMostPerReceive && readyFor(input_, POLLIN)) {
    ssize_t count = input_.socket ? ::recv(input_.fd, buffer, sizeof buffer, MSG_DONTWAIT)
                                  : ::read(input_.fd, buffer, sizeof buffer);
    if (count > 0) {
      out.insert(out.end(), buffer, buffer + count);
      taken += static_cast<size_t>(count);
      if (!input_.own && !input_.socket) return;  // one read per look
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && wouldBlock(errno)) return;
    // End of input, or EIO from a terminal whose other side has gone.
    hungUp_ = true;
  }
}

size_t StandardIoLineDevice::transmit(const uint8_t* bytes, size_t count) {
  if (hungUp_) return count;
  if (!readyFor(output_, POLLOUT)) return 0;
  // On a blocking descriptor, no more than a pipe takes at once without waiting.
  if (!output_.own && !output_.socket) count = std::min<size_t>(count, PIPE_BUF);
  for (;;) {
    ssize_t written = output_.socket ? ::send(output_.fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                     : ::write(output_.fd, bytes, count);
    if (written >= 0) return static_cast<size_t>(written);
    if (errno == EINTR) continue;
    if (wouldBlock(errno)) return 0;
    // EPIPE, EIO: nobody reads the door's output any more.
    hungUp_ = true;
    return count;
  }
}

bool StandardIoLineDevice::carrierDetect() {
  if (hungUp_) return false;
  pollfd probes[2] = {{input_.fd, POLLRDHUP, 0}, {output_.fd, 0, 0}};
  int ready;
  do {
    ready = ::poll(probes, 2, 0);
  } while (ready < 0 && errno == EINTR);
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
  if (ready > 0 && ((probes[0].revents & (kGone | POLLRDHUP)) || (probes[1].revents & kGone))) hungUp_ = true;
  return !hungUp_;
}
