// Deleting an account from a large account file: every later record moves
// one place down. The door moves them in one flushed write; for comparison,
// the same move made record by record, each write flushed on its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bank/account.h"

namespace {
constexpr int kAccounts = 100000;

class AccountFileOnDisk {
 public:
  AccountFileOnDisk() {
    directory_ = std::filesystem::temp_directory_path() / ("kelvaro-delete-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    for (int k = 0; k < kAccounts; ++k) {
      AccountBytes bytes = encodeAccountRecord({"Caller Number " + std::to_string(k), k, k % 60});
      original_.append(bytes.begin(), bytes.end());
    }
    restore();
  }
  ~AccountFileOnDisk() {
    accountFile.close();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  // The whole file as it was, open as the door holds it.
  void restore() {
    accountFile.close();
    std::ofstream(kAccountFileName, std::ios::binary | std::ios::trunc) << original_;
    openAccountFile();
  }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
  std::string original_;
};

// The first account deleted: all 99,999 others move.
void DeleteFirstOf100000(benchmark::State& state) {
  AccountFileOnDisk file;
  for (auto _ : state) {
    deleteAccountRecord(0);
    state.PauseTiming();
    file.restore();
    state.ResumeTiming();
  }
}
BENCHMARK(DeleteFirstOf100000)->Unit(benchmark::kMillisecond);

// An account with `moved` records behind it, moved in one write.
void DeleteInOneWrite(benchmark::State& state) {
  AccountFileOnDisk file;
  const int32_t index = kAccounts - 1 - static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    deleteAccountRecord(index);
    state.PauseTiming();
    file.restore();
    state.ResumeTiming();
  }
}
BENCHMARK(DeleteInOneWrite)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same delete, one flushed write per moved record.
void DeleteRecordByRecord(benchmark::State& state) {
  AccountFileOnDisk file;
  const int32_t index = kAccounts - 1 - static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    for (int32_t k = index + 1; k < kAccounts; ++k) {
      AccountRecord record = readAccountRecord(k);
      record.recordNumber = k - 1;
      writeAccountRecord(record);
    }
    accountFile.truncate(static_cast<int64_t>(kAccounts - 1) * kAccountRecordSize);
    state.PauseTiming();
    file.restore();
    state.ResumeTiming();
  }
}
BENCHMARK(DeleteRecordByRecord)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
}  // namespace
