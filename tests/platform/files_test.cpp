#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/program_exit.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {
// A file that is there but cannot be opened (here a directory of that name,
// in another letter case) must not be shadowed by a new, empty one: the
// accounts it holds would seem lost and new ones would go elsewhere.
TEST(RecordFileOpenOrCreate, CreatesOnlyWhenTheFileIsMissing) {
  TempDirectory scratch("kelvaro-files");
  fs::create_directory(scratch.path() / "zoreraze.dat");
  RecordFile file(linuxFileSystem());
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
  EXPECT_EQ(readWholeFile(fifo, bytes, linuxFileSystem()), dosError::diskReadError);
  EXPECT_EQ(readWholeFile(scratch.path().string(), bytes, linuxFileSystem()), dosError::accessDenied);
  EXPECT_EQ(readWholeFile((scratch.path() / "missing").string(), bytes, linuxFileSystem()), dosError::fileNotFound);
  EXPECT_EQ(readWholeFile((scratch.path() / "no" / "missing").string(), bytes, linuxFileSystem()), dosError::pathNotFound);
}

// A name in another letter case is found through the folder's listing.
// Where a folder cannot be listed the lookup says so, and what would open or
// create the file reports access denied rather than a missing file, and
// creates nothing beside the one that may be there.
TEST(CaseBlindLookup, AFolderThatCannotBeListedIsToldFromAMissingName) {
  TempDirectory scratch("kelvaro-files");
  scratch.write("Sub/door.cfg", "abc");
  const std::string top = scratch.path().string();
  FailingFileSystem files;
  std::string found;
  EXPECT_EQ(lookUpCaseBlind(top + "\\SUB\\DOOR.CFG", files, found), 0);
  EXPECT_EQ(found, top + "/Sub/door.cfg");
  EXPECT_EQ(lookUpCaseBlind(top + "/SUB/MISSING", files, found), 0);
  EXPECT_EQ(found, top + "/SUB/MISSING");
  EXPECT_TRUE(fileExists(top + "/SUB/DOOR.CFG", files));
  EXPECT_TRUE(directoryExists(top + "/SUB", files));

  files.fail(FileCall::listFolder, 1, EACCES, true);
  EXPECT_EQ(lookUpCaseBlind(top + "/SUB/DOOR.CFG", files, found), EACCES);
  EXPECT_EQ(found, top + "/SUB/DOOR.CFG");
  EXPECT_EQ(lookUpCaseBlind(top + "/Sub/door.cfg", files, found), 0);  // the exact name needs no listing
  EXPECT_FALSE(fileExists(top + "/SUB/DOOR.CFG", files));
  std::string bytes;
  EXPECT_EQ(readWholeFile(top + "/Sub/DOOR.CFG", bytes, files), dosError::accessDenied);
  RecordFile file(files);
  EXPECT_EQ(file.openOrCreate(top + "/Sub/DOOR.CFG"), dosError::accessDenied);
  EXPECT_EQ(replaceWholeFile(top + "/Sub/DOOR.CFG", "new", files), dosError::accessDenied);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "Sub"), fs::directory_iterator()), 1);
  EXPECT_EQ(scratch.read("Sub/door.cfg"), "abc");
}

// A replacement that fails at any call leaves the old file whole and no new
// file beside it.
TEST(ReplaceWholeFile, AFailingCallLeavesTheOldFileAndNoOther) {
  struct Case {
    FileCall failing;
    int errnoValue;
    int error;
  };
  const Case cases[] = {
      {FileCall::mkostemp, EACCES, dosError::accessDenied}, {FileCall::fchmod, EPERM, dosError::diskWriteError},
      {FileCall::write, ENOSPC, dosError::diskWriteError},  {FileCall::sync, EIO, dosError::diskWriteError},
      {FileCall::rename, EACCES, dosError::diskWriteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failing));
    TempDirectory scratch("kelvaro-files");
    scratch.write("moduser.dat", "old");
    FailingFileSystem files;
    files.fail(c.failing, 1, c.errnoValue);
    EXPECT_EQ(replaceWholeFile((scratch.path() / "MODUSER.DAT").string(), "new", files), c.error);
    EXPECT_EQ(scratch.read("moduser.dat"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
  }
}
}  // namespace
