// "KELVARO.LOG" in the door's folder: one line for every change of an
// account, appended by every node. Each line goes out in one write() on a
// descriptor opened with O_APPEND, so lines of several nodes never mix; the
// account file's steps append while they hold its lock, which keeps the lines
// in the order of the changes (and serialises nodes on different machines
// over NFS, where O_APPEND alone is not atomic). The log never stops a call:
// a failure is reported once and the change goes on.
//
//   2024-05-01 14:03:22 | node 3 | Jane Caller | deposit 10 | balance 5 -> 15 | minutes 30 -> 20 | caller
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

constexpr char kAccountLogFileName[] = "KELVARO.LOG";

enum class ChangedBy { caller, sysop };

struct AccountLogEntry {
  std::string account;  // the account's name, CP437
  std::string action;   // "deposit 10", "set balance", ...
  // Absent before an account exists and after it is deleted.
  std::optional<int32_t> balanceBefore;
  std::optional<int32_t> balanceAfter;
  // The caller's minutes left, where the change moved any.
  std::optional<int32_t> minutesBefore;
  std::optional<int32_t> minutesAfter;
  ChangedBy by = ChangedBy::caller;
};

// The node number written on every line.
void setAccountLogNode(int node);
// Called once, on the first line that cannot be written, with what went wrong.
using AccountLogFailureReporter = void (*)(const std::string& message);
void setAccountLogFailureReporter(AccountLogFailureReporter reporter);
// Forgets that a failure was reported (tests).
void resetAccountLogForTests();

// One line, without its line end; the name in UTF-8.
std::string formatAccountLogLine(const AccountLogEntry& entry, const std::tm& when, int node);

// Whether a line could be appended now, without writing one: 0, or the errno
// that an append would meet. A missing log counts as ready when its folder
// lets the first append create it (`exists` says which).
int accountLogWritable(bool& exists);

// Appends the entries, stamped with the local time; whole lines per write.
void appendAccountLog(const std::vector<AccountLogEntry>& entries);
