// A fresh temporary directory for one test: the door's current directory,
// where its configuration, drop files and data files go and where the files
// it leaves behind are read back.
#pragma once

#include <string>

namespace e2e {

class WorkDir {
 public:
  WorkDir();  // creates it under $TMPDIR (or /tmp)
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir();  // removes it, unless keep() was called

  const std::string& path() const { return path_; }
  // The full path of a file in the directory.
  std::string path(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;  // empty (and a test failure) when missing
  bool exists(const std::string& name) const;
  void makeDirectory(const std::string& name) const;
  // Leaves the directory in place (for looking at it after a failure).
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace e2e
