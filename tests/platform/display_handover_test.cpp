// The local terminal display handing its terminal to another program (the sysop's
// shell) and taking it back, on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/local_terminal_display.h"

namespace {
const std::string E = "\x1B";
const std::string kShowCursor = E + "[?25h";
const std::string kAltSendsEscapeOff = E + "[?1036l";
const std::string kAltSendsEscapeOn = E + "[?1036h";
const std::string kClear = E + "[H" + E + "[2J";

class DisplayHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    tcgetattr(slave_, &original_);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }
  std::string output() {
    std::string out;
    char buffer[8192];
    ssize_t got;
    while ((got = read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
    return out;
  }
  bool cooked() {
    termios modes{};
    tcgetattr(slave_, &modes);
    return (modes.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) && modes.c_lflag == original_.c_lflag;
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
  ConsoleCells console;
};

TEST_F(DisplayHandOver, SuspendGivesTheTerminalBackAndResumeRepaintsAll) {
  LocalTerminalDisplay display(slave_, slave_);
  display.start(console);
  display.takeOverScreen(console);
  console.writeText("Type EXIT to return to the door.....\r\n");
  console.cursorVisible = false;
  display.present(console);
  output();
  ASSERT_FALSE(cooked());

  display.suspend(console);
  EXPECT_TRUE(cooked());
  std::string handedOver = output();
  // Cursor shown on row 2, where the program's output begins; Alt keys as they were.
  EXPECT_NE(handedOver.find(E + "[2;1H" + kShowCursor), std::string::npos) << handedOver;
  EXPECT_NE(handedOver.find(kAltSendsEscapeOff), std::string::npos);

  // The program has the screen: nothing is painted over it.
  console.writeText("changed");
  display.present(console);
  EXPECT_EQ(output(), "");

  display.resume(console);
  EXPECT_FALSE(cooked());
  std::string takenBack = output();
  EXPECT_NE(takenBack.find(kAltSendsEscapeOn), std::string::npos);
  EXPECT_NE(takenBack.find(kClear), std::string::npos);
  display.present(console);
  std::string repainted = output();
  EXPECT_NE(repainted.find("Type EXIT to return to the door....."), std::string::npos) << repainted;
  EXPECT_NE(repainted.find("changed"), std::string::npos);

  display.restore(console);
  EXPECT_TRUE(cooked());
}

TEST_F(DisplayHandOver, SmallTerminalIsAskedToGrowBeforeTheTakeOver) {
  const std::string request = E + "[8;25;80t";
  const struct {
    unsigned short rows;  // the terminal's at the start
    bool grows;           // when asked
    bool fits;
  } cases[] = {{25, false, true}, {24, true, true}, {24, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.grows ? " grows" : ""));
    winsize size{};
    size.ws_col = 80;
    size.ws_row = c.rows;
    ioctl(master_, TIOCSWINSZ, &size);
    LocalTerminalDisplay display(slave_, slave_);
    display.start(console);
    output();
    // The terminal's side: on the request, the size it is asked for.
    std::string seen;
    std::atomic<bool> answered{false};
    std::thread terminal([&] {
      for (int i = 0; i < 50 && !answered && seen.find(request) == std::string::npos; ++i) {
        pollfd readable{master_, POLLIN, 0};
        if (poll(&readable, 1, 20) > 0) seen += output();
      }
      if (!c.grows) return;
      winsize full = size;
      full.ws_row = 25;
      ioctl(master_, TIOCSWINSZ, &full);
    });
    int columns = 0;
    int rows = 0;
    EXPECT_EQ(display.makeRoomForScreen(columns, rows), c.fits);
    answered = true;
    terminal.join();
    EXPECT_EQ(seen.find(request) != std::string::npos, c.rows < 25);  // a terminal of the full size is not asked
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, c.fits ? 25 : 24);
    display.restore(console);
  }
}

TEST_F(DisplayHandOver, EndWhileSuspendedLeavesTheProgramsScreen) {
  LocalTerminalDisplay display(slave_, slave_);
  display.start(console);
  display.takeOverScreen(console);
  display.present(console);
  display.suspend(console);
  output();
  // The program changed the modes and was then ended with the door.
  termios programs = original_;
  programs.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(slave_, TCSANOW, &programs);

  display.restore(console);
  EXPECT_EQ(output(), "");
  EXPECT_TRUE(cooked());  // the modes found at the start
}

}  // namespace
