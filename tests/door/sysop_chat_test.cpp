#include "door/sysop_chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.h"
#include "door/both_sides_output.h"
#include "platform/keyboard.h"

namespace {
const std::string ESC = "\x1B";
const std::string CSI = ESC + "[";
constexpr char kDoubleLine = '\xCD';
constexpr uint8_t kWhite = 0x0F;
constexpr uint8_t kLightCyan = 0x0B;
constexpr uint8_t kYellow = 0x0E;
constexpr uint8_t kLightGreen = 0x0A;
const std::string kEntered = "Chat mode entered..........";
const std::string kEnded = "Chat mode ended..........";
const std::string kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";

// Short words filling columns 1-79: "abcd abcd ... abcd efgh".
std::string wordsToColumn79() {
  std::string words;
  while (words.size() < 75) words += "abcd ";
  return words + "efgh";
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class SysopChat : public ChatFixture {};

// ---- Split screen

TEST_F(SysopChat, SplitScreenFrameAndTheSysopsFirstWords) {
  keyboard.type("Hello");
  wait->then([&] {
    EXPECT_EQ(trimmedRow(1), "Hello");
    EXPECT_EQ(attributeAt(1, 1), kWhite);
    // The divider, with its title at column 33.
    EXPECT_EQ(screenRow(11), std::string(32, kDoubleLine) + "[ Chat Mode ]" + std::string(35, kDoubleLine));
    EXPECT_EQ(attributeAt(1, 11), kYellow);
    EXPECT_EQ(attributeAt(33, 11), kYellow);
    EXPECT_EQ(attributeAt(35, 11), kLightGreen);
    EXPECT_EQ(attributeAt(45, 11), kYellow);
    EXPECT_TRUE(doorSession.inChat);
    pressEscape();
  });
  sysopChat();
  EXPECT_TRUE(wait->done());
  EXPECT_FALSE(doorSession.inChat);
}

TEST_F(SysopChat, TypingIntoAHalf) {
  struct Case {
    const char* what;
    std::string keys;
    std::string row1, row2;
    int column, row;  // the cursor afterwards
  } cases[] = {
      {"the unfinished word moves on with the new letter", wordsToColumn79() + "i",
       trimmed(wordsToColumn79().substr(0, 75)), "efghi", 6, 2},
      {"a space typed in column 79 starts a new row", std::string(78, 'a') + " x", std::string(78, 'a'), "x", 2, 2},
      {"a space after column 79 starts a new row too", std::string(79, 'a') + " ", std::string(79, 'a'), "", 1, 2},
      {"a word without a space in front breaks at column 80", std::string(79, 'a') + "z", std::string(79, 'a'), "z", 2,
       2},
      {"backspace rubs out", "abc\bd", "abd", "", 4, 1},
      {"backspace in column 1 does nothing", "\b\bx", "x", "", 2, 1},
      {"enter starts a new row", "ab\rcd", "ab", "cd", 3, 2},
      {"form feed is ignored", "a\x0C" "b", "ab", "", 3, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    keyboard.type(c.keys.c_str());
    wait->then([&] {
      EXPECT_EQ(trimmedRow(1), c.row1) << c.what;
      EXPECT_EQ(trimmedRow(2), c.row2) << c.what;
      EXPECT_EQ(trimmedRow(12), "") << c.what;  // the caller's half is untouched
      EXPECT_EQ(cursorColumn(), c.column) << c.what;
      EXPECT_EQ(cursorRow(), c.row) << c.what;
      pressEscape();
    });
    sysopChat();
  }
}

TEST_F(SysopChat, EachHalfScrollsOnItsOwn) {
  goRemote();
  std::string sysopRows, callerRows;
  for (int i = 1; i <= 10; ++i) sysopRows.append("s").append(std::to_string(i)).append("\r");
  for (int i = 1; i <= 10; ++i) callerRows.append("c").append(std::to_string(i)).append("\r");
  keyboard.type(sysopRows.c_str());
  wait->then([&] {
    // Row 11 reached: rows 7-10 moved up to rows 1-4, typing goes on at row 5.
    EXPECT_EQ(trimmedRow(1), "s7");
    EXPECT_EQ(trimmedRow(4), "s10");
    for (int row = 5; row <= 10; ++row) EXPECT_EQ(trimmedRow(row), "") << row;
    EXPECT_EQ(cursorRow(), 5);
    callerSends(callerRows + "next");
  });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(12), "c7");
    EXPECT_EQ(trimmedRow(15), "c10");
    EXPECT_EQ(trimmedRow(16), "next");
    for (int row = 17; row <= 21; ++row) EXPECT_EQ(trimmedRow(row), "") << row;
    EXPECT_EQ(attributeAt(1, 16), kLightCyan);
    EXPECT_EQ(screenRow(11)[0], kDoubleLine);
    EXPECT_EQ(trimmedRow(1), "s7");  // the sysop's half stays as it was
    EXPECT_NE(line.sent.find(CSI + "16;1H"), std::string::npos);  // the caller's terminal follows
    keyboard.type("!");
  });
  wait->then([&] {
    // Back in the sysop's half, where the sysop left off.
    EXPECT_EQ(trimmedRow(5), "!");
    EXPECT_EQ(attributeAt(1, 5), kWhite);
    pressEscape();
  });
  sysopChat();
  EXPECT_TRUE(wait->done());
}

