// A door on fakes with a fresh record of the time bank's state (`bank`, each
// test its own) and a scratch directory as the current directory, where the
// account and hand-back files live. The bank's disk calls go through `disk`
// (the real ones), which a test hands to the account steps it makes itself too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

#include "account/account.h"
#include "account/account_file.h"
#include "account/account_lock.h"
#include "account/account_log.h"
#include "bank/amount_entry.h"
#include "bank/balance_limits.h"
#include "bank/hand_back.h"
#include "bank/program_flow.h"
#include "bank/time_bank_state.h"
#include "platform/program_exit.h"
#include "rip/rip_framing.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

class BankDoor : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    bank = TimeBankState(disk);
    bank.call = bankCallFromRecords();
    setAccountLockWaitMs(kAccountLockWaitMs);
    setAccountLogNode(0);
    setAccountLogFailureReporter(nullptr);
    resetAccountLogForTests();
  }

  // The exit code a bank function ends the program with, run on this test's
  // record; -1 when it returned. An error it hands up ends the program as the
  // door's top ends on it (endOnBankError).
  template <typename Operation>
  int exitCodeOn(Operation operation) {
    return exitCodeOf([&] {
      if constexpr (std::is_void_v<decltype(operation(bank))>) {
        operation(bank);
      } else if (const FileFailure error = operation(bank)) {
        endOnBankError(*error);
      }
    });
  }

  void writeFile(const std::string& name, const std::string& bytes) { scratch_.write(name, bytes); }
  std::string readFile(const std::string& name) const { return scratch_.read(name); }
  bool exists(const std::string& name) const { return scratch_.exists(name); }

  // Bytes 6-7 of a hand-back file, as the BBS reads them.
  static int16_t minutesIn(const std::string& handBack) {
    return static_cast<int16_t>(static_cast<uint8_t>(handBack[6]) | static_cast<uint8_t>(handBack[7]) << 8);
  }

  static std::string recordBytes(const AccountRecord& record) {
    AccountBytes bytes = encodeAccountRecord(record);
    return std::string(bytes.begin(), bytes.end());
  }

  uint32_t bells() const { return services().console.bellCount; }

  ForwardingFileSystem disk;
  TimeBankState bank{disk};
  TempDirectory scratch_{"kelvaro-bank"};
  CurrentDirectory inside_{scratch_.path()};
  const std::filesystem::path& directory_ = scratch_.path();
};
