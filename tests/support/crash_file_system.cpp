/*
 * Hands calls to the real file system and notes changes under the root in changes_, then replays a
 * prefix of that list in memory to build disk states. The overrides keep names_, lengths_ and
 * opened_ in step with the record, starting from what the constructor read. A file is known by its
 * index, not its name, so its writes still find it after a rename. To build a state, lastingBefore
 * tells which changes a flush covered, choicesFor lists what the others may have done, and build
 * applies both from the starting contents.
 */
#include "tests/support/crash_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// Boundaries are counted from the start of the file, not from the start of the write.
constexpr int64_t kSectorSize = 512;

// An empty file inserts nothing and sets the string stream's failbit, but str() still gives the
// empty string wanted here.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
}  // namespace

// Folders come first, so that empty ones exist too.
void writeDiskImage(const DiskImage& image, const fs::path& folder) {
  for (const std::string& name : image.folders) fs::create_directories(folder / name);
  for (const auto& [name, bytes] : image.files) {
    // A file's folder may be missing from image.folders: a recorded image lists just the folders
    // there at construction, while a file may have been made in a later one.
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

// underRoot compares paths as text, so the root is held absolute and free of symbolic links.
// canonical throws when the folder does not exist.
CrashFileSystem::CrashFileSystem(const fs::path& root) : root_(fs::canonical(root)) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
    const std::string name = entry.path().lexically_relative(root_).generic_string();
    if (entry.is_directory()) {
      folders_.insert(name);
    } else if (entry.is_regular_file()) {
      // The index is the size before the push. contentAtStart_, lengths_ and fileNames_ must grow
      // together, since one index serves all three.
      namesAtStart_[name] = static_cast<int>(contentAtStart_.size());
      contentAtStart_.push_back(contentOf(entry.path()));
      lengths_.push_back(static_cast<int64_t>(contentAtStart_.back().size()));
      fileNames_.push_back(name);
    }
  }
  // From here names_ follows each change, while namesAtStart_ stays as it is for build to replay
  // from.
  names_ = namesAtStart_;
}

// Works on the text alone, so the path need not exist. With root /t/db, "/t/db/a/../b" gives "b",
// "/t/db" gives "." and "/t/x" gives "../x", which is outside.
std::optional<std::string> CrashFileSystem::underRoot(const char* path) const {
  fs::path absolute(path);
  if (absolute.is_relative()) absolute = fs::current_path() / absolute;
  std::string name = absolute.lexically_normal().lexically_relative(root_).generic_string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "/.") == 0) name.resize(name.size() - 2);
  // The slash in "../" matters: a file under the root whose name merely starts with two dots still
  // counts as inside.
  if (name.empty() || name == ".." || name.rfind("../", 0) == 0) return std::nullopt;
  return name;
}

CrashFileSystem::Change CrashFileSystem::changeOf(Kind kind, int file, int64_t offset) {
  Change change;
  change.kind = kind;
  change.file = file;
  change.offset = offset;
  return change;
}

// "a/b" gives "a", and "b" gives ".", the same spelling underRoot has for the root itself, so a
// flush of the root covers the names directly in it.
std::string CrashFileSystem::folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The starting content is empty because the file's bytes come from its recorded writes. A name
// made again after an unlink gets a new index, so the old file's writes never show in the new one.
int CrashFileSystem::newFile(const std::string& name) {
  contentAtStart_.emplace_back();
  lengths_.push_back(0);
  fileNames_.push_back(name);
  return static_cast<int>(contentAtStart_.size()) - 1;
}

// All pairs of one call form one change: a power cut keeps or undoes them together. They are
// applied in order, so a later pair wins over an earlier one for the same name.
void CrashFileSystem::recordNames(const std::string& folder, std::vector<std::pair<std::string, int>> names) {
  for (const auto& [name, file] : names) {
    if (file < 0) {
      names_.erase(name);
    } else {
      names_[name] = file;
    }
  }
  Change change = changeOf(Kind::names);
  change.folder = folder;
  change.names = std::move(names);
  changes_.push_back(std::move(change));
}

