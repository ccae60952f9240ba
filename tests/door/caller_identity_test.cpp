// Whose account a call opens and who gets the sysop's menu, on drop files as
// the BBS packages write them: the login keys the account, the user number
// binds it, and the menu needs the BBS's word (the user number or level).
#include "door/caller_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "account/account_binding.h"
#include "account/account_file.h"
#include "door/drop_files.h"
#include "door/startup.h"
#include "tests/bank/bank_fixture.h"

namespace {
DoorOptions optionsWith(void (*set)(DoorOptions&)) {
  DoorOptions options;
  set(options);
  return options;
}

// A user of the BBS as its drop file names them.
struct BbsUser {
  std::string realName;
  std::string login;
  int32_t number;
  int level;
};

std::string lines(const std::vector<std::string>& texts, const char* end) {
  std::string text;
  for (const std::string& line : texts) text += line + end;
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each as the package's own source writes it (see drop_file_readers.cpp).
struct PackageRow {
  const char* package;
  const char* keyword;
  std::string (*write)(const BbsUser& user);
};

const PackageRow kPackages[] = {
    // Synchronet: line 5 the number, 6 the real name, 7 the alias, 8 the level; LF for a native door.
    {"Synchronet DOOR32.SYS", "DOOR32",
     [](const BbsUser& u) {
       return lines({"2", "5", "38400", "Synchronet 3.19", std::to_string(u.number), u.realName, u.login,
                     std::to_string(u.level), "30", "1", "1"},
                    "\n");
     }},
    // WWIV: the user name on line 7, as WWIV keeps it (upper case); seconds on line 9.
    {"WWIV DOOR32.SYS", "DOOR32",
     [](const BbsUser& u) {
       return lines({"0", "0", "38400", "WWIV 5.7", std::to_string(u.number), u.realName, upper(u.login),
                     std::to_string(u.level), "1800", "1", "1"},
                    "\n");
     }},
    {"ENiGMA DOOR32.SYS", "DOOR32",
     [](const BbsUser& u) {
       return lines({"2", "-1", "57600", "Harbor BBS", std::to_string(u.number), u.realName, u.login,
                     std::to_string(u.level), "546", "1", "1"},
                    "\r\n");
     }},
    // Maximus NG writes the user's name on lines 6 and 7 alike.
    {"Maximus NG DOOR32.SYS", "DOOR32",
     [](const BbsUser& u) {
       return lines({"2", "7", "38400", "Harbor BBS", std::to_string(u.number), u.login, u.login,
                     std::to_string(u.level), "57", "ANSI", "1"},
                    "\n");
     }},
    // Synchronet's DOOR.SYS: the name on line 10 (its alias), the level on 15, the number on 26.
    {"DOOR.SYS", "GAP",
     [](const BbsUser& u) {
       std::vector<std::string> text(52, "0");
       text[0] = "COM0:", text[9] = u.login, text[14] = std::to_string(u.level), text[19] = "GR";
       text[25] = std::to_string(u.number), text[35] = u.login;
       return lines(text, "\r\n");
     }},
    // CHAIN.TXT keys on line 3, the real name, which may repeat: the number binds it.
    {"CHAIN.TXT", "WWIV",
     [](const BbsUser& u) {
       std::vector<std::string> text(21, "0");
       text[0] = std::to_string(u.number), text[1] = upper(u.login), text[2] = u.realName;
       text[10] = std::to_string(u.level), text[19] = "KB";
       return lines(text, "\r\n");
     }},
    {"SFDOORS.DAT", "SF",
     [](const BbsUser& u) {
       std::vector<std::string> text(24, "0");
       text[0] = std::to_string(u.number), text[1] = u.realName, text[9] = "TRUE", text[10] = std::to_string(u.level);
       return lines(text, "\r\n");
     }},
    {"TRIBBS.SYS", "TRIBBS",
     [](const BbsUser& u) {
       std::vector<std::string> text(19, "0");
       text[0] = std::to_string(u.number), text[1] = u.realName, text[3] = std::to_string(u.level);
       text[5] = "Y", text[18] = u.login;
       return lines(text, "\r\n");
     }},
};

const BbsUser kJane{"Jane Caller", "janie", 12, 20};
const BbsUser kOtherJane{"Jane Caller", "jane2", 13, 20};  // a new user with Jane's real name
const BbsUser kSysop{"Sam Sysop", "sysop", 1, 90};

class CallerIdentity : public BankDoor {
 protected:
  // The caller of `user`'s drop file as a start reads it, with `options`.
  DoorSession callerOf(const PackageRow& row, const BbsUser& user, const DoorOptions& options = {}) {
    config = {};
    config.bbsType = dropFileKindOf(row.keyword);
    config.dropFileName = "drop.file";
    writeFile("drop.file", row.write(user));
    DoorSession session;
    EXPECT_FALSE(readDropFile(config, options, disk, session)) << row.package;
    return session;
  }

  AccountLogon logOn(const DoorSession& caller, AccountRecord& account) {
    return findOrCreateBoundAccount(caller.accountName, caller.userNumber, account, nullptr, disk).value;
  }

  // Configuration line 4 holds the name the sysop's own drop file keys on.
  bool getsSysopMenu(const PackageRow& row, const BbsUser& user, const DoorOptions& options) {
    const CountedString sysop = callerOf(row, kSysop).accountName;
    const DoorSession caller = callerOf(row, user, options);
    config.sysopName = sysop;
    return sysopRuleAdmits(sysopRuleFor(config.bbsType, options, config), config, caller);
  }

  DoorConfig config;
};
}  // namespace

TEST_F(CallerIdentity, ASecondUserWithTheSameNameNeverReachesTheFirstUsersMinutes) {
  for (const PackageRow& row : kPackages) {
    SCOPED_TRACE(row.package);
    for (const char* name : {kAccountFileName, kAccountBindingFileName}) std::remove(name);
    AccountRecord first;
    const DoorSession jane = callerOf(row, kJane);
    ASSERT_NE(logOn(jane, first), AccountLogon::taken);
    setAccountBalance(first.name, first.recordNumber, 10, disk);
    const std::string accounts = readFile(kAccountFileName);

    // Same real name, another login and user number: another account, or none.
    AccountRecord second;
    const DoorSession otherJane = callerOf(row, kOtherJane);
    const AccountLogon logon = logOn(otherJane, second);
    EXPECT_EQ(second.balance, 0);
    EXPECT_TRUE(logon == AccountLogon::taken || second.name != first.name) << second.name;

    // The same login (or name) with another user number: the name is taken, nothing changes.
    for (const char* name : {kAccountBindingFileName}) ASSERT_TRUE(exists(name)) << name;
    const std::string bindings = readFile(kAccountBindingFileName);
    const std::string afterSecond = readFile(kAccountFileName);
    AccountRecord impostor;
    EXPECT_EQ(logOn(callerOf(row, {kJane.realName, kJane.login, 99, 20}), impostor), AccountLogon::taken);
    EXPECT_EQ(impostor.balance, 0);
    EXPECT_EQ(readFile(kAccountFileName), afterSecond);
    EXPECT_EQ(readFile(kAccountBindingFileName), bindings);
    EXPECT_EQ(afterSecond.substr(0, accounts.size()), accounts);

    // Jane herself still has her minutes.
    AccountRecord again;
    EXPECT_EQ(logOn(callerOf(row, kJane), again), AccountLogon::found);
    EXPECT_EQ(again.balance, 10);
  }
}

TEST_F(CallerIdentity, DOOR32SysKeysOnTheLoginAndGreetsByTheRealName) {
  const PackageRow& synchronet = kPackages[0];
  const DoorSession jane = callerOf(synchronet, kJane);
  EXPECT_EQ(jane.accountName, "janie");
  EXPECT_EQ(jane.userName, "Jane Caller");
  EXPECT_EQ(callerOf(synchronet, kJane, optionsWith([](DoorOptions& o) { o.realNameIsKey = true; })).accountName,
            "Jane Caller");
  // --alias greets by the login too; on a classic kind it also keys on the alias.
  EXPECT_EQ(callerOf(synchronet, kJane, optionsWith([](DoorOptions& o) { o.aliasIsName = true; })).userName, "janie");
  const PackageRow& tribbs = kPackages[7];
  EXPECT_EQ(callerOf(tribbs, kJane).accountName, "Jane Caller");
  EXPECT_EQ(callerOf(tribbs, kJane, optionsWith([](DoorOptions& o) { o.aliasIsName = true; })).accountName, "janie");
}

TEST_F(CallerIdentity, TheSysopMenuNeedsTheBbsWordBesidesTheName) {
  const DoorOptions none;
  const DoorOptions byNumber = optionsWith([](DoorOptions& o) { o.sysopUserNumber = 1; });
  const DoorOptions byLevel = optionsWith([](DoorOptions& o) { o.sysopLevel = 90; });
  const BbsUser realNameIsSysop{"Sam Sysop", "kvfake", 40, 20};
  const BbsUser loginIsSysop{"Kv Thief", "sysop", 41, 20};  // a BBS where nobody held the login yet
  for (const PackageRow& row : kPackages) {
    SCOPED_TRACE(row.package);
    const bool door32 = std::string(row.keyword) == "DOOR32";
    for (const DoorOptions& options : {byNumber, byLevel}) {
      EXPECT_FALSE(getsSysopMenu(row, realNameIsSysop, options));
      EXPECT_FALSE(getsSysopMenu(row, loginIsSysop, options));
    }
    EXPECT_TRUE(getsSysopMenu(row, kSysop, byNumber));
    EXPECT_TRUE(getsSysopMenu(row, kSysop, byLevel));
    EXPECT_FALSE(getsSysopMenu(row, {kSysop.realName, kSysop.login, kSysop.number, 89}, byLevel));
    // Without either option a DOOR32.SYS name is no proof; a classic kind's
    // name alone still decides, as it always did (and --check warns).
    EXPECT_EQ(getsSysopMenu(row, kSysop, none), !door32);
  }
}

TEST(SysopRule, ALocalLogonAnEmptyLineFourAndAProofTheKindCannotGive) {
  DoorConfig config;
  config.sysopName = "Sam Sysop";
  DoorSession sam;
  sam.userName = sam.accountName = "Sam Sysop";
  DoorOptions byNumber;
  byNumber.sysopUserNumber = 1;
  // At the sysop's console the name decides.
  EXPECT_TRUE(sysopRuleAdmits(sysopRuleFor(nullptr, byNumber, config), config, sam));
  // DORINFO1.DEF gives no user number: --sysop-user alone opens nothing.
  const SysopRule dorinfo = sysopRuleFor(dropFileKindOf("RBBS"), byNumber, config);
  EXPECT_TRUE(dorinfo.off);
  EXPECT_EQ(dorinfo.description, "off: DORINFO1.DEF gives no user number for --sysop-user");
  config.sysopName.clear();
  sam.accountName.clear();
  sam.userName.clear();
  EXPECT_FALSE(sysopRuleAdmits(sysopRuleFor(nullptr, byNumber, config), config, sam));
}
