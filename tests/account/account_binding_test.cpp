// The binding of accounts to the BBS's users: the logon binds a name the
// first time it comes with a user number and refuses it with another; the
// sysop's rename carries the binding, and --unbind frees a name.
#include "account/account_binding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "account/account_file.h"
#include "account/account_journal.h"
#include "account/account_log.h"
#include "tests/bank/bank_fixture.h"

namespace {
// The number 0 stands for a name bound to nobody, so a freed record is written as
// bindingBytes(name, 0). Expected files are built by joining records in file order, which lets a
// test check positions as well as contents.
std::string bindingBytes(const std::string& name, int32_t userNumber) {
  const AccountBindingBytes bytes = encodeAccountBinding({name, userNumber});
  return std::string(bytes.begin(), bytes.end());
}

class AccountBindings : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    writeFile(kAccountFileName, recordBytes({"janie", 0, 10}) + recordBytes({"Jane Caller", 1, 25}));
    // The table tests call SetUp again for each row, so these two files are removed here.
    // Otherwise a binding or log line from one row could decide the result of the next.
    for (const char* name : {kAccountBindingFileName, kAccountLogFileName}) std::remove(name);
  }

  // A file that is absent and one that is empty both read as "", so a comparison with "" does not
  // tell them apart.
  std::string bindings() const { return exists(kAccountBindingFileName) ? readFile(kAccountBindingFileName) : ""; }
  std::string log() const { return exists(kAccountLogFileName) ? readFile(kAccountLogFileName) : ""; }
};
}  // namespace

TEST(AccountBindingRecord, ThirtyFiveBytesNameThenNumber) {
  const std::string bytes = bindingBytes("janie", 0x01020304);
  // A wrong size stops the test here, before the decoder is handed a pointer that carries no
  // length.
  ASSERT_EQ(bytes.size(), kAccountBindingSize);
  // One length byte, 30 bytes of name padded with zeros, then the number with its low byte first:
  // 1 + 5 + 25 + 4 = 35, and 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(bytes, std::string("\x05janie", 6) + std::string(25, '\0') + "\x04\x03\x02\x01");
  EXPECT_EQ(decodeAccountBinding(reinterpret_cast<const uint8_t*>(bytes.data())),
            (AccountBinding{"janie", 0x01020304}));
  // A damaged length reads as 30 characters.
  std::string damaged = bytes;
  // The length byte now claims 255 characters, but the name field has 30. The decoder has to stop
  // there, or the name would run on into the user number.
  damaged[0] = '\xFF';
  EXPECT_EQ(decodeAccountBinding(reinterpret_cast<const uint8_t*>(damaged.data())).name.size(), 30u);
}

