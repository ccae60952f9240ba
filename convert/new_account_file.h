// The new account file. The accounts go into "ZORERAZE.NEW" beside it, and
// only a complete file, flushed to the disk, is renamed into the place of
// "ZORERAZE.DAT": a run that fails or is killed part-way leaves the account
// file it found as it was. That file is kept first under a backup name that
// nothing has yet ("ZORERAZE.BAK", then "ZORERAZE.BA1", "ZORERAZE.BA2", ...),
// so the accounts from before every earlier run survive too.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "bank/account.h"

constexpr char kUnfinishedAccountFileName[] = "ZORERAZE.NEW";

// The calls that put the new file and the backup on the disk, in one place so
// that a test can make one of them fail.
struct AccountFileCalls {
  std::function<ssize_t(int fd, const void* data, size_t length, off_t offset)> writeAt;
  std::function<int(int fd)> sync;
  std::function<int(const char* from, const char* to)> link;
  std::function<int(const char* from, const char* to)> rename;
};
// The system's own calls, unless a test has put others in.
AccountFileCalls& accountFileCalls();
AccountFileCalls systemAccountFileCalls();

// Backup `number` (0-999): "ZORERAZE.BAK", "ZORERAZE.BA1" ... "ZORERAZE.BA9",
// "ZORERAZE.B10" ... "ZORERAZE.B99", "ZORERAZE.100" ... "ZORERAZE.999".
std::string accountBackupName(int number);

class NewAccountFile {
 public:
  NewAccountFile() = default;
  NewAccountFile(const NewAccountFile&) = delete;
  NewAccountFile& operator=(const NewAccountFile&) = delete;
  ~NewAccountFile();

  // Starts an empty unfinished file (replacing one an earlier run left). 0,
  // or the DOS error, also when the account file's name is taken by a
  // directory that could never be replaced.
  int create();
  // Adds the next record; records are written in large blocks. On a failed
  // write the unfinished file is cut back to its whole records: 101.
  int append(const AccountBytes& record);
  // Writes the rest, flushes the file, keeps an existing account file under
  // a free backup name and renames the new file into its place. 0, or the
  // DOS error; `backup` receives the backup's name, empty when there was no
  // account file to keep.
  int install(std::string& backup);
  bool installed() const { return installed_; }

 private:
  int writePending();

  int fd_ = -1;
  int64_t written_ = 0;
  std::vector<uint8_t> pending_;
  bool installed_ = false;
};
