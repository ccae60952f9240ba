#include "platform/serial_speed_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdlib>

namespace {
// A driver may report the rate its clock divides down to rather than the one
// asked for; within 2% (the kernel's own margin for calling two rates the
// same) both ends of the line still understand each other.
bool sameRate(speed_t running, int32_t wanted) {
  return std::llabs(static_cast<long long>(running) - wanted) <= wanted / 50;
}
}  // namespace

bool setExactLineSpeed(int fd, int32_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return false;
  termios2 before{};
  if (ioctl(fd, TCGETS2, &before) != 0) return false;
  termios2 wanted = before;
  wanted.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  wanted.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  wanted.c_ispeed = wanted.c_ospeed = static_cast<speed_t>(bitsPerSecond);
  if (ioctl(fd, TCSETS2, &wanted) != 0) return false;
  termios2 now{};
  if (ioctl(fd, TCGETS2, &now) == 0 && sameRate(now.c_ospeed, bitsPerSecond)) return true;
  // A driver that cannot run at the rate may have taken another one.
  ioctl(fd, TCSETS2, &before);
  return false;
}

int32_t lineSpeedOf(int fd) {
  termios2 now{};
  if (ioctl(fd, TCGETS2, &now) != 0) return 0;
  return static_cast<int32_t>(now.c_ospeed);
}
