#include "account/account_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "account/account.h"
#include "account/account_binding.h"
#include "account/account_kept_files.h"
#include "account/account_log.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
constexpr char kJournalHeader[] = "KELVARO JOURNAL 1\n";
constexpr char kSlotHeader[] = "KELVARO JOURNAL 2\n";
constexpr char kHandedBackMark[] = "handed back\n";
// A slot's marks, each 16 bytes in the slot's last sector (never torn):
// its tag and sequence number, so a mark left by the slot's last occupant
// stands for nothing.
constexpr int64_t kMarkSize = 16;
constexpr int64_t kHandedBackAt = kAccountJournalSlotSize - 2 * kMarkSize;
constexpr int64_t kDoneAt = kAccountJournalSlotSize - kMarkSize;
constexpr char kHandedBackTag = 'H';
constexpr char kDoneTag = 'D';
constexpr char kUndoneTag = 'U';

// One slot as read: a step whose text adds up, and its marks.
struct JournalSlot {
  uint64_t headerSequence = 0;  // as its first line says, 0 for none
  bool valid = false;
  AccountJournalStep step;
  bool handedBack = false;
  char end = 0;  // kDoneTag, kUndoneTag, or 0: under way
};

struct JournalRing {
  bool formatted = false;  // the ring is there (else an empty or one-step journal)
  int64_t fileSize = 0;
  std::vector<JournalSlot> slots;
  uint64_t latest = 0;  // the highest sequence number, 0 for none
  uint64_t checkpoint = 0;
  const JournalSlot& slotOf(uint64_t sequence) const {
    return slots[static_cast<size_t>(sequence % kAccountJournalSlots)];
  }
  JournalSlot& slotOf(uint64_t sequence) { return slots[static_cast<size_t>(sequence % kAccountJournalSlots)]; }
};

// What this process knows of the ring in the journal kept open for the
// steps (account_kept_files.h): good while the journal is the file it was
// read from (`opening`) and no slot was written since by another process,
// which a step tells from the one slot the next step of any node writes.
struct KnownRing {
  bool valid = false;
  uint64_t opening = 0;
  // Settled under the lock of the step under way: its slot may be written.
  bool settled = false;
  bool othersWrote = false;  // the last read found slots of other nodes
  JournalRing ring;
};

struct AccountJournalState {
  AccountStepObserver observer = nullptr;
  std::string boot;            // the kernel's boot id, read once
  bool markUnflushed = false;  // a "handed back" mark waits for its flush
  KnownRing known;
  std::string ringBytes;  // the ring as read last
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
  std::string text(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    text[2 * i] = kDigits[c >> 4];
    text[2 * i + 1] = kDigits[c & 15];
  }
  return text;
}

bool bytesOfHex(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  bytes.resize(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return false;
    bytes[i / 2] = static_cast<char>(value);
  }
  return true;
}

