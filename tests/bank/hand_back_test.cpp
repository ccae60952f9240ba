/*
 * Plays scripted calls through the door and checks what each hand-back kind leaves behind: the
 * minutes in DOORS.TMP, the ninth line of MODUSER.DAT, the stored balance and the refusal shown to
 * the caller. The kind and its path travel from the option words through writableDoorOptions into
 * bank.call, so a test sets the options first and then rebuilds bank.call with
 * bankCallFromRecords(). Cases that share a test run SetUp() again, so each starts from the
 * fixture's state.
 */
#include "bank/hand_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "door/command_line.h"
#include "door/session_writable.h"
#include "door/startup.h"
#include "hand_back_call.h"
#include "platform/services.h"

// Each kind is its row: --handback's word chooses the row's class, whose
// file is the one the row names, and --help gives the row a line of its own
// and its file's line, within 80 columns.
TEST_F(BankDoor, EveryHandBackKindIsOneRowOfItsWordAndItsClass) {
  const std::span<const HandBackKindRow> kinds = handBackKinds();
  const HandBackKinds keywords = handBackKeywords();
  // Must hold before the loop, which reads both lists with the same index.
  ASSERT_EQ(keywords.size(), kinds.size());
  const std::string help = helpText(keywords);
  for (size_t i = 0; i < kinds.size(); ++i) {
    const HandBackKindRow& kind = kinds[i];
    SCOPED_TRACE(kind.option.keyword);
    EXPECT_STREQ(keywords[i].keyword, kind.option.keyword);
    const std::string word = kind.option.keyword;
    // The slash at the end names a folder, so the kind has to add its own file name: "node1/"
    // becomes "node1/" plus the row's fileName.
    const std::string given = kind.option.path == HandBackPath::none ? word : word + ":node1/";
    const ParsedCommandLine parsed = parseCommandLine({"KELVARO.CFG", "--handback", given}, DoorOptions{}, keywords);
    ASSERT_EQ(parsed.error, "");
    writableDoorOptions = parsed.options;
    bank.call = bankCallFromRecords();
    // Compares addresses, so a different object of the same class would not pass for the row's
    // own.
    EXPECT_EQ(&handBack(bank), &kind.handBack);
    if (kind.option.fileName) {
      EXPECT_EQ(handBack(bank).file(bank), std::string("node1/") + kind.option.fileName);
      EXPECT_NE(help.find("\r\n  " + std::string(kind.option.fileName) + " "), std::string::npos);
    }
    EXPECT_NE(help.find("\r\n  " + word), std::string::npos);
  }
  writableDoorOptions = DoorOptions{};
  bank.call = bankCallFromRecords();
  // Options nobody set select the first row, so moving another row to the front of the table
  // changes the default kind.
  EXPECT_EQ(&handBack(bank), &kinds.front().handBack);
  EXPECT_EQ(parseCommandLine({"--handback", "sideways"}, DoorOptions{}, keywords).error,
            "Invalid value 'sideways' for option '--handback'!");
  // The first line of the help is cut off here and so is exempt from the width check.
  std::istringstream rows(help.substr(help.find("\r\n") + 2));
  for (std::string row; std::getline(rows, row);) EXPECT_LE(row.size(), 81u) << row;  // 81: with its CR
}

TEST_F(HandBackCall, StartupRefusesAMissingOrShortDoorsTmp) {
  const struct {
    const char* what;
    std::string file;     // what stands at HANDBACK/DOORS.TMP; empty: nothing
    const char* message;  // empty: the call starts
  } cases[] = {
      {"a whole block", kDoorsTmp, ""},
      {"missing", "", "' not found! No BBS package of today writes one: choose yours with --handback."},
      {"short", kDoorsTmp.substr(0, 255), "' is shorter than 256 bytes!"},
  };
  for (const auto& c : cases) {
    SetUp();
    // Cleared for every case: "missing" writes nothing afterwards and must find no file, while the
    // other two put their own there.
    std::filesystem::remove(directory_ / "HANDBACK/DOORS.TMP");
    if (!c.file.empty()) writeFile("HANDBACK/DOORS.TMP", c.file);
    keyboard.type("Local Tester\r");
    // The result is -1 when the start goes through without ending the program, and 1 when it is
    // refused.
    int code = exitCodeOf([this] { startTimeBankDoor(bank, words_); });
    if (*c.message == '\0') {
      EXPECT_EQ(code, -1) << c.what << ": " << trimmedRow(3);
    } else {
      EXPECT_EQ(code, 1) << c.what;
      EXPECT_EQ(bells(), 2u) << c.what;
      // A message wider than the screen goes on in the next row.
      std::string text = screenRow(3) + trimmedRow(4);
      // Row 3 was taken with its blanks so that a wrapped message joins up unbroken. The short
      // message leaves row 4 empty, and those blanks then have to go.
      text.erase(text.find_last_not_of(' ') + 1);
      EXPECT_EQ(text, kSquare + " ERROR: Hand-back file 'HANDBACK/DOORS.TMP" + c.message) << c.what;
    }
  }
  // The other kinds write no DOORS.TMP, so none is needed.
  std::filesystem::remove(directory_ / "HANDBACK/DOORS.TMP");
  for (std::string kind : {"moduser", "none"}) {
    SetUp();
    std::filesystem::remove(directory_ / "HANDBACK/DOORS.TMP");
    writableDoorOptions.handBack = kind;
    bank.call = bankCallFromRecords();
    keyboard.type("Local Tester\r");
    EXPECT_EQ(exitCodeOf([this] { startTimeBankDoor(bank, words_); }), -1);
  }
}

