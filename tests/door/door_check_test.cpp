/*
 * Tests the check of the door's set-up, which reads a configuration and its drop file into records
 * it is handed and writes a report with problems and warnings. The steps share one DoorCheck and
 * run in order: the configuration gives the kind and folder, the drop file fills the session, and
 * the caller's identity is judged from both. The fixture builds a node folder in a scratch
 * directory and collects the report from the console's log.
 */
#include "door/door_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/services.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace {
// The check of a configuration and its drop file on records of the test's
// own, through a disk the test can make fail.
class DoorChecks : public FakeDoor {
 protected:
  // Lays out a sound GAP set-up; a test then damages it or writes its own files over it.
  void SetUp() override {
    FakeDoor::SetUp();
    // Binary mode keeps the fixture's bytes, CR LF included, as they are.
    std::ifstream in(std::filesystem::path(KELVARO_SOURCE_DIR) / "tests/fixtures/dropfiles/DOOR.SYS", std::ios::binary);
    scratch_.write("node/DOOR.SYS", {std::istreambuf_iterator<char>(in), {}});
    parameters_ = {
        scratch_.write("door.cfg", "GAP\r\n" + scratch_.path().string() + "/node\r\n\r\nSam Sysop\r\n0\r\n")};
    services().console.teletypeLog = &written_;
  }
  // The console holds a pointer to a member of this fixture, so it is detached before the fixture
  // goes away.
  void TearDown() override {
    services().console.teletypeLog = nullptr;
    FakeDoor::TearDown();
  }

  // The report's lines so far.
  std::string reported() const {
    std::string text;
    for (uint16_t entry : written_) text += static_cast<char>(entry & 0xFF);
    return text;
  }

  TempDirectory scratch_{"kelvaro-door-check"};
  std::vector<std::string> parameters_;
  DoorOptions options_;
  // Passes calls through to the real files until fail() arms an error.
  FailingFileSystem disk_;
  DoorConfig config_;
  DoorSession session_;
  std::vector<uint16_t> written_;
};
}  // namespace

TEST_F(DoorChecks, ReadIntoTheRecordsTheyAreHanded) {
  CheckReport report;
  // The check fills the records named here, so their contents can be looked at after the steps
  // have run.
  DoorCheck check{parameters_, options_, disk_, config_, session_};
  checkDoorConfiguration(report, check);
  checkDropFile(report, check);
  EXPECT_EQ(report.problems(), 0) << reported();
  EXPECT_TRUE(check.dropFileRead);
  EXPECT_EQ(config_.sysopName, "Sam Sysop");
  EXPECT_EQ(session_.userName, "Jane Caller");
  // The figures are those of the DOOR.SYS fixture, shown in the report as well as stored in the
  // session.
  EXPECT_NE(reported().find("(Jane Caller, 43 minutes left, level 50, COM2 at 14400)"), std::string::npos)
      << reported();
  // The door's own records are the start-up's to assign.
  EXPECT_EQ(doorConfig.sysopName, "");
  EXPECT_EQ(doorSession.userName, "");
}

// A drop file that opens but cannot be read, as a failing disk gives it.
TEST_F(DoorChecks, ADropFileThatCannotBeReadIsAProblemWithItsAdvice) {
  CheckReport report;
  DoorCheck check{parameters_, options_, disk_, config_, session_};
  checkDoorConfiguration(report, check);
  // Reading the drop file needs the kind found in the configuration; without it the failure armed
  // below would prove nothing.
  ASSERT_TRUE(check.dropFileKindKnown) << reported();
  // Armed only now, so that the configuration is read undisturbed and the error falls on the drop
  // file.
  disk_.fail(FileCall::readAt, 1, EIO);
  checkDropFile(report, check);
  EXPECT_EQ(report.problems(), 1);
  EXPECT_FALSE(check.dropFileRead);
  // Nothing of a drop file that failed to read reaches the session.
  EXPECT_EQ(session_.userName, "");
  EXPECT_NE(reported().find("Could not read from file: "), std::string::npos) << reported();
  EXPECT_NE(reported().find("it is damaged or not a plain file"), std::string::npos) << reported();
}

