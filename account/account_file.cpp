#include "account/account_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <numeric>
#include <optional>

#include "account/account_binding.h"
#include "account/account_journal.h"
#include "account/account_kept_files.h"
#include "account/account_lock.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
// 64 bits wide, so that position * kRecordSize is too: position 60,000,000 lies at byte
// 2,340,000,000, beyond what an int32_t holds.
constexpr int64_t kRecordSize = kAccountRecordSize;
// Records read per system call by the search: about 156 KiB.
constexpr int64_t kSearchBlockRecords = 4096;

// A write may take just part of the bytes, so the loop goes on from `done`. A write of 0 bytes
// counts as an error, or the loop might never end. The error is returned rather than raised,
// because replace() has to remove its unfinished file first.
int writeAll(FileSystem& files, int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = files.write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return dosError::diskWriteError;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

// One step on the file: the lock first, then the file as it is now. Every
// call on the disk goes through `files`. The first file error stops the
// step: it is kept in failure(), and every later call of the step does
// nothing, so each public function hands it up once the step is done (the
// lock given back as the step goes).
class AccountFileStep {
 public:
  AccountFileStep(AccountLockMode mode, FileSystem& files) : files_(files), file_(files) {
    if (!takeLock(mode)) return;
    // What a killed node left half done is finished or undone first, which
    // needs the file to itself.
    if (accountJournalPending(files_, true)) {
      if (mode == AccountLockMode::shared) {
        lock_.reset();
        if (!takeLock(AccountLockMode::exclusive)) return;
      }
      failure_ = recoverAccountJournal(files_).failure;
      if (failed()) return;
    }
    openAccountFile();
  }

  AccountFileStep(const AccountFileStep&) = delete;
  AccountFileStep& operator=(const AccountFileStep&) = delete;
  // The account file, the journal and the log stay open for the next step
  // (account_kept_files.h); over NFS the lock's release flushes and closes
  // them first, so the next holder of the lock reads what this step wrote.
  // A hand-back mark is flushed once the lock is given back.
  ~AccountFileStep() {
    file_.close();
    releaseAccountJournal();
    lock_.reset();
    flushAccountJournalMark(files_);
  }

  bool failed() const { return failure_.has_value(); }
  // The first error, with whether the change had got far enough that the
  // next step finishes it.
  FileFailure failure() const {
    FileFailure failure = failure_;
    if (failure) failure->changeKept = kept_;
    return failure;
  }

  // The division drops a cut last record: 100 bytes are 2 records, with 22 bytes left over.
  int32_t count() const { return static_cast<int32_t>(size_ / kRecordSize); }

  AccountBytes read(int32_t position) const {
    AccountBytes bytes{};
    if (!failed() && check(file_.readAt(position * kRecordSize, bytes.data(), bytes.size()))) {
      lastRead_ = {position, bytes};
    }
    return bytes;
  }

  // The whole records, and with `withCutRecord` the bytes of a cut last one.
  std::vector<uint8_t> readAll(bool withCutRecord) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(withCutRecord ? size_ : count() * kRecordSize));
    if (!bytes.empty() && !failed()) check(file_.readAt(0, bytes.data(), bytes.size()));
    return bytes;
  }

  // The first record named `name`; the one at `nearPosition` when it still
  // has the name. A cut last record that the search reaches is a read error.
  int32_t find(const std::string& name, int32_t nearPosition, AccountBytes* found,
               NameMatch match = NameMatch::exact) const {
    if (failed()) return -1;
    if (nearPosition >= 0 && nearPosition < count()) {
      AccountBytes bytes = read(nearPosition);
      if (failed()) return -1;
      if (storedNameIs(bytes.data(), name, match)) {
        if (found) *found = bytes;
        return nearPosition;
      }
    }
    std::vector<uint8_t> block(static_cast<size_t>(kSearchBlockRecords * kRecordSize));
    for (int64_t first = 0; first < count(); first += kSearchBlockRecords) {
      size_t records = static_cast<size_t>(std::min<int64_t>(kSearchBlockRecords, count() - first));
      if (!check(file_.readAt(first * kRecordSize, block.data(), records * kRecordSize))) return -1;
      for (size_t i = 0; i < records; ++i) {
        const uint8_t* record = block.data() + i * kRecordSize;
        if (!storedNameIs(record, name, match)) continue;
        const auto position = static_cast<int32_t>(first + static_cast<int64_t>(i));
        lastRead_.emplace(position, AccountBytes{});
        std::copy(record, record + kRecordSize, lastRead_->second.begin());
        if (found) *found = lastRead_->second;
        return position;
      }
    }
    if (size_ % kRecordSize != 0) check(dosError::diskReadError);
    return -1;
  }

  // One record at `position` (the end of the file for a new one), numbered
  // for its place, in one write. A failed write puts back what was there
  // (`previous`, as stored()).
  void write(int32_t position, AccountBytes bytes, const std::string& previous) {
    if (failed()) return;
    putStoredNumber(bytes.data(), position);
    const int64_t offset = position * kRecordSize;
    // Written through, flushed at the journal's checkpoint: the step's slot
    // makes it again after a power cut.
    accountFileWritten(KeptAccountFile::accounts);
    lastRead_.reset();
    int error = file_.writeAt(offset, bytes.data(), bytes.size(), false);
    if (error != 0) {
      if (!previous.empty()) file_.writeAt(offset, previous.data(), previous.size());
      int sizeError = 0;
      if (file_.size(sizeError) > size_) file_.truncate(size_);
      check(error, "writing");
      return;
    }
    size_ = std::max(size_, offset + kRecordSize);
  }

  // The whole file replaced by `bytes`: written under another name, flushed,
  // renamed over the account file (with its permissions), and the folder
  // flushed. A failure removes the new file and leaves the old one.
  void replace(const std::vector<uint8_t>& bytes) {
    if (failed()) return;
    std::string path;
    const int unlisted = lookUpCaseBlind(kAccountFileName, files_, path);
    if (unlisted != 0) {
      failure_ = fileFailure(dosErrorFromErrno(unlisted, dosError::accessDenied), "opening", path);
      return;
    }
    const std::string replacement = besidePath(path, kAccountReplacementFileName);
    int fd = files_.open(replacement.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) {
      failure_ = fileFailure(dosErrorFromErrno(errno, dosError::accessDenied), "creating", replacement);
      return;
    }
    struct stat info {};
    if (files_.stat(path.c_str(), info) == 0) files_.fchmod(fd, info.st_mode & 07777);
    int error = writeAll(files_, fd, bytes);
    if (error == 0 && files_.sync(fd) != 0) error = dosError::diskWriteError;
    if (files_.close(fd) != 0 && error == 0) error = dosError::diskWriteError;
    bool renaming = false;
    if (error == 0 && files_.rename(replacement.c_str(), path.c_str()) != 0) {
      error = dosErrorFromErrno(errno, dosError::accessDenied);
      renaming = true;
    }
    if (error != 0) {
      files_.unlink(replacement.c_str());
      failure_ = fileFailure(error, renaming ? "renaming" : "writing", replacement);
      if (renaming) failure_->more = " over '" + path + "'";
      return;
    }
    // The new file is in place: short of a power cut, the next step finishes it.
    kept_ = true;
    // The file kept open is the old one now: the next step opens the new.
    file_.close();
    lastRead_.reset();
    forgetAccountFile(KeptAccountFile::accounts, files_);
    // A rename lasts only once its folder is flushed. Unconfirmed, the step
    // is left in the journal: the next step finds the new file in place, or
    // the old one after a power cut, and finishes or undoes it from that.
    error = syncFolderOf(path, files_);
    if (error != 0) {
      failure_ = fileFailure(error, "renaming", replacement);
      failure_->more = " over '" + path + "'";
      return;
    }
    size_ = static_cast<int64_t>(bytes.size());
  }

  // The bytes at `position` as stored: a whole record, fewer at a cut end,
  // none past the end.
  // The record the step read last is not read again: under the lock it
  // stays as read.
  std::string stored(int32_t position) const {
    const int64_t offset = position * kRecordSize;
    std::string bytes(static_cast<size_t>(std::clamp<int64_t>(size_ - offset, 0, kRecordSize)), '\0');
    if (bytes.size() == kRecordSize && lastRead_ && lastRead_->first == position) {
      bytes.assign(lastRead_->second.begin(), lastRead_->second.end());
    } else if (!bytes.empty() && !failed()) {
      check(file_.readAt(offset, bytes.data(), bytes.size()));
    }
    return bytes;
  }

  // Where the binding file holds `name`: the record of its user number (the
  // first that is not 0), or else one of that name with 0 to write it in,
  // or else the end. Nothing is created by a look.
  struct BindingPlace {
    int32_t position = -1;   // the record to write the name's binding in
    int32_t userNumber = 0;  // the number the name is bound to; 0: none
    std::string stored;      // the bytes there now (none at the end)
    int64_t fileSize = 0;
  };
  BindingPlace findBinding(const std::string& name) const {
    BindingPlace place;
    if (failed()) return place;
    RecordFile file(files_);
    const int opened = file.open(kAccountBindingFileName);
    if (opened == dosError::fileNotFound || opened == dosError::pathNotFound) {
      place.position = 0;
      return place;
    }
    if (!checkBinding(opened, "opening")) return place;
    int error = 0;
    place.fileSize = file.size(error);
    if (!checkBinding(error, "reading")) return place;
    constexpr auto kSize = static_cast<int64_t>(kAccountBindingSize);
    std::vector<uint8_t> bytes(static_cast<size_t>(place.fileSize / kSize * kSize));
    if (!bytes.empty() && !checkBinding(file.readAt(0, bytes.data(), bytes.size()), "reading")) return place;
    int32_t unbound = -1;
    for (size_t i = 0; i * kAccountBindingSize < bytes.size(); ++i) {
      const uint8_t* record = bytes.data() + i * kAccountBindingSize;
      if (!storedNameIs(record, name)) continue;
      const AccountBinding binding = decodeAccountBinding(record);
      if (binding.userNumber != 0) {
        place.position = static_cast<int32_t>(i);
        place.userNumber = binding.userNumber;
        place.stored.assign(reinterpret_cast<const char*>(record), kAccountBindingSize);
        return place;
      }
      if (unbound < 0) unbound = static_cast<int32_t>(i);
    }
    if (unbound >= 0) {
      place.position = unbound;
      place.stored.assign(reinterpret_cast<const char*>(bytes.data() + unbound * kAccountBindingSize),
                          kAccountBindingSize);
    } else {
      // After the whole records: a cut last one is written over.
      place.position = static_cast<int32_t>(place.fileSize / kSize);
      place.stored.clear();
      const int64_t cut = place.fileSize % kSize;
      if (cut != 0) {
        place.stored.resize(static_cast<size_t>(cut));
        checkBinding(file.readAt(place.position * kSize, place.stored.data(), place.stored.size()), "reading");
      }
    }
    return place;
  }

  // The binding record `binding` at `place`, as a journal step's record.
  static JournalRecordWrite bindingWrite(const BindingPlace& place, const AccountBinding& binding) {
    const AccountBindingBytes bytes = encodeAccountBinding(binding);
    return JournalRecordWrite{place.position, place.fileSize, place.stored, std::string(bytes.begin(), bytes.end())};
  }

  // A binding record written in one write (the file is created when missing).
  void writeBinding(const JournalRecordWrite& binding) {
    if (failed()) return;
    RecordFile file(files_);
    if (!checkBinding(file.openOrCreate(kAccountBindingFileName), "opening")) return;
    const int64_t offset = static_cast<int64_t>(binding.position) * static_cast<int64_t>(kAccountBindingSize);
    checkBinding(file.writeAt(offset, binding.after.data(), binding.after.size(), false), "writing");
  }

  // One record changed, with the hand-back to the BBS when there is one and
  // the log's lines, as one step of the journal: journal, hand-back, its
  // mark, the record, the lines, then the journal cleared. A change that
  // moves nothing writes nothing.
  void commitRecord(const char* what, const std::string& account, int32_t position, AccountBytes bytes,
                    const std::vector<AccountLogEntry>& entries,
                    const std::optional<HandBackEdit>& handBack = std::nullopt,
                    const std::optional<JournalRecordWrite>& binding = std::nullopt) {
    if (failed()) return;
    putStoredNumber(bytes.data(), position);
    AccountJournalStep step{what, account, accountLogNode(), {}, {}, handBack, accountLogText(entries), false};
    step.record = JournalRecordWrite{position, size_, stored(position), std::string(bytes.begin(), bytes.end())};
    step.binding = binding;
    if (failed() || (!handBack && !binding && entries.empty() && step.record->before == step.record->after)) return;
    step.logOffset = accountLogSize(files_);
    AccountJournal journal(step, files_);
    if ((failure_ = journal.failure())) return;
    if (handBack) {
      int error = applyHandBackEdit(*handBack, files_);
      if (error != 0) {
        // A failed write is put back, so the step never happened; but a
        // file replaced whose folder's flush failed shows the new value, and
        // the BBS may read it: that step is left for the next one to finish.
        if (handBackEditApplied(*handBack, files_)) {
          kept_ = true;
        } else {
          journal.abandon();
        }
        failure_ = fileFailure(error);
        return;
      }
      // The BBS may have read it: the recovery keeps the step from here.
      kept_ = true;
      passAccountStepPoint(AccountStepPoint::handedBack);
      journal.markHandedBack();
    }
    write(position, bytes, step.record->before);
    if (failed()) {
      // Not written, a step that its record alone decides is not made again.
      if (!handBack) journal.abandon();
      return;
    }
    kept_ = true;
    passAccountStepPoint(AccountStepPoint::accountWritten);
    if (binding) {
      writeBinding(*binding);
      if (failed()) return;
      passAccountStepPoint(AccountStepPoint::bindingWritten);
    }
    appendAccountLogText(step.logText, files_, false);
    passAccountStepPoint(AccountStepPoint::logWritten);
    failure_ = journal.clear();
  }

  // A binding record alone, and its log line, as one step of the journal:
  // journal, the record, the line, then the journal cleared.
  void commitBinding(const char* what, const std::string& account, const JournalRecordWrite& binding,
                     const std::vector<AccountLogEntry>& entries) {
    if (failed()) return;
    AccountJournalStep step{what, account, accountLogNode(), {}, {}, {}, accountLogText(entries), false};
    step.binding = binding;
    step.logOffset = accountLogSize(files_);
    AccountJournal journal(step, files_);
    if ((failure_ = journal.failure())) return;
    writeBinding(binding);
    if (failed()) {
      journal.abandon();
      return;
    }
    kept_ = true;  // made again from its slot from here
    passAccountStepPoint(AccountStepPoint::bindingWritten);
    appendAccountLogText(step.logText, files_, false);
    passAccountStepPoint(AccountStepPoint::logWritten);
    failure_ = journal.clear();
  }

  // The whole file replaced, and the log's lines, as one step of the journal.
  void commitReplacement(const char* what, const std::string& account, const std::vector<uint8_t>& bytes,
                         const std::vector<AccountLogEntry>& entries) {
    if (failed()) return;
    AccountJournalStep step{what, account, accountLogNode(), {}, {}, {}, accountLogText(entries), false};
    step.replacement =
        JournalReplacement{static_cast<int64_t>(bytes.size()), accountFileChecksum(bytes.data(), bytes.size())};
    step.logOffset = accountLogSize(files_);
    // A replacement keeps its own flushes (the new file's, its folder's,
    // the log's), so no slot after it needs it made again.
    AccountJournal journal(step, files_);
    if ((failure_ = journal.failure())) return;
    replace(bytes);
    if (failed()) return;
    passAccountStepPoint(AccountStepPoint::accountWritten);
    appendAccountLogText(step.logText, files_);
    passAccountStepPoint(AccountStepPoint::logWritten);
    failure_ = journal.clear();
  }

 private:
  // The account file kept open for the steps while its name still names
  // it (account_kept_files.h), else opened afresh (created when missing)
  // and kept; its size comes from the same look.
  void openAccountFile() {
    struct stat info {};
    int fd = checkedAccountFile(KeptAccountFile::accounts, files_, info);
    if (fd < 0) {
      if (!check(file_.openOrCreate(kAccountFileName), "opening")) return;
      const std::string path = file_.path();
      fd = keepAccountFile(KeptAccountFile::accounts, file_.release(), path, files_, info);
      if (fd < 0 && !check(dosError::diskReadError)) return;
    }
    file_.use(fd);
    size_ = info.st_size;
  }

  bool takeLock(AccountLockMode mode) {
    lock_.emplace(mode, files_);
    if (!lock_->failure()) return true;
    failure_ = lock_->failure();
    lock_.reset();
    return false;
  }

  // Keeps the first error; true when there is none.
  bool check(int error, const char* operation = "reading") const {
    if (error != 0 && !failure_) failure_ = fileFailure(error, operation, kAccountFileName);
    return !failed();
  }
  bool checkBinding(int error, const char* operation) const {
    if (error != 0 && !failure_) failure_ = fileFailure(error, operation, kAccountBindingFileName);
    return !failed();
  }

  FileSystem& files_;
  std::optional<AccountFileLock> lock_;
  RecordFile file_;
  int64_t size_ = 0;
  mutable std::optional<std::pair<int32_t, AccountBytes>> lastRead_;  // the record read last, and where
  mutable FileFailure failure_;
  bool kept_ = false;  // past the point from which the recovery finishes the step
};

