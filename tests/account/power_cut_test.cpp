// Power cuts and kills at every point of every step that changes the
// accounts. Each step runs once on the crash file system, which then
// rebuilds every state a power cut (or a kill) after any of its changes can
// leave; the next node's logon runs on each, and afterwards the account
// file, the BBS's hand-back files and the log must all be as the step found
// them or all as it left them (with the logon's own doing on top), the
// logon must work and leave no step in the journal. A power cut after the
// step has returned must leave it made.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/account_binding.h"
#include "account/account_journal.h"
#include "account/account_lock.h"
#include "bank/caller_account.h"
#include "convert/new_account_file.h"
#include "door/session_writable.h"
#include "tests/bank/bank_fixture.h"
#include "tests/support/bbs_user_records.h"
#include "tests/support/crash_file_system.h"

namespace {
namespace fs = std::filesystem;

// The caller's record spans a 512-byte boundary (bytes 507-546), and so
// does an account added at the end (1014-1053).
constexpr int32_t kCallerPosition = 13;
constexpr int32_t kAccounts = 26;
const std::string kDoorsTmp = std::string(6, 'h') + std::string("\x2D\x00", 2) + std::string(248, 'k');  // 45 minutes

std::string accountFile() {
  std::string bytes;
  for (int32_t i = 0; i < kAccounts; ++i) {
    const std::string name = i == 0 ? "Other" : i == kCallerPosition ? "Caller" : "Account " + std::to_string(i);
    const AccountBytes record = encodeAccountRecord({name, i, i == kCallerPosition ? 5 : i});
    bytes.append(record.begin(), record.end());
  }
  return bytes;
}

// What every step starts from: the accounts and the BBS's files of every
// hand-back kind; a folder doors have used has its journal, lock and log.
void writeStartingFolder(const TempDirectory& folder, bool used) {
  using namespace bbsUserRecords;
  folder.write(kAccountFileName, accountFile());
  folder.write("DOORS.TMP", kDoorsTmp);
  folder.write("data/user.lst", wwivRecord(0, "", "", 0) + wwivRecord(1, "SYSOP", "Sam Sysop", 600) +
                                    wwivRecord(2, "CALLER", "Cal Ler", 120));
  folder.write("node/lastus.bbs", lastUserRecord("Caller", "Cal", 60));
  if (used) {
    folder.write(kAccountJournalFileName, "");
    folder.write(kAccountLockFileName, "");
    folder.write(kAccountLogFileName,
                 "2026-01-01 10:00:00 | node 1 | Other | new account | balance - -> 0 | minutes - | caller\n");
  }
}

// The caller's quit: 10 minutes deposited out of 54, 44 left.
FileFailure quitWith(const char* kind, const char* path, FileSystem& files) {
  TimeBankState bank(files);
  bank.call.handBack = kind;
  bank.call.handBackPath = path;
  bank.call.userName = "Caller";
  bank.call.accountName = "Caller";
  bank.call.userNumber = 2;
  bank.currentAccount = {"Caller", kCallerPosition, 15};
  bank.callTransfers.amounts = {10};
  bank.callMinutes = 44;
  bank.callStartMinutes = 54;
  return saveCallersAccount(bank);
}

FileFailure newcomersLogon(FileSystem& files) {
  AccountRecord account;
  return findOrCreateAccount("Newcomer", account, nullptr, files);
}

FileFailure swapInConvertedAccounts(FileSystem& files) {
  NewAccountFile converted(files);
  EXPECT_EQ(converted.create(), 0);
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(converted.append(encodeAccountRecord({"Converted " + std::to_string(i), i, 7})), 0);
  }
  std::string backup;
  return converted.install(backup);
}

// "Caller" bound to BBS user 2 before the step.
void bindCaller() {
  const AccountBindingBytes binding = encodeAccountBinding({"Caller", 2});
  std::FILE* file = std::fopen(kAccountBindingFileName, "wb");
  std::fwrite(binding.data(), 1, binding.size(), file);
  std::fclose(file);
}

FileFailure bindingLogon(const char* name, FileSystem& files) {
  AccountRecord account;
  return findOrCreateBoundAccount(name, 2, account, nullptr, files).error;
}