// Records the bytes the real call reported as written, which may be fewer than asked for. A failed
// or empty write, a folder or an unrecorded descriptor adds nothing.
void CrashFileSystem::recordWrite(int fd, const void* data, ssize_t wrote, off_t offset) {
  auto opened = opened_.find(fd);
  if (wrote <= 0 || opened == opened_.end() || opened->second.file < 0) return;
  const int file = opened->second.file;
  Change change = changeOf(Kind::write, file, offset);
  change.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(wrote));
  // Must be worked out before the length is raised below, or every write would look like an
  // overwrite. In a file of 1024 bytes, 100 bytes at 900 end at 1000 and overwrite; 100 bytes at
  // 1000 end at 1100 and extend it.
  change.overwrite = offset + wrote <= lengths_[static_cast<size_t>(file)];
  lengths_[static_cast<size_t>(file)] = std::max<int64_t>(lengths_[static_cast<size_t>(file)], offset + wrote);
  changes_.push_back(std::move(change));
}

// True when `fd` is one of the recorded ones.
bool CrashFileSystem::recordFlush(int fd) {
  auto opened = opened_.find(fd);
  if (opened == opened_.end()) return false;
  // A negative file marks a descriptor opened on a folder; its flush covers names in that folder,
  // not bytes.
  Change change = changeOf(opened->second.file < 0 ? Kind::flushFolder : Kind::flushFile, opened->second.file);
  change.folder = opened->second.folder;
  changes_.push_back(std::move(change));
  return true;
}

int CrashFileSystem::open(const char* path, int flags, mode_t mode) {
  // Worked out before the real call, so that nothing runs between a failed open and the return
  // that could change errno.
  const std::optional<std::string> name = underRoot(path);
  const int fd = real().open(path, flags, mode);
  if (fd < 0 || !name) return fd;
  struct stat info {};
  if (real().fstat(fd, info) == 0 && S_ISDIR(info.st_mode)) {
    // For a folder the entry holds the folder's own path, not its parent's, as that is what a
    // flush through this descriptor covers.
    opened_[fd] = {-1, *name};
    return fd;
  }
  auto known = names_.find(*name);
  int file = -1;
  if (known != names_.end()) {
    file = known->second;
    // Truncating an empty file changes nothing, so no cut is recorded. Otherwise the cut is a
    // change of its own that can be lost until the file is flushed.
    if ((flags & O_TRUNC) && lengths_[static_cast<size_t>(file)] > 0) {
      changes_.push_back(changeOf(Kind::cut, file, 0));
      lengths_[static_cast<size_t>(file)] = 0;
    }
  } else {
    // A name not in names_ counts as made by this open. The new name lasts only once its folder is
    // flushed; flushing the file alone does not cover it.
    file = newFile(*name);
    recordNames(folderOf(*name), {{*name, file}});
  }
  opened_[fd] = {file, folderOf(*name)};
  return fd;
}

int CrashFileSystem::close(int fd) {
  // Forgotten before the real close, because the system may give the same number to the next file
  // opened, whose calls would otherwise be recorded against this one.
  opened_.erase(fd);
  return real().close(fd);
}

ssize_t CrashFileSystem::writeAt(int fd, const void* data, size_t length, off_t offset) {
  const ssize_t wrote = real().writeAt(fd, data, length, offset);
  recordWrite(fd, data, wrote, offset);
  return wrote;
}

ssize_t CrashFileSystem::write(int fd, const void* data, size_t length) {
  const ssize_t wrote = real().write(fd, data, length);
  // The descriptor's offset tells where an append went too.
  if (wrote > 0) recordWrite(fd, data, wrote, lseek(fd, 0, SEEK_CUR) - wrote);
  return wrote;
}

// A descriptor in opened_ is answered with success at once; any other gets a real flush.
int CrashFileSystem::sync(int fd) {
  if (!recordFlush(fd)) return real().sync(fd);
  return 0;
}

// Recorded as the same kind of change as sync, so it too makes all earlier writes and cuts of the
// file last, changes of length included.
int CrashFileSystem::syncData(int fd) {
  if (!recordFlush(fd)) return real().syncData(fd);
  return 0;
}

