// A file system for power-cut tests, in the manner of a database's
// crash-test file system. Every call goes to the real one, and every change
// of the files under one folder is recorded as it is made: a write, a cut, a
// flush of a file, a new name, a rename, a link, an unlink, a flush of a
// folder. From that record it rebuilds what the disk could hold after the
// power went at any point: what a flush of its file covered is there; a
// write no flush covered is dropped, kept, or torn at a 512-byte boundary
// (and a cut dropped or kept); a name made, renamed or removed that no flush
// of its folder covered is undone (or, as a file system may commit names of
// its own accord, kept with all the others). A kill is rebuilt too: every
// change kept, as the page cache keeps it. Flushes are recorded, never made, so a test
// runs at the speed of the page cache.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/failing_file_system.h"

// The files and folders under the recorded folder, by their paths in it.
struct DiskImage {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  auto operator<=>(const DiskImage&) const = default;
};

// Writes the image into an empty folder.
void writeDiskImage(const DiskImage& image, const std::filesystem::path& folder);

struct PowerCut {
  DiskImage image;
  std::string how;  // which unflushed change did what, for a failure's message
};

class CrashFileSystem : public ForwardingFileSystem {
 public:
  // What is in `root` now counts as on the disk; changes there are recorded
  // from now on (changes elsewhere pass unrecorded).
  explicit CrashFileSystem(const std::filesystem::path& root);

  // The changes recorded so far: the power can go after any number of them,
  // 0 to changes().
  size_t changes() const { return changes_.size(); }
  // Change `index`, as "write 39 bytes at 507 of ZORERAZE.DAT".
  std::string describe(size_t index) const;

  // Every state the power going after the first `point` changes can leave,
  // one for each choice of what the writes and cuts that no flush covered
  // did (every combination while there are at most `maxChoices`, else each
  // change's every choice with the others all dropped, then all kept), with
  // the names no flush covered undone and then kept; each state once.
  std::vector<PowerCut> powerCutsAt(size_t point, size_t maxChoices = 256) const;
  // What a kill after the first `point` changes leaves: all of them.
  DiskImage killAt(size_t point) const;

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t writeAt(int fd, const void* data, size_t length, off_t offset) override;
  ssize_t write(int fd, const void* data, size_t length) override;
  int sync(int fd) override;
  int syncData(int fd) override;
  int syncFolder(const char* path) override;
  int truncate(int fd, off_t length) override;
  int rename(const char* from, const char* to) override;
  int link(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int mkostemp(char* pathTemplate, int flags) override;

 private:
  enum class Kind { write, cut, flushFile, names, flushFolder };
  struct Change {
    Kind kind = Kind::write;
    int file = -1;           // write, cut, flushFile: the file (not its name)
    int64_t offset = 0;      // write: where; cut: the new length
    std::string bytes;       // write
    bool overwrite = false;  // write: within the file's length as it was
    std::string folder;      // names, flushFolder
    // names: each name and the file it leads to after the change, -1 for none.
    std::vector<std::pair<std::string, int>> names;
  };
  // What a change that no flush covered does: bytes [from, to) of a write
  // reach the disk (none: dropped); a cut is made or not.
  struct Choice {
    size_t from = 0;
    size_t to = 0;
    auto operator<=>(const Choice&) const = default;
  };
  struct Opened {
    int file = -1;  // -1: a folder
    std::string folder;
  };

  // The path under the root; nothing for a path outside it.
  std::optional<std::string> underRoot(const char* path) const;
  static std::string folderOf(const std::string& path);
  static Change changeOf(Kind kind, int file = -1, int64_t offset = 0);
  int newFile(const std::string& name);
  void recordNames(const std::string& folder, std::vector<std::pair<std::string, int>> names);
  void recordWrite(int fd, const void* data, ssize_t wrote, off_t offset);
  bool recordFlush(int fd);
  // Which of the first `point` changes a later flush (before `point`) covers.
  std::vector<bool> lastingBefore(size_t point) const;
  std::vector<Choice> choicesFor(const Change& change) const;
  // The disk after the first `point` changes: those that last, and the
  // others as `chosen` says (an unlisted one is dropped; names not lasting
  // are undone unless `namesKept`).
  DiskImage build(size_t point, const std::vector<bool>& lasting, const std::map<size_t, Choice>& chosen,
                  bool namesKept) const;
  std::string describeChoice(size_t index, const Choice& choice) const;

  std::filesystem::path root_;
  std::set<std::string> folders_;
  std::map<std::string, int> namesAtStart_;
  std::vector<std::string> contentAtStart_;  // by file; "" for files made since
  std::map<std::string, int> names_;         // as they are now
  std::vector<int64_t> lengths_;             // the files' lengths now, by file
  std::vector<std::string> fileNames_;       // the files' first names, for describe()
  std::map<int, Opened> opened_;             // the recorded files' descriptors
  std::vector<Change> changes_;
};
