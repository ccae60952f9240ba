// End-to-end: the door started the way a BBS starts it, after writing its
// drop file, in whatever letter case the BBS chose.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/bank_files.h"
#include "support/door_test.h"

namespace e2e {
namespace {

std::string dropFileFixture(const std::string& name) {
  std::ifstream in(std::string(KELVARO_SOURCE_DIR) + "/tests/fixtures/dropfiles/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text with line `number` (from 1) replaced; CR LF lines.
std::string withLine(const std::string& text, int number, const std::string& line) {
  size_t start = 0;
  for (int i = 1; i < number; ++i) start = text.find("\r\n", start) + 2;
  return text.substr(0, start) + line + text.substr(text.find("\r\n", start));
}

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

std::string config(const std::string& kind) { return kind + "\r\ndrop\r\nThe Harbor\r\nJohn Sysop\r\n0\r\n\r\n"; }

using DropFilesEndToEnd = DoorTest;

TEST_F(DropFilesEndToEnd, CallerOfALowerCaseChainTxtIsOnTheStatusBar) {
  work.makeDirectory("drop");
  // A local call: no speed, no port.
  work.write("drop/chain.txt", withLine(withLine(dropFileFixture("CHAIN.TXT"), 20, "0"), 21, "0"));
  work.write("door.cfg", config("wwiv"));
  work.write("DOORS.TMP", doorsTmpBlock());
  DoorProcess& door = start({"door.cfg"});
  ASSERT_TRUE(door.waitForText("Jane Caller"));
  ASSERT_TRUE(door.waitForText("(LOCAL)"));
  EXPECT_NE(door.row(25).find("Security Level: 50"), std::string::npos) << door.describe();
  EXPECT_NE(door.row(25).find("Time Left : 43"), std::string::npos) << door.describe();
}

TEST_F(DropFilesEndToEnd, DamagedOrMissingDropFilesEndWithTheirMessage) {
  const struct {
    const char* kind;
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"GAP", "door.sys", withLine(dropFileFixture("DOOR.SYS"), 15, "SYSOP"),
       "\u25A0 ERROR: Could not read from file: drop/DOOR.SYS"},
      {"PCB", "PCBOARD.SYS", dropFileFixture("PCBOARD.SYS"), "\u25A0 ERROR: drop/USERS not found!"},
      // Binary junk in lines: line 4's number is none.
      {"TRIBBS", "TRIBBS.SYS", repeated(std::string("\xDB\xB1\0\r\n", 5), 40),
       "\u25A0 ERROR reading from file: drop/TRIBBS.SYS!"},
  };
  for (const auto& c : cases) {
    WorkDir scratch;
    scratch.makeDirectory("drop");
    scratch.write(std::string("drop/") + c.file, c.bytes);
    scratch.write("door.cfg", config(c.kind));
    DoorProcess door(scratch.path(), {.arguments = {"door.cfg"}});
    EXPECT_TRUE(door.waitForText(c.message)) << c.kind;
    ASSERT_TRUE(door.waitForExit()) << c.kind;
    EXPECT_EQ(door.exitCode(), 1) << c.kind;
  }
}

}  // namespace
}  // namespace e2e
