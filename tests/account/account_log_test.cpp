#include "account/account_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "account/account_file.h"
#include "account/account_journal.h"
#include "bank/time_bank_state.h"
#include "tests/bank/bank_fixture.h"
#include "tests/support/failing_file_system.h"

namespace {
std::vector<std::string> messages;
void collectMessage(const std::string& message) { messages.push_back(message); }

class AccountLog : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    messages.clear();
    setAccountLogFailureReporter(collectMessage);
  }

  // The log's lines without the date and time in front.
  std::vector<std::string> loggedLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(kAccountLogFileName));
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| )"))) << line;
      lines.push_back(line.substr(22));
    }
    return lines;
  }
};
}  // namespace

TEST(AccountLogLine, FieldsInOrderWithAMarkForWhatIsNotThere) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 4;
  when.tm_mday = 1;
  when.tm_hour = 14;
  when.tm_min = 3;
  when.tm_sec = 2;
  struct Case {
    AccountLogEntry entry;
    const char* line;
  };
  const Case cases[] = {
      {{"Jane Caller", "deposit 10", 5, 15, 30, 20, ChangedBy::caller},
       "2024-05-01 14:03:02 | node 3 | Jane Caller | deposit 10 | balance 5 -> 15 | minutes 30 -> 20 | caller"},
      {{"Bob", "delete", 40, std::nullopt, std::nullopt, std::nullopt, ChangedBy::sysop},
       "2024-05-01 14:03:02 | node 3 | Bob | delete | balance 40 -> - | minutes - | sysop"},
      // control bytes, NUL, "|" and "\" escaped, so no name passes for another
      {{std::string("A|B\x01\\\0", 6), "new account", std::nullopt, 0, std::nullopt, std::nullopt, ChangedBy::caller},
       "2024-05-01 14:03:02 | node 3 | A\\x7CB\\x01\\x5C\\x00 | new account | balance - -> 0 | minutes - | caller"},
      // CP437 names in UTF-8
      {{"\x8Enders", "new account", std::nullopt, 0, std::nullopt, std::nullopt, ChangedBy::caller},
       "2024-05-01 14:03:02 | node 3 | \xC3\x84nders | new account | balance - -> 0 | minutes - | caller"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatAccountLogLine(c.entry, when, 3), c.line);
}

// A refused start or a run-time error: a line of the same fields that
// stands for no change, with what the start did not know yet as "-".
TEST(AccountLogLine, AnEventLineNamesTheCallAsFarAsItWasKnown) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mday = 2;
  const struct {
    AccountLogEvent event;
    const char* line;
  } cases[] = {
      {{"", -1, "start refused: Unknown option '--ban'"},
       "2024-01-02 00:00:00 | node - | - | start refused: Unknown option '--ban' | balance - | minutes - | door"},
      {{"J\x8Erg", 2, "Runtime error 5 opening 'C:\\BBS|X' (access denied)"},
       "2024-01-02 00:00:00 | node 2 | J\xC3\x84rg | Runtime error 5 opening 'C:\\x5CBBS\\x7CX' (access denied) | "
       "balance - "
       "| minutes - | door"},
  };
  for (const auto& c : cases) {
    const std::string line = formatAccountLogEvent(c.event, when);
    EXPECT_EQ(line, c.line);
    EXPECT_TRUE(isAccountLogEventLine(line + "\n"));
  }
  // A change's line is none, whatever its name.
  EXPECT_FALSE(
      isAccountLogEventLine(formatAccountLogLine({"door", "delete", 1, {}, {}, {}, ChangedBy::sysop}, when, 1)));
}

TEST_F(AccountLog, EveryChangeOfAnAccountIsOneLine) {
  setAccountLogNode(2);
  findOrCreateAccount("Jane", bank.currentAccount, nullptr, disk);
  findOrCreateAccount("Jane", bank.currentAccount, nullptr, disk);  // found: no line
  AccountRecord stored;
  auto handBack = [](const WriteBackPlan& plan) {
    return FileResult<HandBackPlan>{HandBackPlan{{30, 30 - plan.applied}, {}}};
  };
  writeBackAccount({"Jane", 0, 25, 20, {}}, handBack, stored, disk);
  writeBackAccount({"Jane", 0, 0, 20, {}}, handBack, stored, disk);  // nothing moved: no line
  writeBackAccount({"Jane", 0, -30, 20, {}}, handBack, stored, disk);
  addAccount("Bob", 40, NameMatch::exact, disk);
  setAccountBalance("Bob", 1, 7, disk);
  setAllAccountBalances(3, disk);
  deleteAccount("Bob", NameMatch::exact, disk);
  writeBackAccount({"Bob", 1, 5, 20, {}}, handBack, stored, disk);
  const std::vector<std::string> expected = {
      "node 2 | Jane | new account | balance - -> 0 | minutes - | caller",
      "node 2 | Jane | deposit 20 (5 over the limit, handed back) | balance 0 -> 20 | minutes 30 -> 10 | caller",
      "node 2 | Jane | withdrawal 20 (10 more than the balance, taken back) | balance 20 -> 0 | minutes 30 -> 50 | "
      "caller",
      "node 2 | Bob | new account | balance - -> 40 | minutes - | sysop",
      "node 2 | Bob | set balance | balance 40 -> 7 | minutes - | sysop",
      "node 2 | Jane | set all balances | balance 0 -> 3 | minutes - | sysop",
      "node 2 | Bob | set all balances | balance 7 -> 3 | minutes - | sysop",
      "node 2 | Bob | delete | balance 3 -> - | minutes - | sysop",
      "node 2 | Bob | account re-created, deposit 5 | balance - -> 5 | minutes 30 -> 25 | caller",
  };
  EXPECT_EQ(loggedLines(), expected);
  EXPECT_TRUE(messages.empty());
}

