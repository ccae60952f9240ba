/*
 * Runs real commands through runCapturingOutput and checks a normal end, a program that cannot
 * start and one past its deadline.
 */
#include "platform/captured_run.h"

#include <gtest/gtest.h>

#include "tests/support/temp_directory.h"

namespace {

TEST(CapturedRun, ReadsTheOutputAndTheExitCodeInTheFolderGiven) {
  TempDirectory folder("capturedrun");
  const CapturedRun run = runCapturingOutput("/bin/sh", {"-c", "pwd; echo second; exit 3"}, folder.path(), 60000);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 3);
  // pwd prints the folder the shell started in, so the first line checks the folder argument.
  EXPECT_EQ(run.output, folder.path().string() + "\nsecond\n");
}

TEST(CapturedRun, SaysWhatCouldNotRunAndEndsWhatOverrunsItsDeadline) {
  const CapturedRun missing = runCapturingOutput("/nonexistent/program", {}, "/", 60000);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.output, "could not run /nonexistent/program");

  // A program that would never end by itself is killed at the deadline.
  const CapturedRun stuck = runCapturingOutput("/bin/sh", {"-c", "echo waiting; exec sleep 600"}, "/", 300);
  // exec puts sleep in the shell's own process, so killing that one process ends it.
  EXPECT_TRUE(stuck.timedOut);
  EXPECT_EQ(stuck.exitCode, -1);
  EXPECT_EQ(stuck.output, "waiting\n");
}

}  // namespace
