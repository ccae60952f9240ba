// A door on fakes with the time bank's state fresh and a scratch directory
// as the current directory, where the account and hand-back files live.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bank/account.h"
#include "bank/amount_entry.h"
#include "bank/balance_limits.h"
#include "bank/hand_back.h"
#include "bank/program_flow.h"
#include "rip/rip_framing.h"
#include "support/fake_door.h"

// Gives each test a directory named after it and resets the bank's variables, so nothing carries
// over from the test before. SetUp enters that directory, and the file helpers build their paths
// from it, so they reach the same files as code that opens a bare name. TearDown undoes this in
// reverse, and a derived fixture's SetUp has to call this one before it writes files.
class BankDoor : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test runs going on at the same time apart.
    directory_ = std::filesystem::temp_directory_path() /
                 ("kelvaro-bank-" + std::to_string(getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    accountFile.close();
    currentAccount = AccountRecord{};
    handBackDir.clear();
    ripMode = false;
    ripLineOpen = false;
    callMinutes = 0;
    maxBalance = kDefaultMaxBalance;
    maxDigits = 3;
    depositMode = false;
    newBalanceEntry = false;
    enteredBalance = -1;
    balanceField = {};
  }

  void TearDown() override {
    accountFile.close();
    // Step out before deleting: with its current directory gone, the process would fail at
    // current_path() in the next SetUp.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
    FakeDoor::TearDown();
  }

  void writeFile(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = directory_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string readFile(const std::string& name) const {
    // A missing file reads as an empty string; exists() tells the two apart.
    std::ifstream in(directory_ / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(directory_ / name); }

  // Bytes 6-7 of a hand-back file, as the BBS reads them.
  static int16_t minutesIn(const std::string& handBack) {
    // Low byte first, so 0x2C 0x01 gives 300; the uint8_t casts stop a byte above 0x7F from
    // sign-extending. Needs at least 8 bytes.
    return static_cast<int16_t>(static_cast<uint8_t>(handBack[6]) | static_cast<uint8_t>(handBack[7]) << 8);
  }

  static std::string recordBytes(const AccountRecord& record) {
    AccountBytes bytes = encodeAccountRecord(record);
    return std::string(bytes.begin(), bytes.end());
  }

  uint32_t bells() const { return services().console.bellCount; }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
};
