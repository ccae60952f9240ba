// A scratch folder for a benchmark of the account file: made the current
// folder, given an account file of the records asked for, and removed with
// everything in it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "account/account_file.h"

class BenchAccountFolder {
 public:
  // `base` is where the folder is made: the temporary folder, or the
  // current one for a benchmark that must run on the disk it is started on.
  BenchAccountFolder(const std::string& prefix, int accounts, const std::function<AccountRecord(int)>& record,
                     const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    directory_ = base / (prefix + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    for (int k = 0; k < accounts; ++k) {
      AccountBytes bytes = encodeAccountRecord(record(k));
      original_.append(bytes.begin(), bytes.end());
    }
    restore();
  }
  ~BenchAccountFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  BenchAccountFolder(const BenchAccountFolder&) = delete;
  BenchAccountFolder& operator=(const BenchAccountFolder&) = delete;

  // The account file as it was made.
  void restore() const { std::ofstream(kAccountFileName, std::ios::binary | std::ios::trunc) << original_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
  std::string original_;
};
