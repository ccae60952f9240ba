#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/program_exit.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {
// A file that is there but cannot be opened (here a directory of that name,
// in another letter case) must not be shadowed by a new, empty one: the
// accounts it holds would seem lost and new ones would go elsewhere.
TEST(RecordFileOpenOrCreate, CreatesOnlyWhenTheFileIsMissing) {
  TempDirectory scratch("kelvaro-files");
  fs::create_directory(scratch.path() / "zoreraze.dat");
  RecordFile file;
  EXPECT_EQ(file.openOrCreate((scratch.path() / "ZORERAZE.DAT").string()), dosError::accessDenied);
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(fs::exists(scratch.path() / "ZORERAZE.DAT"));

  EXPECT_EQ(file.openOrCreate((scratch.path() / "NEW.DAT").string()), 0);
  EXPECT_TRUE(file.isOpen());
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "NEW.DAT"));
  file.close();

  // An existing file in another letter case is the one opened.
  scratch.write("old.dat", "abc");
  EXPECT_EQ(file.openOrCreate((scratch.path() / "OLD.DAT").string()), 0);
  char bytes[3] = {};
  EXPECT_EQ(file.readAt(0, bytes, 3), 0);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_FALSE(fs::exists(scratch.path() / "OLD.DAT"));
}
// Whatever stands where a text file should be, the read returns at once.
TEST(ReadWholeFile, AFifoIsAReadErrorNotAHang) {
  TempDirectory scratch("kelvaro-files");
  std::string fifo = (scratch.path() / "ATM.ANS").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  EXPECT_EQ(readWholeFile(fifo, bytes), dosError::diskReadError);
  EXPECT_EQ(readWholeFile(scratch.path().string(), bytes), dosError::accessDenied);
  EXPECT_EQ(readWholeFile((scratch.path() / "missing").string(), bytes), dosError::fileNotFound);
  EXPECT_EQ(readWholeFile((scratch.path() / "no" / "missing").string(), bytes), dosError::pathNotFound);
}
}  // namespace