// The place where the record was found overrides the number stored in it, which may be wrong.
AccountRecord recordAt(const AccountBytes& bytes, int32_t position) {
  AccountRecord record = decodeAccountRecord(bytes.data());
  record.recordNumber = position;
  return record;
}

AccountChange failedChange(const AccountFileStep& step) {
  AccountChange change;
  change.error = step.failure();
  return change;
}

AccountLogEntry sysopEntry(const std::string& name, const std::string& action, std::optional<int32_t> before,
                           std::optional<int32_t> after) {
  return AccountLogEntry{name, action, before, after, std::nullopt, std::nullopt, ChangedBy::sysop};
}

std::string transferAction(int32_t amount) {
  return amount > 0 ? "deposit " + std::to_string(amount) : "withdrawal " + std::to_string(-amount);
}

// The quit's lines: one for each deposit and withdrawal of the call, with the
// balance and the minutes as each left them, then one for any part the
// stored balance refused. A call that names no transfers gets one line for
// its whole change ("deposit 10", "withdrawal 5 (3 more than the balance,
// taken back)").
std::vector<AccountLogEntry> writeBackEntries(const CallersChange& call, const WriteBackPlan& plan,
                                              const MinutesHandedBack& minutes, const std::string& name) {
  std::vector<AccountLogEntry> entries;
  const int32_t balanceAfter = plan.balanceBefore + plan.applied;
  std::vector<int32_t> transfers;
  std::copy_if(call.transfers.begin(), call.transfers.end(), std::back_inserter(transfers),
               [](int32_t amount) { return amount != 0; });
  // The transfers are listed singly if they add up to the change exactly; otherwise their running
  // balances would not end where the account does, and the single line below is used.
  const bool itemised = !transfers.empty() && std::accumulate(transfers.begin(), transfers.end(), 0) == plan.change;
  if (itemised) {
    // With balance 100, limit 120, 60 minutes and transfers +30 and -5, the lines run 100 to 130
    // (minutes 60 to 30) and 130 to 125 (30 to 35). The change of 25 is applied as 20, so a third
    // line takes the refused 5 from 125 down to 120, and the minutes end at 40.
    int32_t balance = plan.balanceBefore;
    int32_t minutesLeft = minutes.before;
    for (int32_t amount : transfers) {
      entries.push_back({name, transferAction(amount), balance, balance + amount, minutesLeft, minutesLeft - amount,
                         ChangedBy::caller});
      balance += amount;
      minutesLeft -= amount;
    }
    if (plan.refused() > 0) {
      entries.push_back({name, std::to_string(plan.refused()) + " over the limit, handed back", balance, balanceAfter,
                         minutesLeft, minutes.after, ChangedBy::caller});
    } else if (plan.refused() < 0) {
      entries.push_back({name, std::to_string(-plan.refused()) + " more than the balance, taken back", balance,
                         balanceAfter, minutesLeft, minutes.after, ChangedBy::caller});
    } else {
      // With nothing refused there is no closing line, so the last transfer shows the minutes the
      // BBS is really given, even if the running count differs.
      entries.back().minutesAfter = minutes.after;
    }
  } else if (plan.change != 0 || plan.recreated) {
    std::string action;
    if (plan.change != 0) action = transferAction(plan.applied);
    if (plan.change > 0 && plan.refused() != 0) {
      action += " (" + std::to_string(plan.refused()) + " over the limit, handed back)";
    } else if (plan.change < 0 && plan.refused() != 0) {
      action += " (" + std::to_string(-plan.refused()) + " more than the balance, taken back)";
    }
    entries.push_back(
        {name, action, plan.balanceBefore, balanceAfter, minutes.before, minutes.after, ChangedBy::caller});
  }
  // The re-creation is told on the first line instead of a line of its own, and the balance before
  // it is left empty because there was no account. The action is empty here when the call moved no
  // minutes.
  if (plan.recreated && !entries.empty()) {
    AccountLogEntry& first = entries.front();
    first.action = first.action.empty() ? "account re-created" : "account re-created, " + first.action;
    first.balanceBefore = std::nullopt;
  }
  return entries;
}
}  // namespace

