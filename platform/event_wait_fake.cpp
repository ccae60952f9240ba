/*
 * Waits return at once, moving the fake clock on by the time asked and adding it to waitedMs.
 */
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "platform/services.h"

namespace {
void sendLineOutput() {
  Services& svc = services();
  if (svc.sendLineOutput) svc.sendLineOutput();
}
}  // namespace

void FakeEventWait::waitForInput(int timeoutMs) {
  sendLineOutput();
  waitForOutput(timeoutMs);
}

void FakeEventWait::pause(int ms) {
  sendLineOutput();
  if (ms > 0) {
    clock_.advance(static_cast<uint64_t>(ms));
    waitedMs += static_cast<uint64_t>(ms);
  }
}

void FakeEventWait::waitForOutput(int timeoutMs) {
  // Even a zero or negative timeout advances 1 ms, so loops watching the clock still reach their
  // deadline.
  if (timeoutMs < 1) timeoutMs = 1;
  clock_.advance(static_cast<uint64_t>(timeoutMs));
  waitedMs += static_cast<uint64_t>(timeoutMs);
  ++waits;
}
