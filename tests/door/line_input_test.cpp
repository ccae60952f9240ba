/*
 * Checks line editing, the conversion of a typed line to a 16-bit number, and the paged display of
 * text files. Keys are queued before the call under test, since that call blocks until it has read
 * what it needs. The fixtures put the door in remote mode, so each test can compare the exact
 * bytes sent to the caller in `line.sent` with the cells on the local screen. The display tests
 * write real files into a scratch directory and hand in the file system to read them through.
 */
#include "door/line_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/session.h"
#include "platform/services.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {
const std::string ESC = "\x1B";
const std::string kGrey = ESC + "[0;37;40m";
const std::string kWhite = ESC + "[0;1;37;40m";
const std::string kPrompt = "<S>top, <N>onstop, <ENTER> to continue";
// Backspace, blank, backspace: blanks the cell to the left and leaves the cursor on it.
const std::string kEraseGroup = "\b \b";

// What sendLine puts on the line in ANSI mode while the colour is grey.
std::string sentLine(const std::string& text) { return text + kGrey + "\r\n" + kGrey; }

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// The search resumes one place after the last hit, so overlapping matches would count separately;
// the prompt and CR LF cannot overlap themselves.
size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

class LineInput : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    goRemote();
  }
};

TEST_F(LineInput, BackspaceRemovesTheLastCharacterOnBothScreens) {
  keyboard.type("ab\bc\r");
  EXPECT_EQ(inputLine(), "ac");
  // Rubbing out sends the caller a bare backspace, not the three-byte erase group used for the
  // pause prompt.
  EXPECT_EQ(line.sent, "ab\bc" + sentLine(""));
  EXPECT_EQ(trimmedRow(1), "ac");
  EXPECT_EQ(services().console.whereY(), 2);
}

TEST_F(LineInput, BackspaceOnAnEmptyLineSendsNothing) {
  keyboard.type("\b\b\r");
  EXPECT_EQ(inputLine(), "");
  EXPECT_EQ(line.sent, sentLine(""));
}

TEST_F(LineInput, ControlBytesAreNeitherKeptNorEchoedAndDeleteRubsOut) {
  // ESC "[" "2J" is a whole escape sequence, no key at all; a lone ESC is a
  // control byte like the others.
  line.incoming = {'a', 27, '[', '2', 'J', 27, '[', '!', 7, 0, 'b', 127, 0x82, '\t', 'z', '\r'};
  // The BEL (7) breaks off the second ESC [ sequence, so its bytes become separate keys: ESC is
  // dropped, while "[" and "!" stay. DEL then removes the "b", and 0x82 is kept because bytes
  // above 127 count as text.
  EXPECT_EQ(inputLine(), "a[!\x82z");
  EXPECT_EQ(line.sent, "a[!b\b\x82z" + sentLine(""));
  EXPECT_EQ(trimmedRow(1), "a[!\x82z");
  EXPECT_EQ(services().console.bellCount, 0u);
}

TEST_F(LineInput, FieldShowsTheTailOfALongTextAndKeepsTheCursorInside) {
  services().console.gotoXY(10, 1);
  keyboard.type("abcdefg\b\bXY\b\b\b\r");
  // A field of 5 cells: at most 4 characters and the cursor.
  EXPECT_EQ(inputLine(5), "abcd");
  // Once the text outgrows four characters, each key steps back four cells and rewrites the last
  // four. After "e" the text is "abcde" and "bcde" is shown. Four characters replace four, so no
  // blanks are needed, even when rubbing out.
  EXPECT_EQ(line.sent, "abcd" "\b\b\b\bbcde" "\b\b\b\bcdef" "\b\b\b\bdefg"  // typing on shows the tail
                       "\b\b\b\bcdef" "\b\b\b\bbcde"                        // rubbing out brings back the front
                       "\b\b\b\bcdeX" "\b\b\b\bdeXY" "\b\b\b\bcdeX" "\b\b\b\bbcde" "\b\b\b\babcd" +
                       sentLine(""));
  EXPECT_EQ(trimmedRow(1), std::string(9, ' ') + "abcd");
  // Nothing was ever drawn past the field.
  keyboard.type(std::string(40, 'z').c_str());
  keyboard.type("\r");
  services().console.gotoXY(10, 3);
  // The field width limits what is shown, not what is kept: all 40 characters come back.
  EXPECT_EQ(inputLine(5), std::string(40, 'z'));
  EXPECT_EQ(trimmedRow(3), std::string(9, ' ') + "zzzz");
}