TEST_F(SysopChat, CallersEscapeIsTextAndTheCallerKeepsTheLowerHalfAfterAHotKey) {
  goRemote();
  // F6 has the key read start over; the caller's bytes after it stay the
  // caller's, and the caller's ESC does not end the chat.
  keyboard.pressExtended(scan::f6);
  wait->then([&] { callerSends(ESC + "ok"); });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(12), ESC + "ok");
    EXPECT_EQ(trimmedRow(1), "");
    EXPECT_EQ(doorSession.minutesLeft, 55);
    pressEscape();
  });
  sysopChat();
  EXPECT_TRUE(wait->done());
}

TEST_F(SysopChat, CallersDeleteRubsOutAndControlBytesAreShownNotObeyed) {
  goRemote();
  keyboard.type("me");
  wait->then([&] { callerSends("ab\x7F" "c" + CSI + "2J\a\t!"); });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(12), "ac\x1B[2J\a\t!");
    EXPECT_EQ(trimmedRow(1), "me");  // nothing cleared
    EXPECT_EQ(cursorColumn(), 10);
    EXPECT_NE(line.sent.find("ab\b \bc?[2J?" "?!"), std::string::npos);
    EXPECT_EQ(line.sent.find(CSI + "2J"), std::string::npos);
    EXPECT_EQ(line.sent.find('\a'), std::string::npos);
    // DEL keeps the count of columns, so the wrap comes at column 80.
    callerSends("\r" + std::string(70, 'a') + " bbbbbbbx\x7F" "bz");
  });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(13), std::string(70, 'a'));
    EXPECT_EQ(trimmedRow(14), "bbbbbbbbz");
    pressEscape();
  });
  sysopChat();
  EXPECT_TRUE(wait->done());

  // In line mode too.
  SetUp();
  goRemote();
  writableDoorSession.ansi = false;
  wait->then([&] { callerSends("x"); });  // the probe's answer: no ANSI
  wait->then([&] { callerSends("ab\x7F" "c" + CSI + "2J"); });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(4), "ac\x1B[2J");
    EXPECT_EQ(trimmedRow(2), kEntered);
    EXPECT_NE(line.sent.find("ab\bc?[2J"), std::string::npos);
    pressEscape();
  });
  sysopChat();
}

TEST_F(SysopChat, LineFeedAndNulAfterTheCallersEnterAreIgnored) {
  goRemote();
  wait->then([&] { callerSends("one\r\ntwo\r" + std::string(1, '\0') + "three"); });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(12), "one");
    EXPECT_EQ(trimmedRow(13), "two");
    EXPECT_EQ(trimmedRow(14), "three");
    EXPECT_EQ(cursorColumn(), 6);
    pressEscape();
  });
  sysopChat();
}

