/*
 * Goes through what a run of the door depends on and reports each part as ok, a warning, a problem
 * or not checked, mostly with a remedy beside the finding. The call's records are read early,
 * because later checks take the hand-back and the parameters from bank.call. The security-level
 * file comes before the account file, because its largest maximum is the bound the stored balances
 * are held against. A check that cannot read its file reports that and returns, so the checks
 * after it still run and the sysop sees the whole list at once.
 */
#include "bank/setup_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "account/account_binding.h"
#include "account/account_file.h"
#include "account/account_journal.h"
#include "account/account_lock.h"
#include "account/account_log.h"
#include "bank/atm_screens.h"
#include "bank/balance_limits.h"
#include "bank/hand_back.h"
#include "bank/time_bank_state.h"
#include "door/check_report.h"
#include "door/door_check.h"
#include "door/session.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
// Levels named on the check's line; the rest are counted.
constexpr size_t kLevelsShown = 8;

// The singular is for exactly 1: 0 gives "0 minutes" and 1 gives "1 minute".
std::string minutes(int32_t count) { return std::to_string(count) + (count == 1 ? " minute" : " minutes"); }

// A delete and "Affect ALL Users" write ZORERAZE.TMP beside the account file
// and rename it over the account file: the folder must let the door's user
// create a file and replace one there. In a sticky folder (/tmp-like) only
// the owner of the file or of the folder may replace it.
bool folderTakesTheRename(const std::string& file, FileSystem& files) {
  // The name on disk may differ in letter case, so the stat of the file below must use the path
  // found here and not the name passed in.
  const std::string path = findCaseBlind(file, files);
  const size_t slash = path.rfind('/');
  // The max keeps the slash of a file in the root: "/x" has its slash at 0 and gives "/", where a
  // plain cut would give an empty folder name. "a/b" gives "a", and a name without a slash lies in
  // the current folder.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
  if (!folderTakesNewFiles(folder, files)) return false;
  struct stat folderInfo {};
  struct stat fileInfo {};
  // A failed stat counts as no, since the owners compared below would then be unknown.
  if (files.stat(folder.c_str(), folderInfo) != 0 || files.stat(path.c_str(), fileInfo) != 0) return false;
  // Without the sticky bit, being able to create files in the folder is enough to replace one, and
  // root is not held back by the bit. Past this line the bit is set and the user is not root, so
  // ownership decides.
  if (!(folderInfo.st_mode & S_ISVTX) || geteuid() == 0) return true;
  return fileInfo.st_uid == geteuid() || folderInfo.st_uid == geteuid();
}

// ---- the hand-back

void checkHandBack(const TimeBankState& bank, CheckReport& report, bool configurationRead) {
  // The lines come from the kind of hand-back the call uses, so a new kind brings its own check
  // and nothing here changes.
  handBack(bank).addCheckLines(bank, report, configurationRead);
}

// ---- the security-level file

struct LevelLimits {
  // It starts at the default so that a security-level file which is missing or unreadable still
  // leaves checkAccountRecords a bound, the same one callers are then held to.
  int16_t largest = kDefaultMaxBalance;  // the largest balance any caller may build up
};

// Builds the one-line summary for the ok report: the default first, then the listed levels in file
// order with their minutes. Lines that are not well formed are left out here, as
// checkSecurityLevels reports each of them by line number.
std::string levelsText(const SecurityLevels& levels) {
  std::string text = minutes(levels.defaultLine.maximum) + " for a level not listed";
  // The levels as the lookup finds them: the first line of each.
  std::vector<const SecurityLevelLine*> listed;
  for (const SecurityLevelLine& line : levels.levelLines) {
    // Compares with the lines already listed, so a level given twice appears once, with the
    // minutes of its first well-formed line.
    bool earlier = std::any_of(listed.begin(), listed.end(),
                               [&](const SecurityLevelLine* seen) { return seen->level == line.level; });
    if (line.wellFormed && !earlier) listed.push_back(&line);
  }
  for (size_t i = 0; i < listed.size() && i < kLevelsShown; ++i) {
    text += (i == 0 ? "; level " : ", level ") + std::to_string(listed[i]->level) + ": " +
            std::to_string(listed[i]->maximum);
  }
  // With 11 levels listed, 8 are named and the text ends in "and 3 more"; with 8 or fewer nothing
  // is added.
  if (listed.size() > kLevelsShown) text += " and " + std::to_string(listed.size() - kLevelsShown) + " more";
  return text;
}