// Where each step of a row of several ended, in the recorded changes: a
// cut between two ends leaves the state after the one or the other.
std::vector<size_t> stepEnds;
void endOfStep(FileSystem& files) { stepEnds.push_back(dynamic_cast<CrashFileSystem&>(files).changes()); }

// The sysop's sets of one balance, each ending a step; enough of them
// fill the ring, and the next writes over a slot after a checkpoint.
FileFailure setsOfTheCaller(int steps, FileSystem& files) {
  for (int i = 0; i < steps; ++i) {
    if (FileFailure failure = setAccountBalance("Caller", kCallerPosition, 100 + i, files).error) return failure;
    if (i + 1 < steps) endOfStep(files);
  }
  return std::nullopt;
}

// Slots of earlier steps in the ring, some past its last checkpoint.
void useTheRing() {
  for (int i = 0; i < kAccountJournalSlots + 5; ++i) {
    setAccountBalance("Account " + std::to_string(1 + i % 3), -1, 50 + i, linuxFileSystem());
  }
}

// A step that changes the accounts; a new one is a row here.
struct StepKind {
  const char* name;
  void (*prepare)();                       // changes the starting folder (the current directory) first, if given
  FileFailure (*step)(FileSystem& files);  // what stopped it, if anything did
};

const StepKind kStepKinds[] = {
    {"new account at the logon", nullptr, newcomersLogon},
    {"first account, no account file yet", [] { fs::remove(kAccountFileName); }, newcomersLogon},
    {"quit, doorstmp", nullptr, [](FileSystem& files) { return quitWith("doorstmp", "", files); }},
    {"quit, moduser", nullptr, [](FileSystem& files) { return quitWith("moduser", "", files); }},
    {"quit, wwiv", nullptr, [](FileSystem& files) { return quitWith("wwiv", "data", files); }},
    {"quit, lastus", nullptr, [](FileSystem& files) { return quitWith("lastus", "node", files); }},
    {"sysop's set", nullptr,
     [](FileSystem& files) { return setAccountBalance("Caller", kCallerPosition, 30, files).error; }},
    {"sysop's add", nullptr, [](FileSystem& files) { return addAccount("Added", 9, NameMatch::exact, files).error; }},
    {"sysop's delete", nullptr,
     [](FileSystem& files) { return deleteAccount("Caller", NameMatch::exact, files).error; }},
    {"set all", nullptr, [](FileSystem& files) { return setAllAccountBalances(2, files).error; }},
    {"vaultconv's swap", nullptr, swapInConvertedAccounts},
    {"first binding of an account", nullptr, [](FileSystem& files) { return bindingLogon("Caller", files); }},
    {"new account bound at the logon", nullptr, [](FileSystem& files) { return bindingLogon("Newcomer", files); }},
    {"vaultconv --rename", bindCaller, [](FileSystem& files) { return renameAccount("Caller", "Carol", files).error; }},
    {"vaultconv --unbind", bindCaller, [](FileSystem& files) { return unbindAccount("Caller", files).error; }},
    {"a step that fills the ring", nullptr,
     [](FileSystem& files) { return setsOfTheCaller(static_cast<int>(kAccountJournalSlots) + 1, files); }},
    {"quit, doorstmp, used ring", useTheRing, [](FileSystem& files) { return quitWith("doorstmp", "", files); }},
    {"sysop's delete, used ring", useTheRing,
     [](FileSystem& files) { return deleteAccount("Caller", NameMatch::exact, files).error; }},
};

// The next node runs on what is on the disk; its own flushes change
// nothing there, so none is made.
struct NoFlushes : ForwardingFileSystem {
  int sync(int) override { return 0; }
  int syncData(int) override { return 0; }
  int syncFolder(const char*) override { return 0; }
};

// The files no reader takes for the accounts, the log or a hand-back: the
// door's lock and journal, which the checks look at on their own, and the
// leftovers of an unfinished replacement or swap, and the swap's backups.
bool scratchFile(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  for (const char* own :
       {kAccountLockFileName, kAccountJournalFileName, kAccountReplacementFileName, kUnfinishedAccountFileName}) {
    if (name == own) return true;
  }
  if (name.rfind("ZORERAZE.", 0) == 0) {
    for (int number = 0; number <= 999; ++number) {
      if (name == accountBackupName(number)) return true;
    }
  }
  // A small file's replacement under its own temporary name (NAME.EXT.XXXXXX).
  return std::count(name.begin(), name.end(), '.') >= 2 && name.size() - name.rfind('.') == 7;
}

