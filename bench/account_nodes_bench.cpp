// 8, 16, 32 and 64 nodes on one 100,000-account file: each process makes
// 1,000 transfers (a quit's write-back of a deposit or a withdrawal) on
// accounts picked at random. Reports the transfers per second of all of them
// together and the time of one transfer (transfer_us, the lock's hold with
// every node busy), the wait for the account file's lock (median and 99th
// percentile, the longest, and the 99th percentile in transfers: with every
// node queued it should not exceed the nodes ahead), the grant order (the
// share of grants that overtook a request asked more than 5 ms before
// theirs, and the most requests one grant overtook: a lock that serves in
// turn has none; and the grants made while a request waited, 99th
// percentile and most: in turn, never more than the other nodes), and the
// updates lost (balances that are not the sum of
// the changes applied to them; there must be none). Run it on fewer cores
// than nodes (`taskset -c 0,1`) to see the order hold where it matters.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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

// KELVARO_BENCH_TRANSFERS makes fewer (the test command runs a few).
int transfersPerNode() {
  const char* set = std::getenv("KELVARO_BENCH_TRANSFERS");
  return set && std::atoi(set) > 0 ? std::min(std::atoi(set), kTransfersPerNode) : kTransfersPerNode;
}

std::string callerName(int k) { return "Caller Number " + std::to_string(k); }

// What the nodes report, in memory they share with the benchmark.
struct SharedResults {
  int64_t applied[kAccounts];
  int64_t lockWaitUs[kMostNodes * kTransfersPerNode];
  int64_t lockAskedUs[kMostNodes * kTransfersPerNode];
};

// A request asked this much before another one is overtaken when the other is granted first.
constexpr int64_t kOvertakenAfterUs = 5000;

struct GrantOrder {
  double overtakingShare = 0;  // of the grants that overtook at least one request
  int64_t mostOvertaken = 0;   // by one grant
  int64_t servedAheadP99 = 0;  // grants made while a request waited
  int64_t mostServedAhead = 0;
};

// For each grant, the requests asked more than kOvertakenAfterUs before it
// and granted after it, counted with a Fenwick tree over the times asked,
// the grants taken from the last to the first.
GrantOrder grantOrder(const std::vector<int64_t>& askedUs, const std::vector<int64_t>& waitUs) {
  const size_t count = askedUs.size();
  std::vector<size_t> byGrant(count);
  for (size_t k = 0; k < count; ++k) byGrant[k] = k;
  std::sort(byGrant.begin(), byGrant.end(),
            [&](size_t a, size_t b) { return askedUs[a] + waitUs[a] < askedUs[b] + waitUs[b]; });
  std::vector<int64_t> times(askedUs);
  std::sort(times.begin(), times.end());
  std::vector<int64_t> later(count + 1, 0);  // the tree: requests granted later, by the rank of their time asked
  GrantOrder order;
  size_t overtaking = 0;
  for (size_t g = count; g-- > 0;) {
    const size_t k = byGrant[g];
    int64_t overtaken = 0;
    const size_t older = static_cast<size_t>(
        std::lower_bound(times.begin(), times.end(), askedUs[k] - kOvertakenAfterUs) - times.begin());
    for (size_t i = older; i > 0; i -= i & (~i + 1)) overtaken += later[i];
    if (overtaken > 0) ++overtaking;
    order.mostOvertaken = std::max(order.mostOvertaken, overtaken);
    const size_t rank = static_cast<size_t>(std::lower_bound(times.begin(), times.end(), askedUs[k]) - times.begin());
    for (size_t i = rank + 1; i <= count; i += i & (~i + 1)) ++later[i];
  }
  order.overtakingShare = count ? static_cast<double>(overtaking) / static_cast<double>(count) : 0;
  std::vector<int64_t> granted(count), servedAhead(count);
  for (size_t k = 0; k < count; ++k) granted[k] = askedUs[k] + waitUs[k];
  std::sort(granted.begin(), granted.end());
  for (size_t k = 0; k < count; ++k) {
    servedAhead[k] = std::lower_bound(granted.begin(), granted.end(), askedUs[k] + waitUs[k]) -
                     std::upper_bound(granted.begin(), granted.end(), askedUs[k]);
  }
  std::sort(servedAhead.begin(), servedAhead.end());
  if (count) {
    order.servedAheadP99 = servedAhead[count * 99 / 100];
    order.mostServedAhead = servedAhead.back();
  }
  return order;
}

void runNode(int node, SharedResults& results) {
  std::mt19937 random(static_cast<unsigned>(node) * 2654435761u);
  for (int i = 0; i < transfersPerNode(); ++i) {
    const int k = static_cast<int>(random() % kAccounts);
    const int32_t amount = static_cast<int32_t>(random() % 10) + 1;
    const int32_t change = random() % 2 ? amount : -amount;
    AccountRecord stored;
    WriteBackPlan plan =
        writeBackAccount({callerName(k), k, change, 60, {change}}, nullptr, stored, linuxFileSystem()).value;
    __atomic_fetch_add(&results.applied[k], plan.applied, __ATOMIC_RELAXED);
    results.lockWaitUs[node * kTransfersPerNode + i] = lastAccountLockWaitUs();
    results.lockAskedUs[node * kTransfersPerNode + i] = lastAccountLockAskedUs();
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
  // Every node has ended: the file is read as stored, in one read.
  const StoredAccounts stored = readStoredAccounts(linuxFileSystem());
  for (int k = 0; k < kAccounts; ++k) {
    const bool there = static_cast<size_t>(k) < stored.records.size();
    if (!there || stored.records[static_cast<size_t>(k)].balance != kStartBalance + results.applied[k]) ++lost;
  }
  std::vector<int64_t> waits;
  std::vector<int64_t> asked;
  for (int node = 0; node < nodeCount; ++node) {
    for (int i = 0; i < transfersPerNode(); ++i) {
      waits.push_back(results.lockWaitUs[node * kTransfersPerNode + i]);
      asked.push_back(results.lockAskedUs[node * kTransfersPerNode + i]);
    }
  }
  const size_t grants = waits.size();
  const GrantOrder order = grantOrder(asked, waits);
  std::sort(waits.begin(), waits.end());
  const double transferUs = seconds * 1e6 / static_cast<double>(grants);
  const double p99Us = static_cast<double>(waits[waits.size() * 99 / 100]);
  state.counters["transfers_per_s"] = static_cast<double>(grants) / seconds;
  state.counters["transfer_us"] = transferUs;
  state.counters["lock_wait_p50_us"] = static_cast<double>(waits[waits.size() / 2]);
  state.counters["lock_wait_p99_us"] = p99Us;
  state.counters["lock_wait_max_us"] = static_cast<double>(waits.back());
  state.counters["p99_in_transfers"] = p99Us / transferUs;
  state.counters["overtaking_pct"] = 100 * order.overtakingShare;
  state.counters["most_overtaken"] = static_cast<double>(order.mostOvertaken);
  state.counters["served_ahead_p99"] = static_cast<double>(order.servedAheadP99);
  state.counters["served_ahead_max"] = static_cast<double>(order.mostServedAhead);
  state.counters["lost_updates"] = lost;

  munmap(memory, sizeof(SharedResults));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(directory);
}
BENCHMARK(NodesTransferOn100000Accounts)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