// Reports on the file named by parameter 2 and returns the largest balance it allows, which
// checkAccounts needs later. Each early return hands back the default limit, because the door
// falls back to it or does not get as far as banking.
LevelLimits checkSecurityLevels(const BankCall& call, FileSystem& files, CheckReport& report) {
  LevelLimits limits;
  const std::string name = call.parameters.size() >= 2 ? call.parameters[1] : std::string();
  const std::string what = "Security-level file " + (name.empty() ? std::string("(parameter 2)") : quoted(name));
  const std::string withoutIt = "every caller sees \"Can not find the Security Level data file\" and may bank " +
                                minutes(kDefaultMaxBalance) + " at most";
  std::string text;
  // Without a name nothing is read, and the next test returns before this error value is used.
  int error = name.empty() ? dosError::fileNotFound : readWholeFile(name, text, files);
  if (name.empty()) {
    report.problem(what, "none given: " + withoutIt, "give its name as parameter 2");
    return limits;
  }
  // A read error is told apart from the other errors because its outcome differs: the door ends,
  // while with the others it goes on with the default maximum.
  if (error == dosError::diskReadError) {
    report.problem(what, "a read error: the door ends with \"Runtime error 100\"", "it must be a plain file");
    return limits;
  }
  if (error != 0) {
    // With a local logon the word /L itself stands as parameter 2 and is tried as a file name, so
    // the usual advice about the name and its permissions would mislead; the remedy says to start
    // without /L.
    report.problem(what, dosErrorText(error) + ": " + withoutIt,
                   name.size() == 2 && (name == "/L" || name == "/l")
                       ? "a local logon (/L) reads no security-level file; start without it to check the file"
                       : "give the file's name as parameter 2, and let the door's user read it");
    return limits;
  }

  const SecurityLevels levels = readSecurityLevels(text);
  report.ok(what, levelsText(levels));
  limits.largest = levels.defaultLine.maximum;
  const SecurityLevelLine& first = levels.defaultLine;
  if (!first.wellFormed) {
    report.problem(what + ", line 1",
                   quoted(first.text) + " is not a number of minutes: the door reads " + minutes(first.maximum) +
                       " for every level not listed",
                   "put the largest balance of an unlisted level alone on line 1, for example 20");
  }
  // Keeps the first line met for each level, the one the door uses. The pointers lead into
  // levels.levelLines, which must not change while the map is in use.
  std::unordered_map<int16_t, const SecurityLevelLine*> firstOfLevel;
  for (const SecurityLevelLine& line : levels.levelLines) {
    const std::string lineWhat = what + ", line " + std::to_string(line.lineNumber);
    if (!line.wellFormed) {
      // Says what the door makes of a malformed line. One that still names a level takes part in
      // the bound and in the search for repeats below.
      std::string reading = line.namesLevel ? "level " + std::to_string(line.level) + " with " + minutes(line.maximum)
                                            : "a level no caller has";
      report.problem(lineWhat, quoted(line.text) + " is not level,minutes: the door reads it as " + reading,
                     "write a level, a comma and the minutes, for example 10,30, and nothing else");
    }
    // A line that names no level fits no caller, so it neither raises the bound nor counts as a
    // repeat.
    if (!line.namesLevel) continue;
    limits.largest = std::max(limits.largest, line.maximum);
    auto [earlier, added] = firstOfLevel.emplace(line.level, &line);
    if (!added) {
      report.warning(lineWhat,
                     "level " + std::to_string(line.level) + " again: the door uses line " +
                         std::to_string(earlier->second->lineNumber) + " (" + minutes(earlier->second->maximum) + ")",
                     "remove one of them");
    }
  }
  return limits;
}

// ---- the ATM picture

void checkAtmPicture(FileSystem& files, CheckReport& report) {
  const std::string what = std::string("ATM picture ") + quoted(kAtmPictureFile);
  std::string bytes;
  // The whole picture is read, though only its size is reported, so that a read error in the
  // middle shows up here and not in front of a caller.
  int error = readWholeFile(kAtmPictureFile, bytes, files);
  if (error == dosError::diskReadError) {
    report.problem(what, "a read error: the door ends with \"Runtime error 100\" when it shows the ATM",
                   "it must be a plain file");
  } else if (error != 0) {
    report.problem(what, dosErrorText(error) + ": ANSI callers see no ATM",
                   "put ATM.ANS in the door's folder, readable by the door's user");
  } else if (bytes.empty()) {
    // An empty file reads without error, so it needs a test of its own: the caller's screen would
    // lack the ATM just as if the file were missing.
    report.warning(what, "empty: ANSI callers see no ATM", "put the ATM picture in it");
  } else {
    report.ok(what, std::to_string(bytes.size()) + " bytes");
  }
}