TEST_F(HandBackCall, DoorsTmpAtAPathOfItsOwn) {
  writeFile("node1/doors.tmp", kDoorsTmp);
  writeFile("node2/DOORS.TMP", kDoorsTmp);
  writeFile("node3/minutes.bin", kDoorsTmp);
  for (const char* path : {"node1", "node2/", "node3/minutes.bin"}) {
    // SetUp() runs between the files being written and being read, so this test relies on it
    // leaving the node folders alone. The three paths are a folder without a slash, a folder with
    // one, and the file itself.
    SetUp();
    writableDoorOptions.handBackPath = path;
    bank.call = bankCallFromRecords();
    EXPECT_EQ(call("d5\rqq"), 0) << path;
  }
  EXPECT_EQ(minutesIn(readFile("node1/doors.tmp")), 55);
  EXPECT_EQ(minutesIn(readFile("node2/DOORS.TMP")), 55);
  EXPECT_EQ(minutesIn(readFile("node3/minutes.bin")), 55);
  // A path of its own replaces the configured place: the file there keeps its old minutes.
  EXPECT_EQ(readFile("HANDBACK/DOORS.TMP"), kDoorsTmp);
}

TEST_F(HandBackCall, ModUserDatGetsTheChangeOfTheMinuteBank) {
  const struct {
    const char* what;
    int32_t bank;  // --bank; -1 when not given
    std::string keys;
    const char* line9;
    int32_t balance;
    const char* refusal;  // what the refusal area showed; empty for none
  } cases[] = {
      {"deposits within the bank", 10, "d5\rqw2\rqq", "-3", 13, ""},
      {"a deposit beyond the bank", 4, "d5\r\r\b4\rqq", "-4", 14,
       "The BBS can take back only|4 more minutes|of this call.|"},
      {"withdrawals without a bank", -1, "w6\rqq", "6", 4, ""},
      {"no bank: no deposit", -1, "d\rq", "0", 10,
       "This BBS did not say how|many minutes it can take|back: you can not deposit.|"},
      {"no bank: what was taken out may go back", -1, "w5\rqd3\rqq", "2", 8, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    writableDoorOptions.handBack = "moduser";
    writableDoorOptions.bankMinutes = c.bank;
    bank.call = bankCallFromRecords();
    EXPECT_EQ(callNoting(c.keys), 0) << c.what;
    // Keys left over would mean that the call took another path than the script expects, for
    // instance a refusal that never came.
    EXPECT_EQ(keyboard.pending(), 0u) << c.what;
    EXPECT_EQ(readFile("drop/MODUSER.DAT"), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + std::string(c.line9) + "\r\n")
        << c.what;
    EXPECT_EQ(storedBalance(), c.balance) << c.what;
    EXPECT_EQ(refusalSeen(), c.refusal) << c.what;
    EXPECT_EQ(readFile("HANDBACK/DOORS.TMP"), kDoorsTmp) << c.what;
  }
  // A call that banks every minute gets no two minutes back, as DOORS.TMP would.
  SetUp();
  writableDoorOptions.handBack = "moduser";
  writableDoorOptions.bankMinutes = 30;
  writableDoorOptions.minutesLeft = 8;
  bank.call = bankCallFromRecords();
  EXPECT_EQ(call("d8\rqq"), 0);
  EXPECT_EQ(readFile("drop/MODUSER.DAT"), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-8\r\n");
  EXPECT_EQ(storedBalance(), 18);
}

TEST_F(HandBackCall, ModUserDatReplacesTheFileWhateverItsCase) {
  writeFile("node7/moduser.dat", "stale\r\n");
  writableDoorOptions.handBack = "moduser";
  writableDoorOptions.handBackPath = "node7";
  writableDoorOptions.bankMinutes = 30;
  bank.call = bankCallFromRecords();
  EXPECT_EQ(call("d7\rqq"), 0);
  EXPECT_EQ(readFile("node7/moduser.dat"), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-7\r\n");
  // The lowercase file was written in place; a second one beside it would leave the BBS two files
  // to choose from.
  EXPECT_FALSE(exists("node7/MODUSER.DAT"));
  EXPECT_FALSE(exists("drop/MODUSER.DAT"));
  // A folder that is not there is the quit's run-time error, as for DOORS.TMP.
  SetUp();
  writableDoorOptions.handBack = "moduser";
  writableDoorOptions.handBackPath = "gone/";
  bank.call = bankCallFromRecords();
  // Exit code 3 is the DOS error for a path that is not found.
  EXPECT_EQ(call("q"), 3);
}

TEST_F(HandBackCall, NoHandBackShowsTheBalanceAndMovesNothing) {
  writableDoorOptions.handBack = "none";
  bank.call = bankCallFromRecords();
  // Both d and w are refused before an amount is asked for, so each ENTER answers the refusal and
  // no digits are typed.
  EXPECT_EQ(callNoting("d\rw\rq"), 0);
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(refusalSeen(), "This BBS can not move your|minutes: here you can only|see your balance.|");
  EXPECT_EQ(storedBalance(), 10);
  EXPECT_FALSE(exists("drop/MODUSER.DAT"));
  EXPECT_EQ(readFile("HANDBACK/DOORS.TMP"), kDoorsTmp);
  EXPECT_EQ(refusalAttribute_, 0x0C);  // light red on black, as every refusal
}
