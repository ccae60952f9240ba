// The serial line to the caller's modem: a termios device on Linux, a fake in
// tests. Bytes in and out, the modem's status lines, and a descriptor to wait on.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // Moves whatever the line has received into `out` without waiting.
  virtual void receive(std::vector<uint8_t>& out) = 0;
  // Hands one byte to the transmitter; false when it cannot take it now.
  virtual bool transmit(uint8_t byte) = 0;
  virtual bool carrierDetect() = 0;
  virtual bool clearToSend() = 0;
  virtual void setSpeed(int32_t bitsPerSecond) = 0;
  virtual void setFraming(int dataBits, int parity, int stopBits) = 0;
  // Gives the line back: RTS off, DTR left on so the modem keeps the call.
  virtual void release() = 0;
  virtual int pollFd() const { return -1; }
};

class FakeLineDevice : public LineDevice {
 public:
  std::deque<uint8_t> incoming;  // bytes the caller will send
  std::string sent;              // bytes the door sent
  bool carrier = true;
  bool cts = true;
  bool released = false;
  int32_t speed = 0;

  void receive(std::vector<uint8_t>& out) override {
    out.insert(out.end(), incoming.begin(), incoming.end());
    incoming.clear();
  }
  bool transmit(uint8_t byte) override {
    sent.push_back(static_cast<char>(byte));
    return true;
  }
  bool carrierDetect() override { return carrier; }
  bool clearToSend() override { return cts; }
  void setSpeed(int32_t bitsPerSecond) override { speed = bitsPerSecond; }
  void setFraming(int, int, int) override {}
  void release() override { released = true; }
};
