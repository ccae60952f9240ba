/*
 * Waits return at once, moving the fake clock on by the time asked for and adding it to waitedMs.
 */
#include "tests/support/fake_platform.h"

#include "platform/services.h"

namespace {
void sendLineOutput() {
  Services& svc = services();
  if (svc.sendLineOutput) svc.sendLineOutput();
}
}  // namespace

TimeOfDay FakeClock::timeOfDay() {
  // 36,061,000 ms is 36,061 s, which gives 10:01:01.
  uint64_t seconds = millisecondsOfDay_ / 1000;
  return {static_cast<uint16_t>(seconds / 3600), static_cast<uint16_t>(seconds / 60 % 60),
          static_cast<uint16_t>(seconds % 60)};
}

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
  // A timeout of 0 still costs 1 ms, so a loop polling towards a deadline gets there.
  if (timeoutMs < 1) timeoutMs = 1;
  clock_.advance(static_cast<uint64_t>(timeoutMs));
  waitedMs += static_cast<uint64_t>(timeoutMs);
  ++waits;
}
