/*
 * Checks the candidate paths as plain strings first, then has findDataFolder choose among files
 * created step by step in a temporary folder.
 */
#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include "tests/support/temp_directory.h"

namespace {

TEST(DataFolder, BesideTheProgramsBinFolderThenBesideTheProgram) {
  EXPECT_EQ(dataFolderCandidates("/usr/bin/kelvaro"),
            (std::vector<std::string>{"/usr/share/kelvaro", "/usr/bin/share/kelvaro"}));
  // The root folder has no parent to climb to, so the first candidate stays at the root.
  EXPECT_EQ(dataFolderCandidates("/kelvaro")[0], "/share/kelvaro");

  TempDirectory top("datafolder");
  const std::string root = top.path().string();
  top.write("prefix/bin/kelvaro", "");
  EXPECT_EQ(findDataFolder(root + "/prefix/bin/kelvaro", linuxFileSystem()), "");
  top.write("prefix/bin/share/kelvaro/ATM.ANS", "");  // a build's copy
  EXPECT_EQ(findDataFolder(root + "/prefix/bin/kelvaro", linuxFileSystem()), root + "/prefix/bin/share/kelvaro");
  top.write("prefix/share/kelvaro/ATM.ANS", "");  // an installation's own wins
  // Both candidates exist by now, so only their order decides the result.
  EXPECT_EQ(findDataFolder(root + "/prefix/bin/kelvaro", linuxFileSystem()), root + "/prefix/share/kelvaro");
  EXPECT_EQ(findDataFolder("", linuxFileSystem()), "");
}

}  // namespace
