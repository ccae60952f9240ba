/*
 * Prints start-up text to a descriptor until the screen is taken over, then nothing until the
 * closing status rows. start() lends the console log_ by pointer, and present() prints and empties
 * it. takeOverScreen() flushes once more and detaches the log, so restore() then reads the
 * console's rows instead.
 */
#include "platform/standard_error_display.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/cp437.h"

namespace {
constexpr int kFirstStatusRow = 24;
}  // namespace

StandardErrorDisplay::StandardErrorDisplay(int outputFd, bool onCallersLine)
    : outputFd_(outputFd),
      onCallersLine_(onCallersLine),
      printer_(isatty(outputFd) != 1 || onCallersLine,
               onCallersLine ? TeletypePrinter::Text::cp437Lines : TeletypePrinter::Text::utf8) {}

void StandardErrorDisplay::start(ConsoleCells& console, std::vector<uint16_t> logSoFar) {
  log_ = std::move(logSoFar);
  // The console holds this address, so the display must outlive its use; takeOverScreen() clears
  // it, restore() does not.
  console.teletypeLog = &log_;
}

void StandardErrorDisplay::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // messages nobody can read are not worth waiting for
    }
  }
}

void StandardErrorDisplay::flushLog() {
  if (log_.empty()) return;
  write(printer_.print(log_));
  log_.clear();
}

void StandardErrorDisplay::present(const ConsoleCells&) {
  if (!takenOver_ && !restored_) flushLog();
}

void StandardErrorDisplay::takeOverScreen(ConsoleCells& console) {
  flushLog();
  console.teletypeLog = nullptr;
  takenOver_ = true;
}

void StandardErrorDisplay::restore(const ConsoleCells& console) {
  if (restored_) return;
  restored_ = true;
  if (!takenOver_) {
    flushLog();
    write(printer_.finish());
    return;
  }
  for (int row = kFirstStatusRow; row <= kScreenRows; ++row) {
    std::string text = console.rowText(row);
    for (char& c : text) {
      if (c == 0) c = ' ';
    }
    // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // text is erased and the row skipped.
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) write(onCallersLine_ ? text + "\r\n" : cp437ToUtf8(text) + "\n");
  }
}
