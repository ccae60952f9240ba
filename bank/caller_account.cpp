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
HandBackPlan handBackFor(const WriteBackPlan& plan) {
  const int32_t minutes = timeBank.callMinutes + plan.refused();
  doorSession.minutesLeft = handBackMinutes(minutes);
  return {{minutes + plan.applied, doorSession.minutesLeft}, handBack().planEdit(minutes)};
}

void reportLogFailure(const std::string& message) { noticeToSysop(message); }
}  // namespace

void reportAccountFileLocked() {
  setColor(12, 0);
  sendLine("");
  sendLine("\xFE The account file is locked by another node. Please call again later.");
}

void openCallersAccount() {
  setAccountLockTimeoutHandler(reportAccountFileLocked);
  setAccountLogNode(doorSession.nodeNumber);
  setAccountLogFailureReporter(reportLogFailure);
  findOrCreateAccount(doorSession.userName, timeBank.currentAccount, sendBell, bankFiles());
}

void saveCallersAccount() {
  const CallersChange call{timeBank.currentAccount.name, timeBank.currentAccount.recordNumber,
                           timeBank.callTransfers.net(), timeBank.maxBalance, timeBank.callTransfers.amounts};
  AccountRecord stored;
  const WriteBackPlan plan = writeBackAccount(call, handBackFor, stored, bankFiles());
  timeBank.currentAccount = stored;
  timeBank.callTransfers = {};
  if (plan.recreated) {
    noticeToSysop(timeBank.currentAccount.name + "'s account was deleted during the call; created again with " +
                  std::to_string(timeBank.currentAccount.balance) + " minutes.");
  } else if (plan.refused() > 0) {
    noticeToSysop(std::to_string(plan.refused()) + " minutes over the limit went back to the call.");
  } else if (plan.refused() < 0) {
    noticeToSysop(std::to_string(-plan.refused()) + " minutes withdrawn were no longer in the account.");
  }
}

void saveAccount() { saveCallersAccount(); }
