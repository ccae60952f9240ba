// End-to-end: the key read's watchdog and the sysop's hot keys on the real
// door. The idle limit runs under libfaketime, which makes the clock (and the
// door's waits) 60 times faster, so three idle minutes take three seconds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

#include "support/bank_files.h"
#include "support/door_test.h"
#include "support/fake_time.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

class WatchdogEndToEnd : public DoorTest {
 protected:
  // A local logon; returns once the caller is known and the door waits for keys.
  DoorProcess& logOn(DoorOptions options = {}) {
    work.write("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n\r\n");
    work.write("DOORS.TMP", doorsTmpBlock());
    DoorProcess& door = start({"door.cfg", "/L"}, std::move(options));
    EXPECT_TRUE(door.waitForText("Please enter your name"));
    door.type("Sam Spade" + std::string(keys::enter));
    EXPECT_TRUE(door.waitForText("Time Left"));
    return door;
  }
};

TEST_F(WatchdogEndToEnd, IdleCallerIsSentBackAfterThreeMinutes) {
  std::string library = fakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  DoorProcess& door = logOn({.environment = {"LD_PRELOAD=" + library, "FAKETIME=+0 x60"}});
  auto waited = std::chrono::steady_clock::now();
  ASSERT_TRUE(door.waitForText("Keyboard input time has expired!", 20s));
  // 183 fake seconds are about 3 real ones; nothing ends it much sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - waited, 2500ms);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  int row = door.screen().findRow("Keyboard input time has expired!");
  EXPECT_EQ(door.screen().attribute(1, row), 0x0E) << door.describe();  // yellow on black
  EXPECT_EQ(door.row(row - 1), "") << door.describe();
}

TEST_F(WatchdogEndToEnd, DaylightSavingEndingCostsTheCallerNothing) {
  std::string library = fakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no time zone data (tzdata)";
  // 00:59 UTC on 27 October 2024 is 02:59 in Berlin; a minute later the
  // clocks there go back to 02:00.
  constexpr time_t kMinuteBeforeTheStep = 1729990740;
  long long offset = static_cast<long long>(kMinuteBeforeTheStep - time(nullptr));
  std::string fakeTime = (offset >= 0 ? "+" : "") + std::to_string(offset) + " x60";
  DoorProcess& door =
      logOn({.environment = {"LD_PRELOAD=" + library, "TZ=Europe/Berlin", "FAKETIME=" + fakeTime}});
  // Two idle minutes later, past the step, the call has lasted two minutes.
  ASSERT_TRUE(door.waitForText("Time On  :   2", 20s));
  EXPECT_NE(door.row(25).find("Time Left : 58"), std::string::npos) << door.describe();
  ASSERT_TRUE(door.waitForText("Keyboard input time has expired!", 20s));
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_FALSE(door.screen().contains("Sorry, your time has expired!")) << door.describe();
}

TEST_F(WatchdogEndToEnd, TakingAllMinutesEndsTheCall) {
  DoorProcess& door = logOn();
  door.type(keys::f7);
  ASSERT_TRUE(door.waitForText("Time Left : 65"));
  // 65 minutes are gone after 13 presses of F6.
  for (int i = 0; i < 13; ++i) door.type(keys::f6);
  ASSERT_TRUE(door.waitForText("Sorry, your time has expired!"));
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
}

TEST_F(WatchdogEndToEnd, HomeShowsTheHotKeysAndF9Quits) {
  DoorProcess& door = logOn();
  door.type(keys::home);
  ASSERT_TRUE(door.waitForText("[F6] Take 5 Minutes"));
  EXPECT_NE(door.row(25).find("[F10] Chat Mode"), std::string::npos) << door.describe();
  door.type(keys::f9);
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_FALSE(door.screen().contains("expired"));
}

}  // namespace
}  // namespace e2e
