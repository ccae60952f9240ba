/*
 * Counts each call by kind and either fails it with a planned errno or hands it to the real file
 * system. fail() sets the plan for a kind, and the overrides ask fails() before doing anything
 * else, so a call made to fail has no effect on the disk. Kinds have separate counts and plans, so
 * several can be set to fail in one test.
 */
#include "tests/support/failing_file_system.h"

#include <cerrno>

// Turns `nth` into a total count: with 3 calls made, 2 means the fifth. `nth` starts at 1. A new
// plan replaces the kind's earlier one, and the count goes on.
void FailingFileSystem::fail(FileCall kind, int nth, int errnoValue, bool andLater) {
  Kind& k = kinds_[index(kind)];
  k.failAt = k.made + nth;
  k.andLater = andLater;
  k.errnoValue = errnoValue;
}

// Counts calls that pass as well. With failAt 5, the fourth call passes, the fifth fails, and the
// sixth passes again unless `andLater` is set.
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
int FailingFileSystem::syncFolder(const char* path) {
  return fails(FileCall::syncFolder) ? -1 : real().syncFolder(path);
}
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
int FailingFileSystem::stat(const char* path, struct stat& info) {
  return fails(FileCall::stat) ? -1 : real().stat(path, info);
}
int FailingFileSystem::lstat(const char* path, struct stat& info) {
  return fails(FileCall::lstat) ? -1 : real().lstat(path, info);
}
int FailingFileSystem::fstat(int fd, struct stat& info) { return fails(FileCall::fstat) ? -1 : real().fstat(fd, info); }
int FailingFileSystem::fstatfs(int fd, struct statfs& info) {
  return fails(FileCall::fstatfs) ? -1 : real().fstatfs(fd, info);
}
int FailingFileSystem::access(const char* path, int mode) {
  return fails(FileCall::access) ? -1 : real().access(path, mode);
}
int FailingFileSystem::fchmod(int fd, mode_t mode) { return fails(FileCall::fchmod) ? -1 : real().fchmod(fd, mode); }
int FailingFileSystem::mkostemp(char* pathTemplate, int flags) {
  return fails(FileCall::mkostemp) ? -1 : real().mkostemp(pathTemplate, flags);
}
// A planned failure leaves `names` as the caller gave it.
int FailingFileSystem::listFolder(const char* path, std::vector<std::string>& names) {
  return fails(FileCall::listFolder) ? -1 : real().listFolder(path, names);
}
int FailingFileSystem::setLock(int fd, struct flock& request) {
  return fails(FileCall::setLock) ? -1 : real().setLock(fd, request);
}
BlockingCallOutcome FailingFileSystem::waitForLock(int fd, struct flock& request, int64_t timeoutUs) {
  // This call reports through its outcome, not a bare -1, so the errno fails() has just set is
  // copied into it. The failure comes at once, without waiting for any of `timeoutUs`.
  if (fails(FileCall::waitForLock)) return {BlockingCallEnd::returned, -1, errno};
  return real().waitForLock(fd, request, timeoutUs);
}