TEST_F(LineInput, TextStopsAt255CharactersAndShowsNoMore) {
  keyboard.type(std::string(300, 'x').c_str());
  keyboard.type("\by\r");
  // Characters 256 to 300 are dropped without echo. The backspace therefore removes the 255th, and
  // "y" takes its place.
  EXPECT_EQ(inputLine(), std::string(254, 'x') + "y");
  EXPECT_EQ(line.sent, std::string(255, 'x') + "\by" + sentLine(""));
}

TEST_F(LineInput, InputNumberConvertsTheTypedLine) {
  keyboard.type(" -7\r$1F\r\r");
  // Each call reads up to one Enter and leaves the rest queued. The last line is empty and gives
  // 0.
  EXPECT_EQ(inputNumber(), -7);
  EXPECT_EQ(inputNumber(), 31);
  EXPECT_EQ(inputNumber(), 0);
}

// The text must fit a signed 32-bit number; then its low 16 bits are taken as signed. 70000 -
// 65536 is 4464, and 40000 - 65536 is -25536. $FFFFFFFF gives 0 rather than -1 because it fails
// the range check first. A rejected text cannot be told from a typed zero.
TEST(LineInputNumber, NumberRule) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"12", 12},
      {" -7", -7},
      {"   +5", 5},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"12a", 0},        // any other character anywhere
      {"12 ", 0},        // trailing blanks too
      {"1 2", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"$", 0},
      {"\t5", 0},        // only blanks are skipped
      {"70000", 4464},   // low 16 bits
      {"40000", -25536},
      {"2147483647", -1},
      {"-2147483648", 0},
      {"2147483648", 0},  // beyond 32 bits
      {"$FFFFFFFF", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(numberFromText(c.text), c.value) << '"' << c.text << '"';
}

class DisplayFile : public LineInput {
 protected:
  std::string writeFile(const std::string& name, const std::string& bytes) { return scratch_.write(name, bytes); }

  // Lines "L01" to "L<count>", each ending in CR LF.
  std::string numberedLines(int count) {
    std::string text;
    // Up to 99 lines the labels are all three characters long, so a search for one cannot match
    // part of another.
    for (int i = 1; i <= count; ++i) text += (i < 10 ? "L0" : "L") + std::to_string(i) + "\r\n";
    return writeFile("numbered.txt", text);
  }

  TempDirectory scratch_{"kelvaro-display"};
  // Members are built in declaration order, so scratch_ must stay above this reference, which is
  // taken from it.
  const fs::path& directory_ = scratch_.path();
};

// A line end closes a line and does not open another, so "pic" before Ctrl-Z gives one line, yet
// an empty file still gives one empty line. What exceeds 255 characters is dropped, not carried to
// the next line.
TEST_F(DisplayFile, TextFileRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string sent;
  } cases[] = {
      {"CR LF, CR and LF", "one\r\ntwo\rthree\nfour\r\n", sentLine("one") + sentLine("two") + sentLine("three") + sentLine("four")},
      {"last line without a line end", "one\r\ntwo", sentLine("one") + sentLine("two")},
      {"Ctrl-Z ends the file", "pic\r\n\x1A" "after\r\n", sentLine("pic")},
      {"empty file", "", sentLine("")},
      {"only a line end", "\r\n", sentLine("")},
      {"long line cut at 255", std::string(300, 'w') + "\r\nnext\r\n", sentLine(std::string(255, 'w')) + sentLine("next")},
  };
  for (const Case& c : cases) {
    // One fixture serves all cases, so the bytes of the previous one must go first.
    line.sent.clear();
    displayFile(writeFile("rules.txt", c.bytes), true, linuxFileSystem());
    EXPECT_EQ(line.sent, c.sent) << c.what;
  }
}

