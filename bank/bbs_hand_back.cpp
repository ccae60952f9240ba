/*
 * Settles whether a hand-back path names a folder or already the file itself.
 */
#include "bank/bbs_hand_back.h"

#include "platform/files.h"

std::string fileAtPath(const std::string& path, const char* fileName, FileSystem& files) {
  if (path.back() == '/' || path.back() == '\\' || directoryExists(path, files)) {
    return withTrailingSeparator(path) + fileName;
  }
  return path;
}