// ---- the account file, its lock and its log

// "1 record holds", "2 records hold".
std::string counted(size_t count, const char* one, const char* many) {
  // Only a count of exactly 1 takes the first wording, which carries its own verb so that the
  // sentence agrees with the number.
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string recordsText(int64_t count) { return counted(static_cast<size_t>(count), "account", "accounts"); }

// Goes over the records once and gathers three kinds of oddity, then gives at most one warning for
// each kind, with the count and the first case. A large file with one widespread fault thus adds
// one line to the report and not thousands.
void checkAccountRecords(CheckReport& report, const std::string& what, const StoredAccounts& stored,
                         const LevelLimits& limits) {
  const std::vector<AccountRecord>& records = stored.records;
  size_t misnumbered = 0;
  size_t firstMisnumbered = 0;
  size_t outside = 0;
  size_t firstOutside = 0;
  size_t repeated = 0;
  size_t firstRepeated = 0;
  size_t repeatedOf = 0;
  std::unordered_map<std::string, size_t> placeOf;
  placeOf.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const AccountRecord& record = records[i];
    // Record numbers count from 0 and must equal the place in the file. The increment stands after
    // the &&, so it runs only for a record at fault, and its old value is 0 just once, which is
    // how the first place is kept.
    if (record.recordNumber != static_cast<int32_t>(i) && misnumbered++ == 0) firstMisnumbered = i;
    if ((record.balance < 0 || record.balance > limits.largest) && outside++ == 0) firstOutside = i;
    // The map holds the first place of each name, since emplace does not replace it. Names A, B,
    // A, A give a repeated count of 2, with the first repeat at 2 and the one it repeats at 0.
    auto [earlier, added] = placeOf.emplace(record.name, i);
    if (!added && repeated++ == 0) firstRepeated = i, repeatedOf = earlier->second;
  }
  if (misnumbered > 0) {
    // The count comes from misnumbered, but the place and the number shown belong to the first
    // record only; firstMisnumbered means nothing while the count is 0.
    report.warning(
        what,
        counted(misnumbered, "record holds a number other than its", "records hold a number other than their") +
            " place (the first, at " + std::to_string(firstMisnumbered) + ", holds " +
            std::to_string(records[firstMisnumbered].recordNumber) + ")",
        "nothing to do: the door puts the right number at the next write of each");
  }
  if (repeated > 0) {
    report.warning(what,
                   counted(repeated, "account repeats", "accounts repeat") + " an earlier name (the first, " +
                       quoted(records[firstRepeated].name) + " at " + std::to_string(firstRepeated) +
                       ", repeats the one at " + std::to_string(repeatedOf) + "); the door only uses the earlier",
                   "in the sysop's menu, note both balances, delete the name once (that takes the earlier) and "
                   "set the one left to the sum");
  }
  if (outside > 0) {
    report.warning(what,
                   counted(outside, "balance lies", "balances lie") + " outside 0 to " + minutes(limits.largest) +
                       ", the most any level may hold (the first: " + quoted(records[firstOutside].name) + " with " +
                       std::to_string(records[firstOutside].balance) + ")",
                   "set them in the sysop's menu if they are wrong");
  }
}