// The log without its time stamps: the next logon's own lines get the time
// they are written at.
std::string withoutTimes(const std::string& log) {
  std::string text;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(start, end - start);
    text += line.size() > 19 && line[4] == '-' && line[13] == ':' ? line.substr(19) : line;
    start = end;
  }
  return text;
}

bool logFailed = false;
void noteLogFailure(const std::string&) { logFailed = true; }

struct Outcome {
  int exitCode = -1;
  bool journalLeft = false;
  bool logFailed = false;
  std::map<std::string, std::string> files;
  bool operator==(const Outcome&) const = default;
};

// The boot the step runs in; a power cut brings the machine up in another.
constexpr char kStepsBoot[] = "boot of the step";
std::string bootAfterAPowerCut() {
  static int boots = 0;
  return "boot " + std::to_string(++boots);
}

// The next node's logon (an account that is there), and what it leaves: on
// the same machine after a kill, after a new boot when the power went.
Outcome nextLogonOn(const DiskImage& image, bool powerWent) {
  TempDirectory folder("kelvaro-cut");
  writeDiskImage(image, folder.path());
  CurrentDirectory inside(folder.path());
  setAccountJournalBootForTests(powerWent ? bootAfterAPowerCut() : kStepsBoot);
  setAccountLogNode(4);
  logFailed = false;
  setAccountLogFailureReporter(noteLogFailure);
  resetAccountLogForTests();
  NoFlushes files;
  Outcome outcome;
  AccountRecord other;
  if (const FileFailure error = findOrCreateAccount("Other", other, nullptr, files)) {
    outcome.exitCode = error->dosError;
  } else {
    outcome.journalLeft = accountJournalPending(files);
  }
  outcome.logFailed = logFailed;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
    const std::string name = entry.path().lexically_relative(folder.path()).generic_string();
    if (!entry.is_regular_file() || scratchFile(name)) continue;
    const std::string bytes = folder.read(name);
    outcome.files[name] = name == kAccountLogFileName ? withoutTimes(bytes) : bytes;
  }
  return outcome;
}

// Which files are as before, as after, or neither.
std::string howItDiffers(const Outcome& outcome, const Outcome& before, const Outcome& after) {
  if (outcome.exitCode != -1) return "the next logon ended with run-time error " + std::to_string(outcome.exitCode);
  if (outcome.journalLeft) return "the next logon left a step in the journal";
  if (outcome.logFailed) return "the next logon could not write the log";
  std::map<std::string, std::string> names;
  for (const Outcome* each : {&outcome, &before, &after}) {
    for (const auto& [name, bytes] : each->files) names[name];
  }
  auto bytesIn = [](const Outcome& o, const std::string& name) {
    auto found = o.files.find(name);
    return found == o.files.end() ? std::string("(none)") : found->second;
  };
  std::string asBefore, asAfter, neither;
  for (const auto& [name, unused] : names) {
    const std::string bytes = bytesIn(outcome, name);
    const bool wasBefore = bytes == bytesIn(before, name);
    const bool wasAfter = bytes == bytesIn(after, name);
    if (wasBefore && wasAfter) continue;
    (wasBefore ? asBefore : wasAfter ? asAfter : neither) += " " + name;
  }
  return "as before:" + asBefore + "; as after:" + asAfter + "; neither:" + neither;
}

// How the disk is left: by a power cut, a kill, or a power cut of the step
// and then another one of the node that settles what it left.
enum class Cut { power, kill, powerTwice };

// The next logon recorded on a crash file system over `image`.
struct RecordedLogon {
  TempDirectory folder{"kelvaro-settle"};
  std::optional<CrashFileSystem> files;
  explicit RecordedLogon(const DiskImage& image) {
    writeDiskImage(image, folder.path());
    CurrentDirectory inside(folder.path());
    files.emplace(folder.path());
    setAccountLogNode(4);
    setAccountJournalBootForTests(bootAfterAPowerCut());
    AccountRecord other;
    if (findOrCreateAccount("Other", other, nullptr, *files)) ADD_FAILURE() << "the settling logon failed";
  }
};

