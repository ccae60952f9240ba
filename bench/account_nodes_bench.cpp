// 8, 16 and 64 nodes on one 100,000-account file: each process makes 1,000
// transfers (a quit's write-back of a deposit or a withdrawal) on accounts
// picked at random. Reports the transfers per second of all of them
// together, the wait for the account file's lock (median and 99th
// percentile, and the longest: a fair lock keeps the tail short), and the
// updates lost (balances that are not the sum of the changes applied to
// them; there must be none).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "account/account_file.h"
#include "account/account_lock.h"

namespace {
constexpr int kAccounts = 100000;
constexpr int kMostNodes = 64;
constexpr int kTransfersPerNode = 1000;
constexpr int32_t kStartBalance = 30;

std::string callerName(int k) { return "Caller Number " + std::to_string(k); }

// What the nodes report, in memory they share with the benchmark.
struct SharedResults {
  int64_t applied[kAccounts];
  int64_t lockWaitUs[kMostNodes * kTransfersPerNode];
};

void runNode(int node, SharedResults& results) {
  std::mt19937 random(static_cast<unsigned>(node) * 2654435761u);
  for (int i = 0; i < kTransfersPerNode; ++i) {
    const int k = static_cast<int>(random() % kAccounts);
    const int32_t amount = static_cast<int32_t>(random() % 10) + 1;
    const int32_t change = random() % 2 ? amount : -amount;
    AccountRecord stored;
    WriteBackPlan plan = writeBackAccount({callerName(k), k, change, 60, {change}}, nullptr, stored, linuxFileSystem());
    __atomic_fetch_add(&results.applied[k], plan.applied, __ATOMIC_RELAXED);
    results.lockWaitUs[node * kTransfersPerNode + i] = lastAccountLockWaitUs();
  }
}

void NodesTransferOn100000Accounts(benchmark::State& state) {
  const int nodeCount = static_cast<int>(state.range(0));
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("kelvaro-nodes-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  {
    std::ofstream out(kAccountFileName, std::ios::binary);
    for (int k = 0; k < kAccounts; ++k) {
      AccountBytes bytes = encodeAccountRecord({callerName(k), k, kStartBalance});
      out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  void* memory = mmap(nullptr, sizeof(SharedResults), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto& results = *static_cast<SharedResults*>(memory);

  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> nodes;
    for (int node = 0; node < nodeCount; ++node) {
      pid_t pid = fork();
      if (pid == 0) {
        runNode(node, results);
        _exit(0);
      }
      nodes.push_back(pid);
    }
    for (pid_t pid : nodes) waitpid(pid, nullptr, 0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  int lost = 0;
  for (int k = 0; k < kAccounts; ++k) {
    AccountRecord record;
    int32_t count = 0;
    readAccountAt(k, record, count, linuxFileSystem());
    if (record.balance != kStartBalance + results.applied[k]) ++lost;
  }
  std::vector<int64_t> waits(results.lockWaitUs, results.lockWaitUs + nodeCount * kTransfersPerNode);
  std::sort(waits.begin(), waits.end());
  state.counters["transfers_per_s"] = nodeCount * kTransfersPerNode / seconds;
  state.counters["lock_wait_p50_us"] = static_cast<double>(waits[waits.size() / 2]);
  state.counters["lock_wait_p99_us"] = static_cast<double>(waits[waits.size() * 99 / 100]);
  state.counters["lock_wait_max_us"] = static_cast<double>(waits.back());
  state.counters["lost_updates"] = lost;

  munmap(memory, sizeof(SharedResults));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(directory);
}
BENCHMARK(NodesTransferOn100000Accounts)
    ->Arg(8)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
