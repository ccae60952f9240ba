// The caller's end of a remote call: the test holds the master of the pty
// that the door opens as its COM port, sends the caller's keys and reads what
// the door sends into the screen a caller's terminal would show.
//
//   CallerModem modem;
//   DoorProcess& door = start({...}, {.environment = {"KELVARO_COM1=" + modem.deviceName()}});
//   ASSERT_TRUE(modem.waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?"));
//   modem.send("a");
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/door_process.h"
#include "support/pseudo_terminal.h"
#include "support/vt_screen.h"

namespace e2e {

class CallerModem {
 public:
  // A BBS caller's terminal shows CP437.
  explicit CallerModem(TerminalCharset charset = TerminalCharset::cp437);

  // From now on the terminal answers the door's questions (where its cursor
  // is), as most terminals do; until then it keeps quiet, and a test plays
  // the answers it needs itself.
  void answerQuestions() { answering_ = true; }

  const std::string& deviceName() const { return line_->slaveName(); }
  bool isOpen() const { return line_ && line_->isOpen(); }
  void send(std::string_view bytes) { line_->write(bytes); }
  // The rate the door set the line to: a pty's two ends share it.
  int32_t speed() const;
  // The carrier drops: the modem's side of the line goes away.
  void hangUp() { line_.reset(); }

  // Reads what the door sends until condition(screen()) holds.
  ::testing::AssertionResult waitFor(const std::function<bool(const VtScreen&)>& condition, std::string_view what,
                                     std::chrono::milliseconds timeout = kTimeout);
  ::testing::AssertionResult waitForText(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  // Reads what has arrived; true when nothing more waits on the line.
  bool drain();

  const VtScreen& screen() const { return screen_; }
  // Every byte the door sent.
  const std::string& received() const { return received_; }

 private:
  void take(const std::string& bytes);

  std::unique_ptr<PseudoTerminal> line_;
  VtScreen screen_;
  std::string received_;
  bool answering_ = false;
};

// Until the door sleeps with all it wrote to both sides read: the screens
// of the sysop and of the caller are whole.
::testing::AssertionResult waitUntilBothSidesIdle(DoorProcess& door, CallerModem& modem,
                                                  std::chrono::milliseconds timeout = kTimeout);

}  // namespace e2e
