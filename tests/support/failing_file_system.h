// File systems for tests of what a failing disk call does: one that hands
// every call to the real one (a test overrides the calls it changes), and
// one that fails the nth call of a kind with a chosen errno.
#pragma once

#include <array>
#include <cstddef>

#include "platform/file_system.h"

// Holds no state. Each method calls real() and not another method of this object, so an override
// sees only calls made on the object itself, never ones made on the way by the other methods here.
class ForwardingFileSystem : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override { return real().open(path, flags, mode); }
  int close(int fd) override { return real().close(fd); }
  ssize_t readAt(int fd, void* buffer, size_t length, off_t offset) override {
    return real().readAt(fd, buffer, length, offset);
  }
  ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) override {
    return real().writeAt(fd, data, length, offset);
  }
  ssize_t write(int fd, const void* data, size_t length) override { return real().write(fd, data, length); }
  int sync(int fd) override { return real().sync(fd); }
  int syncData(int fd) override { return real().syncData(fd); }
  int syncFolder(const char* path) override { return real().syncFolder(path); }
  int truncate(int fd, off_t length) override { return real().truncate(fd, length); }
  int rename(const char* from, const char* to) override { return real().rename(from, to); }
  int link(const char* from, const char* to) override { return real().link(from, to); }
  int unlink(const char* path) override { return real().unlink(path); }
  int stat(const char* path, struct stat& info) override { return real().stat(path, info); }
  int lstat(const char* path, struct stat& info) override { return real().lstat(path, info); }
  int fstat(int fd, struct stat& info) override { return real().fstat(fd, info); }
  int fstatfs(int fd, struct statfs& info) override { return real().fstatfs(fd, info); }
  int access(const char* path, int mode) override { return real().access(path, mode); }
  int fchmod(int fd, mode_t mode) override { return real().fchmod(fd, mode); }
  int mkostemp(char* pathTemplate, int flags) override { return real().mkostemp(pathTemplate, flags); }
  int listFolder(const char* path, std::vector<std::string>& names) override { return real().listFolder(path, names); }
  int setLock(int fd, struct flock& request) override { return real().setLock(fd, request); }
  int getLock(int fd, struct flock& request) override { return real().getLock(fd, request); }
  BlockingCallOutcome waitForLock(int fd, struct flock& request, int64_t timeoutUs) override {
    return real().waitForLock(fd, request, timeoutUs);
  }

 protected:
  // Overrides in derived classes do their actual work through this. Calling their own method of
  // the same name instead would recurse without end.
  static FileSystem& real() { return linuxFileSystem(); }
};

// The values serve as places in FailingFileSystem's array, so they must run from 0 without gaps.
// waitForLock must stay last, because the array's size is taken from it; a new kind goes before
// it.
enum class FileCall {
  open,
  readAt,
  writeAt,
  write,
  sync,
  syncData,
  syncFolder,
  truncate,
  rename,
  link,
  unlink,
  stat,
  lstat,
  fstat,
  fstatfs,
  access,
  fchmod,
  mkostemp,
  listFolder,
  setLock,
  waitForLock
};

// close and getLock have no FileCall value and are not overridden, so they reach the real file
// system uncounted and cannot be made to fail. The counts are plain integers without a lock, so
// calls from several threads need ordering by the test.
class FailingFileSystem : public ForwardingFileSystem {
 public:
  // The nth call of `kind` from now (1 the next one) fails with
  // `errnoValue`; with `andLater` every call of that kind after it too.
  void fail(FileCall kind, int nth, int errnoValue, bool andLater = false);
  // The calls of `kind` made so far.
  int made(FileCall kind) const { return kinds_[index(kind)].made; }

  // Each override counts under the value of its own name. Close relatives are apart: a plan for
  // write leaves writeAt alone, and one for sync leaves syncData and syncFolder alone.
  int open(const char* path, int flags, mode_t mode) override;
  ssize_t readAt(int fd, void* buffer, size_t length, off_t offset) override;
  ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) override;
  ssize_t write(int fd, const void* data, size_t length) override;
  int sync(int fd) override;
  int syncData(int fd) override;
  int syncFolder(const char* path) override;
  int truncate(int fd, off_t length) override;
  int rename(const char* from, const char* to) override;
  int link(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int stat(const char* path, struct stat& info) override;
  int lstat(const char* path, struct stat& info) override;
  int fstat(int fd, struct stat& info) override;
  int fstatfs(int fd, struct statfs& info) override;
  int access(const char* path, int mode) override;
  int fchmod(int fd, mode_t mode) override;
  int mkostemp(char* pathTemplate, int flags) override;
  int listFolder(const char* path, std::vector<std::string>& names) override;
  int setLock(int fd, struct flock& request) override;
  BlockingCallOutcome waitForLock(int fd, struct flock& request, int64_t timeoutUs) override;

 private:
  // The count and the plan for one kind of call. `failAt` is compared with `made`, so it is a
  // total since the object was made, not a number of calls still to go. `made` only rises, so a
  // plan for a single failure needs no clearing once it has passed.
  struct Kind {
    int made = 0;
    int failAt = 0;  // 0: none
    bool andLater = false;
    int errnoValue = 0;
  };
  static size_t index(FileCall kind) { return static_cast<size_t>(kind); }
  // Counts the call; true, with errno set, when it is to fail.
  bool fails(FileCall kind);

  // One entry for each FileCall value: waitForLock is 20, which gives 21 places. The braces start
  // every kind with no calls made and no failure planned.
  std::array<Kind, static_cast<size_t>(FileCall::waitForLock) + 1> kinds_{};
};