class PowerCutExplorer : public BankDoor {
 protected:
  struct Explored {
    size_t changes = 0;  // the points a cut can come after (of the settling nodes, for powerTwice)
    size_t cuts = 0;     // the cuts made: each point, each choice
    size_t states = 0;   // the different states they left
  };

  // Runs the step on the crash file system, then the next logon on every
  // state a cut can leave.
  Explored explore(const StepKind& kind, bool used, Cut cut) {
    const std::string what = std::string(kind.name) + (used ? ", in a used folder" : ", in a fresh folder") +
                             (cut == Cut::kill ? ", killed" : "");
    TempDirectory folder("kelvaro-step");
    writeStartingFolder(folder, used);
    std::optional<CrashFileSystem> recorded;
    {
      CurrentDirectory inside(folder.path());
      setAccountLogNode(3);
      setAccountJournalBootForTests(kStepsBoot);
      if (kind.prepare) kind.prepare();
      recorded.emplace(folder.path());
      stepEnds.clear();
      EXPECT_EQ(dosErrorOf(kind.step(*recorded)), -1) << what;
    }
    const size_t changes = recorded->changes();
    // The state after each step of the row, the last one's at the end.
    std::vector<size_t> ends = stepEnds;
    ends.push_back(changes);
    std::vector<Outcome> afterEach;
    for (size_t end : ends) afterEach.push_back(nextLogonOn(recorded->killAt(end), false));
    const Outcome before = nextLogonOn(recorded->killAt(0), false);
    const Outcome& after = afterEach.back();
    EXPECT_EQ(before.exitCode, -1) << what;
    EXPECT_EQ(after.exitCode, -1) << what;
    EXPECT_NE(before.files, after.files) << what << ": the step changed nothing";

    std::map<DiskImage, Outcome> seen;
    // The states the settling cuts go on from: a row of one step's. (A row
    // of many leaves thousands, each settled by replaying up to a ring of
    // slots; the used-ring rows settle such replays.)
    std::set<DiskImage> settledFrom;
    size_t failures = 0;
    size_t made = 0;
    for (size_t point = 0; point <= changes; ++point) {
      std::vector<PowerCut> cuts;
      if (cut != Cut::kill) {
        cuts = recorded->powerCutsAt(point);
      } else {
        cuts.push_back({recorded->killAt(point),
                        point == 0 ? "killed at the start" : "killed after " + recorded->describe(point - 1)});
      }
      made += cuts.size();
      for (const PowerCut& state : cuts) {
        auto known = seen.find(state.image);
        if (known == seen.end()) known = seen.emplace(state.image, nextLogonOn(state.image, cut != Cut::kill)).first;
        if (ends.size() == 1) settledFrom.insert(state.image);
        const Outcome& outcome = known->second;
        // Once a step has returned it is made; one under way is made or not.
        size_t step = 0;
        while (ends[step] < point) ++step;
        const Outcome& made = afterEach[step];
        const Outcome& notMade = step == 0 ? before : afterEach[step - 1];
        const bool holds = outcome == made || (point < ends[step] && outcome == notMade);
        if (!holds && ++failures <= 3) {
          ADD_FAILURE() << what << ": " << state.how << ": " << howItDiffers(outcome, before, after);
        }
      }
    }
    EXPECT_EQ(failures, 0u) << what << ": states that broke, of " << seen.size();
    if (cut != Cut::powerTwice) return {changes, made, seen.size()};

    // The node that settles a step left in the journal loses its power too,
    // at every point: the node after it must come to the same end.
    Explored settling;
    std::set<DiskImage> settled;
    failures = 0;
    for (const auto& [image, outcome] : seen) {
      if (settledFrom.count(image) == 0) continue;
      auto journal = image.files.find(kAccountJournalFileName);
      if (journal == image.files.end() || journal->second.empty()) continue;
      RecordedLogon logon(image);
      settling.changes += logon.files->changes();
      for (size_t point = 0; point <= logon.files->changes(); ++point) {
        for (const PowerCut& state : logon.files->powerCutsAt(point)) {
          ++settling.cuts;
          if (!settled.insert(state.image).second) continue;
          const Outcome again = nextLogonOn(state.image, true);
          if (again != outcome && ++failures <= 3) {
            ADD_FAILURE() << what << ", settled after a " << state.how << ": " << howItDiffers(again, before, after);
          }
        }
      }
    }
    EXPECT_EQ(failures, 0u) << what << ": settling states that broke, of " << settled.size();
    settling.states = settled.size();
    return settling;
  }

