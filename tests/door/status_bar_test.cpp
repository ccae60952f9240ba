/*
 * Checks how long a call has lasted, how much time is left, and how the two status rows and the
 * cursor are drawn. The tests write the session through writableDoorSession, call minutesOn(),
 * timeLeft() or drawStatusBar(), and compare the result or the cells of rows 24 and 25. Elapsed
 * time is the fake clock's milliseconds less startMilliseconds, so a test usually ages a call by
 * moving its start back. The flag given to drawStatusBar() says whether the rows are cleared
 * first, which decides what earlier drawing survives.
 */
#include "door/status_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session_writable.h"
#include "platform/services.h"
#include "tests/support/fake_door.h"

namespace {
// A text-mode attribute with the background in the high half: 7 is light grey and 0 is black text.
constexpr uint8_t kBarAttribute = 0x70;

class StatusBar : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    // The shape remembered from the first look at the cursor outlives a test, so it is dropped
    // before each one.
    forgetCursorShape();
    // Milliseconds are unsigned: taking 40 days from a clock near zero would wrap round to a huge
    // start time.
    clock.advance(50 * kDayMs);  // room for calls that started long before
    writableDoorSession.startMilliseconds = clock.milliseconds();
  }
  ConsoleCells& console() { return services().console; }
  // Sets the age outright and does not add to it: after 61 and then 20 the call has lasted 20
  // minutes.
  void callHasLasted(int minutes) { writableDoorSession.startMilliseconds = clock.milliseconds() - minutes * 60'000u; }

  static constexpr uint64_t kDayMs = 86'400'000;
};

