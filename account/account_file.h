// The account file "ZORERAZE.DAT" in the current directory, shared by every
// node that runs the door. Each operation here is one step under the lock of
// account_lock.h, never held across a wait for a person. The file stays
// open from one step to the next (account_kept_files.h): under the lock a
// step checks that the name still names it (another node may have replaced
// it) and opens it afresh when not, and reads what it needs of it anew.
//
// Accounts are found by name and written where they were found, with their
// recordNumber set to that position: a stored number is never used as a place
// to write, and a wrong one is repaired by the next write of its record. One
// record is written with one pwrite of its 39 bytes (through at once, flushed
// at the journal's next checkpoint); a change of many records
// writes a new file, flushes it and renames it over the old one, so a crash
// leaves either the old file or the new. Every change is logged (account_log.h)
// under the same lock, and is one step of the journal (account_journal.h):
// each step first finishes or undoes what a killed node left. A file error
// stops the step where it is, gives the lock back and comes back to the
// caller as a FileError (platform/file_error.h): in FileResult::error, or
// AccountChange::error, or as the FileFailure returned. Only the programs'
// tops end on it. A changing step that stops says in FileError::changeKept
// whether its change lasts: kept once its hand-back is made or, without one,
// the account file written (for a binding alone, the binding file), as the
// next node's recovery then finishes it (account_journal.h); else it is
// lost, undone by that recovery.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/account.h"
#include "account/account_binding.h"
#include "account/account_log.h"
#include "account/hand_back_edit.h"
#include "platform/file_error.h"
#include "platform/file_system.h"

// Every step makes its calls on the disk through `files`, which each program
// builds once at its start (tests hand in one that fails a chosen call).

// The logon: loads the caller's account into `account` (the bank's
// currentAccount), appending a new one with balance 0 when there is none (the
// file is created when missing); `announceNewAccount` runs after the step.
// account.recordNumber is the position the account was found at.
//
// With the BBS's user number (not 0), the name is checked against the
// binding file (account_binding.h): a name bound to another number is
// `taken` and nothing is read or written (`account` is the name with
// balance 0 at position -1); a name bound to nobody is bound to this number
// in the same step, a new account together with its binding.
enum class AccountLogon { found, created, taken };
FileResult<AccountLogon> findOrCreateBoundAccount(const std::string& userName, int32_t userNumber,
                                                  AccountRecord& account, void (*announceNewAccount)(),
                                                  FileSystem& files);
// The same without a user number: the name alone finds the account.
FileFailure findOrCreateAccount(const std::string& userName, AccountRecord& account, void (*announceNewAccount)(),
                                FileSystem& files);

// The sysop's move of an account to another name (the converter's
// --rename): the record keeps its place, number and balance, and a binding
// of the old name goes with it, in one journaled, logged step.
enum class AccountRename {
  renamed,
  notFound,        // no account of the old name
  nameTaken,       // an account of the new name exists
  boundElsewhere,  // both names are bound, to different BBS users
  badName,         // the new name is empty or longer than 30 characters
};
FileResult<AccountRename> renameAccount(const std::string& oldName, const std::string& newName, FileSystem& files);
// Frees a name of its binding (its number becomes 0), so that the next
// caller of that name with a user number binds it afresh. False when the
// name was bound to nobody (nothing is written).
FileResult<bool> unbindAccount(const std::string& name, FileSystem& files);
// The user number `name` is bound to, 0 for none.
FileResult<int32_t> accountBoundUser(const std::string& name, FileSystem& files);

// Whole records in the file (a cut last record does not count).
FileResult<int32_t> accountRecordCount(FileSystem& files);
// The record at `position` as stored, and the record count, read together.
// False when the position is outside the file.
FileResult<bool> readAccountAt(int32_t position, AccountRecord& record, int32_t& count, FileSystem& files);
// Position of the first record named `name`, or -1; `found`, when given,
// receives that record. A cut last record that the search reaches is a read
// error.
FileResult<int32_t> findAccount(const std::string& name, AccountRecord* found, NameMatch match, FileSystem& files);

