// The serial line on a termios device: a COM port (/dev/ttyS*), a USB
// adapter, or a pty whose far side plays the caller's modem.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line_device.h"

class SerialLineDevice : public LineDevice {
 public:
  // Opens `path` raw 8N1 without waiting for carrier; null when the path
  // cannot be opened or is not a terminal device, with the reason in
  // `failure` when given.
  static SerialLineDevice* open(const std::string& path, std::string* failure = nullptr);
  ~SerialLineDevice() override;
  SerialLineDevice(const SerialLineDevice&) = delete;
  SerialLineDevice& operator=(const SerialLineDevice&) = delete;

  void receive(std::vector<uint8_t>& out) override;
  size_t transmit(const uint8_t* bytes, size_t count) override;
  bool carrierDetect() override;
  bool clearToSend() override;
  bool hasFlowControl() const override { return true; }
  bool setSpeed(int32_t bitsPerSecond) override;
  int32_t runningSpeed() override;
  void setFraming(int dataBits, int parity, int stopBits) override;
  void release() override;
  // -1 once the line is gone, so that waits do not wake on a hung-up device.
  int pollFd() const override;

  // True when the device reports modem lines (a real serial port or adapter);
  // false on a pty.
  bool hasModemLines() const { return hasModemLines_; }

 private:
  SerialLineDevice(int fd, bool hasModemLines) : fd_(fd), hasModemLines_(hasModemLines) {}
  int modemLines(bool& ok);

  int fd_;
  bool hasModemLines_;
  bool hungUp_ = false;  // the far side or the device went away for good
};

struct termios;

// Sets data bits (5-8), parity (0 none, 1 even, 2 odd) and stop bits (1-2) in
// `settings`; false, and nothing changed, when any is out of range.
bool applyFraming(termios& settings, int dataBits, int parity, int stopBits);

// The termios constant for exactly this rate (never B0, which hangs up);
// false when there is none (14400, 28800): those are set through termios2.
bool termiosConstantFor(int32_t bitsPerSecond, unsigned& constant);

// The device of COM1-COM4: /dev/ttyS0-3, unless KELVARO_COM1 ... KELVARO_COM4
// in the environment holds another device path (a USB adapter, a pty).
std::string serialDevicePath(int port);

// What a check of the set-up finds at a serial device, opened as the door
// opens it but with none of its settings changed.
struct SerialDeviceProbe {
  int error = 0;            // errno of the open; ENOTTY when it is no terminal device
  bool hasModemLines = false;  // false on a pty
  bool carrier = false;     // DCD, where there are modem lines
};
SerialDeviceProbe probeSerialDevice(const std::string& path);

// Opens COM1-COM4 (services().openLine); null when the port number is outside
// 1-4 or its device cannot be opened, with the device and the reason in
// `failure` ("/dev/ttyS0: Permission denied"). The caller owns the result.
LineDevice* openSerialLine(int port, std::string& failure);
