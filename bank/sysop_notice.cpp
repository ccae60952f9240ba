#include "bank/sysop_notice.h"

#include "door/both_sides_output.h"

namespace {
constexpr char kNoticeRow[] = "23";
constexpr int kNoticeWidth = 79;
}  // namespace

void noticeToSysop(const std::string& text) {
  const int foreground = currentForeground();
  const int background = currentBackground();
  // ESC [ s / ESC [ u keep the cursor; ESC [ K clears what an older notice left.
  localAnsiWrite("\x1B[s\x1B[" + std::string(kNoticeRow) + ";1H");
  localSetColor(12, 0);
  // The text may hold a stored name: shown, never obeyed.
  localAnsiWrite("\xFE ");
  localTextWrite(text.substr(0, kNoticeWidth - 2));
  localAnsiWrite("\x1B[K");
  localSetColor(foreground, background);
  localAnsiWrite("\x1B[u");
}