// An 80-column row of blanks with texts at the given columns.
std::string rowWith(std::initializer_list<std::pair<int, std::string>> texts) {
  std::string row(kScreenColumns, ' ');
  // Columns count from 1 and string positions from 0. Replacing as many characters as the text has
  // keeps the row at its 80 columns.
  for (const auto& [column, text] : texts) row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// Part minutes are dropped: 149,999 ms is one millisecond short of 2.5 minutes and gives 2. Forty
// days are 57,600 minutes, more than 16 bits with a sign can hold.
TEST_F(StatusBar, MinutesOnCountsCompletedMinutesSinceTheStart) {
  const struct {
    uint64_t lasted;  // ms
    int16_t minutes;
  } cases[] = {
      {0, 0},
      {59'999, 0},
      {60'000, 1},
      {149'999, 2},
      {kDayMs - 1'000, 1439},
      {kDayMs + 60'000, 1441},  // a call of more than a day is not counted modulo a day
      {40 * kDayMs, 32767},     // held at the largest 16-bit value
  };
  for (const auto& c : cases) {
    writableDoorSession.startMilliseconds = clock.milliseconds() - c.lasted;
    EXPECT_EQ(minutesOn(), c.minutes) << c.lasted;
  }
  // A start still ahead of the clock gives 0; a plain unsigned subtraction would give an enormous
  // age.
  writableDoorSession.startMilliseconds = clock.milliseconds() + 5'000;  // not yet
  EXPECT_EQ(minutesOn(), 0);
}

TEST_F(StatusBar, WallClockStepsCountNoTime) {
  const struct {
    TimeOfDay start, afterStep;
  } cases[] = {
      {{1, 59, 0}, {1, 0, 0}},     // daylight saving ends: an hour again
      {{1, 59, 0}, {3, 0, 0}},     // it begins: an hour skipped
      {{23, 59, 0}, {0, 1, 0}},    // midnight passes as the clock is put right
      {{10, 0, 0}, {9, 59, 30}},   // a small correction backwards
  };
  for (const auto& c : cases) {
    // set() changes the time of day but not the running milliseconds. Two advances of 60,000 ms
    // therefore make 2 minutes and leave 28 of 30, wherever the wall clock jumps.
    clock.set(c.start);
    writableDoorSession.startMilliseconds = clock.milliseconds();
    writableDoorSession.minutesLeft = 30;
    clock.advance(60'000);
    clock.set(c.afterStep);
    clock.advance(60'000);
    EXPECT_EQ(minutesOn(), 2) << c.afterStep.hour << ":" << c.afterStep.minute;
    EXPECT_EQ(timeLeft(), 28);
  }
}

TEST_F(StatusBar, TimeLeftGoesNegative) {
  writableDoorSession.minutesLeft = 60;
  callHasLasted(61);
  EXPECT_EQ(timeLeft(), -1);
  callHasLasted(20);
  EXPECT_EQ(timeLeft(), 40);
}

TEST_F(StatusBar, NormalLayoutInLocalMode) {
  writableDoorSession.userName = "Guest User";
  writableDoorSession.doorTitle = std::string(33, 'T');
  writableDoorSession.securityLevel = 20;
  writableDoorSession.minutesLeft = 60;
  callHasLasted(5);
  drawStatusBar(true);
  // The 33 letters of the title cover columns 24 to 56. The value after \"Time On  : \" is set to
  // the right in three columns, so 5 has two blanks before it.
  EXPECT_EQ(screenRow(24), rowWith({{2, "Guest User"}, {24, std::string(33, 'T')}, {66, "Time On  :   5"}}));
  EXPECT_EQ(screenRow(25),
            rowWith({{2, "Security Level: 20"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : 55"}}));
  for (int row : {24, 25}) {
    // Blank cells count too: the bar's colour has to reach across both rows, not just lie under
    // the texts.
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(console().cell(column, row).attribute, kBarAttribute) << column << "," << row;
    }
  }
}

TEST_F(StatusBar, SpeedTextIsCentredOnColumn55) {
  // The text starts at 55 less half its length, rounded down: \"(300)\" has 5 characters and
  // starts at 53, \"(115200)\" has 8 and starts at 51.
  struct Case {
    int32_t baudRate;
    int column;
    std::string text;
  } cases[] = {
      {14400, 52, "(14400)"},
      {2400, 52, "(2400)"},
      {300, 53, "(300)"},
      {115200, 51, "(115200)"},
  };
  for (const Case& c : cases) {
    writableDoorSession.baudRate = c.baudRate;
    drawStatusBar(true);
    // Cuts out columns 49 to 65, the gap between the help hint and the time field.
    EXPECT_EQ(screenRow(25).substr(48, 17), rowWith({{c.column, c.text}}).substr(48, 17)) << c.baudRate;
  }
}

TEST_F(StatusBar, RedrawWithoutClearingKeepsWhatTheTextsDoNotCover) {
  // Fills both rows with a mark in another colour. After the drawing, column 1 and columns 5 to 65
  // still hold it, as the name takes only its two letters and one blank.
  for (int row : {24, 25}) {
    for (int column = 1; column <= kScreenColumns; ++column) console().setCell(column, row, Cell{'x', 0x07});
  }
  writableDoorSession.userName = "Al";
  drawStatusBar(false);  // the title is empty: nothing is written for it
  // The time field's cells are blanked up to the row's end.
  EXPECT_EQ(screenRow(24), "x" "Al " + std::string(61, 'x') + "Time On  :   0" " ");
  EXPECT_EQ(console().cell(1, 24), (Cell{'x', 0x07}));
  EXPECT_EQ(console().cell(2, 24), (Cell{'A', kBarAttribute}));
}

TEST_F(StatusBar, NegativeTimeLeft) {
  writableDoorSession.minutesLeft = 60;
  callHasLasted(61);
  drawStatusBar(true);
  EXPECT_EQ(screenRow(25).substr(65), "Time Left : -1 ");
  EXPECT_EQ(screenRow(24).substr(65), "Time On  :  61 ");
}

TEST_F(StatusBar, NarrowerTimeValueLeavesNoDigitOfTheWiderOneBehind) {
  // Each value drawn over the one before, without clearing the bar.
  const struct {
    int16_t minutesLeft;
    const char* shown;  // columns 66-80
  } cases[] = {{1002, "Time Left :1002"}, {997, "Time Left :997 "}, {-100, "Time Left :-100"}, {5, "Time Left :  5 "}};
  // The order of the values matters: if 997 were drawn over 1002 without a blank behind it, the
  // last digit would stay and read 9972.
  for (const auto& c : cases) {
    writableDoorSession.minutesLeft = c.minutesLeft;
    drawStatusBar(false);
    EXPECT_EQ(screenRow(25).substr(65), c.shown) << c.minutesLeft;
  }
}

TEST_F(StatusBar, HomeSwapsInTheHelpAndBack) {
  writableDoorSession.userName = "Guest User";
  writableDoorSession.baudRate = 2400;
  drawStatusBar(true);
  const std::string normal24 = screenRow(24);
  const std::string normal25 = screenRow(25);

  writableDoorSession.statusHelp = true;
  // Cleared first, because the help texts do not cover the same cells as the normal ones.
  drawStatusBar(true);
  EXPECT_EQ(screenRow(24), rowWith({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}}));
  EXPECT_EQ(screenRow(25), rowWith({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}}));

  writableDoorSession.statusHelp = false;
  drawStatusBar(true);
  EXPECT_EQ(screenRow(24), normal24);
  EXPECT_EQ(screenRow(25), normal25);
}

TEST_F(StatusBar, CursorColourAndWindowComeBack) {
  for (bool visible : {true, false}) {
    // Without this the second pass would still use the visible shape remembered in the first, and
    // the hidden cursor would come back visible.
    forgetCursorShape();
    console().cursorVisible = visible;
    console().textAttr = 0x1E;
    console().gotoXY(12, 7);
    drawStatusBar(true);
    EXPECT_EQ(console().whereX(), 12);
    EXPECT_EQ(console().whereY(), 7);
    EXPECT_EQ(console().textAttr, 0x1E);
    EXPECT_EQ(console().windowLeft(), 1);
    EXPECT_EQ(console().windowTop(), 1);
    EXPECT_EQ(console().windowRight(), 80);
    // The bar lies below the door's window, so the drawing has to reach outside it and then set
    // rows 1 to 23 again.
    EXPECT_EQ(console().windowBottom(), 23);
    EXPECT_EQ(console().cursorVisible, visible);
  }
}

TEST_F(StatusBar, CursorShapeIsTheOneFirstSeen) {
  hideCursor();
  EXPECT_FALSE(console().cursorVisible);
  hideCursor();  // hiding twice must not lose the shape
  // Brings back the shape from before the first hideCursor(); had the second call stored what it
  // saw, the cursor would stay hidden.
  showCursor();
  EXPECT_TRUE(console().cursorVisible);
}

TEST_F(StatusBar, WideValuesNeitherWrapNorScroll) {
  writableDoorSession.userName = std::string(255, 'N');
  writableDoorSession.doorTitle = std::string(255, 'T');
  writableDoorSession.securityLevel = -32768;
  writableDoorSession.baudRate = 2147483647;
  writableDoorSession.minutesLeft = -9000;
  callHasLasted(1000);
  drawStatusBar(true);
  // Every value is written in full as far as the screen reaches.
  EXPECT_EQ(screenRow(24).substr(65), "Time On  : 1000");
  // -9000 less 1000 minutes is -10000, of which four characters fit before the edge at column 80.
  EXPECT_EQ(screenRow(25).substr(65), "Time Left :-100");
  EXPECT_EQ(screenRow(25).substr(0, 32), " Security Level: -32768" + std::string(9, ' '));
  EXPECT_EQ(screenRow(24).substr(0, 65), std::string(65, 'T'));  // the title is drawn over the name
  // Twelve characters start at 55 - 6 = 49, so even the largest speed ends at column 60, before
  // the time field.
  EXPECT_EQ(screenRow(25).substr(48, 14), "(2147483647)  ");
  EXPECT_EQ(console().windowBottom(), 23);
}
}  // namespace
