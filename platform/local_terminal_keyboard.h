// The local keyboard on the terminal the door runs in (stdin), giving keys
// the way the PC BIOS does: an ordinary key as its CP437 code, an extended
// key as 0 and its scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/utf8_reader.h"

// Turns the bytes a terminal sends into PC key codes. Pure: fed bytes, it
// queues keys; timeOut() is told when no further byte came within a short
// wait, which tells a lone ESC (a key of its own) from the start of a
// sequence.
//
// Known: the function, cursor and editing keys as xterm, the Linux console,
// rxvt and tmux send them (modifier forms such as ESC[1;2H are taken as the
// plain key), Alt+letter and Alt+digit as ESC and the key (xterm mode 1036).
// Unknown sequences are swallowed whole. UTF-8 characters become their CP437
// code or are dropped; 8-bit meta bytes are not Alt keys. LF (and LF right
// after CR) is Enter, DEL is Backspace.
class KeyDecoder {
 public:
  void feed(uint8_t byte);
  void feed(std::string_view bytes);
  void timeOut();
  // A sequence or a UTF-8 character is incomplete.
  bool waitingForMore() const { return state_ != State::ground; }
  bool hasKey() const { return !keys_.empty(); }
  uint8_t nextKey();

 private:
  enum class State { ground, escape, csi, ss3, linuxFunction, utf8 };
  void ground(uint8_t byte);
  void escape(uint8_t byte);
  void finishCsi(uint8_t final);
  void finishSs3(uint8_t final);
  void extended(uint8_t scanCode);
  void key(uint8_t code) { keys_.push_back(code); }

  std::deque<uint8_t> keys_;
  State state_ = State::ground;
  std::string parameters_;
  bool sequenceOverflow_ = false;
  bool lastWasCarriageReturn_ = false;
  Utf8Reader utf8_;
};

class LocalTerminalKeyboard : public Keyboard {
 public:
  // How long a byte after ESC may take to count as part of a sequence.
  static constexpr int kSequenceWaitMs = 40;

  explicit LocalTerminalKeyboard(int fd = 0) : fd_(fd) {}
  bool keyPressed() override;
  // Waits (in the door's event wait) if no key is there yet.
  uint8_t readKey() override;
  // -1 once the input has ended, so that waits do not wake on it for ever.
  int pollFd() const override { return ended_ ? -1 : fd_; }

 private:
  // One poll and read; true when bytes came.
  bool readAvailable(int timeoutMs);

  int fd_;
  bool ended_ = false;
  KeyDecoder decoder_;
};
