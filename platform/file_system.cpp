/*
 * Implements the FileSystem interface with the system's own calls; reads and writes are passed
 * through without a retry, so EINTR and short counts reach the caller. Listing and flushing a
 * folder take several calls and carry the errno of a failure past the closing call. The bounded
 * lock wait hands its arguments to a callback through one context pointer. A single object without
 * state serves every caller of linuxFileSystem().
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// The bounded call passes its callback a single pointer, so the descriptor and the lock request
// travel together.
struct QueuedLock {
  int fd;
  struct flock* request;
};

// F_OFD_SETLKW sleeps until the lock is granted or a signal interrupts it; the time limit comes
// from the bounded call around it.
int queueForLock(void* context) {
  auto* queued = static_cast<QueuedLock*>(context);
  return fcntl(queued->fd, F_OFD_SETLKW, queued->request);
}

int listFolderEntries(const char* path, std::vector<std::string>& names) {
  names.clear();
  DIR* folder = opendir(path);
  if (!folder) return -1;
  int error = 0;
  for (;;) {
    errno = 0;  // readdir tells its end from a failure only by errno
    const dirent* entry = readdir(folder);
    if (!entry) {
      error = errno;
      break;
    }
    // The name is copied because the next readdir may overwrite the entry.
    names.emplace_back(entry->d_name);
  }
  closedir(folder);
  if (error == 0) return 0;
  // closedir may change errno, so the reading error is put back; names then holds the entries read
  // before it.
  errno = error;
  return -1;
}

class LinuxFileSystem final : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int close(int fd) override { return ::close(fd); }
  ssize_t readAt(int fd, void* buffer, size_t length, off_t offset) override {
    return ::pread(fd, buffer, length, offset);
  }
  ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) override {
    return ::pwrite(fd, data, length, offset);
  }
  ssize_t write(int fd, const void* data, size_t length) override { return ::write(fd, data, length); }
  int sync(int fd) override { return ::fsync(fd); }
  int syncData(int fd) override { return ::fdatasync(fd); }
  int syncFolder(const char* path) override {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
  }
  int truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int link(const char* from, const char* to) override { return ::link(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
  int stat(const char* path, struct stat& info) override { return ::stat(path, &info); }
  int lstat(const char* path, struct stat& info) override { return ::lstat(path, &info); }
  int fstat(int fd, struct stat& info) override { return ::fstat(fd, &info); }
  int fstatfs(int fd, struct statfs& info) override { return ::fstatfs(fd, &info); }
  int access(const char* path, int mode) override { return ::access(path, mode); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int mkostemp(char* pathTemplate, int flags) override { return ::mkostemp(pathTemplate, flags); }
  int listFolder(const char* path, std::vector<std::string>& names) override { return listFolderEntries(path, names); }
  // These locks belong to the open file description, so closing a separately opened descriptor of
  // the same file does not drop them; the kernel wants l_pid zero in the request.
  int setLock(int fd, struct flock& request) override { return fcntl(fd, F_OFD_SETLK, &request); }
  int getLock(int fd, struct flock& request) override { return fcntl(fd, F_OFD_GETLK, &request); }
  BlockingCallOutcome waitForLock(int fd, struct flock& request, int64_t timeoutUs) override {
    QueuedLock queued{fd, &request};
    return runBoundedBlockingCall(queueForLock, &queued, timeoutUs);
  }
};
}  // namespace

FileSystem& linuxFileSystem() {
  static LinuxFileSystem files;
  return files;
}