TEST_F(SysopChat, PaintsTheScreenBackOnBothSidesAndPutsTheCursorBack) {
  goRemote();
  drawSomeScreen();
  std::vector<uint8_t> before;
  saveScreenRect(1, 1, 80, 23, before);

  keyboard.type("hello");
  wait->then([&] { callerSends("hi there"); });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(3), "");  // the chat had its own screen
    line.sent.clear();
    pressEscape();
  });
  sysopChat();

  std::vector<uint8_t> after;
  saveScreenRect(1, 1, 80, 23, after);
  // Row 23 is painted up to column 78.
  size_t compared = (22 * 80 + 78) * 2;
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + compared, after.begin()));
  EXPECT_EQ(cursorColumn(), 20);
  EXPECT_EQ(cursorRow(), 7);
  EXPECT_EQ(currentForeground(), 3);
  EXPECT_EQ(currentBackground(), 0);
  EXPECT_NE(screenRow(24).find("Guest User"), std::string::npos);  // the status bar came back with the clear
  // The caller's screen: cleared, repainted, then the colour and the cursor.
  EXPECT_NE(line.sent.find(ansiColorSequence(0x03) + CSI + "2J"), std::string::npos);
  EXPECT_NE(line.sent.find(ansiColorSequence(0x1C) + "Balance"), std::string::npos);
  const std::string ending = ansiColorSequence(0x03) + " \b" + CSI + "7;20H";
  EXPECT_EQ(line.sent.substr(line.sent.size() - ending.size()), ending);
}

TEST_F(SysopChat, CallerWithATextWindowGetsOnlyThatWindowBack) {
  goRemote();
  writableDoorSession.textWindowColumns = 36;
  writableDoorSession.textWindowRows = 17;
  setColor(2, 0);
  gotoXY(3, 2);
  sendString("Welcome, Pat");
  setColor(15, 4);
  gotoXY(3, 13);
  sendString(" Enter ");
  setColor(10, 0);
  gotoXY(3, 16);
  sendString(std::string(34, 'z'));  // up to the window's edge
  gotoXY(1, 17);
  sendString(std::string(36, 'y'));
  gotoXY(12, 13);
  std::vector<std::string> before;
  for (int row = 1; row <= 16; ++row) before.push_back(trimmedRow(row));

  wait->then([&] {
    line.sent.clear();
    pressEscape();
  });
  sysopChat();

  for (int row = 1; row <= 16; ++row) EXPECT_EQ(trimmedRow(row), before[static_cast<size_t>(row - 1)]) << row;
  EXPECT_EQ(attributeAt(3, 2), 0x02);
  EXPECT_EQ(attributeAt(9, 13), 0x4F);
  EXPECT_EQ(trimmedRow(17), std::string(35, 'y'));  // the last row stops short of the edge
  EXPECT_EQ(cursorColumn(), 12);
  EXPECT_EQ(cursorRow(), 13);
  // Row by row with the cursor placed, empty rows left out, nothing past the window.
  const std::string repaint = line.sent.substr(line.sent.find(CSI + "2J"));
  EXPECT_NE(repaint.find(CSI + "2;1H" + ansiColorSequence(0x07) + "  " + ansiColorSequence(0x02) + "Welcome, Pat"),
            std::string::npos);
  EXPECT_NE(repaint.find(CSI + "13;1H" + ansiColorSequence(0x07) + "  " + ansiColorSequence(0x4F) + " Enter "),
            std::string::npos);
  EXPECT_NE(repaint.find(CSI + "16;1H" + ansiColorSequence(0x07) + "  " + ansiColorSequence(0x0A) +
                         std::string(34, 'z') + CSI + "17;1H"),
            std::string::npos);
  EXPECT_EQ(repaint.find(CSI + "3;1H"), std::string::npos);
  EXPECT_EQ(repaint.find(std::string(36, 'y')), std::string::npos);
}

