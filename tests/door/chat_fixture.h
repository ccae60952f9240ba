// A door on fakes for the sysop's chat and shell: each wait of the door runs
// the next scripted step (keys pressed, bytes from the caller, a look at the
// screen), so the two sides can take turns.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "door/both_sides_output.h"
#include "door/dos_shell.h"
#include "door/key_input.h"
#include "door/session_writable.h"
#include "door/sysop_chat.h"
#include "platform/services.h"
#include "tests/support/fake_door.h"

class StepWait : public FakeEventWait {
 public:
  explicit StepWait(FakeClock& clock) : FakeEventWait(clock), clock_(clock) {}

  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // Waits in which nothing happens (a second each in the chat).
  void idle(int waits) {
    for (int i = 0; i < waits; ++i) steps_.push_back(nullptr);
  }
  // Steps run only once the clock has passed this (a probe's wait first).
  void holdUntil(uint64_t ms) { holdUntilMs_ = ms; }
  bool done() const { return steps_.empty(); }

  void waitForInput(int timeoutMs) override {
    FakeEventWait::waitForInput(timeoutMs);
    if (clock_.milliseconds() < holdUntilMs_) return;
    if (steps_.empty()) {
      // The script is over and the door still waits: it would wait for ever.
      if (++waitsAfterScript_ > 10'000) throw std::runtime_error("still waiting after the last step");
      return;
    }
    auto step = std::move(steps_.front());
    steps_.pop_front();
    if (step) step();
  }

 private:
  FakeClock& clock_;
  std::deque<std::function<void()>> steps_;
  uint64_t holdUntilMs_ = 0;
  int waitsAfterScript_ = 0;
};

class ChatFixture : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    setHotKeyActions({sysopChat, dosShell});
    clock = FakeClock({10, 0, 0});
    keyboard = FakeKeyboard();
    line = FakeLineDevice();
    wait = std::make_unique<StepWait>(clock);
    services().events = wait.get();
    writableDoorSession.userName = "Guest User";
  }

  void callerSends(const std::string& bytes) { line.incoming.insert(line.incoming.end(), bytes.begin(), bytes.end()); }
  void pressEscape() { keyboard.type({27}); }
  uint8_t attributeAt(int column, int row) const { return services().console.cell(column, row).attribute; }
  int cursorColumn() const { return services().console.whereX(); }
  int cursorRow() const { return services().console.whereY(); }

  // Some colour, text on rows 3 and 23, the cursor at (20, 7) in cyan: a
  // screen for the chat and the shell to paint back.
  void drawSomeScreen() {
    setColor(12, 1);
    gotoXY(5, 3);
    sendString("Balance");
    setColor(14, 0);
    gotoXY(1, 23);
    sendString(std::string(78, 'x'));
    setColor(3, 0);
    gotoXY(20, 7);
  }

  std::unique_ptr<StepWait> wait;
};
