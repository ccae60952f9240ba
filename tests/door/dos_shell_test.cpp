/*
 * Checks the sysop's shell to DOS against a fake child process: what the caller receives, what the
 * sysop sees, and what is put back afterwards. A test draws a screen, gives the fake child a
 * function to run in place of the interpreter, calls dosShell or presses Alt-D, and compares
 * screen cells, bytes sent and display events. The display and the fake child write to one event
 * list, so its order shows that the terminal is handed over before the child runs and taken back
 * after it.
 */
#include "door/dos_shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "door/both_sides_output.h"
#include "door/key_input.h"
#include "door/status_bar.h"
#include "door/sysop_chat.h"
#include "platform/child_process.h"
#include "platform/keyboard.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_directory.h"

namespace {
const std::string ESC = "\x1B";
const std::string CSI = ESC + "[";
const std::string kDropped = "Your sysop has dropped to DOS.....";
const std::string kHint = "Type EXIT to return to the door.....";
const std::string kInterpreter = "/opt/test/command";
constexpr char kDoubleLine = '\xCD';

// A display that notes when the terminal is handed over and taken back.
class HandOverDisplay : public Display {
 public:
  void present(const ConsoleCells&) override {}
  void restore(const ConsoleCells&) override {}
  void suspend(const ConsoleCells&) override { events.push_back("suspend"); }
  void resume(const ConsoleCells&) override { events.push_back("resume"); }
  void noticeWhileSuspended(const std::string& text) override { events.push_back("notice: " + text); }
  std::vector<std::string> events;
};

// The environment and the current directory belong to the whole process, so the fixture puts both
// back; otherwise a later test would start with the fake interpreter or in a deleted folder.
class DosShell : public ChatFixture {
 protected:
  // May run twice in one test with no TearDown between, so it replaces the child and empties the
  // events left by the case before.
  void SetUp() override {
    ChatFixture::SetUp();
    child = FakeChildProcess();
    shownDisplay.events.clear();
    services().childProcess = &child;
    services().display = &shownDisplay;
    // Taken on the first run alone: on a second one COMSPEC already holds kInterpreter, and saving
    // that would lose the real value.
    if (!savedComspec) {
      const char* comspec = std::getenv("COMSPEC");
      savedComspec = comspec ? comspec : "";
    }
    setenv("COMSPEC", kInterpreter.c_str(), 1);
    startDirectory = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(startDirectory);
    if (savedComspec && !savedComspec->empty()) {
      setenv("COMSPEC", savedComspec->c_str(), 1);
    } else {
      unsetenv("COMSPEC");
    }
    services().childProcess = nullptr;
    ChatFixture::TearDown();
  }

  // The fixture's screen, with the status bar as well.
  void drawSomeScreen() {
    drawStatusBar(true);
    ChatFixture::drawSomeScreen();
  }
  // The cells of the window as bytes, to compare before and after. 23 rows of 80 cells at 2 bytes
  // are 3680 bytes; the resize keeps (1760 + 78) * 2 = 3676, leaving out the last two cells of row
  // 23.
  std::vector<uint8_t> windowCells() {
    std::vector<uint8_t> cells;
    saveScreenRect(1, 1, 80, 23, cells);
    cells.resize((22 * 80 + 78) * 2);  // row 23 is painted up to column 78
    return cells;
  }
  void runsShell(std::function<void()> program) {
    // The function is copied into the child, but what a test's lambda captures by reference must
    // live until the shell returns.
    child.program = [this, program] {
      shownDisplay.events.push_back("run");
      if (program) program();
    };
  }

