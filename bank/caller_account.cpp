/*
 * Takes the caller's account into the bank's record at logon and, at the quit, writes the account
 * together with the minutes handed back to the BBS. openCallersAccount must have filled
 * currentAccount first, since the save names the account by its name and record number. While
 * saving, writeBackAccount calls handBackFor with the outcome of the account step, so the minutes
 * handed back already count what the balance refused. Two flags in the record, quitSaveStarted and
 * quitSaveLost, let runtimeErrorNotice tell the caller what became of the change.
 */
#include "bank/caller_account.h"

#include <string>

#include "account/account_file.h"
#include "account/account_lock.h"
#include "bank/balance_limits.h"
#include "bank/hand_back.h"
#include "bank/sysop_notice.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "door/session.h"

namespace {
// The hand-back of a save whose account step came out as `plan`.
FileResult<HandBackPlan> handBackFor(const TimeBankState& bank, const WriteBackPlan& plan) {
  // With 30 call minutes, a deposit of which 10 were refused gives 40; a withdrawal short by 5 has
  // refused() at -5 and gives 25.
  const int32_t minutes = bank.callMinutes + plan.refused();
  setMinutesLeft(handBackMinutes(minutes));
  BbsHandBack::PlannedEdit edit = handBack(bank).planEdit(bank, minutes);
  if (edit.error) return {{}, edit.error};
  return {{{minutes + plan.applied, handBackMinutes(minutes)}, edit.value}, std::nullopt};
}

void reportLogFailure(const std::string& message) { noticeToSysop(message); }
}  // namespace

void tellCallerAccountFileLocked() {
  setColor(12, 0);
  sendLine("");
  sendLine("\xFE The account file is locked by another node. Please call again later.");
}

FileFailure openCallersAccount(TimeBankState& bank) {
  setAccountLogNode(bank.call.nodeNumber);
  setAccountLogFailureReporter(reportLogFailure);
  const FileResult<AccountLogon> logon =
      findOrCreateBoundAccount(bank.call.accountName, bank.call.userNumber, bank.currentAccount, sendBell, bank.files);
  if (logon.error) return logon.error;
  bank.accountTaken = logon.value == AccountLogon::taken;
  if (bank.accountTaken) {
    noticeToSysop(bank.currentAccount.name + " is bound to another BBS user than user " +
                  std::to_string(bank.call.userNumber) + "; vaultconv --unbind frees it.");
  }
  return std::nullopt;
}

FileFailure saveCallersAccount(TimeBankState& bank) {
  const CallersChange call{bank.currentAccount.name, bank.currentAccount.recordNumber, bank.callTransfers.net(),
                           bank.maxBalance, bank.callTransfers.amounts};
  AccountRecord stored;
  bank.quitSaveStarted = true;
  const FileResult<WriteBackPlan> written = writeBackAccount(
      call, [&bank](const WriteBackPlan& step) { return handBackFor(bank, step); }, stored, bank.files);
  if (written.error) {
    // An error can come when the change is already certain to be finished, so the flag follows
    // changeKept and not the error itself.
    bank.quitSaveLost = !written.error->changeKept;
    return written.error;
  }
  const WriteBackPlan& plan = written.value;
  bank.currentAccount = stored;
  // Emptied once stored, so that a further save does not apply the same transfers again.
  bank.callTransfers = {};
  if (plan.recreated) {
    noticeToSysop(bank.currentAccount.name + "'s account was deleted during the call; created again with " +
                  std::to_string(bank.currentAccount.balance) + " minutes.");
  } else if (plan.refused() > 0) {
    noticeToSysop(std::to_string(plan.refused()) + " minutes over the limit went back to the call.");
  } else if (plan.refused() < 0) {
    noticeToSysop(std::to_string(-plan.refused()) + " minutes withdrawn were no longer in the account.");
  }
  return std::nullopt;
}

FileFailure saveAccount(TimeBankState& bank) { return saveCallersAccount(bank); }

std::string runtimeErrorNotice(const TimeBankState& bank) {
  const bool saved = bank.quitSaveStarted && !bank.quitSaveLost;
  return saved ? "\xFE A file error ended the call; its deposits and withdrawals were saved."
               : "\xFE A file error ended the call; its deposits and withdrawals were not saved.";
}