// What a change by name found and left.
struct AccountChange {
  bool found = false;     // an account of that name was there
  int32_t position = -1;  // where it was found, or where it was added
  int32_t balanceBefore = 0;
  AccountRecord record;     // as stored after the step
  int32_t recordCount = 0;  // records in the file after the step
  FileFailure error;        // the step stopped on it: nothing above is to be trusted
};

// The sysop's changes. `nearPosition` is where the account was seen last: it
// is looked at first, and used only when the name is still there.
// The balance of the named account; nothing is written when there is none.
AccountChange setAccountBalance(const std::string& name, int32_t nearPosition, int32_t balance, FileSystem& files);
// Appends a new account, unless one of that name exists (found, nothing written).
AccountChange addAccount(const std::string& name, int32_t balance, NameMatch match, FileSystem& files);
// Removes the first account of that name: the later ones move down and take
// their new positions as their numbers. Not found: nothing is written.
AccountChange deleteAccount(const std::string& name, NameMatch match, FileSystem& files);
// Every balance becomes `balance`, in one replacement of the file; returns the
// records as they were.
FileResult<std::vector<AccountRecord>> setAllAccountBalances(int32_t balance, FileSystem& files);

// The account file as stored, read for a check of the set-up: opened as a
// step opens it (for reading and writing) but never created, locked or written.
struct StoredAccounts {
  int error = 0;                       // the DOS error of opening or reading it (2: not there yet)
  int64_t size = 0;                    // in bytes
  std::vector<AccountRecord> records;  // the whole records, their numbers as stored
};
StoredAccounts readStoredAccounts(FileSystem& files);
// The binding file as stored, read the same way.
struct StoredBindings {
  int error = 0;  // the DOS error of opening or reading it (2: not there yet)
  int64_t size = 0;
  std::vector<AccountBinding> bindings;
};
StoredBindings readStoredBindings(FileSystem& files);

// The caller's quit: what the call did to the account.
struct CallersChange {
  std::string name;
  int32_t nearPosition = -1;
  int32_t change = 0;      // deposits minus withdrawals
  int32_t maxBalance = 0;  // the caller's limit for deposits
  // The deposits (positive) and withdrawals (negative) that make up
  // `change`, in order, each logged on a line of its own; without them the
  // log has one line for the whole change.
  std::vector<int32_t> transfers;
};

// The change as it will be applied to the account as stored now: a deposit
// is cut at the limit, a withdrawal at the balance.
struct WriteBackPlan {
  bool recreated = false;  // the account had been deleted meanwhile
  int32_t balanceBefore = 0;
  int32_t change = 0;
  int32_t applied = 0;
  // Minutes the call gets back (a refused deposit) or gives back (a refused
  // withdrawal, negative), so that no minute is made or lost.
  int32_t refused() const { return change - applied; }
};

struct MinutesHandedBack {
  int32_t before = 0;  // the call's minutes without the applied change
  int32_t after = 0;   // what the BBS is given
};

// What the quit gives the BBS: the minutes, and the one write to its file
// that says so (none for a BBS that is handed nothing back).
struct HandBackPlan {
  MinutesHandedBack minutes;
  std::optional<HandBackEdit> edit;
};

// Re-reads the caller's account under the lock, applies the change to the
// balance stored now and writes it back where it is; an account deleted
// during the call is appended again with the change. `handBack` plans the
// hand-back under the same lock; the step is journaled (account_journal.h)
// before the hand-back is made, and the hand-back is made before the
// account is written, so after a kill at any point the next step of any node
// leaves both changed or neither. A hand-back that fails leaves the account
// as it was. Returns the plan and leaves the record as stored in `stored`.
// A planner's error (the hand-back file would not read) stops the step
// before anything is written.
using HandBackPlanner = std::function<FileResult<HandBackPlan>(const WriteBackPlan& plan)>;
FileResult<WriteBackPlan> writeBackAccount(const CallersChange& call, HandBackPlanner handBack, AccountRecord& stored,
                                           FileSystem& files);

// The plan's arithmetic alone.
WriteBackPlan planWriteBack(bool found, int32_t storedBalance, int32_t change, int32_t maxBalance);
