// The time bank's state for the run, in one record: the file system its
// disk calls go through, the caller's account, the call's minutes and
// transfers, the balance limits, the amount entry's mode and the hand-back
// folder. runTimeBank builds the one record of a run and hands it to every
// bank function that reads it (as const) or changes it; tests build their own.
#pragma once

#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "account/account.h"
#include "door/session.h"
#include "platform/file_system.h"

// The largest balance until the security-level file says otherwise.
constexpr int16_t kDefaultMaxBalance = 20;

// This call's deposits (positive) and withdrawals (negative), in order: the
// quit applies their sum to the balance as it is stored then, which other
// nodes may have changed, and logs each of them.
struct CallTransfers {
  std::vector<int32_t> amounts;
  int32_t net() const { return std::accumulate(amounts.begin(), amounts.end(), int32_t{0}); }
};

struct FieldPosition {
  int column = 0;
  int row = 0;
};

// What the start-up found of the caller's record in the BBS's own user file
// (--handback wwiv and lastus).
struct HandBackRecordState {
  bool checked = false;
  // Why the record can take no minutes (not the caller's, not there, not
  // writable); empty when it can.
  std::string problem;
  // The field the quit changes, as it stood at the start: it bounds the
  // call's transfers.
  std::string fieldAtStart;
};

// What the bank uses of the call's records (the drop file's session, the
// configuration, the options, the command line), copied once at start-up
// by bank/program_flow, the one reader of those records in the bank: every
// bank function finds them here, so its inputs are its parameters.
struct BankCall {
  CountedString userName;  // as the BBS gave it: greets the caller
  CountedString alias;
  CountedString accountName;  // the name the account is keyed by
  int32_t userNumber = 0;     // the BBS's user number, 0 for none
  int16_t securityLevel = 0;
  int16_t nodeNumber = 1;
  bool callerIsSysop = false;  // the sysop rule admits the caller
  // The command line's parameters: 1 the configuration file, 2 the
  // security-level file.
  std::vector<std::string> parameters;
  CountedString dropFilePath;  // the drop file's folder, from the configuration
  // The options the bank acts on: --handback KIND [PATH], --bank.
  CountedString handBack;
  CountedString handBackPath;
  int32_t bankMinutes = -1;
};

struct TimeBankState {
  explicit TimeBankState(FileSystem& files) : files(files) {}

  // Every disk call of the bank (the account file, the log, the hand-back,
  // the configuration, the security-level file) goes through this: the one
  // runTimeBank was handed. A wrapper, so that a test can start a record
  // afresh by assigning a new one.
  std::reference_wrapper<FileSystem> files;
  BankCall call;
  // The caller's account in memory, from the logon to the quit.
  AccountRecord currentAccount;
  // The account's name is bound to another user of the BBS: the caller has
  // no account, and the call ends without a transfer or a write.
  bool accountTaken = false;
  // The caller's own account while a maintenance screen reads others into
  // currentAccount; a change of the caller's own balance is copied here, so
  // the save at the quit keeps it.
  AccountRecord callerCopy;
  // The caller chose RIPscrip screens.
  bool ripMode = false;
  // Minutes of this call not in the bank: the minutes left at door start,
  // less deposits, plus withdrawals. Handed back at the quit.
  int16_t callMinutes = 0;
  CallTransfers callTransfers;
  // callMinutes as the call came into the bank; less callMinutes, it is what
  // the whole call banked (deposits less withdrawals), which the sysop's
  // editors do not clear as they do callTransfers.
  int16_t callStartMinutes = 0;
  int16_t maxBalance = kDefaultMaxBalance;
  int16_t maxDigits = 3;
  // enterAmount deposits when set, else withdraws.
  bool depositMode = false;
  // Where the balance number starts; callMinutes is one row below it.
  FieldPosition balanceField;
  // Set while the sysop types a new balance: ENTER only hands the number back.
  bool newBalanceEntry = false;
  // The number typed in newBalanceEntry mode; -1 when nothing was typed.
  int16_t enteredBalance = -1;
  // Line 6 of the configuration, put unchanged in front of "DOORS.TMP".
  CountedString handBackDir;
  HandBackRecordState handBackRecord;
  // The quit's save of the account has begun; and it stopped on an error
  // before its change was kept (the account file's step tells).
  bool quitSaveStarted = false;
  bool quitSaveLost = false;
};
