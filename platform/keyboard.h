// The local keyboard, as the PC BIOS reports it: an ordinary key is its
// character code; an extended key is 0 followed by its scan code.
#pragma once

#include <cstdint>

namespace scan {
constexpr uint8_t altD = 0x20;
constexpr uint8_t f6 = 0x40;
constexpr uint8_t f7 = 0x41;
constexpr uint8_t f9 = 0x43;
constexpr uint8_t f10 = 0x44;
constexpr uint8_t home = 0x47;
}  // namespace scan

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key (or both codes of an extended key) can be read now.
  virtual bool keyPressed() = 0;
  // The next code; call only after keyPressed(). After a 0 the scan code is
  // always available at once.
  virtual uint8_t readKey() = 0;
  // File descriptor to wait on for keys, or -1.
  virtual int pollFd() const { return -1; }
};

// No local keyboard: the caller has stdin, or nobody sits at the node.
class NoKeyboard : public Keyboard {
 public:
  bool keyPressed() override { return false; }
  uint8_t readKey() override { return 0; }
};
