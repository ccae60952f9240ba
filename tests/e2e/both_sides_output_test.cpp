// End-to-end: the door's output on the sysop's real terminal. What the local
// interpreter makes of the door's text must be what a terminal shows, and
// nothing the door sends may reach the status rows.
#include <gtest/gtest.h>

#include <string>

#include "support/bank_files.h"
#include "support/door_test.h"

namespace e2e {
namespace {

const std::string kQuestion = "Do you want (R)ipScrip, or (A)nsi Graphics? ";

class BothSidesOutputEndToEnd : public DoorTest {
 protected:
  // A local logon, up to the graphics question.
  DoorProcess& logOn() {
    work.write("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n\r\n");
    work.write("DOORS.TMP", doorsTmpBlock());
    DoorProcess& door = start({"door.cfg", "/L"});
    EXPECT_TRUE(door.waitForText("Please enter your name"));
    door.type("Sam Spade" + std::string(keys::enter));
    EXPECT_TRUE(door.waitForText(kQuestion));
    return door;
  }

  static void expectStatusBar(const DoorProcess& door) {
    EXPECT_EQ(door.screen().textAt(1, 24, 11), " Sam Spade ") << door.describe();
    EXPECT_EQ(door.screen().textAt(66, 24, 11), "Time On  : ");
    EXPECT_EQ(door.screen().textAt(1, 25, 19), " Security Level: 0 ");
    EXPECT_EQ(door.screen().textAt(33, 25, 15), "[HOME] For Help");
    EXPECT_EQ(door.screen().textAt(52, 25, 7), "(LOCAL)");
    EXPECT_EQ(door.screen().textAt(66, 25, 11), "Time Left :");
    for (int row : {24, 25}) {
      for (int column = 1; column <= 80; ++column) ASSERT_EQ(door.screen().attribute(column, row), 0x70) << column;
    }
  }
};

TEST_F(BothSidesOutputEndToEnd, QuestionStandsWhereTheCursorWaits) {
  DoorProcess& door = logOn();
  ASSERT_TRUE(door.waitUntilIdle());
  // clearScreen, an empty line, then the question; the status bar drawn by
  // the key wait gives the cursor back right after the question.
  EXPECT_EQ(door.row(1), "");
  EXPECT_EQ(door.screen().textAt(1, 2, static_cast<int>(kQuestion.size())), kQuestion);
  EXPECT_EQ(door.screen().attribute(1, 2), 0x07);
  EXPECT_EQ(door.screen().cursorRow(), 2);
  EXPECT_EQ(door.screen().cursorColumn(), static_cast<int>(kQuestion.size()) + 1);
  EXPECT_TRUE(door.screen().cursorVisible());
  expectStatusBar(door);
  door.type(keys::f9);
  ASSERT_TRUE(door.waitForExit());
}

TEST_F(BothSidesOutputEndToEnd, PictureCannotReachTheStatusRows) {
  // A picture that scrolls and positions past the bottom of the window: the
  // interpreter keeps all of it in rows 1-23.
  std::string picture;
  for (int line = 1; line <= 40; ++line) {
    picture += "\x1B[1;3" + std::to_string(line % 8) + "mline " + std::to_string(line) + "\r\n";
  }
  picture += "\x1B[24;1HSTRAY\x1B[25;70HSTRAY\x1B[99BSTRAY\x1B[0m";
  work.write("ATM.ANS", picture);
  DoorProcess& door = logOn();
  door.type("a");
  ASSERT_TRUE(door.waitForText("STRAY"));
  ASSERT_TRUE(door.waitUntilIdle());
  expectStatusBar(door);
  // Each target outside the window left the cursor where it was.
  int lastLine = 0;
  for (int row = 1; row <= 23; ++row) {
    if (door.row(row) == "line 40") lastLine = row;
  }
  ASSERT_NE(lastLine, 0) << door.describe();
  EXPECT_EQ(door.screen().attribute(1, lastLine), 0x08);  // ESC [ 1 ; 30 m: dark grey
  EXPECT_TRUE(door.screen().contains("STRAYSTRAYSTRAY")) << door.describe();
  door.type(keys::f9);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
}

}  // namespace
}  // namespace e2e