TEST_F(SysopChat, HotKeysInsideTheChat) {
  // F10 again does nothing (a second chat would never see its ESC).
  keyboard.pressExtended(scan::f10);
  keyboard.type("a");
  wait->then([&] {
    EXPECT_EQ(trimmedRow(1), "a");
    pressEscape();
  });
  EXPECT_NO_THROW(sysopChat());

  SetUp();
  keyboard.pressExtended(scan::f9);
  EXPECT_EQ(exitCodeOf([] { sysopChat(); }), 0);
}

TEST_F(SysopChat, ProbeAnsweredWhileTheDropFileSaysNoAnsi) {
  goRemote();
  writableDoorSession.ansi = false;
  wait->then([&] {
    callerSends(ESC + "[12;40R");
    wait->holdUntil(clock.milliseconds() + 1'500);  // the probe swallows the answer for a second
  });
  wait->then([&] {
    // The split screen, with its cursor moves and colours for both sides.
    EXPECT_EQ(screenRow(11)[0], kDoubleLine);
    EXPECT_NE(line.sent.find(CSI + "11;1H"), std::string::npos);
    EXPECT_NE(line.sent.find(ansiColorSequence(0x0F)), std::string::npos);
    pressEscape();
  });
  sysopChat();
  EXPECT_FALSE(doorSession.ansi);  // the rest of the call goes on as before
}

TEST_F(SysopChat, StatusBarIsRefreshedAboutOnceAMinute) {
  wait->idle(60);
  wait->then([&] {
    EXPECT_EQ(screenRow(24).find("Time On  :   1"), std::string::npos) << screenRow(24);
  });
  wait->then([&] {
    EXPECT_NE(screenRow(24).find("Time On  :   1"), std::string::npos) << screenRow(24);
    EXPECT_NE(screenRow(25).find("Time Left : 59"), std::string::npos) << screenRow(25);
    pressEscape();
  });
  sysopChat();
}

TEST_F(SysopChat, LosingTheCarrier) {
  struct Case {
    bool ansi;
    bool message;  // split screen: through the key read's message; line mode: silently
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SetUp();
    goRemote();
    writableDoorSession.ansi = c.ansi;
    if (!c.ansi) wait->then([&] { callerSends("x"); });  // no ANSI answer to the probe
    wait->then([&] { line.carrier = false; });
    EXPECT_EQ(exitCodeOf([] { sysopChat(); }), 0) << c.ansi;
    bool shown = false;
    for (int row = 1; row <= 23; ++row) shown = shown || trimmedRow(row) == kCarrierLost;
    EXPECT_EQ(shown, c.message) << c.ansi;
  }
}

// ---- Line mode

TEST_F(SysopChat, LineModeAfterTheProbesWaitRunsBothSidesInOneText) {
  goRemote(2400);
  writableDoorSession.ansi = false;
  // No answer to the probe: 3 seconds at 2400 bit/s before the chat begins.
  wait->holdUntil(2'500);
  wait->then([&] {
    EXPECT_EQ(trimmedRow(2), "");
    wait->holdUntil(3'000);
  });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(2), kEntered);
    callerSends("hi\r" + ESC + "x");
  });
  wait->then([&] {
    keyboard.type("yo");
    keyboard.pressExtended(scan::f10);  // nothing inside the chat
  });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(2), kEntered);
    EXPECT_EQ(trimmedRow(4), "hi");
    EXPECT_EQ(trimmedRow(5), "");  // enter leaves an empty line
    EXPECT_EQ(trimmedRow(6), ESC + "xyo");
    EXPECT_TRUE(doorSession.inChat);
    pressEscape();
  });
  sysopChat();
  EXPECT_FALSE(doorSession.inChat);
  EXPECT_TRUE(wait->done());
  // No colours outside ANSI mode; the end message and its second's pause.
  EXPECT_EQ(line.sent.find(CSI + "0;"), std::string::npos);
  EXPECT_NE(line.sent.find("yo\r\n" + kEnded + "\r\n"), std::string::npos);
  EXPECT_GE(wait->waitedMs, 3'000u + 1'000u);
}

