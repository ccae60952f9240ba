/*
 * Derives the data folder from the program's own path, taking the first candidate that is a
 * folder.
 */
#include "platform/data_folder.h"

#include <unistd.h>

#include <climits>

#include "platform/files.h"

std::string runningProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  // readlink writes no terminating zero, so the length bounds the string.
  return std::string(path, static_cast<size_t>(length));
}

std::vector<std::string> dataFolderCandidates(const std::string& programPath) {
  const std::string programFolder = folderOf(programPath);
  const std::string prefix = folderOf(programFolder);
  // /opt/k/bin/NAME gives /opt/k/share/kelvaro, then /opt/k/bin/share/kelvaro.
  return {withTrailingSeparator(prefix) + "share/kelvaro", withTrailingSeparator(programFolder) + "share/kelvaro"};
}

std::string findDataFolder(const std::string& programPath, FileSystem& files) {
  if (programPath.empty()) return {};
  for (const std::string& folder : dataFolderCandidates(programPath)) {
    if (directoryExists(folder, files)) return folder;
  }
  return {};
}
