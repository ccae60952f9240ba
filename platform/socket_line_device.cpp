/*
 * Carries the caller's bytes over a connected stream socket, through a telnet codec when one was
 * asked for and untouched otherwise. Sends and receives do not block, so a full or empty socket
 * ends the call early. Raw output reports how much the socket took, while telnet output is encoded
 * into a buffer that drain() empties, over later calls if need be. A closed or broken connection
 * sets hungUp_, which is not cleared again; from then on output counts as sent and input stops.
 */
#include "platform/socket_line_device.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

namespace {
// Most a single receive() takes, so a flooding caller cannot keep it reading.
constexpr size_t kMostPerReceive = 4096;

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
}  // namespace

bool isSocketDescriptor(int fd) {
  struct stat status {};
  return fd >= 0 && fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

SocketLineFault socketLineFault(int fd) {
  if (!isSocketDescriptor(fd)) return SocketLineFault::notASocket;
  int type = 0;
  int listening = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
    return SocketLineFault::notConnectedStream;
  }
  size = sizeof listening;
  // Asked before getpeername, which fails on a listening socket too and would hide the more exact
  // reason.
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) {
    return SocketLineFault::listening;
  }
  sockaddr_storage peer{};
  size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return SocketLineFault::notConnectedStream;
  return SocketLineFault::none;
}

LineDevice* openSocketLine(int fd, bool telnet) {
  if (socketLineFault(fd) != SocketLineFault::none) return nullptr;
  return new SocketLineDevice(fd, telnet);
}

SocketLineDevice::SocketLineDevice(int fd, bool telnet) : fd_(fd), telnet_(telnet ? std::make_unique<TelnetCodec>() : nullptr) {}

void SocketLineDevice::receive(std::vector<uint8_t>& out) {
  uint8_t buffer[1024];
  size_t taken = 0;
  // The limit is checked before each read and counts bytes as received, before decoding: from
  // 4095, one more read may bring the total to 5119.
  while (!hungUp_ && taken < kMostPerReceive) {
    ssize_t count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count > 0) {
      taken += static_cast<size_t>(count);
      if (telnet_) {
        telnet_->decode(buffer, static_cast<size_t>(count), out);
      } else {
        out.insert(out.end(), buffer, buffer + count);
      }
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && wouldBlock(errno)) return;
    // End of stream, or ECONNRESET and the like: the caller has gone.
    hungUp_ = true;
  }
}

size_t SocketLineDevice::sendSome(const uint8_t* bytes, size_t count) {
  for (;;) {
    // MSG_NOSIGNAL makes a broken connection an EPIPE error here rather than a SIGPIPE.
    ssize_t sent = ::send(fd_, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<size_t>(sent);
    if (errno == EINTR) continue;
    if (wouldBlock(errno)) return 0;
    // EPIPE, ECONNRESET: nobody is there; what is left goes nowhere.
    hungUp_ = true;
    return count;
  }
}

bool SocketLineDevice::sendFrom(const std::string& bytes, size_t& done) {
  while (done < bytes.size() && !hungUp_) {
    size_t sent = sendSome(reinterpret_cast<const uint8_t*>(bytes.data()) + done, bytes.size() - done);
    // done keeps its place: if 6 of 10 bytes went out, the next call starts at the seventh.
    if (sent == 0) return false;
    done += sent;
  }
  return true;
}

bool SocketLineDevice::drain() {
  if (hungUp_ || sendFrom(encoded_, encodedSent_)) {
    encoded_.clear();
    encodedSent_ = 0;
    return true;
  }
  return false;
}

size_t SocketLineDevice::transmit(const uint8_t* bytes, size_t count) {
  if (hungUp_) return count;
  if (!telnet_) return sendSome(bytes, count);
  // The doubled 0xFFs are sent whole, so what was taken is all in encoded_.
  if (!drain()) return 0;
  telnet_->encode(bytes, count, encoded_);
  // What does not fit now stays in encoded_, and transmit takes nothing more until it has gone.
  drain();
  return count;
}

bool SocketLineDevice::carrierDetect() {
  if (hungUp_) return false;
  // POLLRDHUP has to be asked for; poll reports the other three unasked.
  pollfd probe{fd_, POLLRDHUP, 0};
  int ready;
  do {
    ready = ::poll(&probe, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // The caller closed the connection, or it broke.
  if (ready > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) hungUp_ = true;
  return !hungUp_;
}
