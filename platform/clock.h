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
