/*
 * Builds file errors as values and words them as text, showing backslashes in a path as slashes.
 */
#include "platform/file_error.h"

namespace {
std::string quoted(const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return "'" + shown + "'";
}
}  // namespace

std::string FileError::what() const {
  if (operation.empty()) return {};
  return operation + " " + quoted(file) + more;
}

FileFailure fileFailure(int dosErrorNumber, const char* operation, const std::string& file) {
  // Zero becomes an empty optional, so a caller can pass on a call's result untested.
  if (dosErrorNumber == 0) return std::nullopt;
  FileError error;
  error.dosError = dosErrorNumber;
  error.operation = operation;
  error.file = file;
  return error;
}