int CrashFileSystem::syncFolder(const char* path) {
  const std::optional<std::string> name = underRoot(path);
  if (!name) return real().syncFolder(path);
  struct stat info {};
  // The real flush is skipped, so its plain errors are checked here: stat leaves errno for a
  // missing path, and a path that is not a folder gives ENOTDIR.
  if (real().stat(path, info) != 0) return -1;
  if (!S_ISDIR(info.st_mode)) return errno = ENOTDIR, -1;
  Change change = changeOf(Kind::flushFolder);
  change.folder = *name;
  changes_.push_back(std::move(change));
  return 0;
}

// A longer length is recorded as a cut too; build then fills the added part with zeros.
int CrashFileSystem::truncate(int fd, off_t length) {
  const int result = real().truncate(fd, length);
  auto opened = opened_.find(fd);
  if (result == 0 && opened != opened_.end() && opened->second.file >= 0) {
    changes_.push_back(changeOf(Kind::cut, opened->second.file, length));
    lengths_[static_cast<size_t>(opened->second.file)] = length;
  }
  return result;
}

int CrashFileSystem::rename(const char* from, const char* to) {
  const std::optional<std::string> source = underRoot(from);
  const std::optional<std::string> target = underRoot(to);
  const int result = real().rename(from, to);
  if (result != 0 || !source || !target || !names_.count(*source)) return result;
  // The index moves to the new name, and a file the target named before loses that name.
  const int file = names_.at(*source);
  // Within one folder both halves are one change, so no state shows just one of them. The old name
  // goes first, so that renaming a file to its own name leaves it in place.
  if (folderOf(*source) == folderOf(*target)) {
    recordNames(folderOf(*target), {{*source, -1}, {*target, file}});
  } else {
    // Across folders each half waits for its own folder's flush. With only the target folder
    // flushed, the undone removal leaves the file under both names; with only the source folder
    // flushed, an undone new name leaves it under neither.
    recordNames(folderOf(*target), {{*target, file}});
    recordNames(folderOf(*source), {{*source, -1}});
  }
  return result;
}

// Both names lead to one index, so a write through either changes the same bytes and one file
// flush covers both.
int CrashFileSystem::link(const char* from, const char* to) {
  const std::optional<std::string> source = underRoot(from);
  const std::optional<std::string> target = underRoot(to);
  const int result = real().link(from, to);
  if (result == 0 && source && target && names_.count(*source)) {
    recordNames(folderOf(*target), {{*target, names_.at(*source)}});
  }
  return result;
}

// Only the name goes. The file keeps its index and open descriptors, so its later writes are still
// recorded and show again if the unlink is undone.
int CrashFileSystem::unlink(const char* path) {
  const std::optional<std::string> name = underRoot(path);
  const int result = real().unlink(path);
  if (result == 0 && name && names_.count(*name)) recordNames(folderOf(*name), {{*name, -1}});
  return result;
}

int CrashFileSystem::mkostemp(char* pathTemplate, int flags) {
  const int fd = real().mkostemp(pathTemplate, flags);
  // Read after the call, which puts the name it chose into the template.
  const std::optional<std::string> name = fd >= 0 ? underRoot(pathTemplate) : std::nullopt;
  if (name) {
    const int file = newFile(*name);
    recordNames(folderOf(*name), {{*name, file}});
    opened_[fd] = {file, folderOf(*name)};
  }
  return fd;
}

// Walks backwards, so at each change the sets hold just the flushes after it and before `point`.
// For write, flush, write of one file and point 3, the first write lasts and the last does not.
// Flushes themselves stay false, which build ignores. `point` must not exceed changes().
std::vector<bool> CrashFileSystem::lastingBefore(size_t point) const {
  std::vector<bool> lasting(point, false);
  std::set<int> flushedFiles;
  std::set<std::string> flushedFolders;
  for (size_t i = point; i-- > 0;) {
    const Change& change = changes_[i];
    switch (change.kind) {
      case Kind::flushFile:
        flushedFiles.insert(change.file);
        break;
      case Kind::flushFolder:
        flushedFolders.insert(change.folder);
        break;
      case Kind::write:
      case Kind::cut:
        lasting[i] = flushedFiles.count(change.file) != 0;
        break;
      case Kind::names:
        // The folder must match exactly: flushing a folder does not cover names in its subfolders.
        lasting[i] = flushedFolders.count(change.folder) != 0;
        break;
    }
  }
  return lasting;
}

