#include "account/account_kept_files.h"

#include <pthread.h>

#include <array>
#include <cerrno>

namespace {
struct KeptFile {
  int fd = -1;
  FileSystem* files = nullptr;
  std::string path;  // as it was found when opened (case-blind)
  dev_t dev = 0;
  ino_t ino = 0;
  struct stat named {};    // the name's stat, as this step found it
  uint64_t checkedIn = 0;  // the step that found it named, 0 for none
  bool written = false;    // written through since its last flush
  uint64_t openings = 0;
  uint64_t forks = 0;  // accountFilesForkCount() when it was kept
};

struct KeptFilesState {
  std::array<KeptFile, 3> kept;
  uint64_t step = 0;  // the step under way (its number), 0 between steps
  uint64_t steps = 0;
  bool networked = false;
  uint64_t forks = 0;  // counted in each child by the fork handler
  bool forksWatched = false;
};
KeptFilesState keptState;

KeptFile& keptFor(KeptAccountFile which) { return keptState.kept[static_cast<size_t>(which)]; }

void closeKept(KeptFile& file, FileSystem& files, bool flushFirst) {
  if (file.fd >= 0) {
    if (flushFirst && file.written) files.syncData(file.fd);
    files.close(file.fd);
  }
  file.fd = -1;
  file.files = nullptr;
  file.checkedIn = 0;
  file.written = false;
}

// What a forked child inherited, or what came through another file system
// (which may be gone: every one hands out the process's own descriptors),
// is closed through `files` and not used.
bool usableThrough(KeptFile& file, FileSystem& files) {
  if (file.fd >= 0 && file.forks != accountFilesForkCount()) closeKept(file, files, false);
  if (file.fd < 0) return false;
  if (file.files == &files) return true;
  closeKept(file, files, false);
  return false;
}
}  // namespace

void beginAccountFilesStep(FileSystem& files, bool networked) {
  keptState.step = ++keptState.steps;
  keptState.networked = networked;
  // Over NFS nothing outlives a step; whatever was opened outside one goes.
  if (networked) {
    for (KeptFile& file : keptState.kept) {
      if (usableThrough(file, files)) closeKept(file, files, true);
    }
  }
}

void endAccountFilesStep(FileSystem& files) {
  if (keptState.networked) {
    // Before the unlock, so the next holder of the lock, on whichever
    // client, reads what this step wrote.
    for (KeptFile& file : keptState.kept) {
      if (usableThrough(file, files)) closeKept(file, files, true);
    }
  }
  keptState.step = 0;
}

int checkedAccountFile(KeptAccountFile which, FileSystem& files, struct stat& named) {
  KeptFile& file = keptFor(which);
  if (!usableThrough(file, files)) return -1;
  if (keptState.step != 0 && file.checkedIn == keptState.step) {
    named = file.named;
    return file.fd;
  }
  struct stat now {};
  if (keptState.networked || files.stat(file.path.c_str(), now) != 0 || now.st_dev != file.dev ||
      now.st_ino != file.ino) {
    closeKept(file, files, true);
    return -1;
  }
  file.named = now;
  file.checkedIn = keptState.step;
  named = now;
  return file.fd;
}

int keepAccountFile(KeptAccountFile which, int fd, const std::string& path, FileSystem& files, struct stat& opened) {
  KeptFile& file = keptFor(which);
  if (usableThrough(file, files) && file.fd != fd) closeKept(file, files, true);
  if (files.fstat(fd, opened) != 0) {
    const int error = errno;
    files.close(fd);
    file.fd = -1;
    file.files = nullptr;
    errno = error;
    return -1;
  }
  file.fd = fd;
  file.forks = accountFilesForkCount();
  file.files = &files;
  file.path = path;
  file.dev = opened.st_dev;
  file.ino = opened.st_ino;
  file.named = opened;
  file.checkedIn = keptState.step;
  file.written = false;
  ++file.openings;
  return fd;
}

int keptAccountFile(KeptAccountFile which, FileSystem& files) {
  KeptFile& file = keptFor(which);
  return usableThrough(file, files) ? file.fd : -1;
}

void forgetAccountFile(KeptAccountFile which, FileSystem& files) {
  KeptFile& file = keptFor(which);
  if (usableThrough(file, files)) closeKept(file, files, true);
}

void accountFileWritten(KeptAccountFile which) { keptFor(which).written = true; }

void accountFileFlushed(KeptAccountFile which) { keptFor(which).written = false; }

uint64_t accountFilesForkCount() {
  if (!keptState.forksWatched) {
    pthread_atfork(nullptr, nullptr, [] { ++keptState.forks; });
    keptState.forksWatched = true;
  }
  return keptState.forks;
}

uint64_t accountFileOpening(KeptAccountFile which) { return keptFor(which).openings; }