// Whose account a call opens and who gets the sysop's menu, as the check
// names them, with a warning where a name is all the BBS's word.
TEST_F(DoorChecks, TheCallersAccountAndTheSysopRuleAreNamedWithTheirWarnings) {
  struct Case {
    const char* what;
    std::string config;  // lines 1-5
    std::string dropFile;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // each found in the report
    // Counts the whole report, not just the lines listed. The last case lists one warning but
    // expects 2: the name without a user number gives the other, as in the case before it.
    int warnings;
  };
  const std::string door32 = "2\r\n5\r\n38400\r\nBBS\r\n12\r\nJane Caller\r\njanie\r\n20\r\n30\r\n1\r\n1\r\n";
  // The sysop's own call: user number 1, login 'sysop', level 90. Under --real-name the account is
  // "Sam Sysop", which is not the configured 'sysop', so number 1 alone does not give the menu.
  const std::string sysop32 = "2\r\n5\r\n38400\r\nBBS\r\n1\r\nSam Sysop\r\nsysop\r\n90\r\n30\r\n1\r\n1\r\n";
  const std::string dorinfo =
      "BBS\r\nSAM\r\nSYSOP\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJANE\r\nCALLER\r\nTOWN\r\n1\r\n20\r\n30\r\n";
  const Case cases[] = {
      {"DOOR32.SYS without the BBS's word",
       "DOOR32",
       door32,
       {},
       {"Account name: DOOR32.SYS line 7, the login: ok (this caller's is 'janie')",
        "Account binding: DOOR32.SYS line 5, the user number: ok (binds each account to its BBS user at its first "
        "call (ZORERAZE.UID); this caller is user 12)",
        "Sysop menu: WARNING: off: DOOR32.SYS needs --sysop-user or --sysop-level, the BBS's word that the caller is "
        "you; add --sysop-user N, your own user number (DOOR32.SYS line 5), or --sysop-level N, the BBS's sysop "
        "level (DOOR32.SYS line 8)"},
       1},
      {"DOOR32.SYS keyed on the real name, the sysop by number",
       "DOOR32",
       sysop32,
       {"--real-name", "--sysop-user", "1"},
       {"Account name: DOOR32.SYS line 6, the real name (--real-name): WARNING: Synchronet",
        "Sysop menu: ok (the account name 'sysop' (configuration line 4) with user number 1 (DOOR32.SYS line 5); not "
        "this caller)"},
       1},
      {"DOOR32.SYS, the sysop's own call",
       "DOOR32",
       sysop32,
       {"--sysop-user", "1", "--sysop-level", "90"},
       {"Sysop menu: ok (the account name 'sysop' (configuration line 4) with user number 1 (DOOR32.SYS line 5) or "
        "level 90 and above (DOOR32.SYS line 8); this caller gets it)"},
       0},
      {"a classic kind with a name and no number",
       "RBBS",
       dorinfo,
       {"--sysop-level", "90"},
       {"Account name: DORINFO1.DEF lines 7 and 8, the user name: WARNING: the name is all DORINFO1.DEF says",
        "Account binding: ok (none: DORINFO1.DEF gives no user number)",
        "Sysop menu: ok (the account name 'sysop' (configuration line 4) with level 90 and above (DORINFO1.DEF line "
        "11); not this caller)"},
       1},
      {"a classic kind, the name alone",
       "RBBS",
       dorinfo,
       {},
       {"Sysop menu: WARNING: the account name 'sysop' (configuration line 4) alone: any caller who gives that name "
        "gets it; not this caller; add --sysop-level N, the BBS's sysop level (DORINFO1.DEF line 11)"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, lines reported for an earlier case could satisfy this one.
    written_.clear();
    // Covers just the two kinds in the table; a case of another kind needs its file name here. The
    // names are lower case on disk, while the report gives them in upper case.
    const std::string drop = c.config == "DOOR32" ? "door32.sys" : "dorinfo1.def";
    scratch_.write("node/" + drop, c.dropFile);
    parameters_ = {
        scratch_.write("door.cfg", c.config + "\r\n" + scratch_.path().string() + "/node\r\n\r\nsysop\r\n0\r\n")};
    DoorOptions options;
    options.realNameIsKey = std::find(c.options.begin(), c.options.end(), "--real-name") != c.options.end();
    // Writing the bound as i + 1 keeps the value's index in range and copes with an empty list,
    // where size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < c.options.size(); ++i) {
      if (c.options[i] == "--sysop-user") options.sysopUserNumber = std::stoi(c.options[i + 1]);
      if (c.options[i] == "--sysop-level") options.sysopLevel = std::stoi(c.options[i + 1]);
    }
    DoorConfig config;
    DoorSession session;
    CheckReport report;
    // Uses records local to the case, so no name, number or level is left from the one before.
    DoorCheck check{parameters_, options, disk_, config, session};
    checkDoorConfiguration(report, check);
    checkDropFile(report, check);
    // The identity step judges the session, so going on without a drop file that was read would
    // only give misleading failures.
    ASSERT_TRUE(check.dropFileRead) << reported();
    checkCallerIdentity(report, check);
    for (const std::string& line : c.lines) {
      EXPECT_NE(reported().find(line), std::string::npos) << line << "\nin\n" << reported();
    }
    EXPECT_EQ(report.warnings(), c.warnings) << reported();
  }
}
