// The journal of the account file's changing steps, "ZORERAZE.JNL" beside
// it: one step at a time, written under the account lock before the step
// changes anything, so a node killed part-way leaves what it meant to do.
// The next locked step of any node (and the converter's swap) first finishes
// or undoes it, so that the account, the BBS's hand-back file and the log
// agree after any kill:
//   - a step with a hand-back is decided by the hand-back, as the BBS may
//     have read it (DOORS.TMP) or taken it away (MODUSER.DAT) already: once
//     the "handed back" mark is in the journal or the file shows the new
//     value, the account gets its new record and the log its lines;
//     otherwise nothing of the step is kept;
//   - any other step is decided by the account file: showing the new record
//     (or the new file) it is finished by its log lines and its binding
//     record, else undone; a step that writes only a binding record is
//     decided by the binding file.
// A journal that is cut short or does not add up was never complete, and so
// nothing was changed after it: it is simply cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "account/hand_back_edit.h"
#include "platform/file_error.h"
#include "platform/file_system.h"

constexpr char kAccountJournalFileName[] = "ZORERAZE.JNL";

// One record written in place, or appended at the end: of the account file
// (39 bytes) or of the binding file (account_binding.h, 35 bytes).
struct JournalRecordWrite {
  int32_t position = 0;
  int64_t sizeBefore = 0;  // the file's size before the step
  std::string before;      // the bytes there before: a whole record, fewer at a cut end, none at the end
  std::string after;       // the whole record written
};

// The account file replaced whole (a delete, every balance set).
struct JournalReplacement {
  int64_t size = 0;
  uint32_t checksum = 0;  // CRC-32 of the new file
};

struct AccountJournalStep {
  std::string what;     // "quit", "delete", ...
  std::string account;  // the account's name, CP437 (empty for every balance)
  int node = 0;
  std::optional<JournalRecordWrite> record;
  std::optional<JournalReplacement> replacement;
  std::optional<HandBackEdit> handBack;
  std::string logText;      // the log's lines the step appends, whole
  bool handedBack = false;  // the mark: the hand-back was made
  // The binding file's record the step writes (a new account's, a first
  // binding, a rename's). It follows the account file's record: with one,
  // the account record decides the step; alone, it decides it itself.
  std::optional<JournalRecordWrite> binding = std::nullopt;
};

std::string encodeAccountJournal(const AccountJournalStep& step);
// Nothing when the bytes are not one whole journal (cut short, altered).
std::optional<AccountJournalStep> decodeAccountJournal(const std::string& bytes);
uint32_t accountFileChecksum(const void* bytes, size_t length);

// The journal of the step under way: written and flushed when made, cleared
// by clear(). A journal that cannot be written is failure(), before anything
// changed: the step stops there and hands it up. Written through `files`.
class AccountJournal {
 public:
  AccountJournal(const AccountJournalStep& step, FileSystem& files);
  AccountJournal(const AccountJournal&) = delete;
  AccountJournal& operator=(const AccountJournal&) = delete;
  ~AccountJournal();
  // Why the journal was not written; empty when it was.
  const FileFailure& failure() const { return failure_; }
  void markHandedBack();
  FileFailure clear();

 private:
  FileSystem& files_;
  int fd_ = -1;
  int64_t length_ = 0;
  FileFailure failure_;
};

enum class JournalOutcome {
  empty,       // no step was left
  unfinished,  // a journal cut short: nothing had changed
  completed,   // the step is finished
  rolledBack,  // nothing of the step is kept
  unreadable,  // the journal would not open or read: left as it is
  stale,       // the account file is not the one the step was for (put
               // back from a copy meanwhile): left as it is, and cleared
};

struct JournalRecovery {
  JournalOutcome outcome = JournalOutcome::empty;
  int error = 0;  // unreadable: the DOS error
  AccountJournalStep step;
  // recoverAccountJournal: why it stopped, the journal left for the next step.
  FileFailure failure;
};

// Whether a step was left in the journal (it is not empty).
bool accountJournalPending(FileSystem& files);
// What recoverAccountJournal would do now, changing nothing.
JournalRecovery inspectAccountJournal(FileSystem& files);
// Finishes or undoes the step left in the journal and clears it; the caller
// holds the account lock exclusively. A file error stops it (`failure`),
// leaving the journal for the next step.
JournalRecovery recoverAccountJournal(FileSystem& files);

// The boundaries of a changing step, for tests that end a process at one.
enum class AccountStepPoint { journalWritten, handedBack, marked, accountWritten, bindingWritten, logWritten };
using AccountStepObserver = void (*)(AccountStepPoint point);
void setAccountStepObserver(AccountStepObserver observer);
void passAccountStepPoint(AccountStepPoint point);