FileResult<AccountLogon> findOrCreateBoundAccount(const std::string& userName, int32_t userNumber,
                                                  AccountRecord& account, void (*announceNewAccount)(),
                                                  FileSystem& files) {
  const std::string name = accountNameFor(userName);
  FileResult<AccountLogon> logon{AccountLogon::found, std::nullopt};
  {
    AccountFileStep step(AccountLockMode::exclusive, files);
    AccountBytes bytes{};
    const int32_t position = step.find(name, -1, &bytes);
    std::optional<AccountFileStep::BindingPlace> place;
    if (userNumber != 0) place = step.findBinding(name);
    if (step.failed()) return {AccountLogon::found, step.failure()};
    if (place && place->userNumber != 0 && place->userNumber != userNumber) {
      account = AccountRecord{name, -1, 0};
      return {AccountLogon::taken, std::nullopt};
    }
    // The first call with a number binds the name to it; one already bound
    // (an account deleted and taken again by the same user) stays as it is.
    std::optional<JournalRecordWrite> binding;
    if (place && place->userNumber == 0) binding = AccountFileStep::bindingWrite(*place, {name, userNumber});
    const std::string bound = "bound to BBS user " + std::to_string(userNumber);
    if (position >= 0) {
      account = recordAt(bytes, position);
      if (binding) {
        step.commitBinding("bind", name, *binding,
                           {{name, bound, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ChangedBy::caller}});
      }
    } else {
      account = AccountRecord{name, step.count(), 0};
      step.commitRecord("new account", name, account.recordNumber, encodeAccountRecord(account),
                        {{name, binding ? "new account, " + bound : "new account", std::nullopt, 0, std::nullopt,
                          std::nullopt, ChangedBy::caller}},
                        std::nullopt, binding);
      logon.value = AccountLogon::created;
    }
    if (step.failed()) return {AccountLogon::found, step.failure()};
  }
  if (logon.value == AccountLogon::created && announceNewAccount) announceNewAccount();
  return logon;
}

