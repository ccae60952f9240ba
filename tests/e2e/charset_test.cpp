// End-to-end: callers whose terminals show UTF-8, with --charset utf8 and
// --charset auto; the caller's screen is read by a terminal model that
// decodes UTF-8, or one that shows CP437.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bank_files.h"
#include "support/caller_modem.h"
#include "support/door_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kQuestion = "Do you want (R)ipScrip, or (A)nsi Graphics? ";
const std::string kChatTitle = "[ Chat Mode ]";
const std::string kFullBlockInUtf8 = "\xE2\x96\x88";  // "█", CP437 0xDB

std::string demoFile(const std::string& name) {
  std::ifstream in(std::string(KELVARO_SOURCE_DIR) + "/demo/files/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The output window, rows 1-23, as a screen shows it.
std::vector<std::string> window(const VtScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 23; ++row) rows.push_back(screen.rowText(row));
  return rows;
}

class CharsetEndToEnd : public DoorTest {
 protected:
  void SetUp() override {
    work.write("KELVARO.CFG", "GAP\r\n.\r\nKelvaro time bank\r\nSam Sysop\r\n0\r\nHANDBACK\\\r\n");
    work.write("SECURITY.LVL", demoFile("SECURITY.LVL"));
    work.write("ATM.ANS", demoFile("ATM.ANS"));
    work.makeDirectory("HANDBACK");
    work.write("HANDBACK/DOORS.TMP", doorsTmpBlock());
    work.write("DOOR.SYS", doorSys({.port = "COM1:", .speed = "19200"}));
  }

  // A caller on COM1 answers the graphics question and reaches the main menu.
  DoorProcess& callToMainMenu(CallerModem& modem, const std::string& charset) {
    DoorProcess& door = start({"KELVARO.CFG", "SECURITY.LVL", "--charset", charset},
                              {.environment = {"KELVARO_COM1=" + modem.deviceName()}});
    EXPECT_TRUE(modem.waitForText(kQuestion));
    modem.send("a");
    EXPECT_TRUE(door.waitForText("Choice :"));
    EXPECT_TRUE(modem.waitForText("Choice :"));
    EXPECT_TRUE(waitUntilBothSidesIdle(door, modem));
    return door;
  }

  void quit(DoorProcess& door) {
    door.type(keys::f9);
    ASSERT_TRUE(door.waitForExit());
    EXPECT_EQ(door.exitCode(), 0);
  }
};

TEST_F(CharsetEndToEnd, Utf8CallerSeesTheAtmScreenAndTypesInUtf8) {
  CallerModem modem(TerminalCharset::utf8);
  ASSERT_TRUE(modem.isOpen());
  DoorProcess& door = callToMainMenu(modem, "utf8");

  // Every glyph of the picture, the panel and the menu in the cell the sysop
  // has it in.
  EXPECT_TRUE(modem.screen().contains(kFullBlockInUtf8)) << modem.screen().text();
  EXPECT_EQ(window(modem.screen()), window(door.screen())) << "caller:\n"
                                                           << modem.screen().text() << "\nsysop:\n"
                                                           << door.describe();

  // What the caller types arrives as CP437, a character split across two
  // writes as one; what CP437 lacks as "?".
  door.type(keys::f10);
  ASSERT_TRUE(modem.waitForText(kChatTitle));
  modem.send("J\xC3");
  // The J shown, so the half character was read on its own.
  ASSERT_TRUE(door.waitFor([](const VtScreen& screen) { return screen.rowText(12) == "J"; }, "the caller's J"));
  modem.send("\xB6rg \xE2\x82\xAC \xE2\x96\xA0");
  ASSERT_TRUE(door.waitForText("Jörg ? ■"));
  ASSERT_TRUE(modem.waitForText("Jörg ? ■"));  // and back to the caller as UTF-8
  EXPECT_EQ(modem.screen().findRow("Jörg ? ■"), door.screen().findRow("Jörg ? ■"));
  door.type(keys::escape);
  ASSERT_TRUE(door.waitForTextGone(kChatTitle));
  quit(door);
}

TEST_F(CharsetEndToEnd, AutoAsksTheTerminalAndLeavesNothingOfTheProbe) {
  struct Case {
    const char* what;
    TerminalCharset terminal;
    bool answers;
    bool utf8;  // what the door should choose
  };
  const Case cases[] = {
      {"a UTF-8 terminal", TerminalCharset::utf8, true, true},
      {"a CP437 terminal", TerminalCharset::cp437, true, false},
      {"a CP437 terminal that does not answer", TerminalCharset::cp437, false, false},
  };
  for (const Case& c : cases) {
    CallerModem modem(c.terminal);
    ASSERT_TRUE(modem.isOpen());
    if (c.answers) modem.answerQuestions();
    DoorProcess& door = callToMainMenu(modem, "auto");

    EXPECT_EQ(window(modem.screen()), window(door.screen())) << c.what << "\n" << modem.screen().text();
    EXPECT_EQ(modem.received().find(kFullBlockInUtf8) != std::string::npos, c.utf8) << c.what;

    // Up to the door's first clear screen, the probe alone: nothing of it
    // stays on the terminal, and the cursor is back where it was.
    const std::string& received = modem.received();
    size_t firstClear = received.find("\x1B[2J");
    ASSERT_NE(firstClear, std::string::npos) << c.what;
    VtScreen probeOnly(80, 25, c.terminal);
    probeOnly.feed(received.substr(0, firstClear));
    EXPECT_EQ(probeOnly.text(), "") << c.what;
    EXPECT_EQ(probeOnly.cursorColumn(), 1) << c.what;
    EXPECT_EQ(probeOnly.cursorRow(), 1) << c.what;
    quit(door);
  }
}

}  // namespace
}  // namespace e2e