TEST_F(SysopChat, LineModeWordWrap) {
  struct Case {
    const char* what;
    std::string keys;
    std::string firstRow, secondRow;
  } cases[] = {
      {"the unfinished word moves to the next line", wordsToColumn79() + "i",
       trimmed(wordsToColumn79().substr(0, 75)), "efghi"},
      {"no space: the letter lands in column 80", std::string(79, 'a') + "z", std::string(79, 'a') + "z", ""},
      {"a space in column 1 does not count", " " + std::string(78, 'a') + "z", " " + std::string(78, 'a') + "z",
       ""},
  };
  for (const Case& c : cases) {
    SetUp();
    goRemote();
    writableDoorSession.ansi = false;
    wait->then([&] { callerSends("x"); });
    wait->then([&] { keyboard.type(c.keys.c_str()); });
    wait->then([&] {
      EXPECT_EQ(trimmedRow(4), c.firstRow) << c.what;
      EXPECT_EQ(trimmedRow(5), c.secondRow) << c.what;
      pressEscape();
    });
    sysopChat();
  }
}

// ---- The steps

TEST_F(SysopChat, SplitWrapErasesTheWordAndReturnsTheTail) {
  struct Case {
    const char* what;
    std::string line;
    char c;
    std::string tail, sent;
  } cases[] = {
      {"a space: nothing", std::string(70, 'a') + " bbbbbbbb", ' ', "", ""},
      {"no space: a line end", std::string(79, 'a'), 'z', "z", "\r\n"},
      // The space in column 71: nine erasures from column 80.
      {"the word and the space before it", std::string(70, 'a') + " bbbbbbbb", 'z', "bbbbbbbbz",
       [] {
         std::string erase;
         for (int i = 0; i < 9; ++i) erase += "\b \b";
         return erase;
       }()},
  };
  for (const Case& c : cases) {
    SetUp();
    goRemote();
    writableDoorSession.ansi = false;
    EXPECT_EQ(chatSplitWrap(c.line, static_cast<uint8_t>(c.c)), c.tail) << c.what;
    EXPECT_EQ(line.sent, c.sent) << c.what;
  }
}

TEST_F(SysopChat, RepaintSendsRowsOneToTwentyThree) {
  std::vector<uint8_t> image;
  for (int i = 0; i < 80 * 25; ++i) image.insert(image.end(), {' ', 0x07});
  image[0] = 'A';
  image[1] = 0x1E;
  image[2] = 'B';
  image[3] = 0x1E;
  image[(23 * 80 + 0) * 2] = 'S';  // row 24 is the status bar's
  const std::string rest(78 + 21 * 80 + 78, ' ');

  goRemote();
  repaintScreen(image);
  // Colour only where it changes; row 23 ends at column 78.
  EXPECT_EQ(line.sent, ansiColorSequence(0x1E) + "AB" + ansiColorSequence(0x07) + rest);

  SetUp();
  goRemote();
  writableDoorSession.ansi = false;
  repaintScreen(image);
  EXPECT_EQ(line.sent, "AB" + rest);

  // Cells are text: the glyph of a control byte is not sent as that byte.
  SetUp();
  goRemote();
  image[2] = 0x1B;
  repaintScreen(image);
  EXPECT_EQ(line.sent, ansiColorSequence(0x1E) + "A?" + ansiColorSequence(0x07) + rest);
  EXPECT_EQ(services().console.cell(2, 1).character, 0x1B);
  image[2] = 'B';

  // The first cell states its colour also when it is black on black.
  SetUp();
  goRemote();
  image[1] = 0x00;
  image[3] = 0x00;
  repaintScreen(image);
  EXPECT_EQ(line.sent.find(ansiColorSequence(0x00) + "AB" + ansiColorSequence(0x07)), 0u);
}

}  // namespace
