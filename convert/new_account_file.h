// The new account file. The accounts go into "ZORERAZE.NEW" beside it, which
// the run holds locked from its start, and only a complete file, flushed to
// the disk, is renamed into the place of "ZORERAZE.DAT": a run that fails or
// is killed part-way leaves the account file it found as it was, and a
// second run at the same time is refused instead of sharing the file. That file is kept first under a backup name that
// nothing has yet ("ZORERAZE.BAK", then "ZORERAZE.BA1", "ZORERAZE.BA2", ...),
// so the accounts from before every earlier run survive too.
#pragma once

#include <string>
#include <vector>

#include "account/account.h"
#include "platform/file_error.h"
#include "platform/file_system.h"

constexpr char kUnfinishedAccountFileName[] = "ZORERAZE.NEW";

// Backup `number` (0-999): "ZORERAZE.BAK", "ZORERAZE.BA1" ... "ZORERAZE.BA9",
// "ZORERAZE.B10" ... "ZORERAZE.B99", "ZORERAZE.100" ... "ZORERAZE.999".
std::string accountBackupName(int number);

// Returned by claim() and create() when another run holds the new file.
constexpr int kClaimedByAnotherRun = -1;

// Its calls on the disk, and the account lock's for the swap, go through
// `files`, so that a test can make one of them fail.
class NewAccountFile {
 public:
  explicit NewAccountFile(FileSystem& files) : files_(files) {}
  NewAccountFile(const NewAccountFile&) = delete;
  NewAccountFile& operator=(const NewAccountFile&) = delete;
  ~NewAccountFile();

  // Takes "ZORERAZE.NEW" for this run alone: an exclusive lock on it, held
  // until the file is in its place or the program ends, so that two runs
  // never write into one file and none installs another's. Nothing is
  // written or removed here. 0; kClaimedByAnotherRun, when another run that
  // is alive holds it (a run that was killed holds nothing, so its leftover
  // is taken over); or the DOS error.
  int claim();
  // Starts the unfinished file empty (claiming it first if not claimed
  // yet): what an earlier, dead run left there is dropped. 0,
  // kClaimedByAnotherRun, or the DOS error, also when the account file's
  // name is taken by a directory that could never be replaced.
  int create();
  // Adds the next record; records are written in large blocks. On a failed
  // write the unfinished file is cut back to its whole records: 101.
  int append(const AccountBytes& record);
  // Writes the rest, flushes the file, keeps an existing account file under
  // a free backup name and renames the new file into its place. Nothing, or
  // what stopped it (putting 'ZORERAZE.NEW' in place of 'ZORERAZE.DAT'; the
  // account lock's or the journal's own error); `backup` receives the
  // backup's name, empty when there was no account file to keep.
  FileFailure install(std::string& backup);
  // Gives up a claimed file that nothing was written to, removing it.
  void abandon();
  bool claimed() const { return fd_ >= 0 || installed_; }
  // Every record written and flushed to the disk.
  bool complete() const { return complete_; }
  bool installed() const { return installed_; }

 private:
  int writePending();
  int claimOnce(bool& moved);

  FileSystem& files_;
  int fd_ = -1;
  int64_t written_ = 0;
  std::vector<uint8_t> pending_;
  bool started_ = false;  // create() has emptied the file
  bool complete_ = false;
  bool installed_ = false;
};
