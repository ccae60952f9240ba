// The real kelvaro binary running on a pseudo-terminal (its local console),
// in a working directory of the test's choice. Its output is fed to a
// VtScreen, so a test reads the screen the sysop would see.
//
//   DoorProcess door(work.path(), {.arguments = {"door.cfg", "/L"}});
//   ASSERT_TRUE(door.waitForText("Please enter your name"));
//   door.type("Sam Spade" + std::string(keys::enter));
//   ASSERT_TRUE(door.waitForExit());
//   EXPECT_EQ(door.exitCode(), 0);
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/vt_screen.h"

namespace e2e {

// Generous: the tests run in parallel on loaded machines.
inline constexpr std::chrono::milliseconds kTimeout{10000};

// What the sysop's keys send on an xterm.
namespace keys {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view backspace = "\x7F";
// A lone ESC is told from a sequence by a short pause after it: send it in a
// write of its own and give the door a moment before the next key.
inline constexpr std::string_view escape = "\x1B";
inline constexpr std::string_view f6 = "\x1B[17~";
inline constexpr std::string_view f7 = "\x1B[18~";
inline constexpr std::string_view f9 = "\x1B[20~";
inline constexpr std::string_view f10 = "\x1B[21~";
inline constexpr std::string_view home = "\x1B[H";
inline constexpr std::string_view altD = "\x1B" "d";
}  // namespace keys

// The number the door knows an inherited descriptor by (DoorOptions::inheritedFd).
inline constexpr int kInheritedFdNumber = 3;

struct DoorOptions {
  std::vector<std::string> arguments{};
  // stdout goes to a pipe (read it with plainOutput()); stdin and stderr stay on the pty.
  bool plainStdout = false;
  // stdin comes from a pipe (type() writes to it, closeKeys() ends it).
  bool keysFromPipe = false;
  int columns = 80;
  int rows = 25;
  // Written onto the terminal before the door starts, as a BBS's own output
  // would be (the pty's usual output processing applies: "\n" is a line end).
  std::string screenBefore{};
  // A descriptor the door inherits as kInheritedFdNumber: the caller's socket, as a
  // BBS hands it over.
  int inheritedFd = -1;
  // The door's stdin and stdout on this descriptor instead of the pty (the
  // caller on standard I/O); stderr stays on the pty, the sysop's console.
  int standardIoFd = -1;
  // stderr on standardIoFd too, as a BBS that joins the two for the caller.
  bool standardErrorToStandardIo = false;
  // Extra environment entries, "NAME=value".
  std::vector<std::string> environment{};
  std::string binary = KELVARO_BINARY;
};

class DoorProcess {
 public:
  DoorProcess(const std::string& workingDirectory, DoorOptions options);
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;
  ~DoorProcess();  // kills the door if it still runs

  pid_t pid() const { return pid_; }

  // Keys from the sysop's keyboard (bytes as a terminal sends them).
  void type(std::string_view bytes);
  void closeKeys();  // with keysFromPipe: end of input

  // Waits until the screen shows `text` (UTF-8) somewhere; fails with a dump
  // of the screen on time-out or when the door ends first.
  ::testing::AssertionResult waitForText(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  ::testing::AssertionResult waitForTextGone(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  // Waits until condition(screen()) holds.
  ::testing::AssertionResult waitFor(const std::function<bool(const VtScreen&)>& condition,
                                     std::string_view what, std::chrono::milliseconds timeout = kTimeout);
  // Waits for the door to end and reads all it wrote.
  ::testing::AssertionResult waitForExit(std::chrono::milliseconds timeout = kTimeout);
  // Lets the door run for a while, collecting its output.
  void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(200));
  // Collects what has arrived; true when the door sleeps in poll() (waiting
  // for a key or in a pause) and all it wrote to its terminal has been read,
  // or when it has ended. After a text the door answered with, its screen is
  // then complete.
  bool idle();
  // Waits until idle() with nothing new read: the door has painted all it
  // was going to, so its whole screen is there to read or keep.
  ::testing::AssertionResult waitUntilIdle(std::chrono::milliseconds timeout = kTimeout);

  bool running();
  // Valid after waitForExit: the exit code, or -1 when a signal killed it.
  int exitCode() const { return exitCode_; }
  int killedBySignal() const { return termSignal_; }
  void sendSignal(int signal);

  const VtScreen& screen() const { return screen_; }
  std::string row(int row) const { return screen_.rowText(row); }
  // Every byte the door wrote to its terminal.
  const std::string& terminalOutput() const { return terminalOutput_; }
  // With plainStdout: every byte the door wrote to stdout.
  const std::string& plainOutput() const { return plainOutput_; }
  // The pty's modes, e.g. after the end to see that ECHO and ICANON are back.
  termios terminalModes() const { return pty_.modes(); }
  // The screen as text with the cursor position, for failure messages.
  std::string describe() const;

 private:
  void collect(int timeoutMs);
  void reap(bool block);
  ::testing::AssertionResult failure(std::string_view what) const;

  PseudoTerminal pty_;
  VtScreen screen_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int keysPipe_ = -1;    // write end when keysFromPipe
  int outputPipe_ = -1;  // read end when plainStdout
  bool exited_ = false;
  int exitCode_ = -1;
  int termSignal_ = 0;
  std::string terminalOutput_;
  std::string plainOutput_;
};

}  // namespace e2e
