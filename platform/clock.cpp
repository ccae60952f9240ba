/*
 * Time of day comes from the adjustable system clock in local time, while ticks and milliseconds
 * share one monotonic reading that setting the date cannot move.
 */
#include "platform/clock.h"

#include <ctime>

namespace {
uint64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}
}  // namespace

TimeOfDay SystemClock::timeOfDay() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // A leap second, reported as 60, is held at 59.
  return {static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec)};
}

// The PC timer ticks 1193182 / 65536 times a second.
uint32_t SystemClock::ticks() {
  // Multiplied before dividing, to keep the fraction: 1000 ms gives 18 ticks, 10000 ms gives 182.
  return static_cast<uint32_t>(monotonicMilliseconds() * 1193182 / 65536 / 1000);
}

uint64_t SystemClock::milliseconds() { return monotonicMilliseconds(); }
