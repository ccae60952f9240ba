/*
 * Gives a test its own scratch directory and can make it the current one, with destructors undoing
 * both.
 */
#include "temp_directory.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDirectory::TempDirectory(const std::string& prefix) {
  static int count = 0;
  // With prefix "door" in process 812, the first is door-812-1, the next door-812-2.
  path_ = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++count));
  // A run before this one with the same process id may have left it behind.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDirectory::~TempDirectory() {
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDirectory::write(const std::string& name, const std::string& bytes) const {
  fs::path path = path_ / name;
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string TempDirectory::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempDirectory::exists(const std::string& name) const { return fs::exists(path_ / name); }

CurrentDirectory::CurrentDirectory(const fs::path& directory) : previous_(fs::current_path()) {
  fs::current_path(directory);
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}
