#include "account/account_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "account/account_kept_files.h"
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
  if (!before && !after) return std::string(label) + " -";
  return std::string(label) + " " + valueText(before) + " -> " + valueText(after);
}

void reportFailure(int errnoValue) {
  if (logState.failureReported) return;
  logState.failureReported = true;
  if (logState.reporter) {
    logState.reporter(std::string("Cannot write ") + kAccountLogFileName + ": " + std::strerror(errnoValue));
  }
}

// Non-blocking, so that a FIFO in the log's place cannot stall the call.
// A folder that cannot be listed is the failure: the log may be there in
// another letter case, and a second one would split it. `path` gets the
// name it was opened by.
int openLog(bool create, FileSystem& files, std::string& path) {
  const int unlisted = lookUpCaseBlind(kAccountLogFileName, files, path);
  if (unlisted != 0) {
    errno = unlisted;
    return -1;
  }
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK;
  // A new log's name is flushed with its folder, or its flushed lines
  // could go with it in a power cut.
  int dosErrorNumber = 0;  // the log reports errno's text instead
  return create ? openCreatingDurably(path, flags, 0664, files, dosErrorNumber) : files.open(path.c_str(), flags, 0);
}

int openLog(bool create, FileSystem& files) {
  std::string path;
  return openLog(create, files, path);
}

// The log kept open for the steps (account_kept_files.h), opened when it is
// not kept or its name names another file now (a rotation moved it away);
// `size` gets its size. -1 with errno set (ENOENT: no log, when not
// `create`).
int keptLog(bool create, FileSystem& files, int64_t& size) {
  struct stat info {};
  int fd = checkedAccountFile(KeptAccountFile::log, files, info);
  if (fd < 0) {
    std::string path;
    fd = openLog(create, files, path);
    if (fd >= 0) fd = keepAccountFile(KeptAccountFile::log, fd, path, files, info);
  }
  size = fd >= 0 ? info.st_size : 0;
  return fd;
}

// 0, or the errno of what failed. The steps' lines go out on the kept log;
// an event's, which may come without the lock, on a log of its own.
int appendText(const std::string& text, FileSystem& files, bool flush = true, bool kept = true) {
  int64_t size = 0;
  int fd = kept ? keptLog(true, files, size) : openLog(true, files);
  if (fd < 0) return errno;
  int error = 0;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = files.write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  if (error == 0 && flush && files.syncData(fd) != 0) error = errno;
  if (!kept) {
    if (files.close(fd) != 0 && error == 0) error = errno;
  } else if (flush && error == 0) {
    accountFileFlushed(KeptAccountFile::log);
  } else {
    accountFileWritten(KeptAccountFile::log);
  }
  return error;
}
// The name as a log line shows it: what could end a line, split it at a
// "|" or pass for such an escape is written as \xNN.
std::string escapedName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '|' || c == '\\') {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

constexpr char kEventMark[] = " | door";
// How far back event lines at the log's end are passed over.
constexpr size_t kEventLinesLookBack = 16 * 1024;

// `tail` without the whole event lines at its end; its first line counts
// only when the tail is the whole file.
void dropTrailingEventLines(std::string& tail, bool wholeFile) {
  while (tail.ends_with('\n')) {
    const size_t before = tail.size() < 2 ? std::string::npos : tail.rfind('\n', tail.size() - 2);
    if (before == std::string::npos && !wholeFile) return;
    const size_t lineStart = before == std::string::npos ? 0 : before + 1;
    if (!isAccountLogEventLine(tail.substr(lineStart))) return;
    tail.erase(lineStart);
  }
}

// How much of `text` the log ends with already.
size_t loggedPart(const std::string& text, FileSystem& files) {
  const std::string path = findCaseBlind(kAccountLogFileName, files);
  int fd = files.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return 0;
  struct stat info {};
  const off_t size = files.fstat(fd, info) == 0 ? info.st_size : -1;
  size_t readLength = size < 0 ? 0 : std::min<size_t>(static_cast<size_t>(size), text.size() + kEventLinesLookBack);
  std::string tail(readLength, '\0');
  if (readLength != 0 && files.readAt(fd, tail.data(), readLength, size - static_cast<off_t>(readLength)) !=
                             static_cast<ssize_t>(readLength)) {
    tail.clear();
  }
  files.close(fd);
  dropTrailingEventLines(tail, static_cast<off_t>(tail.size()) == size);
  if (tail.size() > text.size()) tail.erase(0, tail.size() - text.size());
  const size_t tailLength = tail.size();
  // An append starts a line: only the line starts of the tail can begin
  // the part already there, the longest first.
  const size_t firstLine = std::min(text.find('\n') + 1, text.size());
  for (size_t at = 0; at < tailLength; ++at) {
    if (at != 0 && tail[at - 1] != '\n') continue;
    const size_t part = tailLength - at;
    if (tail.compare(at, std::min(part, firstLine), text, 0, std::min(part, firstLine)) != 0) continue;
    if (tail.compare(at, part, text, 0, part) == 0) return part;
  }
  return 0;
}
}  // namespace