TEST_F(DisplayFile, PausesAfterEvery24LinesUntilEnter) {
  keyboard.type("x?\r\r");  // other keys are ignored without echo
  displayFile(numberedLines(50), true, linuxFileSystem());
  // Two keys are ignored at the first prompt and one Enter answers each pause, so nothing may be
  // left over.
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(occurrences(line.sent, kPrompt), 2u);
  // The prompt has 38 characters, and one erase group goes out for each.
  const std::string pause = kWhite + kPrompt + kGrey + repeated(kEraseGroup, 38);
  EXPECT_NE(line.sent.find(sentLine("L24") + pause + sentLine("L25")), std::string::npos);
  EXPECT_NE(line.sent.find(sentLine("L48") + pause + sentLine("L49")), std::string::npos);
  EXPECT_NE(line.sent.find(sentLine("L50")), std::string::npos);
  EXPECT_EQ(line.sent.find('x'), std::string::npos);
  // The prompt is rubbed out on the local screen too.
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(screenRow(row).find("<S>top"), std::string::npos);
}

TEST_F(DisplayFile, NonstopAndStop) {
  keyboard.type("n");
  displayFile(numberedLines(50), true, linuxFileSystem());
  EXPECT_EQ(occurrences(line.sent, kPrompt), 1u);
  EXPECT_NE(line.sent.find(sentLine("L50")), std::string::npos);

  line.sent.clear();
  keyboard.type("s");
  displayFile(numberedLines(50), true, linuxFileSystem());
  EXPECT_EQ(occurrences(line.sent, kPrompt), 1u);
  EXPECT_EQ(line.sent.find("L25"), std::string::npos);
  // The prompt stays where it is.
  EXPECT_EQ(line.sent.substr(line.sent.size() - kPrompt.size() - kGrey.size()), kPrompt + kGrey);
}

TEST_F(DisplayFile, WithoutPauseTheWholeFileIsShown) {
  displayFile(numberedLines(50), false, linuxFileSystem());
  EXPECT_EQ(line.sent.find(kPrompt), std::string::npos);
  EXPECT_EQ(occurrences(line.sent, "\r\n"), 50u);
}

TEST_F(DisplayFile, NamesAreCaseBlindAndMissingFilesShowNothing) {
  writeFile("ATM.ANS", "picture\r\n");
  displayFile((directory_ / "atm.ans").string(), false, linuxFileSystem());
  EXPECT_EQ(line.sent, sentLine("picture"));

  line.sent.clear();
  displayFile((directory_ / "missing.ans").string(), false, linuxFileSystem());
  displayFile(directory_.string(), false, linuxFileSystem());  // a directory cannot be opened either
  EXPECT_EQ(line.sent, "");
}

TEST_F(DisplayFile, ReadErrorEndsWithRuntimeError100) {
  // A device opens, but holds no file to read.
  EXPECT_EQ(exitCodeOf([] { displayFile("/dev/null", false, linuxFileSystem()); }), 100);
  EXPECT_EQ(line.sent, "");
}
}  // namespace

// The file is read through the file system handed in, so a failing disk is
// the same read error.
TEST_F(DisplayFile, AFailingReadEndsWithRuntimeError100) {
  const std::string path = writeFile("rules.txt", "one\r\n");
  FailingFileSystem disk;
  disk.fail(FileCall::readAt, 1, EIO);
  EXPECT_EQ(exitCodeOf([&] { displayFile(path, false, disk); }), 100);
  EXPECT_EQ(line.sent, "");
  // The read is not tried again after the error.
  EXPECT_EQ(disk.made(FileCall::readAt), 1);
}