  void exploreEveryStepKind(Cut cut) {
    size_t total = 0;
    for (const StepKind& kind : kStepKinds) {
      for (bool used : {false, true}) {
        const Explored explored = explore(kind, used, cut);
        const char* label = cut == Cut::power ? "power cuts:" : cut == Cut::kill ? "kills:" : "settling:";
        std::printf("%-11s %-36s %-5s folder: %3zu changes, %4zu cuts, %4zu states\n", label, kind.name,
                    used ? "used" : "fresh", explored.changes, explored.cuts, explored.states);
        total += explored.states;
      }
    }
    std::printf("%zu states explored, every one checked\n", total);
  }
};
}  // namespace

TEST_F(PowerCutExplorer, EveryStepIsMadeWholeOrNotAtAllAtEveryPowerCut) { exploreEveryStepKind(Cut::power); }

TEST_F(PowerCutExplorer, EveryStepIsMadeWholeOrNotAtAllAtEveryKill) { exploreEveryStepKind(Cut::kill); }

TEST_F(PowerCutExplorer, AStepLeftByAPowerCutIsSettledAlikeAfterAPowerCutWhileSettlingIt) {
  exploreEveryStepKind(Cut::powerTwice);
}

// What the explorer stands on: a power cut keeps what a flush covered and,
// of the rest, only what some choice lets through.
TEST(CrashFileSystem, KeepsWhatAFlushCoveredAndOffersEveryFateOfTheRest) {
  TempDirectory folder("kelvaro-crash");
  folder.write("old", std::string(1000, 'o'));
  CurrentDirectory inside(folder.path());
  CrashFileSystem files(folder.path());
  auto writeTo = [&files](const char* name, const std::string& bytes, off_t at, bool create) {
    const int fd = files.open(name, O_RDWR | (create ? O_CREAT : 0), 0644);
    files.writeAt(fd, bytes.data(), bytes.size(), at);
    files.syncData(fd);
    files.close(fd);
  };
  writeTo("new", "flushed", 0, true);               // changes 1-3: its name, the write, its flush
  files.syncFolder(".");                            // 4
  writeTo("old", std::string(600, 'n'), 0, false);  // 5-6
  const int fd = files.open("old", O_RDWR, 0);
  files.writeAt(fd, "tail", 4, 996);  // 7: never flushed
  files.close(fd);
  files.rename("new", "renamed");  // 8: never flushed
  ASSERT_EQ(files.changes(), 8u);

  auto imagesAt = [&files](size_t point) {
    std::set<std::map<std::string, std::string>> images;
    for (const PowerCut& cut : files.powerCutsAt(point)) images.insert(cut.image.files);
    return images;
  };
  const std::string old(1000, 'o');
  const std::string rewritten = std::string(600, 'n') + std::string(400, 'o');
  // A new name not yet flushed is undone, or kept.
  EXPECT_EQ(imagesAt(3),
            (std::set<std::map<std::string, std::string>>{{{"old", old}}, {{"old", old}, {"new", "flushed"}}}));
  // An overwrite not yet flushed: dropped, kept, or torn at byte 512 either way.
  std::set<std::string> olds;
  for (const auto& image : imagesAt(5)) olds.insert(image.at("old"));
  EXPECT_EQ(olds, (std::set<std::string>{old, rewritten, std::string(512, 'n') + std::string(488, 'o'),
                                         std::string(512, 'o') + std::string(88, 'n') + std::string(400, 'o')}));
  // After its flush only the new bytes; the unflushed tail and rename come or go.
  std::set<std::map<std::string, std::string>> last = imagesAt(8);
  const std::string withTail = rewritten.substr(0, 996) + "tail";
  EXPECT_EQ(last, (std::set<std::map<std::string, std::string>>{{{"old", rewritten}, {"new", "flushed"}},
                                                                {{"old", withTail}, {"new", "flushed"}},
                                                                {{"old", rewritten}, {"renamed", "flushed"}},
                                                                {{"old", withTail}, {"renamed", "flushed"}}}));
  // A kill keeps everything.
  EXPECT_EQ(files.killAt(8).files, (std::map<std::string, std::string>{{"old", withTail}, {"renamed", "flushed"}}));
}