FileFailure findOrCreateAccount(const std::string& userName, AccountRecord& account, void (*announceNewAccount)(),
                                FileSystem& files) {
  return findOrCreateBoundAccount(userName, 0, account, announceNewAccount, files).error;
}

FileResult<AccountRename> renameAccount(const std::string& oldName, const std::string& newName, FileSystem& files) {
  if (newName.empty() || newName.size() > kMaxAccountNameLength) return {AccountRename::badName, std::nullopt};
  AccountFileStep step(AccountLockMode::exclusive, files);
  AccountBytes bytes{};
  const int32_t position = step.find(oldName, -1, &bytes);
  const int32_t taken = newName == oldName ? -1 : step.find(newName, -1, nullptr);
  if (step.failed()) return {AccountRename::notFound, step.failure()};
  if (position < 0) return {AccountRename::notFound, std::nullopt};
  if (newName == oldName) return {AccountRename::renamed, std::nullopt};
  if (taken >= 0) return {AccountRename::nameTaken, std::nullopt};
  // The binding goes with the account; a name bound to another BBS user
  // keeps its owner.
  const AccountFileStep::BindingPlace oldBinding = step.findBinding(oldName);
  const AccountFileStep::BindingPlace newBinding = step.findBinding(newName);
  if (step.failed()) return {AccountRename::notFound, step.failure()};
  if (oldBinding.userNumber != 0 && newBinding.userNumber != 0 && oldBinding.userNumber != newBinding.userNumber) {
    return {AccountRename::boundElsewhere, std::nullopt};
  }
  std::optional<JournalRecordWrite> binding;
  if (oldBinding.userNumber != 0) {
    binding = AccountFileStep::bindingWrite(oldBinding, {newName, oldBinding.userNumber});
  }
  AccountRecord record = decodeAccountRecord(bytes.data());
  // Only the name's bytes change: the number and balance stay as stored.
  const AccountBytes named = encodeAccountRecord({newName, 0, 0});
  std::copy(named.begin(), named.begin() + 1 + kMaxAccountNameLength, bytes.begin());
  step.commitRecord("rename", oldName, position, bytes,
                    {sysopEntry(oldName, "renamed to " + newName, record.balance, record.balance)}, std::nullopt,
                    binding);
  return {AccountRename::renamed, step.failure()};
}