template <typename Number>
bool numberOf(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads the journal's lines one by one; the log's lines are taken by length.
// The words are views into the bytes read.
class JournalReader {
 public:
  explicit JournalReader(std::string_view bytes) : bytes_(bytes) {}
  size_t at() const { return at_; }
  bool line(std::string_view& keyword, std::vector<std::string_view>& words) {
    size_t end = bytes_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    words.clear();
    std::string_view text = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    size_t space = text.find(' ');
    keyword = text.substr(0, space);
    while (space != std::string_view::npos) {
      const size_t start = space + 1;
      space = text.find(' ', start);
      words.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    }
    return true;
  }
  bool take(size_t length, std::string& out) {
    if (bytes_.size() - at_ < length) return false;
    out = bytes_.substr(at_, length);
    at_ += length;
    return true;
  }
  std::string_view rest() const { return bytes_.substr(at_); }

 private:
  std::string_view bytes_;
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
// of it changes its number and balance, a rename its name, a power cut may
// have kept part of that), or the file
// ends where the step found it, where its new record ends, or in between (a
// power cut kept part of the record's write).
bool fileKnowsRecord(const char* fileName, size_t recordSize, const JournalRecordWrite& r, FileSystem& files) {
  const int64_t offset = static_cast<int64_t>(r.position) * static_cast<int64_t>(recordSize);
  constexpr size_t kNameBytes = 1 + kMaxAccountNameLength;
  if (r.before.size() == recordSize) {
    std::string now;
    // A write torn by a power cut leaves each byte as before or as after.
    if (readFileField(fileName, offset, kNameBytes, now, files) != 0) return false;
    for (size_t i = 0; i < kNameBytes; ++i) {
      if (now[i] != r.after[i] && now[i] != r.before[i]) return false;
    }
    return true;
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

// The step undone: its records as they were, and the new account file it
// had begun, if any, gone.
int undoStep(const AccountJournalStep& step, FileSystem& files) {
  const int error = putRecords(step, false, files);
  if (error == 0 && step.replacement) {
    files.unlink(besidePath(findCaseBlind(kAccountFileName, files), kAccountReplacementFileName).c_str());
  }
  return error;
}

std::string recordWriteText(const char* keyword, const JournalRecordWrite& r) {
  return std::string(keyword) + " " + std::to_string(r.position) + " " + std::to_string(r.sizeBefore) + " " +
         hexOf(r.before) + " " + hexOf(r.after) + "\n";
}

bool readRecordWrite(const std::vector<std::string_view>& words, size_t recordSize, JournalRecordWrite& r) {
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
  std::string text = step.sequence != 0 ? kSlotHeader : kJournalHeader;
  if (step.sequence != 0) {
    text +=
        "slot " + std::to_string(step.sequence) + " " + std::to_string(step.checkpoint) + " " + hexOf(step.boot) + "\n";
  }
  if (step.logOffset >= 0) text += "logat " + std::to_string(step.logOffset) + "\n";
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

std::optional<AccountJournalStep> decodeAccountJournal(std::string_view bytes) {
  if (bytes.compare(0, sizeof kJournalHeader - 1, kJournalHeader) != 0 &&
      bytes.compare(0, sizeof kSlotHeader - 1, kSlotHeader) != 0) {
    return std::nullopt;
  }
  JournalReader reader(bytes);
  std::string_view keyword;
  std::vector<std::string_view> words;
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
    if (keyword == "slot" && words.size() == 3) {
      good =
          numberOf(words[0], step.sequence) && numberOf(words[1], step.checkpoint) && bytesOfHex(words[2], step.boot);
    } else if (keyword == "logat" && words.size() == 1) {
      good = numberOf(words[0], step.logOffset);
    } else if (keyword == "overflow" && words.size() == 2) {
      // The step itself is after the ring; the slot says where.
      size_t length = 0;
      uint32_t checksum = 0;
      good = numberOf(words[0], length) && numberOf(words[1], checksum);
      step.what = "overflow " + std::to_string(length) + " " + std::to_string(checksum);
    } else if (keyword == "step" && words.size() == 1) {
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

namespace {
// 0, or the errno of a write that did not go out whole.
int writeAllAt(FileSystem& files, int fd, const std::string& bytes, int64_t at) {
  ssize_t wrote;
  do {
    wrote = files.writeAt(fd, bytes.data(), bytes.size(), at);
  } while (wrote < 0 && errno == EINTR);
  return wrote == static_cast<ssize_t>(bytes.size()) ? 0 : wrote < 0 ? errno : ENOSPC;
}

// "-" when the kernel will not say: every boot then counts as another.
const std::string& ourBoot() {
  if (journalState.boot.empty()) {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    journalState.boot = id.empty() ? "-" : id;
  }
  return journalState.boot;
}

bool writtenInAnotherBoot(const AccountJournalStep& step) { return step.boot != ourBoot() || step.boot == "-"; }

std::string markOf(char tag, uint64_t sequence) {
  char text[kMarkSize + 1];
  std::snprintf(text, sizeof text, "%c%014llx\n", tag, static_cast<unsigned long long>(sequence & 0xFFFFFFFFFFFFFFull));
  return std::string(text, kMarkSize);
}

// The slot that stands for a step written after the ring.
std::string overflowPointer(const AccountJournalStep& slot, const std::string& text) {
  std::string pointer = std::string(kSlotHeader) + "slot " + std::to_string(slot.sequence) + " " +
                        std::to_string(slot.checkpoint) + " " + hexOf(slot.boot) + "\n";
  pointer += "overflow " + std::to_string(text.size()) + " " +
             std::to_string(accountFileChecksum(text.data(), text.size())) + "\n";
  return pointer + "end " + std::to_string(pointer.size()) + " " +
         std::to_string(accountFileChecksum(pointer.data(), pointer.size())) + "\n";
}

// The sequence number a slot's first line gives, 0 for none.
uint64_t headerSequenceOf(std::string_view slot) {
  constexpr std::string_view kHeader = "KELVARO JOURNAL 2\nslot ";
  static_assert(kHeader.size() == sizeof kSlotHeader - 1 + 5);
  if (!slot.starts_with(kHeader)) return 0;
  uint64_t sequence = 0;
  const char* digits = slot.data() + kHeader.size();
  const auto [end, error] = std::from_chars(digits, slot.data() + slot.size(), sequence);
  return error == std::errc() && end != slot.data() + slot.size() && *end == ' ' ? sequence : 0;
}

// 0, or the DOS error of a journal that would not read.
// `named`: the file's stat, when the caller has it.
int readRing(FileSystem& files, int fd, JournalRing& ring, bool whole = false, const struct stat* named = nullptr) {
  struct stat info {};
  if (named) {
    info = *named;
  } else if (files.fstat(fd, info) != 0) {
    return dosError::diskReadError;
  }
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? dosError::accessDenied : dosError::diskReadError;
  ring.fileSize = info.st_size;
  // Read into a buffer kept from one read to the next.
  std::string& buffer = journalState.ringBytes;
  buffer.resize(static_cast<size_t>(kAccountJournalRingSize));
  const std::string_view bytes(buffer.data(), static_cast<size_t>(std::min(info.st_size, kAccountJournalRingSize)));
  if (!bytes.empty() && files.readAt(fd, buffer.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return dosError::diskReadError;
  }
  if (info.st_size < kAccountJournalRingSize || bytes.starts_with(kJournalHeader)) return 0;
  ring.formatted = true;
  ring.slots.resize(static_cast<size_t>(kAccountJournalSlots));
  // Each slot's number from its first line; a step is read whole only for
  // the slots asked for (`whole`), or else for the last one that adds up.
  std::vector<std::pair<uint64_t, size_t>> numbered;
  for (size_t i = 0; i < ring.slots.size(); ++i) {
    const uint64_t sequence = headerSequenceOf(bytes.substr(i * kAccountJournalSlotSize, kAccountJournalSlotSize));
    if (sequence != 0) {
      ring.slots[i].headerSequence = sequence;
      numbered.emplace_back(sequence, i);
    }
  }
  std::sort(numbered.rbegin(), numbered.rend());
  for (const auto& [headerSequence, i] : numbered) {
    const std::string_view slotBytes = bytes.substr(i * kAccountJournalSlotSize, kAccountJournalSlotSize);
    std::optional<AccountJournalStep> step = decodeAccountJournal(slotBytes.substr(0, kHandedBackAt));
    if (!step || step->sequence == 0 || step->sequence % kAccountJournalSlots != i) continue;
    if (step->what.rfind("overflow ", 0) == 0 && step->record == std::nullopt) {
      size_t length = 0;
      uint32_t checksum = 0;
      if (std::sscanf(step->what.c_str(), "overflow %zu %u", &length, &checksum) != 2 ||
          info.st_size < kAccountJournalRingSize + static_cast<int64_t>(length)) {
        continue;
      }
      std::string text(length, '\0');
      if (files.readAt(fd, text.data(), length, kAccountJournalRingSize) != static_cast<ssize_t>(length) ||
          accountFileChecksum(text.data(), length) != checksum) {
        continue;
      }
      std::optional<AccountJournalStep> whole = decodeAccountJournal(text);
      if (!whole || whole->sequence != step->sequence) continue;
      step = std::move(whole);
    }
    JournalSlot& slot = ring.slots[i];
    slot.valid = true;
    slot.handedBack = slotBytes.compare(kHandedBackAt, kMarkSize, markOf(kHandedBackTag, step->sequence)) == 0;
    if (slotBytes.compare(kDoneAt, kMarkSize, markOf(kDoneTag, step->sequence)) == 0) slot.end = kDoneTag;
    if (slotBytes.compare(kDoneAt, kMarkSize, markOf(kUndoneTag, step->sequence)) == 0) slot.end = kUndoneTag;
    slot.step = std::move(*step);
    if (slot.step.sequence > ring.latest) {
      ring.latest = slot.step.sequence;
      ring.checkpoint = slot.step.checkpoint;
    }
    if (!whole) break;
  }
  return 0;
}

bool writeMark(FileSystem& files, int fd, uint64_t sequence, int64_t at, char tag) {
  const int64_t slotAt = static_cast<int64_t>(sequence % kAccountJournalSlots) * kAccountJournalSlotSize;
  return writeAllAt(files, fd, markOf(tag, sequence), slotAt + at) == 0;
}

// Flushes what the steps since the last checkpoint wrote through: on the
// descriptors kept open for the steps where they are still the files named,
// else on the names. The log never stops a call, so its flush failing does
// not either.
FileFailure flushAccountFiles(FileSystem& files) {
  const std::pair<const char*, std::optional<KeptAccountFile>> named[] = {{kAccountFileName, KeptAccountFile::accounts},
                                                                          {kAccountBindingFileName, std::nullopt},
                                                                          {kAccountLogFileName, KeptAccountFile::log}};
  for (const auto& [name, kept] : named) {
    struct stat info {};
    const int keptFd = kept ? checkedAccountFile(*kept, files, info) : -1;
    if (keptFd >= 0) {
      if (files.syncData(keptFd) == 0) {
        accountFileFlushed(*kept);
      } else if (name != kAccountLogFileName) {
        return fileFailure(dosError::diskWriteError, "writing", name);
      }
      continue;
    }
    const std::string path = findCaseBlind(name, files);
    int fd = files.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
      if (errno == ENOENT || name == kAccountLogFileName) continue;
      return fileFailure(dosErrorFromErrno(errno, dosError::accessDenied), "opening", path);
    }
    const bool flushed = files.syncData(fd) == 0;
    files.close(fd);
    if (!flushed && name != kAccountLogFileName) return fileFailure(dosError::diskWriteError, "writing", path);
  }
  return std::nullopt;
}

// A slot of `slot`'s text at its place, padded, with its end mark when
// given; flushed. False when it did not reach the disk.
bool writeSlotText(FileSystem& files, int fd, const AccountJournalStep& slot, std::string text, char endTag = 0) {
  if (static_cast<int64_t>(text.size()) > kHandedBackAt) {
    if (writeAllAt(files, fd, text, kAccountJournalRingSize) != 0) return false;
    text = overflowPointer(slot, text);
  }
  text.resize(static_cast<size_t>(kAccountJournalSlotSize), '\0');
  if (endTag != 0) text.replace(static_cast<size_t>(kDoneAt), kMarkSize, markOf(endTag, slot.sequence));
  const int64_t at = static_cast<int64_t>(slot.sequence % kAccountJournalSlots) * kAccountJournalSlotSize;
  return writeAllAt(files, fd, text, at) == 0 && files.syncData(fd) == 0;
}

bool writeSlot(FileSystem& files, int fd, const AccountJournalStep& slot, char endTag = 0) {
  return writeSlotText(files, fd, slot, encodeAccountJournal(slot), endTag);
}

// Everything written through is flushed, and a slot says so.
FileFailure writeCheckpoint(FileSystem& files, int fd, const JournalRing& ring) {
  if (FileFailure failure = flushAccountFiles(files)) return failure;
  AccountJournalStep slot;
  slot.what = "checkpoint";
  slot.sequence = ring.latest + 1;
  slot.checkpoint = slot.sequence;
  slot.boot = ourBoot();
  if (!writeSlot(files, fd, slot, kDoneTag)) return fileFailure(dosError::diskWriteError);
  return std::nullopt;
}

// The journal opened for `flags`; -1 with errno set (ENOENT: none).
int openJournal(FileSystem& files, int flags, std::string& path) {
  const int unlisted = lookUpJournal(files, path);
  if (unlisted != 0) {
    errno = unlisted;
    return -1;
  }
  return files.open(path.c_str(), flags | O_CLOEXEC, 0);
}

int openJournal(FileSystem& files, int flags) {
  std::string path;
  return openJournal(files, flags, path);
}

// Whether a slot was written since `ring` was read: the next step of any
// node writes the slot after its last one first (a checkpoint too), so
// that slot's first line tells; a read that fails counts as a write.
bool slotWrittenSince(FileSystem& files, int fd, const JournalRing& ring) {
  char text[sizeof kSlotHeader - 1 + 32];
  const uint64_t next = ring.latest + 1;
  const int64_t at = static_cast<int64_t>(next % kAccountJournalSlots) * kAccountJournalSlotSize;
  if (files.readAt(fd, text, sizeof text, at) != static_cast<ssize_t>(sizeof text)) return true;
  return headerSequenceOf(std::string_view(text, sizeof text)) > ring.latest;
}

// Whether the ring holds a step to settle.
bool ringPending(const JournalRing& ring) {
  if (!ring.formatted) return ring.fileSize > 0;
  const JournalSlot& last = ring.slotOf(ring.latest);
  return ring.latest != 0 && (last.end == 0 || (ring.latest > ring.checkpoint && writtenInAnotherBoot(last.step)));
}

void forgetKnownRing() { journalState.known = KnownRing{}; }

JournalRecovery inspectLegacyJournal(FileSystem& files);
JournalRecovery recoverLegacyJournal(FileSystem& files);

// Whether a slot's step is to be kept: a hand-back decides a step that has
// one, the account file a whole-file replacement (the last slot only: one
// before it was flushed whole before the next step), its slot any other.
std::optional<bool> slotCommitted(const JournalSlot& slot, bool last, FileSystem& files) {
  const AccountJournalStep& step = slot.step;
  if (step.replacement) {
    if (!last) return std::nullopt;
    return accountShowsAfter(step, files);
  }
  if (handBackDecides(step)) return slot.handedBack || handBackEditApplied(*step.handBack, files);
  return true;
}

// The slots to settle: after a kill the last alone, after a power cut
// every one past the last checkpoint.
uint64_t firstToSettle(const JournalRing& ring) {
  const JournalSlot& last = ring.slotOf(ring.latest);
  return writtenInAnotherBoot(last.step) ? ring.checkpoint + 1 : ring.latest;
}
}  // namespace

AccountJournal::AccountJournal(const AccountJournalStep& step, FileSystem& files) : files_(files) {
  KnownRing& known = journalState.known;
  const bool settled = known.settled && known.valid && known.opening == accountFileOpening(KeptAccountFile::journal);
  known.settled = false;
  fd_ = settled ? keptAccountFile(KeptAccountFile::journal, files_) : -1;
  if (fd_ < 0) {
    forgetKnownRing();
    std::string path;
    const int unlisted = lookUpJournal(files_, path);
    if (unlisted != 0) {
      failure_ = fileFailure(dosErrorFromErrno(unlisted, dosError::accessDenied));
      return;
    }
    // A new journal's name is flushed before anything relies on it: lost
    // with the power, it would take the step with it while the hand-back
    // stays.
    int error = 0;
    fd_ = openCreatingDurably(path, O_RDWR | O_CLOEXEC, 0664, files_, error);
    struct stat opened {};
    if (fd_ >= 0) fd_ = keepAccountFile(KeptAccountFile::journal, fd_, path, files_, opened);
    if (fd_ < 0) {
      failure_ = fileFailure(error != 0 ? error : dosError::diskReadError);
      return;
    }
    error = readRing(files_, fd_, known.ring);
    if (error != 0) {
      forgetKnownRing();
      failure_ = fileFailure(error);
      return;
    }
    known.valid = true;
    known.opening = accountFileOpening(KeptAccountFile::journal);
  }
  JournalRing& ring = known.ring;
  if (!ring.formatted) {
    // The ring's size is committed once, here.
    if (files_.truncate(fd_, kAccountJournalRingSize) != 0 || files_.syncData(fd_) != 0) {
      forgetKnownRing();
      failure_ = fileFailure(dosError::diskWriteError);
      return;
    }
    ring = JournalRing{};
    ring.fileSize = kAccountJournalRingSize;
    ring.slots.resize(static_cast<size_t>(kAccountJournalSlots));
  }
  AccountJournalStep slot = step;
  slot.sequence = ring.latest + 1;
  slot.checkpoint = ring.checkpoint;
  slot.boot = ourBoot();
  std::string text = encodeAccountJournal(slot);
  const bool overflows = static_cast<int64_t>(text.size()) > kHandedBackAt;
  const bool reusing = ring.formatted && ring.slotOf(slot.sequence).headerSequence > ring.checkpoint;
  // Before a slot past the checkpoint is written over, before a step
  // written after the ring (where the last one may be), and before a
  // replacement (no slot before it may be made again on the new file).
  if (ring.latest > ring.checkpoint && (reusing || overflows || step.replacement)) {
    if ((failure_ = flushAccountFiles(files_))) return;
    slot.checkpoint = ring.latest;
    text = encodeAccountJournal(slot);
  }
  sequence_ = slot.sequence;
  slotAt_ = static_cast<int64_t>(sequence_ % kAccountJournalSlots) * kAccountJournalSlotSize;
  if (!writeSlotText(files_, fd_, slot, std::move(text))) {
    // Whatever reached the file stands for nothing.
    abandon();
    failure_ = fileFailure(dosError::diskWriteError);
    return;
  }
  if (overflows) {
    forgetKnownRing();  // the file grew: the next step reads it afresh
  } else {
    JournalSlot& written = ring.slotOf(sequence_);
    written = JournalSlot{};
    written.headerSequence = sequence_;
    written.valid = true;
    written.step.sequence = sequence_;
    written.step.checkpoint = slot.checkpoint;
    written.step.boot = slot.boot;
    ring.formatted = true;
    ring.latest = sequence_;
    ring.checkpoint = slot.checkpoint;
  }
  passAccountStepPoint(AccountStepPoint::journalWritten);
}

// The journal stays open for the next step (account_kept_files.h).
AccountJournal::~AccountJournal() = default;

bool AccountJournal::mark(int64_t at, char tag) {
  accountFileWritten(KeptAccountFile::journal);
  return writeMark(files_, fd_, sequence_, at, tag);
}

void AccountJournal::markHandedBack() {
  if (fd_ < 0) return;
  // Without the mark the hand-back file itself tells what was made, so a
  // failure here is no reason to stop.
  mark(kHandedBackAt, kHandedBackTag);
  journalState.markUnflushed = true;
  passAccountStepPoint(AccountStepPoint::marked);
}

// Not flushed: a done mark lost with the power leaves the step to be made
// again from its slot, which gives the same.
FileFailure AccountJournal::clear() {
  if (fd_ < 0) return std::nullopt;
  KnownRing& known = journalState.known;
  if (mark(kDoneAt, kDoneTag) && known.valid && known.ring.latest == sequence_) {
    known.ring.slotOf(sequence_).end = kDoneTag;
  } else {
    forgetKnownRing();
  }
  fd_ = -1;
  return std::nullopt;
}

// The next step reads the ring afresh: a mark not written leaves the step
// to the next one's recovery.
void AccountJournal::abandon() {
  if (fd_ < 0) return;
  mark(kDoneAt, kUndoneTag);
  forgetKnownRing();
  fd_ = -1;
}

void flushAccountJournalMark(FileSystem& files) {
  if (!journalState.markUnflushed) return;
  journalState.markUnflushed = false;
  // On the descriptor it was written on, kept open for the next step.
  const int kept = keptAccountFile(KeptAccountFile::journal, files);
  if (kept >= 0) {
    if (files.syncData(kept) == 0) accountFileFlushed(KeptAccountFile::journal);
    return;
  }
  int fd = openJournal(files, O_RDONLY);
  if (fd < 0) return;
  files.syncData(fd);
  files.close(fd);
}

FileFailure checkpointAccountJournal(FileSystem& files) {
  forgetKnownRing();  // a slot is written on another descriptor
  int fd = openJournal(files, O_RDWR);
  if (fd < 0) return std::nullopt;
  JournalRing ring;
  const int error = readRing(files, fd, ring);
  FileFailure failure = fileFailure(error);
  if (error == 0 && ring.formatted) failure = writeCheckpoint(files, fd, ring);
  files.close(fd);
  return failure;
}

void setAccountJournalBootForTests(const std::string& boot) {
  journalState.boot = boot;
  forgetKnownRing();
}

// Opened, not just looked up: over NFS an open fetches the size afresh,
// where a lookup may answer from a cache seconds old. A journal that may be
// there in another letter case counts as pending: the recovery's read
// reports why it cannot be had.
bool accountJournalPending(FileSystem& files, bool keepForTheStep) {
  KnownRing& known = journalState.known;
  known.settled = false;
  if (keepForTheStep) {
    // The journal kept open, while its name still names it, and its ring
    // as known, unless a slot was written since.
    struct stat named {};
    int fd = checkedAccountFile(KeptAccountFile::journal, files, named);
    if (fd < 0) {
      std::string path;
      fd = openJournal(files, O_RDWR | O_NONBLOCK, path);
      if (fd < 0 && errno != EACCES && errno != EROFS) return errno != ENOENT;
      if (fd >= 0) fd = keepAccountFile(KeptAccountFile::journal, fd, path, files, named);
    }
    if (fd >= 0) {
      // Where other nodes wrote before this step, they most likely did
      // again: the ring is read at once, without a look at the next slot.
      const bool unchanged = known.valid && known.opening == accountFileOpening(KeptAccountFile::journal) &&
                             known.ring.formatted && named.st_size == known.ring.fileSize && !known.othersWrote &&
                             !slotWrittenSince(files, fd, known.ring);
      if (!unchanged) {
        const uint64_t latestKnown = known.valid ? known.ring.latest : 0;
        forgetKnownRing();
        // A journal that cannot be read is no proof of an empty one.
        if (readRing(files, fd, known.ring, false, &named) != 0) {
          forgetKnownRing();
          return true;
        }
        known.valid = true;
        known.opening = accountFileOpening(KeptAccountFile::journal);
        known.othersWrote = known.ring.latest != latestKnown;
      }
      const bool pending = ringPending(known.ring);
      known.settled = !pending;
      return pending;
    }
  }
  int fd = openJournal(files, O_RDWR | O_NONBLOCK);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = openJournal(files, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  JournalRing ring;
  const int error = readRing(files, fd, ring);
  files.close(fd);
  return error != 0 || ringPending(ring);
}

void releaseAccountJournal() { journalState.known.settled = false; }

JournalRecovery inspectAccountJournal(FileSystem& files) {
  int fd = openJournal(files, O_RDONLY | O_NONBLOCK);
  JournalRing ring;
  int error = fd < 0 ? 0 : readRing(files, fd, ring);
  if (fd >= 0) files.close(fd);
  if (fd < 0 && errno != ENOENT) error = dosErrorFromErrno(errno, dosError::accessDenied);
  if (error != 0) return JournalRecovery{JournalOutcome::unreadable, error, {}, std::nullopt};
  if (!ring.formatted) return inspectLegacyJournal(files);
  JournalRecovery recovery;
  if (!accountJournalPending(files)) return recovery;
  const JournalSlot& last = ring.slotOf(ring.latest);
  recovery.step = last.step;
  if (last.end != 0) {
    recovery.outcome = JournalOutcome::completed;
  } else if (!journalKnowsTheFile(last.step, files)) {
    recovery.outcome = JournalOutcome::stale;
  } else {
    recovery.outcome =
        slotCommitted(last, true, files).value_or(true) ? JournalOutcome::completed : JournalOutcome::rolledBack;
  }
  return recovery;
}

JournalRecovery recoverAccountJournal(FileSystem& files) {
  forgetKnownRing();  // marks and a slot are written on another descriptor
  int fd = openJournal(files, O_RDWR);
  if (fd < 0 && errno == ENOENT) return JournalRecovery{};
  JournalRecovery recovery;
  if (fd < 0) {
    recovery.failure = fileFailure(dosErrorFromErrno(errno, dosError::accessDenied));
    return recovery;
  }
  JournalRing ring;
  const int error = readRing(files, fd, ring, true);
  if (error != 0) {
    files.close(fd);
    recovery.failure = fileFailure(error);
    return recovery;
  }
  if (!ring.formatted) {
    files.close(fd);
    return recoverLegacyJournal(files);
  }
  if (ring.latest == 0) {
    files.close(fd);
    return recovery;
  }
  for (uint64_t sequence = firstToSettle(ring); sequence <= ring.latest; ++sequence) {
    const JournalSlot& slot = ring.slotOf(sequence);
    if (!slot.valid || slot.step.sequence != sequence || slot.end == kUndoneTag) continue;
    const AccountJournalStep& step = slot.step;
    const bool last = sequence == ring.latest;
    if (last) recovery.step = step;
    if (!journalKnowsTheFile(step, files)) {
      if (last && slot.end == 0) recovery.outcome = JournalOutcome::stale;
      if (slot.end == 0) writeMark(files, fd, sequence, kDoneAt, kUndoneTag);
      continue;
    }
    const std::optional<bool> committed = slotCommitted(slot, last, files);
    if (!committed) continue;
    if (*committed) {
      if ((recovery.failure = fileFailure(putRecords(step, true, files)))) break;
      appendAccountLogTextFrom(step.logText, step.logOffset, files);
      if (handBackDecides(step) && !slot.handedBack) writeMark(files, fd, sequence, kHandedBackAt, kHandedBackTag);
      if (last) recovery.outcome = JournalOutcome::completed;
    } else if (last) {
      if ((recovery.failure = fileFailure(undoStep(step, files)))) break;
      writeMark(files, fd, sequence, kDoneAt, kUndoneTag);
      recovery.outcome = JournalOutcome::rolledBack;
    }
  }
  // What was made again is flushed, and a new slot says so, so it is not
  // made again (the marks written here are flushed with it).
  if (!recovery.failure) recovery.failure = writeCheckpoint(files, fd, ring);
  files.close(fd);
  return recovery;
}

namespace {
JournalRecovery inspectLegacyJournal(FileSystem& files) {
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

JournalRecovery recoverLegacyJournal(FileSystem& files) {
  JournalRecovery recovery = inspectLegacyJournal(files);
  if (recovery.outcome == JournalOutcome::unreadable) {
    recovery.failure = fileFailure(recovery.error);
    return recovery;
  }
  const AccountJournalStep& step = recovery.step;
  if (recovery.outcome == JournalOutcome::completed) {
    if ((recovery.failure = fileFailure(putRecords(step, true, files)))) return recovery;
    appendMissingAccountLogText(step.logText, files);
  } else if (recovery.outcome == JournalOutcome::rolledBack) {
    if ((recovery.failure = fileFailure(undoStep(step, files)))) return recovery;
  }
  if (recovery.outcome != JournalOutcome::empty) recovery.failure = fileFailure(clearJournalFile(files));
  return recovery;
}

}  // namespace

void setAccountStepObserver(AccountStepObserver observer) { journalState.observer = observer; }

void passAccountStepPoint(AccountStepPoint point) {
  if (journalState.observer) journalState.observer(point);
}
