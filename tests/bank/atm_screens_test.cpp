/*
 * Tests the ATM screens and the main menu by what they leave behind: cells on the local console,
 * bytes sent to a remote caller, milliseconds waited and, for the menu, the minutes and the
 * account record written on quitting. One fixture supplies a current account and helpers that read
 * back cells and panel text; a second builds on it with the files and the call that a whole menu
 * session needs, types the keys ahead and runs the menu to its end. Checks on sent bytes need
 * goRemote() before the drawing starts, while checks on cells work without it.
 */
#include "bank/atm_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bank/main_menu.h"
#include "bank/time_bank_state.h"
#include "bank_fixture.h"
#include "door/both_sides_output.h"
#include "door/session_writable.h"
#include "platform/services.h"

namespace {
constexpr char kEsc = '\x1B';
// Half blocks of the PC character set: DC fills the lower half of a cell, DF the upper half.
// Together they draw edges that are half a row high.
const std::string kLower = "\xDC";
const std::string kUpper = "\xDF";

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// The caller's bytes without colour sequences, split into lines.
std::vector<std::string> linesWithoutColours(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kEsc) {
      // Everything from the escape up to the next m is dropped, so a sequence with another ending,
      // such as a clear screen, would take the text behind it along. Callers must cut those off
      // first. An escape with no m after it is kept.
      size_t end = bytes.find('m', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    text.push_back(bytes[i]);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Text after the last line end counts as a line of its own, but a final line end adds no empty
  // one: "a\r\nb" gives two lines, "a\r\n" gives one.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::filesystem::path shippedPicture() {
  return std::filesystem::path(KELVARO_SOURCE_DIR) / "demo" / "files" / kAtmPictureFile;
}

class AtmScreens : public BankDoor {
 protected:
  // The account is the first record of the file (position 0) with a balance of 12, which the
  // expected balances below start from.
  void SetUp() override {
    BankDoor::SetUp();
    bank.currentAccount = {"Pat Caller", 0, 12};
  }

  Cell cell(int column, int row) const { return services().console.cell(column, row); }

  // Both corners are included and the cells come row by row, so two snapshots of one area are
  // equal only if each character and attribute is.
  std::vector<Cell> cells(int left, int top, int right, int bottom) const {
    std::vector<Cell> result;
    for (int row = top; row <= bottom; ++row) {
      for (int column = left; column <= right; ++column) result.push_back(cell(column, row));
    }
    return result;
  }

  void showShippedPicture() {
    // The picture has to be in the test's own directory before it is drawn. The copy throws if the
    // file is already there, so call this once per test.
    std::filesystem::copy_file(shippedPicture(), directory_ / kAtmPictureFile);
    showAnsiAtm(bank);
  }

  // Cuts off the 45 columns left of the panel, so index 0 is column 46. A row with nothing beyond
  // column 45 gives an empty string instead of making substr throw.
  std::string panelText(int row) const {
    std::string text = trimmedRow(row);
    return text.size() > 45 ? text.substr(45) : "";
  }
};
}  // namespace

TEST_F(AtmScreens, RipMachineIsDrawnCommandByCommand) {
  goRemote();
  bank.ripMode = true;
  clearScreen();  // as the graphics question leaves it
  showRipAtm();
  // Each command at the start of a line, the clear screen on its own, and
  // not one colour sequence: a RIP terminal takes a command only after a line end.
  EXPECT_EQ(line.sent.find("\x1B[2J\r\n!|1K\r\n!|*\r\n"), 0u);
  // The search starts at 1 to pass over the escape of the clear screen itself.
  EXPECT_EQ(line.sent.find('\x1B', 1), std::string::npos);
  EXPECT_EQ(doorSession.textWindowColumns, 36);
  EXPECT_EQ(doorSession.textWindowRows, 17);
  const std::vector<std::string> expected = {
      "",  // the clear screen's line
      "!|1K",
      "!|*",
      "!|1BGO5K020PVK0F0F080F080700020E07000000",  // the body
      "!|1U0F0F00000020<><>",
      "!|1B0K0K020TV4030F000F010901020E07000000",  // the keypad
      "!|Y00000100",
      "!|1U1E1400001D00<>1<>1",
      "!|1U2D1400001E00<>2<>2",
      "!|1U3C1400001F00<>3<>3",
      "!|1U1E2300001G00<>4<>4",
      "!|1U2D2300001H00<>5<>5",
      "!|1U3C2300001I00<>6<>6",
      "!|1U1E3200001J00<>7<>7",
      "!|1U2D3200001K00<>8<>8",
      "!|1U3C3200001L00<>9<>9",
      "!|1U2D4100001C00<>0<>0",
      "!|1B2S0M020654030F0809080103020E07000000",
      "!|1U4Y1400001W00<>Deposit<>D",
      "!|1B2S0M020654030F080A080203020E07000000",
      "!|1U4Y2300002F00<>Withdraw<>W",
      "!|1B2S0M020654030F080C080403020E07000000",
      "!|1U4Y3200002900<>Quit<>Q",
      "!|1B2S0M020654030F000F080708020E07000000",
      "!|1U4Y4100001X20<>Enter<>^M",               // Enter sends a carriage return
      "!|1B713U0203SG0A0F08080F0000020E07000000",  // the display panel
      "!|1U941A00000020<><>",
      "!|Y07000200",
      "!|c0F",
      "!|@0P50Kelvaro Version " KELVARO_VERSION "|c00",
      "!|@0O4ZKelvaro Version " KELVARO_VERSION "|Y02000400",
      "!|@0P5LBank your spare minutes for the next call|=00000001",
      "!|L0P5M7E5M",
      "!|w1B062A0M11",
      "!|#|#|#",
  };
  // The first four bytes are the clear screen, which does not end in m; left in, it would make the
  // helper swallow the commands up to the next m.
  EXPECT_EQ(linesWithoutColours(line.sent.substr(4)), expected);
}

TEST_F(AtmScreens, ShippedPictureHasKeysButtonsAndPanelWherePressesLand) {
  showShippedPicture();
  // 22 lines: the last line end leaves the cursor on row 23 without scrolling.
  EXPECT_EQ(services().console.whereY(), 23);
  EXPECT_EQ(cell(2, 2).character, 0xDC);  // the machine's top edge is still on row 2
  EXPECT_EQ(trimmedRow(23), "");
  // The upper four bits of an attribute are the background, and 7 is light grey: the machine's
  // fill must not reach the last column.
  for (int row = 1; row <= 22; ++row) EXPECT_NE(cell(80, row).attribute >> 4, 7) << "row " << row;

  for (int row = kPanelTop; row <= kPanelBottom; ++row) {
    for (int column = kPanelLeft; column <= kPanelRight; ++column) {
      // ASSERT rather than EXPECT, so a misplaced panel is reported once and not for every cell.
      ASSERT_EQ(cell(column, row).character, ' ') << column << "," << row;
      ASSERT_EQ(cell(column, row).attribute >> 4, 0) << column << "," << row;
    }
  }
  for (int digit = 0; digit <= 9; ++digit) {
    SCOPED_TRACE(digit);
    KeypadKey key = kKeypadKeys[digit];
    // A key takes six columns by two rows: a face of five columns with the digit in the third, and
    // a half-block shadow to the right and below. The snapshot from the picture must match what a
    // press leaves, or the key would look different once used.
    std::vector<Cell> before = cells(key.column, key.row, key.column + 5, key.row + 1);
    EXPECT_EQ(cell(key.column + 2, key.row), (Cell{static_cast<uint8_t>('0' + digit), 0x1F}));
    EXPECT_EQ(cell(key.column + 5, key.row), (Cell{0xDC, 0x78}));
    EXPECT_EQ(cell(key.column - 1, key.row).attribute >> 4, 7) << "on the light grey machine";
    pressKeypadKey(bank, digit);
    EXPECT_EQ(cells(key.column, key.row, key.column + 5, key.row + 1), before);
  }
  for (int button : {withdrawButton, depositButton, quitButton}) {
    SCOPED_TRACE(button);
    const ButtonFace& face = kButtonFaces[button];
    std::vector<Cell> before = cells(kButtonColumn, face.row, kButtonColumn + 12, face.row + 1);
    // The shift binds before the or: bright white on the face's colour, so a face colour of 5
    // gives 0x5F.
    EXPECT_EQ(cell(kButtonColumn, face.row).attribute, 0x0F | face.faceColor << 4);
    pressMenuButton(bank, button);
    EXPECT_EQ(cells(kButtonColumn, face.row, kButtonColumn + 12, face.row + 1), before);
  }
}

TEST_F(AtmScreens, MissingPictureShowsNothing) {
  showAnsiAtm(bank);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(trimmedRow(row), "");
}

TEST_F(AtmScreens, KeyPressLooksPushedInThenComesBackUp) {
  goRemote();
  pressKeypadKey(bank, 5);
  // Key 5 has its face in columns 14 to 18 of row 8. Pressed, column 14 goes blank and blue half
  // blocks fill columns 15 to 19 of rows 8 and 9, one column right and half a row down. Coming up,
  // the face and its digit are written again and the dark grey shadow returns to column 19 and row
  // 9.
  EXPECT_EQ(line.sent, "\x1B[0;34;47m\x1B[8;14H " + repeated(kLower, 5) + "\x1B[9;15H" + repeated(kUpper, 5) +
                           "\x1B[0;1;37;44m\x1B[8;14H  5  \x1B[0;1;30;47m" + kLower + "\x1B[9;15H" +
                           repeated(kUpper, 5));
  EXPECT_EQ(events.waitedMs, 100u);
}

TEST_F(AtmScreens, ButtonPressRedrawsTheFaceWithItsHotLetter) {
  goRemote();
  pressMenuButton(bank, depositButton);
  // The hot letter is written last, over the finished face: the label starts two columns in, so
  // the D is at column 32. The closing colour sequence keeps the button's colours out of later
  // text.
  EXPECT_EQ(line.sent, "\x1B[0;31;47m\x1B[9;30H             \x1B[9;30H " + repeated(kLower, 12) + "\x1B[10;31H" +
                           repeated(kUpper, 12) + "\x1B[9;30H\x1B[0;1;37;41m  Deposit   \x1B[0;1;30;47m" + kLower +
                           "\x1B[10;31H" + repeated(kUpper, 12) + "\x1B[9;32H\x1B[0;1;33;41mD\x1B[0;1;37;40m");
  EXPECT_EQ(events.waitedMs, 100u);

  line.sent.clear();
  pressMenuButton(bank, quitButton);
  // Quit's letter sits four columns into a face that starts at column 30. It shares background 5
  // with the blank beside it and differs only in its yellow foreground.
  EXPECT_EQ(cell(34, 11), (Cell{'Q', 0x5E}));
  EXPECT_EQ(cell(33, 11), (Cell{' ', 0x5F}));
}

TEST_F(AtmScreens, RipModeHasNoPressEffects) {
  goRemote();
  bank.ripMode = true;
  pressKeypadKey(bank, 1);
  pressMenuButton(bank, quitButton);
  // Both calls must return before they write or wait, so the bytes and the clock are checked.
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(events.waitedMs, 0u);
}

TEST_F(AtmScreens, WelcomeClearsThePanelAndDrawsTheHeader) {
  // The x's overlap the panel on both sides, so a clear that is too narrow leaves some inside and
  // one that is too wide takes some outside: 40 to 45 and 74 to 80 must survive.
  services().console.gotoXY(40, 10);
  services().console.writeText(std::string(41, 'x'));  // columns 40 to 80 of row 10
  drawWelcome(bank);
  // The whole panel, columns 46 to 73; the frame from column 74 on stays.
  EXPECT_EQ(trimmedRow(10), std::string(39, ' ') + std::string(6, 'x') + std::string(28, ' ') + std::string(7, 'x'));
  EXPECT_EQ(panelText(5), "Welcome, Pat Caller");
  EXPECT_EQ(cell(46, 5).attribute, 0x02);
  // "Welcome, " is nine characters, so the name starts at column 46 + 9 = 55, where green changes
  // to yellow.
  EXPECT_EQ(cell(55, 5).attribute, 0x0E);
  EXPECT_EQ(panelText(7), "Account Information");
  EXPECT_EQ(cell(46, 7).attribute, 0x0F);
  EXPECT_EQ(panelText(8), std::string(27, '\xC4'));

  services().console.gotoXY(46, 12);
  services().console.writeText("menu text");
  clearInfoArea(bank);
  EXPECT_EQ(panelText(12), "");
  EXPECT_EQ(panelText(5), "Welcome, Pat Caller");

  // In RIP mode the header moves to column 3 and three rows up, and the whole screen is cleared:
  // the x's outside the panel on row 10 go too.
  bank.ripMode = true;
  drawWelcome(bank);
  EXPECT_EQ(trimmedRow(2), "  Welcome, Pat Caller");
  EXPECT_EQ(trimmedRow(5), "  " + std::string(27, '\xC4'));
  EXPECT_EQ(trimmedRow(10), "");
}

TEST_F(AtmScreens, WelcomeShowsAHostileNameAndThePictureStays) {
  goRemote();
  showShippedPicture();
  std::vector<Cell> picture = cells(1, 1, 45, 22);
  bank.currentAccount.name = "Evil\x1B[2J\a";
  // Drops the picture's bytes, so the searches below see only what the header sent.
  line.sent.clear();
  drawWelcome(bank);
  EXPECT_EQ(cells(1, 1, 45, 22), picture);
  // The console shows control characters as cells instead of obeying them. "Welcome, Evil" is 13
  // characters, so the escape lands in column 46 + 13 = 59, and the bell takes one cell before the
  // blank.
  EXPECT_EQ(screenRow(5).substr(45, 19), "Welcome, Evil\x1B[2J\a ");
  EXPECT_EQ(cell(59, 5), (Cell{0x1B, 0x0E}));
  // On the line each control byte becomes a question mark, while the harmless "[2J" stays as plain
  // text.
  EXPECT_NE(line.sent.find("Evil?[2J?"), std::string::npos);
  EXPECT_EQ(line.sent.find('\a'), std::string::npos);
  EXPECT_EQ(services().console.bellCount, 0u);
}

TEST_F(AtmScreens, MenuKeyInRipModeSkipsTheTerminalsColourAnswer) {
  bank.ripMode = true;
  // With RIP on, the sequence is read through its m and the key behind it is returned; with RIP
  // off, a lone escape is itself the key.
  keyboard.type("\x1B[0mD");
  EXPECT_EQ(menuKey(bank), 'D');
  bank.ripMode = false;
  keyboard.type("\x1B");
  EXPECT_EQ(menuKey(bank), kEsc);
}

TEST_F(AtmScreens, OnlyTheExactSysopNameIsTheSysop) {
  writableDoorConfig.sysopName = "Sam Sysop";
  writableDoorSession.userName = "Sam Sysop";
  // The sysop flag is worked out when the call is built, so each change of name needs a new call.
  // Case and trailing spaces count.
  bank.call = bankCallFromRecords();
  EXPECT_TRUE(bank.call.callerIsSysop);
  writableDoorSession.userName = "sam sysop";
  bank.call = bankCallFromRecords();
  EXPECT_FALSE(bank.call.callerIsSysop);
  writableDoorSession.userName = "Sam Sysop ";
  bank.call = bankCallFromRecords();
  EXPECT_FALSE(bank.call.callerIsSysop);
}

class MainMenu : public AtmScreens {
 protected:
  void SetUp() override {
    // The base set-up must come first, since the account file and the caller's name are taken from
    // its account; the call is built after the names it is compared by.
    AtmScreens::SetUp();
    goRemote();
    writeFile("DOORS.TMP", std::string(256, '\0'));
    writeFile(kAccountFileName, recordBytes(bank.currentAccount));
    writableDoorConfig.sysopName = "Sam Sysop";
    writableDoorSession.userName = bank.currentAccount.name;
    bank.call = bankCallFromRecords();
    bank.maxBalance = 100;
    bank.maxDigits = 3;
  }

