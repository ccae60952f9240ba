// Every wait of the door blocks here, in poll(), never in a spinning loop.
#pragma once

#include <cstdint>

class EventWait {
 public:
  virtual ~EventWait() = default;
  // Returns when a local key or a line byte may have arrived, or after
  // timeoutMs at the latest. Paints the console and sends the line's
  // buffered output (Services::sendLineOutput) before it blocks.
  virtual void waitForInput(int timeoutMs) = 0;
  // As waitForInput, but only a line byte (or a signal) wakes it: for the
  // waits that read the caller's answer and leave the sysop's keys waiting.
  virtual void waitForLineInput(int timeoutMs) = 0;
  // Sleeps for ms (still painting the console and answering signals), once
  // the line's buffered output is sent.
  virtual void pause(int ms) = 0;
  // For the line's own sender: returns when the line may take more output,
  // a local key or a line byte may have arrived, or after timeoutMs.
  virtual void waitForOutput(int timeoutMs) = 0;
};
