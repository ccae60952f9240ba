// The door's quit against two other ways of making a transfer durable, in
// the same run, at 1, 8, 16 and 64 processes on one file of 1,000
// accounts, each process making its transfers on accounts picked at random:
//   - the door: a quit's write-back (writeBackAccount) under its own lock;
//   - SQLite in WAL mode (synchronous=FULL, busy_timeout), one transaction
//     (BEGIN IMMEDIATE, UPDATE, COMMIT) per transfer;
//   - the limit: one pwrite of the 39-byte record and one fdatasync per
//     transfer, under an exclusive record lock (the transfers of all
//     processes one after another, as the door's are).
// Reports the transfers per second of each and the door's ratios
// (door_vs_sqlite above 1: the door is faster; door_vs_limit: the share of
// the limit the door reaches). KELVARO_BENCH_TRANSFERS sets the transfers
// of each process (200; the test command runs a few).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "account/account_file.h"
#include "bench/account_folder.h"

namespace {
constexpr int kAccounts = 1000;

int transfersPerProcess() {
  const char* set = std::getenv("KELVARO_BENCH_TRANSFERS");
  return set && std::atoi(set) > 0 ? std::atoi(set) : 200;
}

std::string callerName(int k) { return "Caller Number " + std::to_string(k); }

// On the disk the benchmark is started on, so the figures are that disk's.
class Folder : public BenchAccountFolder {
 public:
  Folder()
      : BenchAccountFolder(
            "kelvaro-sqlite-bench-", kAccounts,
            [](int k) -> AccountRecord {
              return {callerName(k), k, 1000};
            },
            std::filesystem::current_path()) {
    std::ofstream("RECORDS.DAT", std::ios::binary) << std::string(kAccounts * kAccountRecordSize, '\0');
    sqlite3* db = nullptr;
    sqlite3_open("accounts.db", &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE accounts(id INTEGER PRIMARY KEY, balance INTEGER);"
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)"
                 "INSERT INTO accounts SELECT i, 1000 FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
};

void doorTransfers(int transfers, std::mt19937& random) {
  std::uniform_int_distribution<int> account(0, kAccounts - 1);
  for (int t = 0; t < transfers; ++t) {
    const int k = account(random);
    const int32_t amount = t % 2 == 0 ? 1 : -1;
    AccountRecord stored;
    writeBackAccount({callerName(k), k, amount, 100000, {amount}}, nullptr, stored, linuxFileSystem());
  }
}

void sqliteTransfers(int transfers, std::mt19937& random) {
  std::uniform_int_distribution<int> account(0, kAccounts - 1);
  sqlite3* db = nullptr;
  sqlite3_open("accounts.db", &db);
  sqlite3_busy_timeout(db, 60000);
  sqlite3_exec(db, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE accounts SET balance = balance + ?1 WHERE id = ?2", -1, &update, nullptr);
  for (int t = 0; t < transfers; ++t) {
    while (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY) {
    }
    sqlite3_bind_int(update, 1, t % 2 == 0 ? 1 : -1);
    sqlite3_bind_int(update, 2, account(random));
    sqlite3_step(update);
    sqlite3_reset(update);
    while (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_BUSY) {
    }
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}

void limitTransfers(int transfers, std::mt19937& random) {
  std::uniform_int_distribution<int> account(0, kAccounts - 1);
  const int fd = ::open("RECORDS.DAT", O_RDWR | O_CLOEXEC);
  const std::string record(kAccountRecordSize, 'r');
  for (int t = 0; t < transfers; ++t) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    fcntl(fd, F_OFD_SETLKW, &lock);
    if (pwrite(fd, record.data(), record.size(), static_cast<off_t>(account(random)) * kAccountRecordSize) < 0 ||
        fdatasync(fd) != 0) {
      _exit(1);
    }
    lock.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &lock);
  }
  ::close(fd);
}

// Transfers per second of `processes` processes running `body` at once.
double perSecond(int processes, void (*body)(int, std::mt19937&)) {
  const int transfers = transfersPerProcess();
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < processes; ++p) {
    if (fork() == 0) {
      std::mt19937 random(static_cast<unsigned>(p + 1));
      body(transfers, random);
      _exit(0);
    }
  }
  bool failed = false;
  for (int p = 0; p < processes; ++p) {
    int status = 0;
    wait(&status);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return failed ? 0 : processes * transfers / seconds;
}

void DoorAgainstSqliteAndTheLimit(benchmark::State& state) {
  Folder folder;
  const int processes = static_cast<int>(state.range(0));
  double door = 0, sqlite = 0, limit = 0;
  for (auto _ : state) {
    door = perSecond(processes, doorTransfers);
    sqlite = perSecond(processes, sqliteTransfers);
    limit = perSecond(processes, limitTransfers);
  }
  if (door == 0 || sqlite == 0 || limit == 0) state.SkipWithError("a process failed");
  state.counters["door_per_s"] = door;
  state.counters["sqlite_per_s"] = sqlite;
  state.counters["limit_per_s"] = limit;
  state.counters["door_vs_sqlite"] = sqlite > 0 ? door / sqlite : 0;
  state.counters["door_vs_limit"] = limit > 0 ? door / limit : 0;
}
BENCHMARK(DoorAgainstSqliteAndTheLimit)->Arg(1)->Arg(8)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
