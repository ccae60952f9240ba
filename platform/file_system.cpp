#include "platform/file_system.h"

#include <unistd.h>

#include <cstdio>

namespace {
struct QueuedLock {
  int fd;
  struct flock* request;
};

int queueForLock(void* context) {
  auto* queued = static_cast<QueuedLock*>(context);
  return fcntl(queued->fd, F_OFD_SETLKW, queued->request);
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
  int truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int link(const char* from, const char* to) override { return ::link(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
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