FileResult<bool> unbindAccount(const std::string& name, FileSystem& files) {
  AccountFileStep step(AccountLockMode::exclusive, files);
  const AccountFileStep::BindingPlace place = step.findBinding(name);
  if (step.failed() || place.userNumber == 0) return {false, step.failure()};
  step.commitBinding(
      "unbind", name, AccountFileStep::bindingWrite(place, {name, 0}),
      {sysopEntry(name, "unbound from BBS user " + std::to_string(place.userNumber), std::nullopt, std::nullopt)});
  return {true, step.failure()};
}

FileResult<int32_t> accountBoundUser(const std::string& name, FileSystem& files) {
  AccountFileStep step(AccountLockMode::shared, files);
  const int32_t userNumber = step.findBinding(name).userNumber;
  return {userNumber, step.failure()};
}

FileResult<int32_t> accountRecordCount(FileSystem& files) {
  AccountFileStep step(AccountLockMode::shared, files);
  return {step.count(), step.failure()};
}

FileResult<bool> readAccountAt(int32_t position, AccountRecord& record, int32_t& count, FileSystem& files) {
  AccountFileStep step(AccountLockMode::shared, files);
  count = step.count();
  if (step.failed() || position < 0 || position >= count) return {false, step.failure()};
  const AccountBytes bytes = step.read(position);
  if (step.failed()) return {false, step.failure()};
  record = decodeAccountRecord(bytes.data());
  return {true, std::nullopt};
}