// A call's deposits and withdrawals each get their line at the quit, balance
// and minutes running on from line to line; a part the stored balance
// refused is a line of its own, and the last line ends on what the BBS gets.
TEST_F(AccountLog, EachTransferOfACallIsOneLine) {
  setAccountLogNode(1);
  findOrCreateAccount("Jane", bank.currentAccount, nullptr, disk);
  AccountRecord stored;
  auto handBack = [](const WriteBackPlan& plan) {
    return FileResult<HandBackPlan>{HandBackPlan{{30 + plan.change, 30 + plan.refused()}, {}}};
  };
  writeBackAccount({"Jane", 0, 0, 20, {10, -10}}, handBack, stored, disk);
  writeBackAccount({"Jane", 0, 25, 20, {15, 10}}, handBack, stored, disk);
  deleteAccount("Jane", NameMatch::exact, disk);
  writeBackAccount({"Jane", 0, -5, 20, {5, -10}}, handBack, stored, disk);
  const std::vector<std::string> expected = {
      "node 1 | Jane | new account | balance - -> 0 | minutes - | caller",
      "node 1 | Jane | deposit 10 | balance 0 -> 10 | minutes 30 -> 20 | caller",
      "node 1 | Jane | withdrawal 10 | balance 10 -> 0 | minutes 20 -> 30 | caller",
      "node 1 | Jane | deposit 15 | balance 0 -> 15 | minutes 55 -> 40 | caller",
      "node 1 | Jane | deposit 10 | balance 15 -> 25 | minutes 40 -> 30 | caller",
      "node 1 | Jane | 5 over the limit, handed back | balance 25 -> 20 | minutes 30 -> 35 | caller",
      "node 1 | Jane | delete | balance 20 -> - | minutes - | sysop",
      "node 1 | Jane | account re-created, deposit 5 | balance - -> 5 | minutes 25 -> 20 | caller",
      "node 1 | Jane | withdrawal 10 | balance 5 -> -5 | minutes 20 -> 30 | caller",
      "node 1 | Jane | 5 more than the balance, taken back | balance -5 -> 0 | minutes 30 -> 25 | caller",
  };
  EXPECT_EQ(loggedLines(), expected);
}

TEST_F(AccountLog, ALogThatCannotBeWrittenIsReportedOnceAndTheChangesGoOn) {
  std::filesystem::create_directory(directory_ / kAccountLogFileName);
  EXPECT_FALSE(findOrCreateAccount("Jane", bank.currentAccount, nullptr, linuxFileSystem()));
  EXPECT_FALSE(setAccountBalance("Jane", 0, 9, linuxFileSystem()).error);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Cannot write KELVARO.LOG: ", 0), 0u) << messages[0];
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Jane", 0, 9}));
}

// A disk that fills up under the log's lines: the step is kept all the same.
TEST_F(AccountLog, ALogWriteThatFailsIsReportedOnceAndTheChangeIsKept) {
  FailingFileSystem files;
  files.fail(FileCall::write, 1, ENOSPC, true);  // the log is the only file a record's step appends to
  EXPECT_FALSE(findOrCreateAccount("Jane", bank.currentAccount, nullptr, files));
  EXPECT_FALSE(setAccountBalance("Jane", 0, 9, files).error);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::string("Cannot write KELVARO.LOG: ") + std::strerror(ENOSPC));
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Jane", 0, 9}));
  EXPECT_FALSE(accountJournalPending(disk));
}

// A check of the set-up asks whether a line could be appended, and writes none.
TEST_F(AccountLog, WhetherALineCouldBeAppendedIsToldWithoutWritingOne) {
  bool exists = true;
  EXPECT_EQ(accountLogWritable(exists, disk), 0);
  EXPECT_FALSE(exists);  // the first change creates it
  EXPECT_FALSE(this->exists(kAccountLogFileName));

  writeFile(kAccountLogFileName, "earlier line\n");
  EXPECT_EQ(accountLogWritable(exists, disk), 0);
  EXPECT_TRUE(exists);
  EXPECT_EQ(readFile(kAccountLogFileName), "earlier line\n");

  std::filesystem::remove(directory_ / kAccountLogFileName);
  std::filesystem::create_directory(directory_ / kAccountLogFileName);
  EXPECT_EQ(accountLogWritable(exists, disk), EISDIR);

  // No log, in a folder it cannot be made in; and a folder that cannot be
  // listed, where a log in another letter case may be there.
  std::filesystem::remove(directory_ / kAccountLogFileName);
  FailingFileSystem files;
  files.fail(FileCall::access, 1, EACCES);
  EXPECT_EQ(accountLogWritable(exists, files), EACCES);
  EXPECT_FALSE(exists);
  files.fail(FileCall::listFolder, 1, EIO);
  EXPECT_EQ(accountLogWritable(exists, files), EIO);
  EXPECT_FALSE(this->exists(kAccountLogFileName));
}