// A write is torn at each 512-byte boundary of the file inside it: the part
// before reached the disk and the rest did not, or, for a write within the
// file's length (where no length changes with it), the other way round.
std::vector<CrashFileSystem::Choice> CrashFileSystem::choicesFor(const Change& change) const {
  if (change.kind == Kind::cut) return {{0, 0}, {0, 1}};
  const size_t length = change.bytes.size();
  // Dropped first, whole second: powerCutsAt relies on these two places, also for a cut, where {0,
  // 1} means made.
  std::vector<Choice> choices{{0, 0}, {0, length}};
  // Starts at the first boundary after the offset, so no piece is empty. For 39 bytes at 507 the
  // boundary is 512 and `at` is 5: bytes 0-5 kept, or 5-39 for an overwrite. The next boundary,
  // 1024, is past the end at 546.
  for (int64_t boundary = (change.offset / kSectorSize + 1) * kSectorSize;
       boundary < change.offset + static_cast<int64_t>(length); boundary += kSectorSize) {
    const auto at = static_cast<size_t>(boundary - change.offset);
    choices.push_back({0, at});
    if (change.overwrite) choices.push_back({at, length});
  }
  return choices;
}

// Replays in recorded order, since later writes may cover earlier ones. Bytes gather by file index
// and names apart from them, so a file without a name at the end is left out.
DiskImage CrashFileSystem::build(size_t point, const std::vector<bool>& lasting, const std::map<size_t, Choice>& chosen,
                                 bool namesKept) const {
  std::vector<std::string> content = contentAtStart_;
  std::map<std::string, int> names = namesAtStart_;
  for (size_t i = 0; i < point; ++i) {
    const Change& change = changes_[i];
    auto choice = chosen.find(i);
    const Choice made = lasting[i] ? Choice{0, change.kind == Kind::cut ? 1 : change.bytes.size()}
                                   : (choice == chosen.end() ? Choice{} : choice->second);
    std::string* stored = change.file >= 0 ? &content[static_cast<size_t>(change.file)] : nullptr;
    switch (change.kind) {
      case Kind::write:
        if (made.to > made.from) {
          std::string& bytes = *stored;
          const size_t at = static_cast<size_t>(change.offset) + made.from;
          const size_t length = made.to - made.from;
          // A kept write may lie past the end when an earlier one was dropped; the gap reads as
          // zeros, as a hole in a file does.
          if (bytes.size() < at + length) bytes.resize(at + length, '\0');
          bytes.replace(at, length, change.bytes, made.from, length);
        }
        break;
      case Kind::cut:
        if (made.to > 0) stored->resize(static_cast<size_t>(change.offset), '\0');
        break;
      case Kind::names:
        if (!lasting[i] && !namesKept) break;
        for (const auto& [name, file] : change.names) {
          if (file < 0) {
            names.erase(name);
          } else {
            names[name] = file;
          }
        }
        break;
      case Kind::flushFile:
      case Kind::flushFolder:
        break;
    }
  }
  DiskImage image;
  image.folders = folders_;
  for (const auto& [name, file] : names) image.files[name] = content[static_cast<size_t>(file)];
  return image;
}

// With every change marked as lasting, neither the choices nor `namesKept` is consulted.
DiskImage CrashFileSystem::killAt(size_t point) const { return build(point, std::vector<bool>(point, true), {}, true); }