FileResult<int32_t> findAccount(const std::string& name, AccountRecord* found, NameMatch match, FileSystem& files) {
  AccountFileStep step(AccountLockMode::shared, files);
  AccountBytes bytes{};
  int32_t position = step.find(name, -1, &bytes, match);
  if (step.failed()) return {-1, step.failure()};
  if (position >= 0 && found) *found = decodeAccountRecord(bytes.data());
  return {position, std::nullopt};
}

AccountChange setAccountBalance(const std::string& name, int32_t nearPosition, int32_t balance, FileSystem& files) {
  AccountChange change;
  AccountFileStep step(AccountLockMode::exclusive, files);
  AccountBytes bytes{};
  change.position = step.find(name, nearPosition, &bytes);
  change.recordCount = step.count();
  if (step.failed()) return failedChange(step);
  if (change.position < 0) return change;
  change.found = true;
  change.balanceBefore = decodeAccountRecord(bytes.data()).balance;
  putStoredBalance(bytes.data(), balance);
  change.record = recordAt(bytes, change.position);
  step.commitRecord("set balance", change.record.name, change.position, bytes,
                    {sysopEntry(change.record.name, "set balance", change.balanceBefore, balance)});
  if (step.failed()) return failedChange(step);
  return change;
}

AccountChange addAccount(const std::string& name, int32_t balance, NameMatch match, FileSystem& files) {
  AccountChange change;
  AccountFileStep step(AccountLockMode::exclusive, files);
  AccountBytes bytes{};
  change.position = step.find(name, -1, &bytes, match);
  change.recordCount = step.count();
  if (step.failed()) return failedChange(step);
  if (change.position >= 0) {
    change.found = true;
    change.record = recordAt(bytes, change.position);
    change.balanceBefore = change.record.balance;
    return change;
  }
  change.position = step.count();
  change.record = AccountRecord{accountNameFor(name), change.position, balance};
  step.commitRecord("new account", change.record.name, change.position, encodeAccountRecord(change.record),
                    {sysopEntry(change.record.name, "new account", std::nullopt, balance)});
  if (step.failed()) return failedChange(step);
  change.recordCount = step.count();
  return change;
}