// Reports on the account file as a whole, then on its records. A missing file is no fault where
// the door can create it, so the verdict then rests on the folder.
void checkAccounts(FileSystem& files, CheckReport& report, const LevelLimits& limits) {
  const std::string what = std::string("Account file ") + quoted(kAccountFileName);
  const StoredAccounts stored = readStoredAccounts(files);
  if (stored.error == dosError::fileNotFound) {
    // The account file's name is used without a folder, so the current folder is the one that must
    // take it.
    if (folderTakesNewFiles(".", files)) {
      report.ok(what, "not there yet: the first caller's start creates it");
    } else {
      report.problem(what, "not there, and the door cannot create it in its folder",
                     "let the door's user write in its folder, or run vaultconv there");
    }
    return;
  }
  if (stored.error != 0) {
    report.problem(what,
                   dosErrorText(stored.error) + ": every caller's start ends with \"Runtime error " +
                       std::to_string(stored.error) + "\"",
                   "it must be a plain file the door's user may read and write");
    return;
  }
  // Only whole records are in stored.records, so any difference from the size on disk is the cut
  // tail. With 3 whole records and 10 bytes after them, the report says 10 bytes of a record and
  // offers truncate to the size of the 3.
  const int64_t whole = static_cast<int64_t>(stored.records.size()) * static_cast<int64_t>(kAccountRecordSize);
  if (stored.size != whole) {
    report.problem(what,
                   recordsText(static_cast<int64_t>(stored.records.size())) + " and a last record cut short (" +
                       std::to_string(stored.size - whole) + " of " + std::to_string(kAccountRecordSize) +
                       " bytes): a caller not found before it ends with \"Runtime error 100\"",
                   "keep a copy, then cut the file to its whole records: truncate -s " + std::to_string(whole) + " " +
                       kAccountFileName);
  } else if (!folderTakesTheRename(kAccountFileName, files)) {
    report.problem(what,
                   recordsText(static_cast<int64_t>(stored.records.size())) +
                       ", but the door cannot replace it in its folder: a sysop's delete and \"Affect ALL Users\" "
                       "write ZORERAZE.TMP and rename it over the account file, and would end with \"Runtime error 5\"",
                   "let the door's user write in the door's folder (every node's user: a shared group with g+w)");
  } else {
    report.ok(what, recordsText(static_cast<int64_t>(stored.records.size())));
  }
  // This runs after a problem above as well: the whole records were read, and what is odd in them
  // is worth knowing before the file is repaired.
  checkAccountRecords(report, what, stored, limits);
}

// Counts the accounts bound to a BBS user. A cut record is only a warning here, unlike in the
// account file, because the next binding is written over it.
void checkAccountBindings(FileSystem& files, CheckReport& report) {
  const std::string what = std::string("Account bindings ") + quoted(kAccountBindingFileName);
  const StoredBindings stored = readStoredBindings(files);
  if (stored.error == dosError::fileNotFound) {
    report.ok(what, "not there yet: the first call with a user number creates it");
    return;
  }
  if (stored.error != 0) {
    report.problem(what,
                   dosErrorText(stored.error) + ": every call with a user number ends with \"Runtime error " +
                       std::to_string(stored.error) + "\"",
                   "it must be a plain file the door's user may read and write");
    return;
  }
  // A user number of 0 marks a record that binds nothing, so it is left out of the count.
  const size_t bound = static_cast<size_t>(std::count_if(stored.bindings.begin(), stored.bindings.end(),
                                                         [](const AccountBinding& b) { return b.userNumber != 0; }));
  // The remainder is the length of the cut tail: two whole records and 5 bytes more leave 5, and
  // whole records alone leave 0.
  const int64_t cut = stored.size % static_cast<int64_t>(kAccountBindingSize);
  if (cut != 0) {
    report.warning(what,
                   counted(bound, "account bound", "accounts bound") + " and a last record cut short (" +
                       std::to_string(cut) + " of " + std::to_string(kAccountBindingSize) + " bytes)",
                   "nothing to do: the next binding is written over it");
  } else {
    report.ok(what, counted(bound, "account bound to its BBS user", "accounts bound to their BBS users"));
  }
}

void checkAccountLock(FileSystem& files, CheckReport& report) {
  const std::string what = std::string("Account lock ") + quoted(kAccountLockFileName);
  int error = 0;
  // The probe really takes the lock and gives it back, so it can wait as long as a door would
  // while another node holds it. The error it fills in is used only after the failed outcome.
  switch (probeAccountLock(error, files)) {
    case AccountLockProbe::takenAndReleased:
      report.ok(what, "taken and released");
      return;
    case AccountLockProbe::missing:
      if (folderTakesNewFiles(".", files)) {
        report.ok(what, "not there yet: the first caller's start creates it");
      } else {
        report.problem(what, "not there, and the door cannot create it in its folder",
                       "let the door's user write in its folder");
      }
      return;
    case AccountLockProbe::busy:
      // The wait is kept in milliseconds, and the division gives the whole seconds shown to the
      // sysop.
      report.problem(what,
                     "held by another process for the whole " + std::to_string(kAccountLockWaitMs / 1000) +
                         " seconds a door waits",
                     "if no door runs, find the process that holds it (fuser ZORERAZE.LCK)");
      return;
    case AccountLockProbe::signalled:
      // The program ends on the signal once the check returns.
      report.notChecked(what, "a signal arrived during the wait");
      return;
    case AccountLockProbe::failed:
      break;
  }
  // An error of 0 after a failed probe means that no file error was met and the locking itself was
  // refused, so the advice turns from the file's permissions to the lock service.
  report.problem(what, error != 0 ? dosErrorText(error) : "the system would not lock it (over NFS: no lock service?)",
                 error != 0 ? "the door's user must be able to read and write it" : "run the lock service (rpc.statd)");
}

