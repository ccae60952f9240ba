// The calls on the disk of one step, counted through the FileSystem seam:
// a sysop's set (a step without a hand-back), a quit without a hand-back,
// and a quit that hands minutes back in a field of the BBS's file (DOORS.TMP).
// Reports, per step, every call the step makes (calls), those made while
// the accounts' lock is held (calls_locked), and the flushes (fdatasync,
// fsync, a folder's flush), in all and under the lock. A folder's flush is
// three system calls (open, fsync, close), a folder's listing at least
// four; each counts as one call here.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "account/account_file.h"
#include "account/account_lock.h"
#include "bench/account_folder.h"
#include "tests/support/failing_file_system.h"

namespace {
constexpr int kAccounts = 1000;

class CountingFileSystem : public ForwardingFileSystem {
 public:
  int64_t calls = 0;
  int64_t callsLocked = 0;
  int64_t flushes = 0;
  int64_t flushesLocked = 0;

  int open(const char* path, int flags, mode_t mode) override { return count(real().open(path, flags, mode)); }
  int close(int fd) override { return count(real().close(fd)); }
  ssize_t readAt(int fd, void* buffer, size_t length, off_t offset) override {
    return count(real().readAt(fd, buffer, length, offset));
  }
  ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) override {
    return count(real().writeAt(fd, data, length, offset));
  }
  ssize_t write(int fd, const void* data, size_t length) override { return count(real().write(fd, data, length)); }
  int sync(int fd) override { return flush(real().sync(fd)); }
  int syncData(int fd) override { return flush(real().syncData(fd)); }
  int syncFolder(const char* path) override { return flush(real().syncFolder(path)); }
  int truncate(int fd, off_t length) override { return count(real().truncate(fd, length)); }
  int rename(const char* from, const char* to) override { return count(real().rename(from, to)); }
  int link(const char* from, const char* to) override { return count(real().link(from, to)); }
  int unlink(const char* path) override { return count(real().unlink(path)); }
  int stat(const char* path, struct stat& info) override { return count(real().stat(path, info)); }
  int lstat(const char* path, struct stat& info) override { return count(real().lstat(path, info)); }
  int fstat(int fd, struct stat& info) override { return count(real().fstat(fd, info)); }
  int fstatfs(int fd, struct statfs& info) override { return count(real().fstatfs(fd, info)); }
  int access(const char* path, int mode) override { return count(real().access(path, mode)); }
  int fchmod(int fd, mode_t mode) override { return count(real().fchmod(fd, mode)); }
  int mkostemp(char* pathTemplate, int flags) override { return count(real().mkostemp(pathTemplate, flags)); }
  int listFolder(const char* path, std::vector<std::string>& names) override {
    return count(real().listFolder(path, names));
  }
  int setLock(int fd, struct flock& request) override {
    const bool accounts = request.l_start == kAccountLockByte && request.l_len == 1;
    if (accounts && request.l_type == F_UNLCK) locked_ = false;
    const int result = count(real().setLock(fd, request));
    if (accounts && request.l_type != F_UNLCK && result == 0) locked_ = true;
    return result;
  }
  int getLock(int fd, struct flock& request) override { return count(real().getLock(fd, request)); }
  BlockingCallOutcome waitForLock(int fd, struct flock& request, int64_t timeoutUs) override {
    ++calls;
    return real().waitForLock(fd, request, timeoutUs);
  }

 private:
  template <typename Result>
  Result count(Result result) {
    ++calls;
    if (locked_) ++callsLocked;
    return result;
  }
  int flush(int result) {
    ++flushes;
    if (locked_) ++flushesLocked;
    return count(result);
  }
  bool locked_ = false;
};

class Folder : public BenchAccountFolder {
 public:
  Folder()
      : BenchAccountFolder("kelvaro-step-calls-", kAccounts, [](int k) -> AccountRecord {
          return {"Caller " + std::to_string(k), k, 100};
        }) {
    std::ofstream("DOORS.TMP", std::ios::binary) << std::string(6, 'h') << std::string("\x2D\x00", 2);
    // The door's own files are there, as after any earlier call.
    AccountRecord warm;
    findOrCreateAccount("Caller 0", warm, nullptr, linuxFileSystem());
    setAccountBalance("Caller 0", 0, 100, linuxFileSystem());
  }
};

void report(benchmark::State& state, const CountingFileSystem& files) {
  const auto steps = static_cast<double>(state.iterations());
  state.counters["calls"] = static_cast<double>(files.calls) / steps;
  state.counters["calls_locked"] = static_cast<double>(files.callsLocked) / steps;
  state.counters["flushes"] = static_cast<double>(files.flushes) / steps;
  state.counters["flushes_locked"] = static_cast<double>(files.flushesLocked) / steps;
}

void SysopSetBalance(benchmark::State& state) {
  Folder folder;
  CountingFileSystem files;
  int32_t balance = 0;
  for (auto _ : state) setAccountBalance("Caller 500", 500, ++balance % 1000, files);
  report(state, files);
}
BENCHMARK(SysopSetBalance);

void QuitWithoutHandBack(benchmark::State& state) {
  Folder folder;
  CountingFileSystem files;
  int32_t sign = 1;
  for (auto _ : state) {
    AccountRecord stored;
    sign = -sign;
    writeBackAccount({"Caller 500", 500, sign, 10000, {sign}}, nullptr, stored, files);
  }
  report(state, files);
}
BENCHMARK(QuitWithoutHandBack);

// Each quit gives one minute back or takes it, in DOORS.TMP's minutes byte.
void QuitWithHandBack(benchmark::State& state) {
  Folder folder;
  CountingFileSystem files;
  int32_t sign = 1;
  for (auto _ : state) {
    AccountRecord stored;
    sign = -sign;
    const std::string before(1, sign > 0 ? '\x2C' : '\x2D');
    const std::string after(1, sign > 0 ? '\x2D' : '\x2C');
    writeBackAccount(
        {"Caller 500", 500, sign, 10000, {sign}},
        [&](const WriteBackPlan&) {
          return FileResult<HandBackPlan>{HandBackPlan{{45, 45}, HandBackEdit{"DOORS.TMP", 6, before, after}}};
        },
        stored, files);
  }
  report(state, files);
}
BENCHMARK(QuitWithHandBack);
}  // namespace
