/*
 * Reads a file of fixed-size account records in order and turns each into a record of the new
 * layout. A caller gets the path from oldAccountFilePath, opens it, then calls readNext until it
 * returns an error; wholeRecords tells beforehand how many to expect. Between calls the object
 * holds one block of records and the file position after it.
 */
#include "convert/old_account.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
constexpr size_t kOldNameCapacity = 255;
constexpr size_t kOldBalanceOffset = 256;
// 256 records, 67 KB a read.
constexpr int64_t kBlockRecords = 256;
}  // namespace

AccountRecord convertOldAccountRecord(const OldAccountBytes& old, int32_t recordNumber) {
  size_t length = std::min<size_t>(old[0], kOldNameCapacity);
  std::string name(reinterpret_cast<const char*>(old.data() + 1), length);
  // The low byte comes first, and the cast brings back the sign: bytes 18 FC (hex) make FC18,
  // which is -1000.
  auto balance = static_cast<int16_t>(old[kOldBalanceOffset] | (old[kOldBalanceOffset + 1] << 8));
  return AccountRecord{accountNameFor(name), recordNumber, balance};
}

std::string oldAccountFilePath(const std::string& directory) {
  // An empty directory also ends here, so path.back() below has a character to look at.
  if (directory.find_first_not_of(' ') == std::string::npos) return kOldAccountFileName;
  std::string path = directory;
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + kOldAccountFileName;
}

OldAccountFile::~OldAccountFile() { close(); }

int OldAccountFile::open(const std::string& path) {
  close();
  std::string native = findCaseBlind(path, files_);
  fd_ = files_.open(native.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd_ < 0) return dosErrorFromErrno(errno, dosError::fileNotFound);
  struct stat info {};
  if (files_.fstat(fd_, info) != 0 || !S_ISREG(info.st_mode)) {
    close();
    return dosError::accessDenied;
  }
  auto recordSize = static_cast<int64_t>(kOldAccountRecordSize);
  wholeRecords_ = static_cast<int32_t>(std::min<int64_t>(info.st_size / recordSize, INT32_MAX));
  // A file of 600 bytes gives 2 whole records and 76 bytes left over.
  leftoverBytes_ = info.st_size - wholeRecords_ * recordSize;
  position_ = 0;
  block_.clear();
  blockUsed_ = 0;
  return 0;
}

int OldAccountFile::readNext(OldAccountBytes& record) {
  if (fd_ < 0) return dosError::fileNotOpen;
  if (blockUsed_ == block_.size()) {
    int64_t recordsLeft = wholeRecords_ - position_ / static_cast<int64_t>(kOldAccountRecordSize);
    if (recordsLeft <= 0) return dosError::diskReadError;
    // The last block is cut to the records left: 600 records are read as 256, 256 and 88.
    block_.resize(static_cast<size_t>(std::min(recordsLeft, kBlockRecords)) * kOldAccountRecordSize);
    blockUsed_ = 0;
    size_t done = 0;
    while (done < block_.size()) {
      ssize_t got =
          files_.readAt(fd_, block_.data() + done, block_.size() - done, position_ + static_cast<int64_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // An empty block with position_ unmoved makes the next call try the same block again.
        block_.clear();
        return dosError::diskReadError;  // shorter than when it was opened
      }
      done += static_cast<size_t>(got);
    }
    position_ += static_cast<int64_t>(block_.size());
  }
  std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(blockUsed_), record.size(), record.begin());
  blockUsed_ += record.size();
  return 0;
}

int OldAccountFile::close() {
  if (fd_ < 0) return 0;
  int result = files_.close(fd_) == 0 ? 0 : dosError::diskReadError;
  // Forgotten even when closing failed, so the destructor does not close the number twice.
  fd_ = -1;
  return result;
}
