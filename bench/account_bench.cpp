// The account search at start-up against a large account file: the caller's
// name in the last record, and a new caller appended at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "account/account_file.h"
#include "bench/account_folder.h"

namespace {
constexpr int kAccounts = 100000;

// The file of kAccounts accounts, in a folder of its own.
class AccountFileOnDisk : public BenchAccountFolder {
 public:
  AccountFileOnDisk()
      : BenchAccountFolder("kelvaro-account-bench-", kAccounts, [](int k) -> AccountRecord {
          return {"Caller Number " + std::to_string(k), k, k % 60};
        }) {}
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