  FakeChildProcess child;
  HandOverDisplay shownDisplay;
  std::optional<std::string> savedComspec;
  std::filesystem::path startDirectory;
};

TEST_F(DosShell, CallerIsToldTheSysopGetsTheTerminalAndBothScreensComeBack) {
  goRemote();
  drawSomeScreen();
  std::vector<uint8_t> before = windowCells();
  line.sent.clear();
  std::string sentBeforeTheShell;
  // Runs while the shell is open, the one moment to see the sysop's screen under it. The copy of
  // line.sent marks where the bytes sent before the shell end and those sent after it begin.
  runsShell([&] {
    // The sysop's screen: the hint alone, the status bar still there.
    EXPECT_EQ(trimmedRow(1), kHint);
    for (int row = 2; row <= 23; ++row) EXPECT_EQ(trimmedRow(row), "") << row;
    EXPECT_NE(screenRow(24).find("Guest User"), std::string::npos);
    EXPECT_EQ(attributeAt(1, 1), 0x07);
    sentBeforeTheShell = line.sent;
  });

  dosShell();

  EXPECT_EQ(child.started, std::vector<std::string>{kInterpreter});
  EXPECT_EQ(shownDisplay.events, (std::vector<std::string>{"suspend", "run", "resume"}));
  // The caller: an empty line and the message in yellow, and nothing of the hint.
  const std::string yellow = ansiColorSequence(0x0E);
  const std::string lineEnd = ansiColorSequence(0x07) + "\r\n" + yellow;
  EXPECT_EQ(sentBeforeTheShell, yellow + lineEnd + kDropped + lineEnd);
  // Then a cleared screen, the repaint, and the cursor where it was.
  std::string after = line.sent.substr(sentBeforeTheShell.size());
  EXPECT_EQ(after.find(ansiColorSequence(0x03) + CSI + "2J"), 0u);
  EXPECT_NE(after.find(ansiColorSequence(0x1C) + "Balance"), std::string::npos);
  const std::string ending = ansiColorSequence(0x03) + " \b" + CSI + "7;20H";
  EXPECT_EQ(after.substr(after.size() - ending.size()), ending);
  // The sysop's screen as before, with the status bar.
  EXPECT_EQ(windowCells(), before);
  EXPECT_NE(screenRow(24).find("Guest User"), std::string::npos);
  EXPECT_EQ(cursorColumn(), 20);
  EXPECT_EQ(cursorRow(), 7);
  EXPECT_EQ(currentForeground(), 3);
  EXPECT_EQ(currentBackground(), 0);
}

TEST_F(DosShell, HangUpDuringTheShellIsShownToTheSysopAtOnceAndEndsTheCallAfterIt) {
  goRemote();
  // The carrier drops while the child runs, so the notice has to come between run and resume.
  runsShell([&] { line.carrier = false; });
  // Back from the shell, the first output finds nobody there.
  EXPECT_EQ(exitCodeOf([] { dosShell(); }), 0);
  EXPECT_EQ(shownDisplay.events, (std::vector<std::string>{"suspend", "run",
                                                           "notice: \xFE Loss of Carrier Detected!  The caller has hung up.",
                                                           "resume"}));
  EXPECT_NE(screenRow(22).find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos);
}

TEST_F(DosShell, InterpreterThatCannotStartIsNotReported) {
  drawSomeScreen();
  std::vector<uint8_t> before = windowCells();
  child.startable = false;
  dosShell();
  // The attempt is recorded although nothing ran, which is why the events have no run between
  // suspend and resume.
  EXPECT_EQ(child.started.size(), 1u);
  EXPECT_EQ(shownDisplay.events, (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_EQ(windowCells(), before);
  EXPECT_EQ(cursorColumn(), 20);
  EXPECT_EQ(cursorRow(), 7);
}

TEST_F(DosShell, DoorReturnsToItsDirectory) {
  struct Case {
    const char* what;
    bool removeDoorsDirectory;
    int exitCode;  // -1: the door goes on
  } cases[] = {
      {"the directory was changed", false, -1},
      {"the directory was removed", true, 3},  // path not found
  };
  for (const Case& c : cases) {
    SetUp();
    TempDirectory scratchDirectory("kelvaro-shell");
    const std::filesystem::path& scratch = scratchDirectory.path();
    std::filesystem::create_directories(scratch / "door");
    std::filesystem::create_directories(scratch / "elsewhere");
    std::filesystem::current_path(scratch / "door");
    // Read back from the system, which gives the folder with symbolic links resolved; the
    // comparison below needs that same form.
    std::filesystem::path doors = std::filesystem::current_path();
    runsShell([&] {
      std::filesystem::current_path(scratch / "elsewhere");
      if (c.removeDoorsDirectory) std::filesystem::remove(doors);
    });
    EXPECT_EQ(exitCodeOf([] { dosShell(); }), c.exitCode) << c.what;
    if (c.exitCode == -1) {
      EXPECT_EQ(std::filesystem::current_path(), doors) << c.what;
    } else {
      bool shown = false;
      for (int row = 1; row <= 25; ++row) shown = shown || trimmedRow(row).starts_with("Runtime error 3 returning to the folder '");
      EXPECT_TRUE(shown) << c.what;
    }
    // Leave the scratch folder before TempDirectory goes out of scope and before the next SetUp
    // records the current directory as startDirectory.
    std::filesystem::current_path(startDirectory);
  }
}

TEST_F(DosShell, OutsideAnsiModeNothingButTextAndTheClearReachTheCaller) {
  goRemote();
  writableDoorSession.ansi = false;
  sendString("Main menu");
  line.sent.clear();
  dosShell();
  EXPECT_EQ(line.sent.find(ESC), std::string::npos);
  const std::string told = "\r\n" + kDropped + "\r\n";
  ASSERT_EQ(line.sent.substr(0, told.size()), told);
  // Form feed, rows 1-23 as characters, then the space and backspace; the
  // caller's cursor stays after the repaint.
  std::string repaint = line.sent.substr(told.size());
  // One form feed, 22 * 80 + 78 = 1838 characters and the closing two make 1841 bytes. The ASSERT
  // keeps the substr calls below within the text.
  ASSERT_EQ(repaint.size(), 1u + 22 * 80 + 78 + 2);
  EXPECT_EQ(repaint.substr(0, 10), "\x0CMain menu");
  EXPECT_EQ(repaint.substr(repaint.size() - 2), " \b");
}

TEST_F(DosShell, AltDInTheKeyReadRunsTheShellAndTheWaitStartsAfresh) {
  keyboard.pressExtended(scan::altD);
  keyboard.type("x");
  EXPECT_EQ(getKey(), 'x');
  EXPECT_EQ(child.started.size(), 1u);
}

TEST_F(DosShell, AltDDuringTheChatThenTheChatGoesOn) {
  keyboard.type("hello");
  // The steps are queued before sysopChat is called, because they have to run inside that call;
  // the last one presses Escape to end the chat, and done() shows that none was left over.
  wait->then([&] {
    runsShell([&] { EXPECT_EQ(trimmedRow(1), kHint); });
    keyboard.pressExtended(scan::altD);
  });
  wait->then([&] {
    // The chat's screen is back, and the sysop types on where it was.
    EXPECT_EQ(trimmedRow(1), "hello");
    EXPECT_EQ(screenRow(11)[0], kDoubleLine);
    keyboard.type(" world");
  });
  wait->then([&] {
    EXPECT_EQ(trimmedRow(1), "hello world");
    // Column 7 is the w of world, typed after the shell, so the sysop's colour 0x0F has survived
    // it.
    EXPECT_EQ(attributeAt(7, 1), 0x0F);
    pressEscape();
  });
  sysopChat();
  EXPECT_TRUE(wait->done());
  EXPECT_EQ(shownDisplay.events, (std::vector<std::string>{"suspend", "run", "resume"}));
}

}  // namespace
