// Deleting an account from a large account file: every later record moves
// one place down, so the door writes the file anew, flushes it and renames it
// over the old one, all under the account file's lock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "account/account_file.h"

namespace {
constexpr int kAccounts = 100000;

std::string callerName(int k) { return "Caller Number " + std::to_string(k); }

class AccountFileOnDisk {
 public:
  AccountFileOnDisk() {
    directory_ = std::filesystem::temp_directory_path() / ("kelvaro-delete-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    for (int k = 0; k < kAccounts; ++k) {
      AccountBytes bytes = encodeAccountRecord({callerName(k), k, k % 60});
      original_.append(bytes.begin(), bytes.end());
    }
    restore();
  }
  ~AccountFileOnDisk() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  // The whole file as it was.
  void restore() { std::ofstream(kAccountFileName, std::ios::binary | std::ios::trunc) << original_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
  std::string original_;
};

// The account at `position` deleted: the first moves all 99,999 others, the
// last none, and the file is written anew either way.
void DeleteOf100000(benchmark::State& state) {
  AccountFileOnDisk file;
  const std::string name = callerName(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    deleteAccount(name, NameMatch::exact, linuxFileSystem());
    state.PauseTiming();
    file.restore();
    state.ResumeTiming();
  }
}
BENCHMARK(DeleteOf100000)->Arg(0)->Arg(kAccounts - 1)->Unit(benchmark::kMillisecond);

// Every balance set at once, in the same kind of replacement.
void SetAllBalancesOf100000(benchmark::State& state) {
  AccountFileOnDisk file;
  for (auto _ : state) {
    benchmark::DoNotOptimize(setAllAccountBalances(7, linuxFileSystem()).value.size());
  }
}
BENCHMARK(SetAllBalancesOf100000)->Unit(benchmark::kMillisecond);
}  // namespace
