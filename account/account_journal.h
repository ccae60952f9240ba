// The journal of the account file's changing steps, "ZORERAZE.JNL" beside
// it: a ring of fixed-size slots overwritten in place, so the file keeps its
// size and no flush of it commits a size change. Each changing step writes
// its slot under the account lock, and flushes it, before it changes
// anything: the slot is the step's redo. The step then writes the account
// file's record, the binding file's record and the log's lines through at
// once (every node reads them under the lock), without flushing them; they
// are flushed together at a checkpoint, which comes before a slot past the
// last checkpoint is written over (the ring is full), before a whole-file
// replacement, and after a recovery. Each slot carries the sequence number
// of its step, the last checkpoint's number, and the boot it was written
// in; its marks tell a step "under way", "handed back" and "done" (or
// "undone", by a recovery).
//
// The next locked step of any node (and the converter's swap) settles what
// was left:
//   - after a kill (the same boot), the last step if it is not done;
//   - after a power cut (another boot), every slot past the last checkpoint,
//     in order, so the writes the power took are made again; a slot's redo
//     gives the same result applied twice.
// A step with a hand-back is decided by the hand-back, as the BBS may have
// read it (DOORS.TMP) or taken it away (MODUSER.DAT) already: once the
// "handed back" mark is in its slot or the file shows the new value, the
// account gets its new record and the log its lines; otherwise nothing of
// the step is kept. A whole-file replacement (a delete, every balance set)
// is decided by the account file, which shows the new file or the old. Any
// other step is made again from its slot. A slot cut short or not adding up
// was never complete, and so nothing was changed after it: it counts as
// empty. A journal of one step, as releases before the ring wrote it, is
// settled the same way and the ring takes its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/hand_back_edit.h"
#include "platform/file_error.h"
#include "platform/file_system.h"

constexpr char kAccountJournalFileName[] = "ZORERAZE.JNL";
// A slot holds a quit of about 20 transfers, or a sysop's step; a step that
// does not fit is written after the ring (the file then grows), after a
// checkpoint, with a slot that points to it.
constexpr int64_t kAccountJournalSlotSize = 4096;
constexpr int64_t kAccountJournalSlots = 16;
constexpr int64_t kAccountJournalRingSize = kAccountJournalSlotSize * kAccountJournalSlots;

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
  // Where the log ended when the step began: its lines are at or after it
  // (-1: not known, as in a journal of an earlier release).
  int64_t logOffset = -1;
  // The slot's place in the ring's order, filled in by AccountJournal.
  uint64_t sequence = 0;
  uint64_t checkpoint = 0;  // every step up to this one is flushed
  std::string boot = {};    // the kernel's boot id when it was written
};

std::string encodeAccountJournal(const AccountJournalStep& step);
// Nothing when the bytes are not one whole journal (cut short, altered).
std::optional<AccountJournalStep> decodeAccountJournal(std::string_view bytes);
uint32_t accountFileChecksum(const void* bytes, size_t length);

// The slot of the step under way: written and flushed when made (after a
// checkpoint when the ring is full), marked done by clear(). A slot that
// cannot be written is failure(), before anything changed: the step stops
// there and hands it up. Written through `files`.
class AccountJournal {
 public:
  AccountJournal(const AccountJournalStep& step, FileSystem& files);
  AccountJournal(const AccountJournal&) = delete;
  AccountJournal& operator=(const AccountJournal&) = delete;
  ~AccountJournal();
  // Why the slot was not written; empty when it was.
  const FileFailure& failure() const { return failure_; }
  // The mark is written, not flushed: the next slot's flush covers it, and
  // flushAccountJournalMark() after the lock is given back.
  void markHandedBack();
  // Done: the step is made.
  FileFailure clear();
  // Undone: the step is not to be made (its hand-back failed).
  void abandon();

 private:
  bool mark(int64_t at, char tag);

  FileSystem& files_;
  int fd_ = -1;
  int64_t slotAt_ = 0;
  uint64_t sequence_ = 0;
  FileFailure failure_;
};

// Flushes a "handed back" mark written since the last flush of the journal:
// called once the lock is given back, before the program goes on, so the
// mark outlasts a power cut by the time the BBS acts on the hand-back. On
// the journal's kept descriptor, the one the mark was written on.
void flushAccountJournalMark(FileSystem& files);
// Flushes the account file, the binding file and the log, and writes a slot
// that says so, so no slot before it is made again; the caller holds the
// account lock exclusively. A file error stops it.
FileFailure checkpointAccountJournal(FileSystem& files);
// The boot id slots are written with (tests: a new one stands for a
// machine that lost its power; "" reads the kernel's again).
void setAccountJournalBootForTests(const std::string& boot);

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

// Whether a step was left in the journal: a legacy journal that is not
// empty, a last slot not done, or slots past the last checkpoint written
// before this boot.
// With `keepForTheStep` (a step's own look, under its lock) the journal is
// the one kept open for the steps (account_kept_files.h), and its ring is
// read only when another node wrote a slot since this process's last look;
// a settled journal then takes the step's slot without another read, until
// releaseAccountJournal().
bool accountJournalPending(FileSystem& files, bool keepForTheStep = false);
// Ends what accountJournalPending settled for the step (at the end of
// every step); the journal stays open.
void releaseAccountJournal();
// What recoverAccountJournal would do now, changing nothing.
JournalRecovery inspectAccountJournal(FileSystem& files);
// Finishes or undoes the step left in the journal (after a power cut,
// replays every slot past the last checkpoint) and checkpoints; the caller
// holds the account lock exclusively. A file error stops it (`failure`),
// leaving the journal for the next step.
JournalRecovery recoverAccountJournal(FileSystem& files);

// The boundaries of a changing step, for tests that end a process at one.
enum class AccountStepPoint { journalWritten, handedBack, marked, accountWritten, bindingWritten, logWritten };
using AccountStepObserver = void (*)(AccountStepPoint point);
void setAccountStepObserver(AccountStepObserver observer);
void passAccountStepPoint(AccountStepPoint point);
