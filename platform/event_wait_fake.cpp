#include "platform/clock.h"
#include "platform/event_wait.h"

void FakeEventWait::waitForInput(int timeoutMs) {
  if (timeoutMs < 1) timeoutMs = 1;
  clock_.advance(static_cast<uint64_t>(timeoutMs));
  waitedMs += static_cast<uint64_t>(timeoutMs);
  ++waits;
}

void FakeEventWait::pause(int ms) {
  if (ms > 0) {
    clock_.advance(static_cast<uint64_t>(ms));
    waitedMs += static_cast<uint64_t>(ms);
  }
}
