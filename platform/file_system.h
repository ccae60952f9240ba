// The file-system calls the account library, the converter and the
// case-blind helpers of platform/files.h make, behind one interface so that
// a test can make any of them fail (a full disk, a rename refused, a lock
// that cannot be had, a folder that cannot be listed). Each call is the
// system call of the same name: -1 with errno set on failure, so the callers
// keep their own handling of EINTR, short writes and DOS error numbers. The
// callers take the object as a parameter; linuxFileSystem() is the real one.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bounded_blocking_call.h"

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t readAt(int fd, void* buffer, size_t length, off_t offset) = 0;       // pread
  virtual ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) = 0;  // pwrite
  virtual ssize_t write(int fd, const void* data, size_t length) = 0;
  virtual int sync(int fd) = 0;      // fsync
  virtual int syncData(int fd) = 0;  // fdatasync
  // A folder flushed (open O_RDONLY | O_DIRECTORY, fsync, close), so that
  // the names made, renamed and removed in it outlast a power cut.
  virtual int syncFolder(const char* path) = 0;
  virtual int truncate(int fd, off_t length) = 0;  // ftruncate
  virtual int rename(const char* from, const char* to) = 0;
  virtual int link(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int stat(const char* path, struct stat& info) = 0;
  virtual int lstat(const char* path, struct stat& info) = 0;
  virtual int fstat(int fd, struct stat& info) = 0;
  virtual int fstatfs(int fd, struct statfs& info) = 0;
  virtual int access(const char* path, int mode) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int mkostemp(char* pathTemplate, int flags) = 0;
  // The names in a folder, "." and ".." among them (opendir, readdir,
  // closedir): 0, or -1 with errno when the folder cannot be opened or read.
  virtual int listFolder(const char* path, std::vector<std::string>& names) = 0;
  // An open-file-description record lock: F_OFD_SETLK (taken or refused at
  // once) and F_OFD_GETLK.
  virtual int setLock(int fd, struct flock& request) = 0;
  virtual int getLock(int fd, struct flock& request) = 0;
  // F_OFD_SETLKW, waited for in the kernel's queue for at most timeoutUs
  // (runBoundedBlockingCall): a deadline and the program's signals end it.
  virtual BlockingCallOutcome waitForLock(int fd, struct flock& request, int64_t timeoutUs) = 0;
};

// The system's own calls.
FileSystem& linuxFileSystem();
