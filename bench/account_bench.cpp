// The account search at start-up against a large account file: the caller's
// name in the last record, and a new caller appended at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "account/account_file.h"

namespace {
constexpr int kAccounts = 100000;

class AccountFileOnDisk {
 public:
  AccountFileOnDisk() {
    directory_ = std::filesystem::temp_directory_path() / ("kelvaro-account-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    std::ofstream out(kAccountFileName, std::ios::binary);
    for (int k = 0; k < kAccounts; ++k) {
      AccountBytes bytes = encodeAccountRecord({"Caller Number " + std::to_string(k), k, k % 60});
      out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  ~AccountFileOnDisk() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

void FindLastAccount(benchmark::State& state) {
  AccountFileOnDisk file;
  const std::string last = "Caller Number " + std::to_string(kAccounts - 1);
  AccountRecord found;
  for (auto _ : state) {
    findOrCreateAccount(last, found, nullptr, linuxFileSystem());
    benchmark::DoNotOptimize(found.balance);
  }
}
BENCHMARK(FindLastAccount)->Unit(benchmark::kMillisecond);

// Searches all 100,000 records, then appends and flushes the new one.
void CreateNewAccount(benchmark::State& state) {
  AccountFileOnDisk file;
  AccountRecord created;
  for (auto _ : state) {
    findOrCreateAccount("Somebody New", created, nullptr, linuxFileSystem());
    state.PauseTiming();
    std::filesystem::resize_file(kAccountFileName, static_cast<uintmax_t>(kAccounts) * kAccountRecordSize);
    state.ResumeTiming();
  }
}
BENCHMARK(CreateNewAccount)->Unit(benchmark::kMillisecond);
}  // namespace
