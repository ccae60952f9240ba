// The fixture for end-to-end tests: a fresh working directory per test and
// the door started in it.
//
//   TEST_F(DoorTest, Something) {
//     work.write("door.cfg", "GAP\r\n\r\n\r\nSysop\r\n0\r\n");
//     DoorProcess& door = start({"door.cfg", "/L"});
//     ASSERT_TRUE(door.waitForText("Please enter your name"));
//   }
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/door_process.h"
#include "support/pseudo_terminal.h"
#include "support/vt_screen.h"
#include "support/work_dir.h"

namespace e2e {

class DoorTest : public ::testing::Test {
 protected:
  // Starts the door in `work` with these command-line parameters.
  DoorProcess& start(std::vector<std::string> arguments, DoorOptions options = {}) {
    options.arguments = std::move(arguments);
    doors_.push_back(std::make_unique<DoorProcess>(work.path(), std::move(options)));
    return *doors_.back();
  }

  void TearDown() override {
    if (HasFailure()) work.keep();
    doors_.clear();
  }

  WorkDir work;

 private:
  std::vector<std::unique_ptr<DoorProcess>> doors_;
};

}  // namespace e2e
