/*
 * Carries bytes between the pty master and a model of the caller's screen. What is read goes
 * through take(), which records it, draws it and may send the terminal's answers back, so the
 * screen moves on only while a test waits or drains.
 */
#include "support/caller_modem.h"

#include "platform/serial_speed_linux.h"

namespace e2e {

CallerModem::CallerModem(TerminalCharset charset)
    : line_(std::make_unique<PseudoTerminal>(openCallerLine())), screen_(80, 25, charset) {}

int32_t CallerModem::speed() const { return lineSpeedOf(line_->masterFd()); }

::testing::AssertionResult CallerModem::waitFor(const std::function<bool(const VtScreen&)>& condition,
                                                std::string_view what, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The screen is tested before the clock, so text already shown succeeds without a read.
  while (!condition(screen_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the caller never saw " << what << "; the caller's screen:\n"
                                           << screen_.text();
    }
    take(line_->read(100));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CallerModem::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  std::string wanted(text);
  return waitFor([&](const VtScreen& screen) { return screen.contains(wanted); }, "\"" + wanted + "\"", timeout);
}

bool CallerModem::drain() {
  // After hangUp() there is no line to read; counting it as drained lets waitUntilBothSidesIdle()
  // still finish.
  if (!isOpen()) return true;
  take(line_->readAvailable());
  return line_->pending() == 0;
}

void CallerModem::take(const std::string& bytes) {
  received_ += bytes;
  screen_.feed(bytes);
  // Answers are collected even while the terminal keeps quiet, but then dropped.
  std::string answers = screen_.takeAnswers();
  if (answering_ && !answers.empty()) send(answers);
}

::testing::AssertionResult waitUntilBothSidesIdle(DoorProcess& door, CallerModem& modem,
                                                  std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The door is asked twice because drain() may send answers that wake it after the first check.
  while (!(door.idle() && modem.drain() && door.idle())) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the door never settled\n" << door.describe();
    }
    door.settle(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
