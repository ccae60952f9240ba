// Deleting an account from a large account file: every later record moves
// one place down, so the door writes the file anew, flushes it and renames it
// over the old one, all under the account file's lock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "account/account_file.h"
#include "bench/account_folder.h"

namespace {
constexpr int kAccounts = 100000;

std::string callerName(int k) { return "Caller Number " + std::to_string(k); }

// The file of kAccounts accounts, in a folder of its own; restore() puts it
// back as it was.
class AccountFileOnDisk : public BenchAccountFolder {
 public:
  AccountFileOnDisk()
      : BenchAccountFolder("kelvaro-delete-bench-", kAccounts, [](int k) -> AccountRecord {
          return {callerName(k), k, k % 60};
        }) {}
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
