#include "account/account_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "account/account.h"
#include "account/account_binding.h"
#include "account/account_log.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
constexpr char kJournalHeader[] = "KELVARO JOURNAL 1\n";
constexpr char kHandedBackMark[] = "handed back\n";

struct AccountJournalState {
  AccountStepObserver observer = nullptr;
};
AccountJournalState journalState;

// The journal's name as it stands; 0, or the errno of a folder that could
// not be listed, where a journal in another letter case may be waiting.
int lookUpJournal(FileSystem& files, std::string& path) {
  return lookUpCaseBlind(kAccountJournalFileName, files, path);
}

std::string hexOf(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

bool bytesOfHex(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

template <typename Number>
bool numberOf(const std::string& text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads the journal's lines one by one; the log's lines are taken by length.
class JournalReader {
 public:
  explicit JournalReader(const std::string& bytes) : bytes_(bytes) {}
  size_t at() const { return at_; }
  bool line(std::string& keyword, std::vector<std::string>& words) {
    size_t end = bytes_.find('\n', at_);
    if (end == std::string::npos) return false;
    words.clear();
    std::string text = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    for (size_t start = 0;;) {
      size_t space = text.find(' ', start);
      words.push_back(text.substr(start, space - start));
      if (space == std::string::npos) break;
      start = space + 1;
    }
    keyword = words.front();
    words.erase(words.begin());
    return true;
  }
  bool take(size_t length, std::string& out) {
    if (bytes_.size() - at_ < length) return false;
    out = bytes_.substr(at_, length);
    at_ += length;
    return true;
  }
  std::string rest() const { return bytes_.substr(at_); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// 0, or the DOS error; a missing journal is an empty one.
int readJournal(std::string& bytes, FileSystem& files) {
  bytes.clear();
  int error = readWholeFile(kAccountJournalFileName, bytes, files);
  return error == dosError::fileNotFound || error == dosError::pathNotFound ? 0 : error;
}

// Whether the file holds the record as the step writes it.
bool fileShowsRecord(const char* fileName, size_t recordSize, const JournalRecordWrite& record, FileSystem& files) {
  std::string now;
  const int64_t offset = static_cast<int64_t>(record.position) * static_cast<int64_t>(recordSize);
  return readFileField(fileName, offset, recordSize, now, files) == 0 && now == record.after;
}

// The account file now, as far as the step touched it; for a step that
// writes only a binding record, the binding file.
bool accountShowsAfter(const AccountJournalStep& step, FileSystem& files) {
  if (step.replacement) {
    std::string bytes;
    if (readWholeFile(kAccountFileName, bytes, files) != 0) return false;
    return static_cast<int64_t>(bytes.size()) == step.replacement->size &&
           accountFileChecksum(bytes.data(), bytes.size()) == step.replacement->checksum;
  }
  if (step.record) return fileShowsRecord(kAccountFileName, kAccountRecordSize, *step.record, files);
  if (step.binding) return fileShowsRecord(kAccountBindingFileName, kAccountBindingSize, *step.binding, files);
  return true;
}

// Whether a file of `recordSize`-byte records (both lay out the name alike)
// is still the one the step was written for: the record in place still
// holds the step's account, by the name before or after the step (a write
// of it changes its number and balance, a rename its name), or the file
// ends where the step found it, where its new record ends, or in between (a
// power cut kept part of the record's write).
bool fileKnowsRecord(const char* fileName, size_t recordSize, const JournalRecordWrite& r, FileSystem& files) {
  const int64_t offset = static_cast<int64_t>(r.position) * static_cast<int64_t>(recordSize);
  constexpr size_t kNameBytes = 1 + kMaxAccountNameLength;
  if (r.before.size() == recordSize) {
    std::string now;
    return readFileField(fileName, offset, kNameBytes, now, files) == 0 &&
           (now == r.after.substr(0, kNameBytes) || now == r.before.substr(0, kNameBytes));
  }
  RecordFile file(files);
  int error = file.open(fileName);
  const int64_t size = error == 0 ? file.size(error) : 0;
  if (error == dosError::fileNotFound) return r.sizeBefore == 0;
  return error == 0 && size >= r.sizeBefore && size <= offset + static_cast<int64_t>(recordSize);
}

// Whether the account file (or, for a binding alone, the binding file) is
// still the one the step was written for.
bool journalKnowsTheFile(const AccountJournalStep& step, FileSystem& files) {
  if (step.record) return fileKnowsRecord(kAccountFileName, kAccountRecordSize, *step.record, files);
  if (step.binding) return fileKnowsRecord(kAccountBindingFileName, kAccountBindingSize, *step.binding, files);
  return true;
}

bool handBackDecides(const AccountJournalStep& step) {
  return step.handBack && step.handBack->before != step.handBack->after;
}

bool stepCommitted(const AccountJournalStep& step, FileSystem& files) {
  if (handBackDecides(step)) return step.handedBack || handBackEditApplied(*step.handBack, files);
  return accountShowsAfter(step, files);
}

// The record as the step leaves it, or as it was before it, in the file of
// `recordSize`-byte records named `fileName`.
// 0, or the DOS error.
int putRecord(const char* fileName, size_t recordSize, const JournalRecordWrite& record, bool after,
              FileSystem& files) {
  RecordFile file(files);
  int error = file.openOrCreate(fileName);
  if (error != 0) return error;
  const int64_t size64 = static_cast<int64_t>(recordSize);
  const int64_t offset = static_cast<int64_t>(record.position) * size64;
  const std::string& bytes = after ? record.after : record.before;
  const int64_t size = file.size(error);
  if (error != 0) return error;
  std::string now(static_cast<size_t>(std::clamp<int64_t>(size - offset, 0, size64)), '\0');
  if (!now.empty() && (error = file.readAt(offset, now.data(), now.size())) != 0) return error;
  if (now != bytes && !bytes.empty() && (error = file.writeAt(offset, bytes.data(), bytes.size())) != 0) return error;
  // Undone, an appended record goes again (and a cut one comes back as it was).
  if (!after && size > record.sizeBefore) return file.truncate(record.sizeBefore);
  return 0;
}

// The step's records as it leaves them (`after`), or as they were.
int putRecords(const AccountJournalStep& step, bool after, FileSystem& files) {
  int error = 0;
  if (step.record) error = putRecord(kAccountFileName, kAccountRecordSize, *step.record, after, files);
  if (error == 0 && step.binding) {
    error = putRecord(kAccountBindingFileName, kAccountBindingSize, *step.binding, after, files);
  }
  return error;
}

std::string recordWriteText(const char* keyword, const JournalRecordWrite& r) {
  return std::string(keyword) + " " + std::to_string(r.position) + " " + std::to_string(r.sizeBefore) + " " +
         hexOf(r.before) + " " + hexOf(r.after) + "\n";
}

bool readRecordWrite(const std::vector<std::string>& words, size_t recordSize, JournalRecordWrite& r) {
  return numberOf(words[0], r.position) && numberOf(words[1], r.sizeBefore) && bytesOfHex(words[2], r.before) &&
         bytesOfHex(words[3], r.after) && r.after.size() == recordSize;
}

int clearJournalFile(FileSystem& files) {
  std::string path;
  lookUpJournal(files, path);
  int fd = files.open(path.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  int error = files.truncate(fd, 0) == 0 && files.syncData(fd) == 0 ? 0 : dosError::diskWriteError;
  files.close(fd);
  return error;
}
}  // namespace

uint32_t accountFileChecksum(const void* bytes, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t done = 0; done < length;) {
    const uInt part = static_cast<uInt>(std::min<size_t>(length - done, 1u << 30));
    crc = crc32(crc, static_cast<const Bytef*>(bytes) + done, part);
    done += part;
  }
  return static_cast<uint32_t>(crc);
}

std::string encodeAccountJournal(const AccountJournalStep& step) {
  std::string text = kJournalHeader;
  text += "step " + hexOf(step.what) + "\n";
  text += "account " + hexOf(step.account) + "\n";
  text += "node " + std::to_string(step.node) + "\n";
  if (step.record) text += recordWriteText("record", *step.record);
  if (step.binding) text += recordWriteText("binding", *step.binding);
  if (step.replacement) {
    text +=
        "replace " + std::to_string(step.replacement->size) + " " + std::to_string(step.replacement->checksum) + "\n";
  }
  if (step.handBack) {
    const HandBackEdit& e = *step.handBack;
    text += "handback " + std::to_string(e.offset) + " " + hexOf(e.path) + " " + hexOf(e.before) + " " +
            hexOf(e.after) + "\n";
  }
  text += "log " + std::to_string(step.logText.size()) + "\n" + step.logText;
  // The length and checksum of all that comes before: a journal cut short
  // or altered does not add up.
  text +=
      "end " + std::to_string(text.size()) + " " + std::to_string(accountFileChecksum(text.data(), text.size())) + "\n";
  return text;
}

std::optional<AccountJournalStep> decodeAccountJournal(const std::string& bytes) {
  if (bytes.compare(0, sizeof kJournalHeader - 1, kJournalHeader) != 0) return std::nullopt;
  JournalReader reader(bytes);
  std::string keyword;
  std::vector<std::string> words;
  reader.line(keyword, words);
  AccountJournalStep step;
  for (;;) {
    const size_t lineStart = reader.at();
    if (!reader.line(keyword, words)) return std::nullopt;
    if (keyword == "end") {
      size_t length = 0;
      uint32_t checksum = 0;
      if (words.size() != 2 || !numberOf(words[0], length) || !numberOf(words[1], checksum)) return std::nullopt;
      if (length != lineStart || accountFileChecksum(bytes.data(), lineStart) != checksum) return std::nullopt;
      break;
    }
    bool good = true;
    if (keyword == "step" && words.size() == 1) {
      good = bytesOfHex(words[0], step.what);
    } else if (keyword == "account" && words.size() == 1) {
      good = bytesOfHex(words[0], step.account);
    } else if (keyword == "node" && words.size() == 1) {
      good = numberOf(words[0], step.node);
    } else if (keyword == "record" && words.size() == 4) {
      good = readRecordWrite(words, kAccountRecordSize, step.record.emplace());
    } else if (keyword == "binding" && words.size() == 4) {
      good = readRecordWrite(words, kAccountBindingSize, step.binding.emplace());
    } else if (keyword == "replace" && words.size() == 2) {
      JournalReplacement& r = step.replacement.emplace();
      good = numberOf(words[0], r.size) && numberOf(words[1], r.checksum);
    } else if (keyword == "handback" && words.size() == 4) {
      HandBackEdit& e = step.handBack.emplace();
      good = numberOf(words[0], e.offset) && bytesOfHex(words[1], e.path) && bytesOfHex(words[2], e.before) &&
             bytesOfHex(words[3], e.after);
    } else if (keyword == "log" && words.size() == 1) {
      size_t length = 0;
      good = numberOf(words[0], length) && reader.take(length, step.logText);
    } else {
      good = false;
    }
    if (!good) return std::nullopt;
  }
  step.handedBack = reader.rest() == kHandedBackMark;
  return step;
}

AccountJournal::AccountJournal(const AccountJournalStep& step, FileSystem& files) : files_(files) {
  const std::string text = encodeAccountJournal(step);
  std::string path;
  const int unlisted = lookUpJournal(files_, path);
  if (unlisted != 0) {
    failure_ = fileFailure(dosErrorFromErrno(unlisted, dosError::accessDenied));
    return;
  }
  // A new journal's name is flushed before anything relies on it: lost with
  // the power, it would take the step with it while the hand-back stays.
  int error = 0;
  fd_ = openCreatingDurably(path, O_RDWR | O_CLOEXEC, 0664, files_, error);
  if (fd_ < 0) {
    failure_ = fileFailure(error);
    return;
  }
  ssize_t wrote;
  do {
    wrote = files_.writeAt(fd_, text.data(), text.size(), 0);
  } while (wrote < 0 && errno == EINTR);
  if (wrote != static_cast<ssize_t>(text.size()) || files_.syncData(fd_) != 0) {
    // Whatever reached the file does not add up, so it stands for nothing.
    clear();
    failure_ = fileFailure(dosError::diskWriteError);
    return;
  }
  length_ = static_cast<int64_t>(text.size());
  passAccountStepPoint(AccountStepPoint::journalWritten);
}

AccountJournal::~AccountJournal() {
  if (fd_ >= 0) files_.close(fd_);
}

void AccountJournal::markHandedBack() {
  if (fd_ < 0) return;
  const size_t size = sizeof kHandedBackMark - 1;
  ssize_t wrote;
  do {
    wrote = files_.writeAt(fd_, kHandedBackMark, size, length_);
  } while (wrote < 0 && errno == EINTR);
  // Without the mark the hand-back file itself tells what was made, so a
  // failure here is no reason to stop.
  if (wrote == static_cast<ssize_t>(size)) files_.syncData(fd_);
  passAccountStepPoint(AccountStepPoint::marked);
}

// Not flushed: a clear lost with the power brings back a step that is
// finished on the disk (its record and lines were flushed), which the next
// step finds done; and the journal of any later step, flushed, replaces it.
FileFailure AccountJournal::clear() {
  if (fd_ < 0) return std::nullopt;
  int error = files_.truncate(fd_, 0) == 0 ? 0 : dosError::diskWriteError;
  files_.close(fd_);
  fd_ = -1;
  return fileFailure(error);
}

// Opened, not just looked up: over NFS an open fetches the size afresh,
// where a lookup may answer from a cache seconds old. A journal that may be
// there in another letter case counts as pending: the recovery's read
// reports why it cannot be had.
bool accountJournalPending(FileSystem& files) {
  std::string path;
  if (lookUpJournal(files, path) != 0) return true;
  int fd = files.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return errno != ENOENT;
  // A size that cannot be had is no proof of an empty journal.
  struct stat info {};
  const bool pending = files.fstat(fd, info) != 0 || info.st_size > 0;
  files.close(fd);
  return pending;
}

JournalRecovery inspectAccountJournal(FileSystem& files) {
  JournalRecovery recovery;
  std::string bytes;
  recovery.error = readJournal(bytes, files);
  if (recovery.error != 0) {
    recovery.outcome = JournalOutcome::unreadable;
    return recovery;
  }
  if (bytes.empty()) return recovery;
  std::optional<AccountJournalStep> step = decodeAccountJournal(bytes);
  if (!step) {
    recovery.outcome = JournalOutcome::unfinished;
    return recovery;
  }
  recovery.step = std::move(*step);
  if (!journalKnowsTheFile(recovery.step, files)) {
    recovery.outcome = JournalOutcome::stale;
  } else {
    recovery.outcome = stepCommitted(recovery.step, files) ? JournalOutcome::completed : JournalOutcome::rolledBack;
  }
  return recovery;
}

JournalRecovery recoverAccountJournal(FileSystem& files) {
  JournalRecovery recovery = inspectAccountJournal(files);
  if (recovery.outcome == JournalOutcome::unreadable) {
    recovery.failure = fileFailure(recovery.error);
    return recovery;
  }
  const AccountJournalStep& step = recovery.step;
  if (recovery.outcome == JournalOutcome::completed) {
    if ((recovery.failure = fileFailure(putRecords(step, true, files)))) return recovery;
    appendMissingAccountLogText(step.logText, files);
  } else if (recovery.outcome == JournalOutcome::rolledBack) {
    if ((recovery.failure = fileFailure(putRecords(step, false, files)))) return recovery;
    if (step.replacement) {
      const std::string path = findCaseBlind(kAccountFileName, files);
      const size_t slash = path.rfind('/');
      files.unlink(
          ((slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kAccountReplacementFileName)
              .c_str());
    }
  }
  if (recovery.outcome != JournalOutcome::empty) recovery.failure = fileFailure(clearJournalFile(files));
  return recovery;
}

void setAccountStepObserver(AccountStepObserver observer) { journalState.observer = observer; }

void passAccountStepPoint(AccountStepPoint point) {
  if (journalState.observer) journalState.observer(point);
}
