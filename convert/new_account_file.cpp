#include "convert/new_account_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "account/account_journal.h"
#include "account/account_lock.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
// 65,520 bytes a write.
constexpr size_t kRecordsPerWrite = 1680;
constexpr int kLastBackupNumber = 999;

// Whether a file has `name` in any letter case, and its name as it stands:
// 0, or the DOS error of a folder that could not be listed, where that is
// not known.
int lookUpName(FileSystem& files, const std::string& name, std::string& found, bool& taken) {
  const int unlisted = lookUpCaseBlind(name, files, found);
  struct stat info {};
  taken = unlisted == 0 && files.lstat(found.c_str(), info) == 0;
  return unlisted == 0 ? 0 : dosErrorFromErrno(unlisted, dosError::accessDenied);
}

// Writes all `length` bytes at `written` and counts in `written` every byte
// that reached the file, also when a later part fails.
bool writeAll(FileSystem& files, int fd, const uint8_t* data, size_t length, int64_t& written) {
  size_t done = 0;
  while (done < length) {
    ssize_t wrote = files.writeAt(fd, data + done, length - done, static_cast<off_t>(written));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
    written += wrote;
  }
  return true;
}

// Makes the renames and links so far last across a power cut.
int syncDirectory(FileSystem& files) { return files.syncFolder(".") == 0 ? 0 : dosError::diskWriteError; }

constexpr int kTakenMeanwhile = -1;

// A flushed copy of `from` under the new name `to`, where a second name for
// the same file cannot be had.
int copyFile(FileSystem& files, const std::string& from, const std::string& to) {
  std::string bytes;
  int error = readWholeFile(from, bytes, files);
  if (error != 0) return error;
  int fd = files.open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
  if (fd < 0) return errno == EEXIST ? kTakenMeanwhile : dosErrorFromErrno(errno, dosError::diskWriteError);
  int64_t written = 0;
  bool ok =
      writeAll(files, fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written) && files.sync(fd) == 0;
  if (files.close(fd) != 0) ok = false;
  if (ok) return 0;
  files.unlink(to.c_str());
  return dosError::diskWriteError;
}

// Keeps the account file `live` under the first free backup name: a second
// name for the same file, or a copy where the file system has no hard links
// (or will not let this user make one).
int keepBackup(FileSystem& files, const std::string& live, std::string& backup) {
  for (int number = 0; number <= kLastBackupNumber; ++number) {
    std::string name = accountBackupName(number);
    std::string found;
    bool taken = false;
    const int unlisted = lookUpName(files, name, found, taken);
    if (unlisted != 0) return unlisted;
    if (taken) continue;
    int error = 0;
    if (files.link(live.c_str(), name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      if (errno != EPERM && errno != EOPNOTSUPP) return dosErrorFromErrno(errno, dosError::diskWriteError);
      error = copyFile(files, live, name);
      if (error == kTakenMeanwhile) continue;
      if (error != 0) return error;
    }
    backup = name;
    return syncDirectory(files);
  }
  return dosError::accessDenied;
}
}  // namespace

std::string accountBackupName(int number) {
  std::string digits = number == 0 ? "" : std::to_string(number);
  return std::string("ZORERAZE.") + std::string("BAK").substr(0, 3 - digits.size()) + digits;
}

NewAccountFile::~NewAccountFile() {
  if (fd_ >= 0) files_.close(fd_);
}

namespace {
// Tries of claim() when the name keeps moving away from what it opened.
constexpr int kClaimTries = 8;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name still leads to the file open on `fd`.
bool nameLeadsTo(FileSystem& files, int fd) {
  struct stat opened {};
  struct stat named {};
  return files.fstat(fd, opened) == 0 && files.lstat(kUnfinishedAccountFileName, named) == 0 && sameFile(opened, named);
}
// What the sysop is told of a failed swap.
FileFailure puttingInPlace(int error) {
  FileFailure failure = fileFailure(error, "putting", kUnfinishedAccountFileName);
  if (failure) failure->more = std::string(" in place of '") + kAccountFileName + "'";
  return failure;
}
}  // namespace

