// Files as the door sees them: DOS names on a Linux file system. A "\" in a
// configured path is a separator like "/", and names are matched regardless
// of letter case. Failures come back as DOS error numbers (platform/file_error.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

// "\" becomes "/".
std::string nativePath(const std::string& dosPath);
// Appends "/" unless the path already ends in "/" or "\".
std::string withTrailingSeparator(const std::string& path);
// The folder that holds `path` ("." for a bare name), with Linux separators.
std::string folderOf(const std::string& path);
// `name` in the folder that holds `path`, with that folder written as `path`
// writes it (a bare name for a bare path).
std::string besidePath(const std::string& path, const std::string& name);

// The helpers below look at the disk through `files`, the file system the
// program's main handed in (a test's own in the tests).

// The path of an existing file or directory whose components match `path`
// regardless of letter case (an exact match wins); the native form of `path`
// itself when nothing matches (a folder that cannot be listed included).
std::string findCaseBlind(const std::string& path, FileSystem& files);
// The same, with why a name was not matched: 0, or the errno of a folder on
// the way that could not be listed (`found` is then the native form of
// `path`). Whether the file is there in another letter case is not known
// then, so a caller that would create it stops: a second file beside the
// first (a second lock file above all) must never be made.
int lookUpCaseBlind(const std::string& path, FileSystem& files, std::string& found);
// Case-blind; regular files only.
bool fileExists(const std::string& path, FileSystem& files);
// The door's user may make a new file in the folder (case-blind).
bool folderTakesNewFiles(const std::string& folder, FileSystem& files);
// Case-blind.
bool directoryExists(const std::string& path, FileSystem& files);

// Flushes the folder that holds `path`, so that a name made, renamed or
// removed there lasts: 0, or the DOS error (101 when the disk does not
// confirm it).
int syncFolderOf(const std::string& path, FileSystem& files);
// open() of `path`, creating the file when it is missing (`flags` without
// O_CREAT): the folder of a file it creates is flushed before the
// descriptor comes back, so the name lasts as long as what is flushed into
// the file afterwards. -1 on failure, with errno and `dosErrorNumber` set
// (a folder not flushed, the new file then left in place, is 101).
int openCreatingDurably(const std::string& path, int flags, mode_t mode, FileSystem& files, int& dosErrorNumber);

// Reads a whole file (case-blind). 0, or the DOS error: 2 missing, 3 path
// missing, 5 access denied (a directory included, and a name in a folder
// that cannot be listed), 100 read error.
// The same through `files`.
int readWholeFile(const std::string& path, std::string& bytes, FileSystem& files);

// Replaces a small file whole (case-blind; created when missing): the bytes
// go to a new file beside it in one write, are flushed, and the new file is
// renamed over the old, so a reader finds the old content or the new, never
// a part; the folder is flushed too, so the new content outlasts a power
// cut. 0, or the DOS error: 3 folder missing, 5 access denied (a folder that
// cannot be listed included), 101 write error (the new content may be in
// place then, when only the folder's flush failed).
int replaceWholeFile(const std::string& path, const std::string& bytes, FileSystem& files);

// A fixed-record binary file opened for reading and writing, through `files`.
class RecordFile {
 public:
  explicit RecordFile(FileSystem& files) : files_(files) {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Opens an existing file (case-blind) for reading and writing.
  int open(const std::string& path);
  // Opens the file, creating it empty when there is none (its folder then
  // flushed, so the new name lasts).
  int openOrCreate(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // Size in bytes, or -1 with `error` set.
  int64_t size(int& error) const;
  // Reads exactly `length` bytes at `offset`; a short read is a read error (100).
  int readAt(int64_t offset, void* buffer, size_t length) const;
  // Writes all bytes at `offset` in one call and flushes them to the disk
  // (with `flush`; else a later flush of the file must cover them).
  int writeAt(int64_t offset, const void* data, size_t length, bool flush = true);
  int truncate(int64_t length);
  int close();
  // The name it was opened by, as found (case-blind).
  const std::string& path() const { return path_; }
  // Hands the open descriptor over to the caller, who closes it.
  int release();
  // Works on `fd`, which stays its owner's: close() and the end leave it open.
  void use(int fd);

 private:
  FileSystem& files_;
  int fd_ = -1;
  bool owned_ = true;
  std::string path_;
};

int dosErrorFromErrno(int errnoValue, int fallback);
