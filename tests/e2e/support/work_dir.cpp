/*
 * Creates a uniquely named directory, reads and writes files below it by relative name, reports
 * failures of these steps as test failures, and removes the whole tree at the end unless told to
 * keep it.
 */
#include "support/work_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

WorkDir::WorkDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvaro-e2e-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    // An empty path tells the destructor that there is nothing to remove.
    pattern.clear();
  }
  path_ = pattern;
}

WorkDir::~WorkDir() {
  if (path_.empty()) return;
  if (keep_) {
    std::fprintf(stderr, "kept test directory %s\n", path_.c_str());
    return;
  }
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WorkDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path(name);
}

std::string WorkDir::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path(name);
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WorkDir::exists(const std::string& name) const { return fs::exists(path(name)); }

void WorkDir::makeDirectory(const std::string& name) const {
  std::error_code error;
  // Missing parents are created too, and a directory that exists already is no error.
  fs::create_directories(path(name), error);
  if (error) ADD_FAILURE() << "cannot create " << path(name) << ": " << error.message();
}

}  // namespace e2e