// One try. The lock is taken on what the open found, so the name is checked
// again afterwards: a run that held it may have renamed it into the account
// file's place in between, and that file is live. `moved` asks for another try.
int NewAccountFile::claimOnce(bool& moved) {
  moved = false;
  // No O_TRUNC: nothing is cut before the lock is held and the file known.
  int fd = files_.open(kUnfinishedAccountFileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd < 0) return dosErrorFromErrno(errno, dosError::accessDenied);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // the whole file
  if (files_.setLock(fd, lock) != 0) {
    const int error = errno;
    files_.close(fd);
    if (error == EAGAIN || error == EACCES) return kClaimedByAnotherRun;
    return dosErrorFromErrno(error, dosError::accessDenied);
  }
  struct stat info {};
  if (!nameLeadsTo(files_, fd)) {
    files_.close(fd);
    moved = true;
    return 0;
  }
  // A second name for it (a link the sysop made) would make cutting it cut
  // another file too.
  if (files_.fstat(fd, info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    files_.close(fd);
    return dosError::accessDenied;
  }
  fd_ = fd;
  return 0;
}

int NewAccountFile::claim() {
  if (fd_ >= 0) return 0;
  for (int attempt = 0; attempt < kClaimTries; ++attempt) {
    bool moved = false;
    const int result = claimOnce(moved);
    if (!moved) return result;
  }
  return dosError::accessDenied;
}

int NewAccountFile::create() {
  // The file the door would open, whatever the letter case of its name; a
  // folder where that cannot be told is refused before anything is written.
  std::string live;
  const int unlisted = lookUpCaseBlind(kAccountFileName, files_, live);
  if (unlisted != 0) return dosErrorFromErrno(unlisted, dosError::accessDenied);
  struct stat info {};
  if (files_.stat(live.c_str(), info) == 0 && S_ISDIR(info.st_mode)) return dosError::accessDenied;
  const int claimed = claim();
  if (claimed != 0) return claimed;
  // What an earlier run left unfinished is of no use.
  if (files_.truncate(fd_, 0) != 0) return dosErrorFromErrno(errno, dosError::diskWriteError);
  written_ = 0;
  pending_.clear();
  pending_.reserve(kRecordsPerWrite * kAccountRecordSize);
  started_ = true;
  complete_ = false;
  installed_ = false;
  return 0;
}

void NewAccountFile::abandon() {
  if (fd_ < 0 || installed_) return;
  if (nameLeadsTo(files_, fd_)) files_.unlink(kUnfinishedAccountFileName);
  files_.close(fd_);
  fd_ = -1;
}

int NewAccountFile::append(const AccountBytes& record) {
  if (!started_ || fd_ < 0) return dosError::fileNotOpen;
  pending_.insert(pending_.end(), record.begin(), record.end());
  return pending_.size() >= kRecordsPerWrite * kAccountRecordSize ? writePending() : 0;
}

int NewAccountFile::writePending() {
  bool ok = writeAll(files_, fd_, pending_.data(), pending_.size(), written_);
  pending_.clear();
  if (ok) return 0;
  // A full disk takes part of a block: no record may be left half there.
  written_ -= written_ % static_cast<int64_t>(kAccountRecordSize);
  if (files_.truncate(fd_, written_) != 0) {
    // The write error is what the sysop is told either way.
  }
  return dosError::diskWriteError;
}

FileFailure NewAccountFile::install(std::string& backup) {
  backup.clear();
  if (!started_ || fd_ < 0) return puttingInPlace(dosError::fileNotOpen);
  int error = writePending();
  if (error != 0) return puttingInPlace(error);
  if (files_.sync(fd_) != 0) return puttingInPlace(dosError::diskWriteError);
  complete_ = true;

  {
    // Doors running meanwhile look at the account file's name at each step
    // under this lock and open the file it names when it is not the one they
    // hold, so the swap falls between two of their steps and none of them
    // writes into the file that is replaced. The claim on the new file
    // is held until it is in place.
    AccountFileLock lock(AccountLockMode::exclusive, files_);
    if (lock.failure()) return lock.failure();
    // A door killed part-way left its step for the file it knew: finished or
    // undone there, before that file becomes the backup.
    const FileFailure recovery = recoverAccountJournal(files_).failure;
    if (recovery) return recovery;
    std::string live;
    bool there = false;
    error = lookUpName(files_, kAccountFileName, live, there);
    if (error != 0) return puttingInPlace(error);
    if (there) {
      error = keepBackup(files_, live, backup);
      if (error != 0) return puttingInPlace(error);
    } else {
      live = kAccountFileName;
    }
    if (files_.rename(kUnfinishedAccountFileName, live.c_str()) != 0) {
      error = dosErrorFromErrno(errno, dosError::diskWriteError);
      // The account file is still the one it was: a second name for it is no use.
      if (!backup.empty()) files_.unlink(backup.c_str());
      backup.clear();
      return puttingInPlace(error);
    }
    installed_ = true;
    // Before any door writes into the new file: a rename lost with the
    // power would take those writes with it.
    error = syncDirectory(files_);
  }
  // Flushed above; the file is live now, and another run may claim the name.
  files_.close(fd_);
  fd_ = -1;
  return puttingInPlace(error);
}
