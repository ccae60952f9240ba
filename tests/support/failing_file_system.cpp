#include "tests/support/failing_file_system.h"

#include <cerrno>

void FailingFileSystem::fail(FileCall kind, int nth, int errnoValue, bool andLater) {
  Kind& k = kinds_[index(kind)];
  k.failAt = k.made + nth;
  k.andLater = andLater;
  k.errnoValue = errnoValue;
}

bool FailingFileSystem::fails(FileCall kind) {
  Kind& k = kinds_[index(kind)];
  ++k.made;
  if (k.failAt == 0 || k.made < k.failAt || (k.made > k.failAt && !k.andLater)) return false;
  errno = k.errnoValue;
  return true;
}

int FailingFileSystem::open(const char* path, int flags, mode_t mode) {
  return fails(FileCall::open) ? -1 : real().open(path, flags, mode);
}
ssize_t FailingFileSystem::readAt(int fd, void* buffer, size_t length, off_t offset) {
  return fails(FileCall::readAt) ? -1 : real().readAt(fd, buffer, length, offset);
}
ssize_t FailingFileSystem::writeAt(int fd, const void* data, size_t length, off_t offset) {
  return fails(FileCall::writeAt) ? -1 : real().writeAt(fd, data, length, offset);
}
ssize_t FailingFileSystem::write(int fd, const void* data, size_t length) {
  return fails(FileCall::write) ? -1 : real().write(fd, data, length);
}
int FailingFileSystem::sync(int fd) { return fails(FileCall::sync) ? -1 : real().sync(fd); }
int FailingFileSystem::syncData(int fd) { return fails(FileCall::syncData) ? -1 : real().syncData(fd); }
int FailingFileSystem::truncate(int fd, off_t length) {
  return fails(FileCall::truncate) ? -1 : real().truncate(fd, length);
}
int FailingFileSystem::rename(const char* from, const char* to) {
  return fails(FileCall::rename) ? -1 : real().rename(from, to);
}
int FailingFileSystem::link(const char* from, const char* to) {
  return fails(FileCall::link) ? -1 : real().link(from, to);
}
int FailingFileSystem::unlink(const char* path) { return fails(FileCall::unlink) ? -1 : real().unlink(path); }
int FailingFileSystem::setLock(int fd, struct flock& request) {
  return fails(FileCall::setLock) ? -1 : real().setLock(fd, request);
}
BlockingCallOutcome FailingFileSystem::waitForLock(int fd, struct flock& request, int64_t timeoutUs) {
  if (fails(FileCall::waitForLock)) return {BlockingCallEnd::returned, -1, errno};
  return real().waitForLock(fd, request, timeoutUs);
}
