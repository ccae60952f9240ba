// The door's waits on Linux: each one paints the console, then blocks in
// poll() on the keyboard, the caller's line and the signal pipe.
#pragma once

#include "platform/event_wait.h"

class PollEventWait : public EventWait {
 public:
  // Returns when a key or a line byte may be there, or after timeoutMs; a
  // signal that arrived meanwhile ends the program.
  void waitForInput(int timeoutMs) override;
  // Leaves the keyboard out of the poll, so a waiting key does not wake it.
  void waitForLineInput(int timeoutMs) override;
  // Sleeps the whole ms, waking only to end the program on a signal.
  void pause(int ms) override;
  // Wakes also for room on the line's output descriptor.
  void waitForOutput(int timeoutMs) override;
};