TEST_F(AccountBindings, TheLogonBindsANameOnceAndRefusesItToAnotherUser) {
  struct Case {
    const char* what;
    std::string boundBefore;  // the binding file before the call
    const char* name;
    int32_t userNumber;
    AccountLogon outcome;
    int32_t balance;           // what the caller sees
    std::string boundAfter;    // the binding file after it ("=": unchanged)
    const char* loggedAction;  // nullptr: nothing logged
  };
  // The last two rows check where the record goes. The one for "x" fills bytes 0 to 34, so janie's
  // belongs at offset 35 both times: over the freed record, and over the three bytes of the cut
  // one, where the file grows from 38 to 70 bytes. Appending after the cut bytes would leave every
  // later record out of step.
  const Case cases[] = {
      {"an account's first call with a number", "", "janie", 12, AccountLogon::found, 10, bindingBytes("janie", 12),
       "| janie | bound to BBS user 12 |"},
      {"its owner again", bindingBytes("janie", 12), "janie", 12, AccountLogon::found, 10, "=", nullptr},
      {"another user with its name", bindingBytes("janie", 12), "janie", 13, AccountLogon::taken, 0, "=", nullptr},
      {"a drop file without a number: names alone", bindingBytes("janie", 12), "janie", 0, AccountLogon::found, 10, "=",
       nullptr},
      {"a new name, bound with its account", "", "kv99", 14, AccountLogon::created, 0, bindingBytes("kv99", 14),
       "| kv99 | new account, bound to BBS user 14 |"},
      {"a deleted account's name stays its user's", bindingBytes("kv99", 14), "kv99", 15, AccountLogon::taken, 0, "=",
       nullptr},
      {"a name freed by --unbind is bound in its place", bindingBytes("x", 3) + bindingBytes("janie", 0), "janie", 13,
       AccountLogon::found, 10, bindingBytes("x", 3) + bindingBytes("janie", 13), "| janie | bound to BBS user 13 |"},
      {"a cut last record is written over", bindingBytes("x", 3) + "\x05ja", "janie", 13, AccountLogon::found, 10,
       bindingBytes("x", 3) + bindingBytes("janie", 13), "| janie | bound to BBS user 13 |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework ran SetUp just once for the whole test, so each row starts its files afresh
    // here, before its own binding file is written.
    SetUp();
    if (!c.boundBefore.empty()) writeFile(kAccountBindingFileName, c.boundBefore);
    const std::string accountsBefore = readFile(kAccountFileName);
    AccountRecord account;
    EXPECT_EQ(findOrCreateBoundAccount(c.name, c.userNumber, account, nullptr, disk).value, c.outcome);
    // A refused caller gets 0 although janie's stored balance is 10, so the refusal gives away
    // nothing about the account.
    EXPECT_EQ(account.balance, c.balance);
    EXPECT_EQ(bindings(), c.boundAfter == "=" ? c.boundBefore : c.boundAfter);
    // Only a new account may change the account file. For the refused kv99 this also shows that no
    // account was made before the binding was checked.
    if (c.outcome != AccountLogon::created) {
      EXPECT_EQ(readFile(kAccountFileName), accountsBefore);
    }
    if (c.loggedAction) {
      EXPECT_NE(log().find(c.loggedAction), std::string::npos) << log();
    } else {
      EXPECT_EQ(log(), "");
    }
  }
}

TEST_F(AccountBindings, ARenameMovesTheAccountAndItsBindingOrChangesNothing) {
  struct Case {
    const char* what;
    std::string boundBefore;
    const char* oldName;
    std::string newName;
    AccountRename outcome;
  };
  const std::string janieBound = bindingBytes("janie", 12);
  // In the row with two bindings no account is called jc, so the binding to user 8 alone blocks
  // the rename. The 31-character name is one more than the record's name field holds.
  const Case cases[] = {
      {"no such account", "", "Nobody", "jane", AccountRename::notFound},
      {"the name is another account's", "", "Jane Caller", "janie", AccountRename::nameTaken},
      {"both names bound to different users", bindingBytes("Jane Caller", 7) + bindingBytes("jc", 8), "Jane Caller",
       "jc", AccountRename::boundElsewhere},
      {"an empty name", "", "Jane Caller", "", AccountRename::badName},
      {"a name of 31 characters", "", "Jane Caller", std::string(31, 'x'), AccountRename::badName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (!c.boundBefore.empty()) writeFile(kAccountBindingFileName, c.boundBefore);
    const std::string accountsBefore = readFile(kAccountFileName);
    EXPECT_EQ(renameAccount(c.oldName, c.newName, disk).value, c.outcome);
    // A refused rename must leave the accounts, the bindings and the log alike, since a change to
    // just one would part an account from its user.
    EXPECT_EQ(readFile(kAccountFileName), accountsBefore);
    EXPECT_EQ(bindings(), c.boundBefore);
    EXPECT_EQ(log(), "");
  }

  // Moved: same place, number and balance; the old name's binding goes with it.
  SetUp();
  writeFile(kAccountBindingFileName, bindingBytes("Jane Caller", 7));
  ASSERT_EQ(renameAccount("Jane Caller", "jc", disk).value, AccountRename::renamed);
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"janie", 0, 10}) + recordBytes({"jc", 1, 25}));
  // The whole file is compared: one record under the new name, with none left for "Jane Caller"
  // that would keep the old name bound to user 7.
  EXPECT_EQ(bindings(), bindingBytes("jc", 7));
  EXPECT_NE(log().find("| Jane Caller | renamed to jc | balance 25 -> 25 | minutes - | sysop\n"), std::string::npos)
      << log();
  // The new name's own binding stays when the old one had none.
  SetUp();
  writeFile(kAccountBindingFileName, bindingBytes("jc", 9));
  ASSERT_EQ(renameAccount("Jane Caller", "jc", disk).value, AccountRename::renamed);
  // Only the number is asked for here, so this case leaves open where the record stands in the
  // file.
  EXPECT_EQ(accountBoundUser("jc", disk).value, 9);
}

TEST_F(AccountBindings, UnbindFreesTheNameForTheNextUserNumber) {
  writeFile(kAccountBindingFileName, bindingBytes("janie", 12));
  EXPECT_TRUE(unbindAccount("janie", disk).value);
  // Unbinding keeps the record in its place and sets its number to 0, so the records after it need
  // not move.
  EXPECT_EQ(bindings(), bindingBytes("janie", 0));
  EXPECT_NE(log().find("| janie | unbound from BBS user 12 |"), std::string::npos) << log();
  // The name is still in the file but bound to nobody, so there is nothing to free a second time.
  EXPECT_FALSE(unbindAccount("janie", disk).value);
  AccountRecord account;
  // User 13 would have been refused while the name belonged to 12; now the logon finds the account
  // and binds it anew.
  EXPECT_EQ(findOrCreateBoundAccount("janie", 13, account, nullptr, disk).value, AccountLogon::found);
  EXPECT_EQ(accountBoundUser("janie", disk).value, 13);
}

// A binding left half done for a binding file put back from a copy since:
// the journal is cleared and the file left as it is.
TEST_F(AccountBindings, ABindingJournalForAFileReplacedSinceIsClearedAndChangesNothing) {
  AccountJournalStep step;
  step.what = "bind";
  step.account = "janie";
  step.binding = JournalRecordWrite{0, 0, "", bindingBytes("janie", 12)};
  step.logText = "a line\n";
  writeFile(kAccountJournalFileName, encodeAccountJournal(step));
  // The file put back holds two records, 70 bytes, and none for janie, so writing the journal's
  // record at the start would destroy ann's binding.
  const std::string copy = bindingBytes("ann", 3) + bindingBytes("bob", 4);
  writeFile(kAccountBindingFileName, copy);
  // Inspecting only reports the state. The journal is still there for the next call, which clears
  // it even though it merely asks for a number.
  EXPECT_EQ(inspectAccountJournal(disk).outcome, JournalOutcome::stale);
  EXPECT_EQ(accountBoundUser("janie", disk).value, 0);  // the next step settles it
  EXPECT_EQ(bindings(), copy);
  // The journal's log text is dropped along with its record, so the log does not tell of a binding
  // that was never made.
  EXPECT_EQ(log(), "");
  EXPECT_EQ(readFile(kAccountJournalFileName), "");
}