  // The whole session is typed ahead, so the keys must end with the Q that leaves the menu.
  int run(const char* keys) {
    keyboard.type(keys);
    return exitCodeOn(mainMenu);
  }

  size_t bellsSent() const { return static_cast<size_t>(std::count(line.sent.begin(), line.sent.end(), '\a')); }
  int16_t minutesHandedBack() const { return minutesIn(readFile("DOORS.TMP")); }
};

TEST_F(MainMenu, CallerDepositsAndQuits) {
  bank.callMinutes = 30;
  EXPECT_EQ(run("d10\rQq"), -1);
  // Nothing is left over: the session used up every typed key.
  EXPECT_EQ(keyboard.pending(), 0u);
  // 30 minutes less the 10 deposited are handed back, and the balance goes from 12 to 22.
  EXPECT_EQ(minutesHandedBack(), 20);
  EXPECT_EQ(doorSession.minutesLeft, 20);
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Pat Caller", 0, 22}));
  EXPECT_NE(line.sent.find("Choice : \x1B[0;1;37;40mD"), std::string::npos) << "the choice echoes upper case";
  EXPECT_EQ(bellsSent(), 0u);
  // The Quit button is pressed after the save and followed by half a second.
  EXPECT_EQ(cell(34, 11), (Cell{'Q', 0x5E}));
  // Five presses of 100 ms and the pause of 500 ms make 1000 ms.
  EXPECT_EQ(events.waitedMs, 100u * 5 + 500);
}

TEST_F(MainMenu, DepositButtonIsPressedBeforeTheFieldsAppear) {
  bank.callMinutes = 30;
  run("DQQ");
  // Row 9 singles out the Deposit button; Quit is on row 11, so its presses cannot match.
  size_t press = line.sent.find("\x1B[9;30H " + repeated(kLower, 12));
  size_t fields = line.sent.find("Account Balance : ");
  ASSERT_NE(press, std::string::npos);
  ASSERT_NE(fields, std::string::npos);
  EXPECT_LT(press, fields);
}

TEST_F(MainMenu, MenuListsNoSysopOptionsForACaller) {
  bank.callMinutes = 30;
  EXPECT_EQ(run("Sx\rQ"), -1);
  // One bell each for S, x and Enter: to an ordinary caller S is just another wrong key.
  EXPECT_EQ(bellsSent(), 3u);
  // The hot letter has its own colour sequence, so the S never stands next to the rest of the
  // words in the bytes.
  EXPECT_EQ(line.sent.find("ysop Options"), std::string::npos);
  EXPECT_NE(line.sent.find("\x1B[11;46H\x1B[0;1;33;40mD\x1B[0;1;32;40meposit Time"), std::string::npos);
  EXPECT_NE(line.sent.find("\x1B[12;46H\x1B[0;1;33;40mW\x1B[0;1;32;40mithdraw Time"), std::string::npos);
  EXPECT_NE(line.sent.find("\x1B[0;1;32;40m\x1B[15;46HChoice : "), std::string::npos);
}

TEST_F(MainMenu, SysopGetsTheExtraLineAndTheChoice) {
  writableDoorSession.userName = "Sam Sysop";
  bank.call = bankCallFromRecords();
  bank.callMinutes = 30;
  EXPECT_EQ(run("sQQ"), -1);  // Q leaves the sysop's options, then quits
  EXPECT_EQ(bellsSent(), 0u);
  EXPECT_NE(line.sent.find("\x1B[13;46H\x1B[0;1;33;40mS\x1B[0;1;32;40mysop Options"), std::string::npos);

  writableDoorSession.userName = "SAM SYSOP";
  bank.call = bankCallFromRecords();
  // Forgets the first session, so the one bell counted is for the s refused to a name in the wrong
  // case.
  line.sent.clear();
  EXPECT_EQ(run("sQ"), -1);
  EXPECT_EQ(bellsSent(), 1u);
}

TEST_F(MainMenu, QuitWithNoMinutesLeftHandsBackTwo) {
  bank.callMinutes = 30;
  EXPECT_EQ(run("D30\rQQ"), -1);
  // All 30 minutes are deposited, yet 2 are handed back. They are not taken from the account,
  // which gets the full 30: 12 + 30 = 42.
  EXPECT_EQ(minutesHandedBack(), 2);
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Pat Caller", 0, 42}));
}

TEST_F(MainMenu, WithdrawalIsHandedBackWithTheCall) {
  bank.callMinutes = 30;
  bank.currentAccount.balance = 20;
  // The set-up wrote a balance of 12, so the file is written again to agree with the account in
  // memory. Withdrawing 15 of 20 leaves 5 and hands back 30 + 15 = 45.
  writeFile(kAccountFileName, recordBytes(bank.currentAccount));
  EXPECT_EQ(run("w15\rqQ"), -1);
  EXPECT_EQ(minutesHandedBack(), 45);
  EXPECT_EQ(readFile(kAccountFileName), recordBytes({"Pat Caller", 0, 5}));
}

// A RIP caller's deposit and withdrawal prompts clear the window once, then
// draw the header again: not a second clear right after the first.
TEST_F(MainMenu, RipPromptsClearTheScreenOnce) {
  bank.ripMode = true;
  bank.callMinutes = 30;
  writableDoorSession.ansi = true;
  bank.call = bankCallFromRecords();
  EXPECT_EQ(run("DQWQQ"), -1);
  const struct {
    char choice;
    const char* fields;
  } prompts[] = {{'D', "Account Balance : "}, {'W', "Account Balance   : "}};
  // For each prompt, counts the clears between the echo of the choice and the first field. The
  // labels differ in the blanks before the colon, which tells the two prompts apart.
  for (const auto& prompt : prompts) {
    const size_t chosen = line.sent.find(std::string("Choice : \x1B[0;1;37;40m") + prompt.choice);
    ASSERT_NE(chosen, std::string::npos) << prompt.choice;
    const size_t fields = line.sent.find(prompt.fields, chosen);
    ASSERT_NE(fields, std::string::npos) << prompt.choice;
    const std::string between = line.sent.substr(chosen, fields - chosen);
    size_t clears = 0;
    for (size_t at = between.find("\x1B[2J"); at != std::string::npos; at = between.find("\x1B[2J", at + 1)) ++clears;
    EXPECT_EQ(clears, 1u) << prompt.choice;
    EXPECT_NE(between.find("Account Information"), std::string::npos) << prompt.choice << ": the header again";
  }
}

TEST_F(MainMenu, RipModeQuitsWithoutTheButtonOrThePause) {
  bank.ripMode = true;
  bank.callMinutes = 30;
  EXPECT_EQ(run("Q"), -1);
  EXPECT_EQ(minutesHandedBack(), 30);
  EXPECT_EQ(events.waitedMs, 0u);
}