AccountChange deleteAccount(const std::string& name, NameMatch match, FileSystem& files) {
  AccountChange change;
  AccountFileStep step(AccountLockMode::exclusive, files);
  AccountBytes bytes{};
  change.position = step.find(name, -1, &bytes, match);
  change.recordCount = step.count();
  if (step.failed()) return failedChange(step);
  if (change.position < 0) return change;
  change.found = true;
  change.record = recordAt(bytes, change.position);
  change.balanceBefore = change.record.balance;
  // A cut last record goes with the shortening; every record is numbered
  // for its place, the moved ones and any that were wrong.
  std::vector<uint8_t> records = step.readAll(false);
  if (step.failed()) return failedChange(step);
  change.recordCount = step.count() - 1;
  auto deleted = records.begin() + static_cast<std::ptrdiff_t>(change.position * kRecordSize);
  records.erase(deleted, deleted + kRecordSize);
  for (size_t i = 0; i * kRecordSize < records.size(); ++i) {
    putStoredNumber(records.data() + i * kRecordSize, static_cast<int32_t>(i));
  }
  step.commitReplacement("delete", change.record.name, records,
                         {sysopEntry(change.record.name, "delete", change.balanceBefore, std::nullopt)});
  if (step.failed()) return failedChange(step);
  return change;
}

FileResult<std::vector<AccountRecord>> setAllAccountBalances(int32_t balance, FileSystem& files) {
  AccountFileStep step(AccountLockMode::exclusive, files);
  const int32_t count = step.count();
  std::vector<AccountRecord> before;
  if (step.failed() || count == 0) return {before, step.failure()};
  // A cut last record is not an account; it stays as it was.
  std::vector<uint8_t> bytes = step.readAll(true);
  if (step.failed()) return {before, step.failure()};
  std::vector<AccountLogEntry> entries;
  before.reserve(static_cast<size_t>(count));
  entries.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* record = bytes.data() + i * kRecordSize;
    AccountRecord old = decodeAccountRecord(record);
    old.recordNumber = i;
    putStoredNumber(record, i);
    putStoredBalance(record, balance);
    entries.push_back(sysopEntry(old.name, "set all balances", old.balance, balance));
    before.push_back(std::move(old));
  }
  step.commitReplacement("set all balances", "", bytes, entries);
  if (step.failed()) return {{}, step.failure()};
  return {before, std::nullopt};
}

