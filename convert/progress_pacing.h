// The pause after each converted account, which lets the sysop read the
// names as they go by: 200 ms each while the file is small, but never more
// than 2 seconds for the whole run, however many accounts there are. A large
// file gets a pause (and a name shown) every so many accounts instead, each
// pause long enough for the screen to be drawn.
#pragma once

#include <cstdint>

class ProgressPacing {
 public:
  explicit ProgressPacing(int64_t accounts) : accounts_(accounts) {}
  // The pause due after account `done` (counted from 1) is converted, in
  // milliseconds; 0 for none.
  int pauseAfter(int64_t done);

 private:
  int64_t accounts_;
  int64_t pausedMs_ = 0;
};
