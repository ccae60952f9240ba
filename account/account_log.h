// "KELVARO.LOG" in the door's folder: one line for every change of an
// account, appended by every node. Each line goes out in one write() on a
// descriptor opened with O_APPEND (the steps' kept open for the call,
// account_kept_files.h, so a log moved away is followed to the new name at
// the next step), so lines of several nodes never mix; the
// account file's steps append while they hold its lock, which keeps the lines
// in the order of the changes (and serialises nodes on different machines
// over NFS, where O_APPEND alone is not atomic). A step's lines are written
// through at once and flushed at the journal's next checkpoint; the step's
// slot in the journal (account_journal.h) holds them until then, so a change
// killed part-way, or whose lines a power cut took, still gets them. The log never
// stops a call: a failure is reported once and the change goes on. A start
// refused for its set-up and a run-time error add an event line, which stands
// for no change, so the log tells the sysop what became of every call.
//
//   2024-05-01 14:03:22 | node 3 | Jane Caller | deposit 10 | balance 5 -> 15 | minutes 30 -> 20 | caller
//   2024-05-01 14:07:10 | node - | - | start refused: Unable to open file 'KELVARO.CFG' | balance - | minutes - | door
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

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
int accountLogNode();
// Called once, on the first line that cannot be written, with what went wrong.
using AccountLogFailureReporter = void (*)(const std::string& message);
void setAccountLogFailureReporter(AccountLogFailureReporter reporter);
// Forgets that a failure was reported (tests).
void resetAccountLogForTests();

// One line, without its line end; the name in UTF-8, with control bytes,
// "|" and "\" written as \xNN, so no name can pass for another or split a line.
std::string formatAccountLogLine(const AccountLogEntry& entry, const std::tm& when, int node);

// An end that was not the call's own: what the door said ("start refused:
// ...", "Runtime error 5 ..."), for the caller of `node` when the start knew
// them (an empty account and a node below 0 are written "-").
struct AccountLogEvent {
  std::string account;  // CP437
  int node = -1;
  std::string what;  // CP437; escaped as names are
};
std::string formatAccountLogEvent(const AccountLogEvent& event, const std::tm& when);
// True for a line of formatAccountLogEvent, with or without its line end.
bool isAccountLogEventLine(const std::string& line);
// The event's line, stamped now, appended in one write and flushed as a
// change's lines are, but without the account lock, which may be what failed
// (and an end must not wait 5 seconds more). 0, or the errno of what failed;
// nothing is reported, as the program is ending.
int appendAccountLogEvent(const AccountLogEvent& event, FileSystem& files);

// Whether a line could be appended now, without writing one: 0, or the errno
// that an append would meet. A missing log counts as ready when its folder
// lets the first append create it (`exists` says which).
int accountLogWritable(bool& exists, FileSystem& files);

// The entries' lines, stamped with the local time now.
std::string accountLogText(const std::vector<AccountLogEntry>& entries);
// Appends whole lines in one write and flushes them to the disk; unflushed,
// they wait for the journal's next checkpoint (account_journal.h).
void appendAccountLogText(const std::string& text, FileSystem& files, bool flush = true);
// The log's size now, 0 when there is none (or it cannot be had): from the
// look at its name a step makes once (the log is opened and kept when it is
// there and not kept yet).
int64_t accountLogSize(FileSystem& files);
// A step's lines made again: nothing when the log holds `text` whole at or
// after `offset` (other nodes' event lines may come between), else what its
// end lacks of it, as appendMissingAccountLogText. Unflushed.
void appendAccountLogTextFrom(const std::string& text, int64_t offset, FileSystem& files);
// Appends what the log's end lacks of `text`: nothing when it ends with it,
// the rest when it ends with a first part of it (an append cut short).
// Event lines after it, which another node may have added meanwhile, are
// passed over.
void appendMissingAccountLogText(const std::string& text, FileSystem& files);
// accountLogText appended.
void appendAccountLog(const std::vector<AccountLogEntry>& entries, FileSystem& files);
