/*
 * Finds DOS-style names in a case-sensitive file system and reads, replaces and updates files
 * under them, reporting failures as DOS error numbers. Lookups go through lookUpCaseBlind, which
 * yields the real spelling or the errno of a folder it could not list; openError weighs that
 * errno, so that such a folder is not taken for a missing file. RecordFile holds one descriptor,
 * its own or a borrowed one, from open or use until close. Where a file is created or replaced,
 * its folder is flushed too, so that the name lasts as well as the content.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program_exit.h"

std::string nativePath(const std::string& dosPath) {
  std::string path = dosPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// An empty path becomes "/", the root, not the current folder.
std::string withTrailingSeparator(const std::string& path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return path;
  return path + "/";
}

namespace {
bool exists(const std::string& path, FileSystem& files) {
  struct stat info {};
  return files.lstat(path.c_str(), info) == 0;
}

// The entry of `directory` whose name equals `name` ignoring letter case;
// `unlisted` gets the errno of a listing that failed.
bool findEntry(const std::string& directory, const std::string& name, std::string& found, int& unlisted,
               FileSystem& files) {
  std::vector<std::string> names;
  if (files.listFolder(directory.empty() ? "." : directory.c_str(), names) != 0) {
    unlisted = errno;
    return false;
  }
  for (const std::string& entry : names) {
    if (strcasecmp(entry.c_str(), name.c_str()) == 0) {
      found = entry;
      return true;
    }
  }
  return false;
}
}  // namespace

std::string findCaseBlind(const std::string& dosPath, FileSystem& files) {
  std::string found;
  lookUpCaseBlind(dosPath, files, found);
  return found;
}

int lookUpCaseBlind(const std::string& dosPath, FileSystem& files, std::string& found) {
  const std::string path = nativePath(dosPath);
  found = path;
  if (path.empty() || exists(path, files)) return 0;
  std::string resolved;
  size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      std::string entry;
      int unlisted = 0;
      if (!exists(candidate, files) && component != "." && component != ".." &&
          findEntry(resolved, component, entry, unlisted, files)) {
        candidate = resolved + entry;
      }
      if (!exists(candidate, files)) return unlisted;
      resolved = candidate;
    }
    if (slash == std::string::npos) break;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    start = slash + 1;
  }
  if (!resolved.empty()) found = resolved;
  return 0;
}

// A/B.DAT gives A, /B.DAT gives /, and a bare name gives ".".
std::string folderOf(const std::string& path) {
  const std::string native = nativePath(path);
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : native.substr(0, slash);
}

std::string besidePath(const std::string& path, const std::string& name) {
  // Only forward slashes are looked for, so path must already be native.
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

bool folderTakesNewFiles(const std::string& folder, FileSystem& files) {
  return files.access(findCaseBlind(folder, files).c_str(), W_OK | X_OK) == 0;
}

bool fileExists(const std::string& path, FileSystem& files) {
  struct stat info {};
  return files.stat(findCaseBlind(path, files).c_str(), info) == 0 && S_ISREG(info.st_mode);
}

bool directoryExists(const std::string& path, FileSystem& files) {
  struct stat info {};
  return files.stat(findCaseBlind(path, files).c_str(), info) == 0 && S_ISDIR(info.st_mode);
}

int syncFolderOf(const std::string& path, FileSystem& files) {
  return files.syncFolder(folderOf(path).c_str()) == 0 ? 0 : dosErrorFromErrno(errno, dosError::diskWriteError);
}

int openCreatingDurably(const std::string& path, int flags, mode_t mode, FileSystem& files, int& dosErrorNumber) {
  dosErrorNumber = 0;
  // Tried first without O_CREAT, so that the folder is flushed only when the name was absent.
  int fd = files.open(path.c_str(), flags, 0);
  if (fd < 0 && errno == ENOENT) {
    fd = files.open(path.c_str(), flags | O_CREAT, mode);
    if (fd >= 0 && files.syncFolder(folderOf(path).c_str()) != 0) {
      const int error = errno;
      files.close(fd);
      errno = error;
      dosErrorNumber = dosErrorFromErrno(error, dosError::diskWriteError);
      return -1;
    }
  }
  if (fd < 0) dosErrorNumber = dosErrorFromErrno(errno, dosError::accessDenied);
  return fd;
}

int dosErrorFromErrno(int errnoValue, int fallback) {
  switch (errnoValue) {
    case ENOENT:
      return dosError::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dosError::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return dosError::accessDenied;
    default:
      // Errors such as ENOSPC take the caller's fallback: 101 from a folder flush, 5 from an open.
      return fallback;
  }
}

namespace {
// `unlisted`: the lookup's (lookUpCaseBlind): a name not found in a folder
// that could not be listed may be there in another letter case.
int openError(const std::string& native, FileSystem& files, int unlisted = 0) {
  // errno is taken first, since the stat below may change it.
  int error = errno;
  if (error == ENOENT && unlisted != 0) return dosErrorFromErrno(unlisted, dosError::accessDenied);
  if (error == ENOENT) {
    // DOS tells a missing directory from a missing file.
    size_t slash = native.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat info {};
      if (files.stat(native.substr(0, slash).c_str(), info) != 0) return dosError::pathNotFound;
    }
  }
  return dosErrorFromErrno(error, dosError::accessDenied);
}
}  // namespace

int readWholeFile(const std::string& path, std::string& bytes, FileSystem& files) {
  bytes.clear();
  std::string native;
  const int unlisted = lookUpCaseBlind(path, files, native);
  // Non-blocking so that a FIFO in a file's place cannot stall the open.
  int fd = files.open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return openError(native, files, unlisted);
  struct stat info {};
  if (files.fstat(fd, info) != 0 || !S_ISREG(info.st_mode)) {
    files.close(fd);
    // info started zeroed, so a failed fstat is reported as a read error, not as a folder.
    return S_ISDIR(info.st_mode) ? dosError::accessDenied : dosError::diskReadError;
  }
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // Reading goes on until a read gives nothing, not to the size fstat gave, so a file that grows
    // meanwhile is followed to its end.
    ssize_t got = files.readAt(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      files.close(fd);
      return dosError::diskReadError;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
  files.close(fd);
  return 0;
}

// Writes the bytes to a temporary file in the same folder, flushes it and renames it over the
// target, so the name leads to either the old content or the whole new one. A failure before the
// rename removes the temporary file and leaves the old one as it was.
int replaceWholeFile(const std::string& path, const std::string& bytes, FileSystem& files) {
  std::string native;  // a file already there keeps its name
  const int unlisted = lookUpCaseBlind(path, files, native);
  // The folder may hold the file in another letter case, and writing would then make a second one.
  if (unlisted != 0) return dosErrorFromErrno(unlisted, dosError::accessDenied);
  size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  std::string temporary = native + ".XXXXXX";
  int fd = files.mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return openError(native, files);
  // umask can be read only by setting it, so it is put back at once. mkostemp makes the file 0600;
  // a mask of 022 turns that into 0644.
  mode_t mask = umask(0);
  umask(mask);
  bool written = files.fchmod(fd, 0666 & ~mask) == 0;
  ssize_t wrote;
  do {
    wrote = files.write(fd, bytes.data(), bytes.size());
  } while (wrote < 0 && errno == EINTR);
  written = written && wrote == static_cast<ssize_t>(bytes.size()) && files.sync(fd) == 0;
  // close stands first so that the descriptor is closed even after a failed write.
  written = files.close(fd) == 0 && written;
  if (!written || files.rename(temporary.c_str(), native.c_str()) != 0) {
    files.unlink(temporary.c_str());
    return dosError::diskWriteError;
  }
  // The rename itself reaches the disk with the folder.
  if (files.syncFolder(folder.c_str()) != 0) return dosErrorFromErrno(errno, dosError::diskWriteError);
  return 0;
}

RecordFile::~RecordFile() { close(); }

// Gives up the descriptor without closing it, so the destructor finds none.
int RecordFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void RecordFile::use(int fd) {
  close();
  fd_ = fd;
  // A borrowed descriptor is only forgotten by close(), not closed. This must follow the close()
  // above, which can set owned_ back to true.
  owned_ = false;
}

int RecordFile::open(const std::string& path) {
  close();
  std::string& native = path_;
  // The lookup fills path_ itself, so it holds the name tried even when the open fails.
  const int unlisted = lookUpCaseBlind(path, files_, native);
  fd_ = files_.open(native.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd_ < 0) return openError(native, files_, unlisted);
  struct stat info {};
  if (files_.fstat(fd_, info) != 0 || !S_ISREG(info.st_mode)) {
    close();
    return dosError::accessDenied;
  }
  return 0;
}

int RecordFile::openOrCreate(const std::string& path) {
  // Only a missing file is created: one that is there but will not open
  // (perhaps under another letter case) must not be shadowed by a new one.
  int error = open(path);
  // A missing folder gives 3, not 2, so no create is tried there.
  if (error != dosError::fileNotFound) return error;
  const std::string native = path_ = nativePath(path);
  fd_ = files_.open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd_ < 0) return openError(native, files_);
  // A record flushed into a file whose name was lost with the power would
  // be lost with it.
  error = syncFolderOf(native, files_);
  if (error != 0) close();
  return error;
}

int64_t RecordFile::size(int& error) const {
  error = 0;
  if (fd_ < 0) {
    error = dosError::fileNotOpen;
    return -1;
  }
  struct stat info {};
  if (files_.fstat(fd_, info) != 0) {
    error = dosError::diskReadError;
    return -1;
  }
  return info.st_size;
}

int RecordFile::readAt(int64_t offset, void* buffer, size_t length) const {
  if (fd_ < 0) return dosError::fileNotOpen;
  size_t done = 0;
  while (done < length) {
    ssize_t got =
        files_.readAt(fd_, static_cast<char*>(buffer) + done, length - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // The end of the file counts as an error: 100 bytes asked at offset 250 of a 300-byte file get
    // 50, then 0, and return error 100.
    if (got <= 0) return dosError::diskReadError;
    done += static_cast<size_t>(got);
  }
  return 0;
}

int RecordFile::writeAt(int64_t offset, const void* data, size_t length, bool flush) {
  if (fd_ < 0) return dosError::fileNotOpen;
  ssize_t wrote;
  do {
    wrote = files_.writeAt(fd_, data, length, offset);
  } while (wrote < 0 && errno == EINTR);
  // A short count is not continued: 60 of 100 bytes written returns 101, with the 60 already in
  // the file.
  if (wrote != static_cast<ssize_t>(length)) return dosError::diskWriteError;
  if (flush && files_.syncData(fd_) != 0) return dosError::diskWriteError;
  return 0;
}

int RecordFile::truncate(int64_t length) {
  if (fd_ < 0) return dosError::fileNotOpen;
  // fdatasync also writes out the changed length, which later reads depend on.
  if (files_.truncate(fd_, length) != 0 || files_.syncData(fd_) != 0) return dosError::diskWriteError;
  return 0;
}

// Repeated calls do nothing and return 0. The descriptor is forgotten even when closing fails,
// since it must not be closed twice.
int RecordFile::close() {
  if (fd_ < 0) return 0;
  int result = !owned_ || files_.close(fd_) == 0 ? 0 : dosError::diskWriteError;
  fd_ = -1;
  owned_ = true;
  return result;
}
