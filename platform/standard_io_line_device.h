// The caller on standard input and output: a pseudo-terminal the BBS runs
// (telnet already handled there), a pipe or a socket. The door reads and
// writes through descriptors of its own, opened anew on what stdin and
// stdout are, so that non-blocking I/O leaves the flags of the BBS's
// descriptors alone; a socket, which cannot be opened anew, is used with
// MSG_DONTWAIT. A terminal on stdin is made raw for the call (no echo, no
// line editing, no CR to LF) and given back as it was found.
#pragma once

#include <termios.h>

#include "platform/line_device.h"

class StandardIoLineDevice : public LineDevice {
 public:
  // Reads from inputFd and writes to outputFd (0 and 1 for the door).
  StandardIoLineDevice(int inputFd, int outputFd);
  ~StandardIoLineDevice() override;
  StandardIoLineDevice(const StandardIoLineDevice&) = delete;
  StandardIoLineDevice& operator=(const StandardIoLineDevice&) = delete;

  void receive(std::vector<uint8_t>& out) override;
  size_t transmit(const uint8_t* bytes, size_t count) override;
  bool carrierDetect() override;
  // Puts the terminal's modes back; the descriptors of the BBS stay open.
  void release() override;
  int pollFd() const override { return hungUp_ ? -1 : input_.fd; }
  int outputPollFd() const override { return hungUp_ ? -1 : output_.fd; }

  // The modes back, also when the program ends without release().
  void restoreTerminal();

 private:
  struct Stream {
    int fd = -1;
    bool own = false;     // opened by the door, non-blocking
    bool socket = false;  // the BBS's socket: MSG_DONTWAIT on each call
  };
  static Stream adopt(int fd, int openFlags);
  bool readyFor(const Stream& stream, short events) const;

  Stream input_;
  Stream output_;
  int terminalFd_ = -1;  // stdin, when it is a terminal whose modes were changed
  termios savedModes_{};
  bool hungUp_ = false;
};

// The line on stdin and stdout (services().openStandardIoLine). The caller
// owns the result.
LineDevice* openStandardIoLine();
