// Time of day, the 18.2 Hz tick count and a millisecond counter.
#pragma once

#include <cstdint>

struct TimeOfDay {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  int32_t secondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay timeOfDay() = 0;  // local time
  virtual uint32_t ticks() = 0;       // about 18.2 a second, monotonic
  virtual uint64_t milliseconds() = 0;  // monotonic
};

class SystemClock : public Clock {
 public:
  TimeOfDay timeOfDay() override;
  uint32_t ticks() override;
  uint64_t milliseconds() override;
};

// A clock that moves only when told to.
class FakeClock : public Clock {
 public:
  explicit FakeClock(TimeOfDay start = {10, 0, 0})
      : millisecondsOfDay_(static_cast<uint64_t>(start.secondsSinceMidnight()) * 1000) {}
  TimeOfDay timeOfDay() override;
  uint32_t ticks() override { return static_cast<uint32_t>(elapsed_ * 1193182 / 65536 / 1000); }
  uint64_t milliseconds() override { return elapsed_; }
  void advance(uint64_t ms) {
    elapsed_ += ms;
    millisecondsOfDay_ = (millisecondsOfDay_ + ms) % (86400ull * 1000);
  }
  // A step of the wall clock: the monotonic readings do not move.
  void set(TimeOfDay time) { millisecondsOfDay_ = static_cast<uint64_t>(time.secondsSinceMidnight()) * 1000; }

 private:
  uint64_t millisecondsOfDay_;
  uint64_t elapsed_ = 0;
};
