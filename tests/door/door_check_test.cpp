#include "door/door_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/services.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace {
// The check of a configuration and its drop file on records of the test's
// own, through a disk the test can make fail.
class DoorChecks : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    std::ifstream in(std::filesystem::path(KELVARO_SOURCE_DIR) / "tests/fixtures/dropfiles/DOOR.SYS", std::ios::binary);
    scratch_.write("node/DOOR.SYS", {std::istreambuf_iterator<char>(in), {}});
    parameters_ = {
        scratch_.write("door.cfg", "GAP\r\n" + scratch_.path().string() + "/node\r\n\r\nSam Sysop\r\n0\r\n")};
    services().console.teletypeLog = &written_;
  }
  void TearDown() override {
    services().console.teletypeLog = nullptr;
    FakeDoor::TearDown();
  }

  // The report's lines so far.
  std::string reported() const {
    std::string text;
    for (uint16_t entry : written_) text += static_cast<char>(entry & 0xFF);
    return text;
  }

  TempDirectory scratch_{"kelvaro-door-check"};
  std::vector<std::string> parameters_;
  DoorOptions options_;
  FailingFileSystem disk_;
  DoorConfig config_;
  DoorSession session_;
  std::vector<uint16_t> written_;
};
}  // namespace

TEST_F(DoorChecks, ReadIntoTheRecordsTheyAreHanded) {
  CheckReport report;
  DoorCheck check{parameters_, options_, disk_, config_, session_};
  checkDoorConfiguration(report, check);
  checkDropFile(report, check);
  EXPECT_EQ(report.problems(), 0) << reported();
  EXPECT_TRUE(check.dropFileRead);
  EXPECT_EQ(config_.sysopName, "Sam Sysop");
  EXPECT_EQ(session_.userName, "Jane Caller");
  EXPECT_NE(reported().find("(Jane Caller, 43 minutes left, level 50, COM2 at 14400)"), std::string::npos)
      << reported();
  // The door's own records are the start-up's to assign.
  EXPECT_EQ(doorConfig.sysopName, "");
  EXPECT_EQ(doorSession.userName, "");
}

// A drop file that opens but cannot be read, as a failing disk gives it.
TEST_F(DoorChecks, ADropFileThatCannotBeReadIsAProblemWithItsAdvice) {
  CheckReport report;
  DoorCheck check{parameters_, options_, disk_, config_, session_};
  checkDoorConfiguration(report, check);
  ASSERT_TRUE(check.dropFileKindKnown) << reported();
  disk_.fail(FileCall::readAt, 1, EIO);
  checkDropFile(report, check);
  EXPECT_EQ(report.problems(), 1);
  EXPECT_FALSE(check.dropFileRead);
  EXPECT_EQ(session_.userName, "");
  EXPECT_NE(reported().find("Could not read from file: "), std::string::npos) << reported();
  EXPECT_NE(reported().find("it is damaged or not a plain file"), std::string::npos) << reported();
}
