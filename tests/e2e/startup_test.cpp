// End-to-end: the door's start-up and shut-down on a real terminal.
#include <gtest/gtest.h>

#include "support/door_test.h"

namespace e2e {
namespace {

using StartupEndToEnd = DoorTest;

TEST_F(StartupEndToEnd, NoParameterEndsWithExitCodeZero) {
  DoorProcess& door = start({});
  ASSERT_TRUE(door.waitForExit());
  EXPECT_EQ(door.exitCode(), 0);
}

}  // namespace
}  // namespace e2e