StoredBindings readStoredBindings(FileSystem& files) {
  StoredBindings stored;
  RecordFile file(files);
  stored.error = file.open(kAccountBindingFileName);
  if (stored.error != 0) return stored;
  stored.size = file.size(stored.error);
  if (stored.error != 0) return stored;
  const int64_t count = stored.size / static_cast<int64_t>(kAccountBindingSize);
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * kAccountBindingSize);
  if (!bytes.empty()) stored.error = file.readAt(0, bytes.data(), bytes.size());
  if (stored.error != 0) return stored;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    stored.bindings.push_back(decodeAccountBinding(bytes.data() + i * kAccountBindingSize));
  }
  return stored;
}

StoredAccounts readStoredAccounts(FileSystem& files) {
  StoredAccounts stored;
  // Uses a RecordFile directly, since a step would create a missing file, take the lock and
  // recover a pending journal. Errors go back in `error` instead of ending the program, and
  // `records` is then empty.
  RecordFile file(files);
  stored.error = file.open(kAccountFileName);
  if (stored.error != 0) return stored;
  stored.size = file.size(stored.error);
  if (stored.error != 0) return stored;
  const int64_t count = stored.size / kRecordSize;
  // Whole records alone are read. A cut end shows in `size`, which is then no multiple of 39.
  std::vector<uint8_t> bytes(static_cast<size_t>(count * kRecordSize));
  if (!bytes.empty()) stored.error = file.readAt(0, bytes.data(), bytes.size());
  if (stored.error != 0) return stored;
  stored.records.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) stored.records.push_back(decodeAccountRecord(bytes.data() + i * kRecordSize));
  return stored;
}

WriteBackPlan planWriteBack(bool found, int32_t storedBalance, int32_t change, int32_t maxBalance) {
  WriteBackPlan plan;
  plan.recreated = !found;
  plan.balanceBefore = found ? storedBalance : 0;
  plan.change = change;
  // In 64 bits, because the limit minus a very negative stored balance could overflow 32.
  const int64_t balance = plan.balanceBefore;
  if (change > 0) {
    // With balance 100 and limit 120 a deposit of 30 is applied as 20, and 10 are refused. A
    // balance of 130, already over the limit, leaves room for -10, clamped to 0: the deposit is
    // refused whole and the balance is not cut down.
    plan.applied = static_cast<int32_t>(std::clamp<int64_t>(maxBalance - balance, 0, change));
  } else if (change < 0) {
    // With balance 3 a withdrawal of 5 is applied as -3, so refused() is -2. A balance below zero
    // counts as 0, and nothing can be withdrawn from it.
    plan.applied = static_cast<int32_t>(std::max<int64_t>(change, -std::max<int64_t>(balance, 0)));
  }
  return plan;
}

FileResult<WriteBackPlan> writeBackAccount(const CallersChange& call, HandBackPlanner handBack, AccountRecord& stored,
                                           FileSystem& files) {
  AccountFileStep step(AccountLockMode::exclusive, files);
  AccountBytes bytes{};
  int32_t position = step.find(call.name, call.nearPosition, &bytes);
  if (step.failed()) return {{}, step.failure()};
  const bool found = position >= 0;
  WriteBackPlan plan =
      planWriteBack(found, found ? decodeAccountRecord(bytes.data()).balance : 0, call.change, call.maxBalance);
  const FileResult<HandBackPlan> planned = handBack ? handBack(plan) : FileResult<HandBackPlan>{};
  if (planned.error) return {plan, planned.error};
  const HandBackPlan& handedBack = planned.value;
  if (!found) {
    position = step.count();
    bytes = encodeAccountRecord({call.name, position, 0});
  }
  const int32_t balanceAfter = plan.balanceBefore + plan.applied;
  putStoredBalance(bytes.data(), balanceAfter);
  stored = recordAt(bytes, position);
  step.commitRecord("quit", stored.name, position, bytes, writeBackEntries(call, plan, handedBack.minutes, stored.name),
                    handedBack.edit);
  return {plan, step.failure()};
}