std::vector<PowerCut> CrashFileSystem::powerCutsAt(size_t point, size_t maxChoices) const {
  const std::vector<bool> lasting = lastingBefore(point);
  std::vector<size_t> unflushed;
  std::vector<std::vector<Choice>> options;
  size_t combinations = 1;
  for (size_t i = 0; i < point; ++i) {
    const Kind kind = changes_[i].kind;
    if (lasting[i] || (kind != Kind::write && kind != Kind::cut)) continue;
    unflushed.push_back(i);
    options.push_back(choicesFor(changes_[i]));
    // Held at maxChoices + 1, which is enough to know the limit is passed and keeps the product
    // from overflowing over a long record. With the default 256, nine changes of two choices stop
    // at 257.
    combinations = std::min(combinations * options.back().size(), maxChoices + 1);
  }
  std::vector<std::map<size_t, Choice>> picks;
  if (combinations <= maxChoices) {
    // Counts like an odometer, one digit for each unflushed change. Sizes 2 and 3 give 0-0, 1-0,
    // 0-1, 1-1, 0-2, 1-2. With nothing unflushed there is one empty pick, and the loop ends after
    // it.
    std::vector<size_t> digit(unflushed.size(), 0);
    for (;;) {
      std::map<size_t, Choice>& pick = picks.emplace_back();
      for (size_t u = 0; u < unflushed.size(); ++u) pick[unflushed[u]] = options[u][digit[u]];
      size_t u = 0;
      while (u < digit.size() && ++digit[u] == options[u].size()) digit[u++] = 0;
      if (u == digit.size()) break;
    }
  } else {
    // Grows with the sum of the choices rather than their product: nine changes of two choices
    // give 2 * (1 + 18) = 38 picks. Some repeat the base; `seen` drops them below.
    for (size_t base : {size_t{0}, size_t{1}}) {  // all dropped, then all kept
      std::map<size_t, Choice> all;
      for (size_t u = 0; u < unflushed.size(); ++u) all[unflushed[u]] = options[u][base];
      picks.push_back(all);
      for (size_t u = 0; u < unflushed.size(); ++u) {
        for (const Choice& choice : options[u]) {
          std::map<size_t, Choice>& pick = picks.emplace_back(all);
          pick[unflushed[u]] = choice;
        }
      }
    }
  }
  bool namesUnflushed = false;
  for (size_t i = 0; i < point; ++i)
    namesUnflushed = namesUnflushed || (changes_[i].kind == Kind::names && !lasting[i]);
  std::vector<PowerCut> cuts;
  std::set<DiskImage> seen;
  for (const std::map<size_t, Choice>& pick : picks) {
    for (bool namesKept : {false, true}) {
      // With no name in doubt both rounds would build the same image.
      if (namesKept && !namesUnflushed) break;
      DiskImage image = build(point, lasting, pick, namesKept);
      // Different choices can give the same bytes; the first description found stands for them
      // all.
      if (!seen.insert(image).second) continue;
      std::string how = point == 0 ? "power cut before the first change" : "power cut after " + describe(point - 1);
      if (namesUnflushed) how += namesKept ? "; unflushed names kept" : "; unflushed names undone";
      for (const auto& [index, choice] : pick) how += "; " + describeChoice(index, choice);
      cuts.push_back({std::move(image), std::move(how)});
    }
  }
  return cuts;
}

// Counts from 1 in the text though `index` starts at 0, and throws when `index` is out of range.
// Files go by their first names, so one renamed since still appears under its old name.
std::string CrashFileSystem::describe(size_t index) const {
  const Change& change = changes_.at(index);
  const std::string number = "change " + std::to_string(index + 1) + " (";
  const std::string file = change.file >= 0 ? fileNames_[static_cast<size_t>(change.file)] : std::string();
  switch (change.kind) {
    case Kind::write:
      return number + "write " + std::to_string(change.bytes.size()) + " bytes at " + std::to_string(change.offset) +
             " of " + file + ")";
    case Kind::cut:
      return number + "cut " + file + " to " + std::to_string(change.offset) + ")";
    case Kind::flushFile:
      return number + "flush " + file + ")";
    case Kind::flushFolder:
      return number + "flush folder " + change.folder + ")";
    case Kind::names: {
      std::string text;
      for (const auto& [name, named] : change.names) {
        text += (text.empty() ? "" : ", ") +
                (named < 0 ? "unlink " + name : "name " + name + " for " + fileNames_[static_cast<size_t>(named)]);
      }
      return number + text + ")";
    }
  }
  return number + ")";
}

std::string CrashFileSystem::describeChoice(size_t index, const Choice& choice) const {
  const Change& change = changes_.at(index);
  std::string made;
  // Cuts are settled here because they carry no bytes: the test for a whole write below would take
  // a made cut, {0, 1}, for a torn one.
  if (change.kind == Kind::cut || choice.to == choice.from) {
    made = choice.to > choice.from ? "kept" : "dropped";
  } else if (choice.from == 0 && choice.to == change.bytes.size()) {
    made = "kept";
  } else {
    made = "torn, bytes " + std::to_string(choice.from) + "-" + std::to_string(choice.to) + " kept";
  }
  return "change " + std::to_string(index + 1) + " " + made;
}
