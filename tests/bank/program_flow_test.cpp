/*
 * Tests the parts that frame a call: the graphics question, the closing screen, and complete local
 * calls from logon to quit. A complete call queues its keys beforehand and runs the program until
 * it ends, then reads the two files a quit writes, the accounts and DOORS.TMP. Both are written at
 * the quit alone, so a call that ends earlier must leave them as they were.
 */
#include "bank/program_flow.h"

#include <gtest/gtest.h>

#include <string>

#include "bank/time_bank_state.h"
#include "bank_fixture.h"
#include "door/caller_line.h"
#include "door/session_writable.h"
#include "platform/keyboard.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kF1 = 0x3B;

class ProgramFlow : public BankDoor {
 protected:
  // Drops columns 1 to 45, so the text starts at the panel's first column, 46; a row that ends
  // before that gives an empty string.
  std::string panelText(int row) const {
    std::string text = trimmedRow(row);
    return text.size() > 45 ? text.substr(45) : "";
  }
};

// A whole call through a local logon: "/L" names no security-level file.
class LocalCall : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    writeFile("KELVARO.CFG", "GAP\r\n.\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    writeFile("HANDBACK/DOORS.TMP", handBack_);
    words_ = {"KELVARO.CFG", "/L"};
  }

  // The name at the prompt, the graphics answer, ENTER past the security-level
  // error screen, then the caller's keys.
  int call(const std::string& keys, const char* graphics = "a", const char* name = "Local Tester") {
    keyboard.type(name);
    keyboard.type("\r");
    keyboard.type(graphics);
    keyboard.type("\r");
    // Sent byte by byte because a key string may hold a 0, which introduces an extended key and
    // would end a C string.
    for (char key : keys) keyboard.type({static_cast<uint8_t>(key)});
    return exitCodeOf([this] { runTimeBank(disk, words_); });
  }

  std::string storedAccounts() const { return readFile(kAccountFileName); }
  int16_t minutesHandedBack() const { return minutesIn(readFile("HANDBACK/DOORS.TMP")); }

  std::vector<std::string> words_;
  // 256 bytes with the minutes in bytes 6 and 7, low byte first: 0x2D is 45. That differs from the
  // call's 60, so a result worked out from the file's old value would show.
  std::string handBack_ = std::string(6, 'h') + std::string("\x2D\x00", 2) + std::string(248, 'k');
};
}  // namespace

TEST_F(ProgramFlow, GraphicsQuestionWaitsForROrAWithoutEcho) {
  struct Case {
    const char* answer;
    bool rip;
  };
  const Case cases[] = {{"a", false}, {"A", false}, {"r", true}, {"R", true}};
  goRemote();
  for (const Case& c : cases) {
    line.sent.clear();
    // The x, ENTER, blank and F1 are no answers and must be swallowed silently before the real
    // one.
    keyboard.type("x\r ");
    keyboard.pressExtended(kF1);
    keyboard.type(c.answer);
    callerLineUseUtf8(true);
    writableDoorSession.ansi = false;  // the drop file said ASCII
    askGraphicsMode(bank);
    EXPECT_TRUE(doorSession.ansi) << "the answer is the caller's word: " << c.answer;
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(bank.ripMode, c.rip) << c.answer;
    EXPECT_EQ(callerLine.utf8, !c.rip) << "a RIP terminal shows CP437";
    size_t question = line.sent.find("Do you want (R)ipScrip, or (A)nsi Graphics? ");
    ASSERT_NE(question, std::string::npos);
    // The question is 44 characters long and contains R and A itself, so the search for an echo
    // has to start behind it.
    std::string after = line.sent.substr(question + 44);
    EXPECT_EQ(after.find_first_of("xrRaA\a"), std::string::npos) << "no echo, no bell: " << after;
  }
}

TEST_F(ProgramFlow, ClosingScreenInThePanelOrOnAClearRipScreen) {
  // The 30 characters fill columns 46 to 75; clearing the panel's 28 columns leaves the two in 74
  // and 75.
  services().console.gotoXY(46, 10);
  services().console.writeText(std::string(30, 'x'));
  drawClosingScreen(bank);
  EXPECT_EQ(trimmedRow(10), std::string(73, ' ') + "xx");  // 28 blanks from column 46
  EXPECT_EQ(panelText(5), "  Kelvaro Version " KELVARO_VERSION);
  EXPECT_EQ(services().console.cell(48, 5).attribute, 0x0E);
  EXPECT_EQ(services().console.cell(46, 7).attribute, 0x0C);
  EXPECT_EQ(services().console.cell(46, 8).attribute, 0x0F);
  EXPECT_EQ(services().console.cell(46, 9).attribute, 0x09);
  EXPECT_NE(panelText(7), "");
  EXPECT_EQ(events.waitedMs, 5000u);

  bank.ripMode = true;
  drawClosingScreen(bank);
  EXPECT_EQ(trimmedRow(10), "");
  EXPECT_EQ(trimmedRow(3), "      Kelvaro Version " KELVARO_VERSION);
}

TEST_F(LocalCall, DepositIsHandedBackAndBankedAtTheQuit) {
  EXPECT_EQ(call("d5\rqq"), 0);
  EXPECT_EQ(keyboard.pending(), 0u);
  // 60 minutes for a local logon, 5 of them banked.
  EXPECT_EQ(minutesHandedBack(), 55);
  std::string handBack = readFile("HANDBACK/DOORS.TMP");
  EXPECT_EQ(handBack.substr(0, 6), handBack_.substr(0, 6));
  EXPECT_EQ(handBack.substr(8), handBack_.substr(8));
  EXPECT_EQ(storedAccounts(), recordBytes({"Local Tester", 0, 5}));
  EXPECT_EQ(doorSession.doorTitle, "Kelvaro Version " KELVARO_VERSION " <ANSI MODE>");
}

TEST_F(LocalCall, SysopsTimeKeysDuringTheCallAreNotHandedBack) {
  // Each 0 and scan code make one key. F7 comes twice and F6 once, so equal and opposite steps
  // would not cancel out unnoticed.
  const std::string keys = {0, scan::f7, 0, scan::f7, 0, scan::f6, 'q'};
  EXPECT_EQ(call(keys), 0);
  EXPECT_EQ(minutesHandedBack(), 60);
}

TEST_F(LocalCall, AnEndInsideAKeyWaitWritesNeitherFile) {
  // A balance of 7 on file makes the missing write visible: a saved deposit would read 12.
  writeFile(kAccountFileName, recordBytes({"Local Tester", 0, 7}));
  EXPECT_EQ(call("d5\r"), 0);  // banked in memory, then the caller goes idle
  EXPECT_EQ(storedAccounts(), recordBytes({"Local Tester", 0, 7}));
  EXPECT_EQ(readFile("HANDBACK/DOORS.TMP"), handBack_);
}

TEST_F(LocalCall, RipCallHasItsTitle) {
  writableCommandLine = {"KELVARO.CFG", "/l"};
  bank.call = bankCallFromRecords();
  EXPECT_EQ(call("q", "r", "Rip Tester"), 0);
  EXPECT_EQ(doorSession.doorTitle, "Kelvaro Version " KELVARO_VERSION " <RIP MODE>");
  EXPECT_EQ(minutesHandedBack(), 60);
  // A new caller who moved nothing still gets an account with a balance of 0 at the quit.
  EXPECT_EQ(storedAccounts(), recordBytes({"Rip Tester", 0, 0}));
}