std::string formatAccountLogEvent(const AccountLogEvent& event, const std::tm& when) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &when);
  return std::string(stamp) + " | node " + (event.node < 0 ? "-" : std::to_string(event.node)) + " | " +
         (event.account.empty() ? "-" : cp437ToUtf8(escapedName(event.account))) + " | " +
         cp437ToUtf8(escapedName(event.what)) + " | balance - | minutes -" + kEventMark;
}

bool isAccountLogEventLine(const std::string& line) {
  std::string_view text = line;
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text.ends_with(kEventMark);
}

int appendAccountLogEvent(const AccountLogEvent& event, FileSystem& files) {
  std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  return appendText(formatAccountLogEvent(event, when) + "\n", files, true, false);
}

int accountLogWritable(bool& exists, FileSystem& files) {
  exists = true;
  int fd = openLog(false, files);
  if (fd >= 0) {
    files.close(fd);
    return 0;
  }
  if (errno != ENOENT) return errno;
  exists = false;
  // The log is created in the door's folder.
  return files.access(".", W_OK | X_OK) == 0 ? 0 : errno;
}

void setAccountLogNode(int node) { logState.node = node; }

int accountLogNode() { return logState.node; }

void setAccountLogFailureReporter(AccountLogFailureReporter reporter) { logState.reporter = reporter; }

void resetAccountLogForTests() { logState.failureReported = false; }

std::string formatAccountLogLine(const AccountLogEntry& entry, const std::tm& when, int node) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &when);
  return std::string(stamp) + " | node " + std::to_string(node) + " | " + cp437ToUtf8(escapedName(entry.account)) +
         " | " + entry.action + " | " + changeText("balance", entry.balanceBefore, entry.balanceAfter) + " | " +
         changeText("minutes", entry.minutesBefore, entry.minutesAfter) + " | " +
         (entry.by == ChangedBy::sysop ? "sysop" : "caller");
}

std::string accountLogText(const std::vector<AccountLogEntry>& entries) {
  std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  std::string text;
  for (const AccountLogEntry& entry : entries) text += formatAccountLogLine(entry, when, logState.node) + "\n";
  return text;
}

void appendAccountLogText(const std::string& text, FileSystem& files, bool flush) {
  if (text.empty()) return;
  int error = appendText(text, files, flush);
  if (error != 0) reportFailure(error);
}

void appendMissingAccountLogText(const std::string& text, FileSystem& files) {
  if (text.empty()) return;
  appendAccountLogText(text.substr(loggedPart(text, files)), files);
}

int64_t accountLogSize(FileSystem& files) {
  int64_t size = 0;
  if (keptLog(false, files, size) >= 0 || errno == ENOENT) return size;
  struct stat info {};
  return files.stat(findCaseBlind(kAccountLogFileName, files).c_str(), info) == 0 ? info.st_size : 0;
}

void appendAccountLogTextFrom(const std::string& text, int64_t offset, FileSystem& files) {
  if (text.empty()) return;
  if (offset >= 0) {
    const std::string path = findCaseBlind(kAccountLogFileName, files);
    int fd = files.open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd >= 0) {
      struct stat info {};
      std::string after;
      if (files.fstat(fd, info) == 0 && info.st_size > offset) {
        after.resize(static_cast<size_t>(info.st_size - offset));
        if (files.readAt(fd, after.data(), after.size(), offset) != static_cast<ssize_t>(after.size())) after.clear();
      }
      // Where the lines went, a power cut may have left them cut short, or
      // a hole when it kept a later append and not theirs: they go back in
      // their place.
      bool holeOrPart = true;
      for (size_t i = 0; i < std::min(after.size(), text.size()) && holeOrPart; ++i) {
        holeOrPart = after[i] == text[i] || after[i] == '\0';
      }
      bool done = after.compare(0, text.size(), text) == 0 || after.find(text) != std::string::npos;
      if (!done && holeOrPart && !after.empty()) {
        done = files.writeAt(fd, text.data(), text.size(), offset) == static_cast<ssize_t>(text.size());
      }
      files.close(fd);
      if (done) return;
    }
  }
  appendAccountLogText(text.substr(loggedPart(text, files)), files, false);
}
