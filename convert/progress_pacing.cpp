#include "convert/progress_pacing.h"

#include <algorithm>

namespace {
constexpr int64_t kPausePerAccountMs = 200;
constexpr int64_t kLongestRunPauseMs = 2000;
// Shorter pauses would only show names nobody can read.
constexpr int64_t kShortestPauseMs = 20;
}  // namespace

int ProgressPacing::pauseAfter(int64_t done) {
  if (accounts_ <= 0) return 0;
  // The pauses are spread evenly over the run: by account `done`, this much.
  int64_t due = std::min(kPausePerAccountMs * done, kLongestRunPauseMs * done / accounts_);
  int64_t pause = due - pausedMs_;
  if (pause < kShortestPauseMs && done < accounts_) return 0;
  pausedMs_ = due;
  return static_cast<int>(pause);
}
