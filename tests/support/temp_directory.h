// Scratch directories for unit tests that read and write real files.
#pragma once

#include <filesystem>
#include <string>

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes. Its name is
// <prefix>-<process id>-<count>: unique among parallel test runs, lower case
// for the door's case-blind names, and short enough to fit on a screen row.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix);
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory();

  const std::filesystem::path& path() const { return path_; }

  // Writes a file, making the directories on its way; returns its full path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // The file's bytes; empty when it cannot be read.
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Makes a directory the current one, and the previous one current again
// when it goes.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& directory);
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;
  ~CurrentDirectory();

 private:
  std::filesystem::path previous_;
};
