// The line to the caller: a serial device with a modem on it, an inherited
// socket, or standard input and output (a fake in tests/support/). Bytes in and out
// without waiting, whether anybody is still on the line, the modem's status
// lines where there is a modem, and descriptors to wait on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which line the caller is on, as start-up chose it; one value names any kind.
struct LineChoice {
  enum class Kind { serialPort, socket, standardIo };
  Kind kind = Kind::serialPort;
  int port = 0;        // serialPort: COM1-COM4
  int fd = -1;         // socket: the descriptor the BBS handed over
  bool telnet = true;  // socket: telnet taken out, or raw bytes

  static LineChoice serialPortNumber(int port) { return {Kind::serialPort, port, -1, false}; }
  static LineChoice socket(int fd, bool telnet) { return {Kind::socket, 0, fd, telnet}; }
  static LineChoice standardIo() { return {Kind::standardIo, 0, -1, false}; }
};

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  // Moves whatever the line has received into `out` without waiting.
  virtual void receive(std::vector<uint8_t>& out) = 0;
  // Hands bytes to the line without waiting: how many of them it took, 0
  // when it can take none now. A line nobody is on takes them all.
  virtual size_t transmit(const uint8_t* bytes, size_t count) = 0;
  // Sends on what it took but still holds (the tail of a write the system
  // cut short); true once nothing is left.
  virtual bool drain() { return true; }
  // False once nobody is on the line: the carrier dropped, the far end
  // closed or the device went away.
  virtual bool carrierDetect() = 0;
  virtual bool clearToSend() { return true; }
  // XON/XOFF from the caller and CTS from the modem hold the output: on a
  // modem line only; elsewhere those bytes are the caller's keys.
  virtual bool hasFlowControl() const { return false; }
  // Runs the line at exactly this rate; false when the device refuses it, and
  // the line then keeps the speed it had.
  virtual bool setSpeed(int32_t) { return true; }
  // The rate the line runs at, in bits per second; 0 where it has none.
  virtual int32_t runningSpeed() { return 0; }
  virtual void setFraming(int, int, int) {}
  // Gives the line back to the BBS as it was found (a modem's DTR stays on
  // so the modem keeps the call).
  virtual void release() = 0;
  // Wait on this for received bytes (-1: none, or nobody is on the line).
  virtual int pollFd() const { return -1; }
  // Wait on this for room to send.
  virtual int outputPollFd() const { return pollFd(); }
};
