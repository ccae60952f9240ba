// The caller on a socket the BBS hands over: telnet (decoded and encoded by
// TelnetCodec) or raw (an SSH caller, whose BBS has done the decoding). The
// socket stays the BBS's: it is never shut down, its flags are never changed
// (each call says MSG_DONTWAIT instead) and it is not closed at the end.
#pragma once

#include <memory>
#include <string>

#include "platform/line_device.h"
#include "platform/telnet_codec.h"

class SocketLineDevice : public LineDevice {
 public:
  SocketLineDevice(int fd, bool telnet);

  void receive(std::vector<uint8_t>& out) override;
  size_t transmit(const uint8_t* bytes, size_t count) override;
  bool drain() override;
  bool carrierDetect() override;
  void release() override {}
  // -1 once the caller has gone, so that waits do not wake on it for ever.
  int pollFd() const override { return hungUp_ ? -1 : fd_; }

 private:
  // Sends `bytes` from `done` on; false when the socket is full.
  bool sendFrom(const std::string& bytes, size_t& done);
  size_t sendSome(const uint8_t* bytes, size_t count);

  int fd_;
  std::unique_ptr<TelnetCodec> telnet_;
  std::string encoded_;  // telnet bytes taken but not yet sent
  size_t encodedSent_ = 0;
  bool hungUp_ = false;
};

// Whether fd is an open socket.
bool isSocketDescriptor(int fd);

// Why socket fd cannot carry a caller: a caller's line is a connected stream
// (a listening socket would see no bytes and a datagram one could send none,
// so either would look like a caller who hung up at once).
enum class SocketLineFault { none, notASocket, listening, notConnectedStream };
SocketLineFault socketLineFault(int fd);

// The line on socket fd (services().openSocketLine); null when fd cannot
// carry a caller (socketLineFault). The caller owns the result.
LineDevice* openSocketLine(int fd, bool telnet);
