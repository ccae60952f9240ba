// What every kind of hand-back to the BBS is: what it can take back, and
// the quit's write (the kinds themselves and their table are in
// bank/hand_back.h and bank/hand_back_user_record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "account/hand_back_edit.h"
#include "door/startup_problem.h"
#include "platform/file_error.h"
#include "platform/file_system.h"

class CheckReport;
struct TimeBankState;

// A kind of hand-back: what it can take back, and the quit's write. Each
// reads what it needs of the run from the bank's record handed in.
class BbsHandBack {
 public:
  virtual ~BbsHandBack() = default;
  // The file the quit writes; empty when it writes none.
  virtual std::string file(const TimeBankState&) const { return {}; }
  // At start-up: the problem that stops the start when the file the quit
  // needs is not there.
  virtual StartupProblem problemAtStartup(const TimeBankState&) const { return {}; }
  virtual bool takesWithdrawals(const TimeBankState& bank) const = 0;
  // How many minutes, deposits less withdrawals, this call may bank in all;
  // -1 when the BBS takes back any number.
  virtual int32_t largestNetDeposit(const TimeBankState& bank) const = 0;
  // False when the bound above is only a stand-in, as the BBS did not say
  // how many minutes it could take back (moduser without --bank).
  virtual bool knowsItsBound(const TimeBankState&) const { return true; }
  // How many minutes, withdrawals less deposits, this call may take out in
  // all; -1 when the BBS takes any number.
  virtual int32_t largestNetWithdrawal(const TimeBankState&) const { return -1; }
  // At start-up, once the drop file is read: what the kind needs of the
  // BBS's files for the whole call (the caller's record), into the record.
  virtual void readAtStartup(TimeBankState&) const {}
  // Why this kind can move no minutes for this caller, for the sysop (the
  // record is not the caller's, ...); empty when it can, or by its nature
  // moves none (none).
  virtual std::string whyNoMinutesMove(const TimeBankState&) const { return {}; }
  // The kind's lines in --check's report: its file, and what else the quit
  // needs of it (`configurationRead`: configuration line 6 could be read).
  virtual void addCheckLines(const TimeBankState& bank, CheckReport& report, bool configurationRead) const = 0;
  // The quit's one write to the BBS, for a call that ends with `minutesLeft`
  // minutes, with what the file holds now read into it; nothing when this
  // kind hands nothing back. Planned, not made: the quit records it before
  // making it. A file that cannot be read is the error returned.
  using PlannedEdit = FileResult<std::optional<HandBackEdit>>;
  virtual PlannedEdit planEdit(const TimeBankState& bank, int32_t minutesLeft) const = 0;
};

// --handback's PATH: a folder (the kind's file `fileName` goes in it) or the
// file itself.
std::string fileAtPath(const std::string& path, const char* fileName, FileSystem& files);
