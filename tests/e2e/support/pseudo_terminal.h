// A pseudo-terminal pair. The door runs on one as its local console; a second
// one can stand in for the caller's serial line (the door opens the slave
// side by name, the test talks to the caller's end through the master).
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace e2e {

class PseudoTerminal {
 public:
  // Opens a pair with the given window size; the master is non-blocking.
  // Check isOpen(): a failure is reported as a test failure already.
  static PseudoTerminal open(int columns = 80, int rows = 25);

  PseudoTerminal() = default;
  PseudoTerminal(PseudoTerminal&& other) noexcept;
  PseudoTerminal& operator=(PseudoTerminal&& other) noexcept;
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal();

  bool isOpen() const { return master_ >= 0; }
  int masterFd() const { return master_; }
  // The harness keeps a slave descriptor open itself, so that the pty stays
  // readable (and its modes inspectable) after the program on it has ended.
  int slaveFd() const { return slave_; }
  const std::string& slaveName() const { return slaveName_; }

  // Writes all bytes to the master (what a user types, or a caller sends).
  void write(std::string_view bytes) const;
  // Whatever arrives on the master within timeoutMs (returns early once
  // something has arrived and nothing more follows for a moment).
  std::string read(int timeoutMs) const;
  // What has arrived already, without waiting.
  std::string readAvailable() const;
  // How many bytes are waiting to be read on the master.
  int pending() const;
  // The terminal modes of the slave side (ECHO, ICANON, ...).
  termios modes() const;

 private:
  void close();
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

// With KELVARO_E2E_TORN_READS=1 in the environment (of ctest, say), every
// read of the tests' terminals and lines takes at most kTornReadBytes, as a
// loaded machine may hand the bytes over: a test that reads a screen before
// all of it has come, or that the split of a character confuses, then fails
// every time instead of now and then.
bool tornReads();
inline constexpr size_t kTornReadBytes = 300;

// The caller's end of a serial line for remote-mode tests.
inline PseudoTerminal openCallerLine() { return PseudoTerminal::open(80, 25); }

// Whether the modes echo and read whole lines, as a shell expects its terminal.
inline bool echoAndCanonical(const termios& modes) { return (modes.c_lflag & ECHO) && (modes.c_lflag & ICANON); }

}  // namespace e2e