// Said, not done: the check changes no file, and the next step of any node
// finishes or undoes the step.
void checkAccountJournal(FileSystem& files, CheckReport& report) {
  const std::string what = std::string("Account journal ") + quoted(kAccountJournalFileName);
  const JournalRecovery left = inspectAccountJournal(files);
  const AccountJournalStep& step = left.step;
  // Built before the outcome is known, but used only where the journal holds a step whose kind and
  // node can be told. A step without an account leaves out the "of" part.
  const std::string whose = "a " + step.what + (step.account.empty() ? "" : " of " + quoted(step.account)) +
                            " on node " + std::to_string(step.node);
  switch (left.outcome) {
    case JournalOutcome::empty:
      report.ok(what, "no step left half done");
      return;
    case JournalOutcome::unfinished:
      report.warning(what, "holds a step cut short before it changed anything",
                     "nothing to do: the next step of any node clears it");
      return;
    case JournalOutcome::completed:
      report.warning(what, whose + " was cut short after it was decided",
                     "nothing to do: the next step of any node finishes it");
      return;
    case JournalOutcome::rolledBack:
      report.warning(what, whose + " was cut short before it was decided",
                     "nothing to do: the next step of any node undoes it");
      return;
    case JournalOutcome::stale:
      report.warning(what, whose + " was cut short, for an account file that has been replaced since",
                     "nothing to do: the next step of any node clears it and leaves the accounts as they are");
      return;
    // The break leads to the report below the switch; the other outcomes return from their own
    // case. A new outcome that only breaks would be reported as unreadable.
    case JournalOutcome::unreadable:
      break;
  }
  report.problem(what, "cannot be read: " + dosErrorText(left.error),
                 "every step of the door ends with its run-time error: the door's user must be able to read and "
                 "write it");
}

void checkAccountLog(FileSystem& files, CheckReport& report) {
  const std::string what = std::string("Account log ") + quoted(kAccountLogFileName);
  bool exists = true;
  // The error is an errno value, hence strerror and not the dosErrorText of the other checks. The
  // exists flag tells a log that refuses an append from one that cannot be created, and picks the
  // wording either way.
  int error = accountLogWritable(exists, files);
  if (error != 0) {
    report.problem(what, std::string(exists ? "cannot be appended: " : "cannot be created: ") + std::strerror(error),
                   "changes of accounts go unlogged: let the door's user write it (and in its folder)");
  } else {
    report.ok(what, exists ? "can be appended" : "not there yet: the first change creates it");
  }
}
}  // namespace

// The order matters. The configuration and the drop file are read before readCall, which copies
// the call's records into bank.call; the checks of the levels and the hand-back then work from
// that copy. The value returned is the exit code for the program, and a file error beside it takes
// precedence with the caller in startTimeBankDoor.
FileResult<int> checkSetUp(TimeBankState& bank, const std::function<BankCall()>& readCall) {
  CheckReport report;
  DoorCheck door = checkDoorConfiguration(report, bank.files);
  checkDropFile(report, door);
  bank.call = readCall();
  checkCallerIdentity(report, door);
  checkIrqParameter(report);
  if (door.configurationRead) {
    // Done only when the configuration was read, and before checkHandBack, which is told by the
    // same flag whether it was. A failure returns at once, so the remaining checks and the
    // report's finish are skipped and the run ends on the file error.
    if (FileFailure error = readHandBackDir(bank)) return {1, error};
  }
  const LevelLimits limits = checkSecurityLevels(bank.call, bank.files, report);
  checkHandBack(bank, report, door.configurationRead);
  checkAtmPicture(bank.files, report);
  checkAccounts(bank.files, report, limits);
  checkAccountBindings(bank.files, report);
  checkAccountLock(bank.files, report);
  checkAccountJournal(bank.files, report);
  checkAccountLog(bank.files, report);
  // The serial port comes after the file checks, and finish must follow the last check, since it
  // closes the report before the exit code is taken from it.
  checkSerialPort(report, door);
  report.finish();
  return {report.exitCode(), std::nullopt};
}
