/*
 * Turns account changes into text lines and appends them to a log, with the node number, the
 * failure reporter and a reported flag held in one shared state. appendAccountLog stamps a whole
 * batch with one time, joins its lines and hands them to appendText; an error goes to
 * reportFailure and not to the caller. The node and reporter belong before the first append, since
 * until then lines say node 0 and a failure is not shown.
 */
#include "bank/account_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/files.h"

namespace {
struct AccountLogState {
  int node = 0;
  AccountLogFailureReporter reporter = nullptr;
  bool failureReported = false;
};
AccountLogState logState;

std::string valueText(const std::optional<int32_t>& value) { return value ? std::to_string(*value) : "-"; }

std::string changeText(const char* label, const std::optional<int32_t>& before, const std::optional<int32_t>& after) {
  // Two absent values shrink to "balance -", while one absent side keeps the arrow: a new account
  // with 5 minutes reads "balance - -> 5".
  if (!before && !after) return std::string(label) + " -";
  return std::string(label) + " " + valueText(before) + " -> " + valueText(after);
}

void reportFailure(int errnoValue) {
  if (logState.failureReported) return;
  // The flag is set even when no reporter is installed, so one installed later does not hear of
  // further failures.
  logState.failureReported = true;
  if (logState.reporter) {
    logState.reporter(std::string("Cannot write ") + kAccountLogFileName + ": " + std::strerror(errnoValue));
  }
}

// Non-blocking, so that a FIFO in the log's place cannot stall the call.
int openLog(int createFlag) {
  const std::string path = findCaseBlind(kAccountLogFileName);
  return ::open(path.c_str(), O_WRONLY | O_APPEND | createFlag | O_CLOEXEC | O_NONBLOCK, 0664);
}

// 0, or the errno of what failed.
int appendText(const std::string& text) {
  int fd = openLog(O_CREAT);
  if (fd < 0) return errno;
  int error = 0;
  size_t done = 0;
  // A write may take only part of the text: if 60 of 100 bytes go out, the next round sends 40
  // from offset 60.
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC stands for it, and leaving the loop avoids
      // trying forever.
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  // Closing can bring up a delayed write error; it counts only when no earlier error is already
  // held.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}
}  // namespace

int accountLogWritable(bool& exists) {
  exists = true;
  // Without O_CREAT the check leaves no empty log behind.
  int fd = openLog(0);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  if (errno != ENOENT) return errno;
  exists = false;
  // The log is created in the door's folder.
  return access(".", W_OK | X_OK) == 0 ? 0 : errno;
}

void setAccountLogNode(int node) { logState.node = node; }

void setAccountLogFailureReporter(AccountLogFailureReporter reporter) { logState.reporter = reporter; }

void resetAccountLogForTests() { logState.failureReported = false; }

std::string formatAccountLogLine(const AccountLogEntry& entry, const std::tm& when, int node) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &when);
  return std::string(stamp) + " | node " + std::to_string(node) + " | " + cp437ToUtf8(entry.account) + " | " +
         entry.action + " | " + changeText("balance", entry.balanceBefore, entry.balanceAfter) + " | " +
         changeText("minutes", entry.minutesBefore, entry.minutesAfter) + " | " +
         (entry.by == ChangedBy::sysop ? "sysop" : "caller");
}

void appendAccountLog(const std::vector<AccountLogEntry>& entries) {
  if (entries.empty()) return;
  std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  std::string text;
  for (const AccountLogEntry& entry : entries) text += formatAccountLogLine(entry, when, logState.node) + "\n";
  int error = appendText(text);
  if (error != 0) reportFailure(error);
}
