// The sysop in the door on fakes: remote mode, the caller named as the
// configured sysop, an account file opened and searched as at start-up, and
// a hand-back file for the save at the quit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bank/time_bank_state.h"
#include "bank_fixture.h"
#include "door/both_sides_output.h"
#include "door/session_writable.h"
#include "platform/keyboard.h"
#include "platform/services.h"
#include "tests/support/fake_platform.h"

// The sysop's keys, with a step of another node's door made when `keysBefore`
// of them have been read: the file changes while the sysop types.
class KeysAndAnotherNode : public Keyboard {
 public:
  KeysAndAnotherNode(FakeKeyboard& keys, size_t keysBefore, std::function<void()> step)
      : keys_(keys), keysBefore_(keysBefore), step_(std::move(step)) {}
  bool keyPressed() override { return keys_.keyPressed(); }
  uint8_t readKey() override {
    if (read_++ == keysBefore_) step_();
    return keys_.readKey();
  }

 private:
  FakeKeyboard& keys_;
  size_t keysBefore_;
  std::function<void()> step_;
  size_t read_ = 0;
};

class SysopDoor : public BankDoor {
 protected:
  using Accounts = std::vector<std::pair<std::string, int32_t>>;
  static constexpr char kSysop[] = "Sam Sysop";

  void SetUp() override {
    BankDoor::SetUp();
    goRemote();
    writableDoorConfig.sysopName = kSysop;
    writableDoorSession.userName = kSysop;
    bank.call = bankCallFromRecords();
    bank.maxBalance = 100;
    bank.maxDigits = 3;
    writeFile("DOORS.TMP", std::string(256, '\0'));
  }

  // Records numbered by their place, as the invariant wants them.
  static std::string records(const Accounts& accounts) {
    std::string bytes;
    for (size_t k = 0; k < accounts.size(); ++k) {
      bytes += recordBytes({accounts[k].first, static_cast<int32_t>(k), accounts[k].second});
    }
    return bytes;
  }

  // Writes the file and finds the sysop's account in it, as start-up does.
  std::string store(const Accounts& accounts) { return storeBytes(records(accounts)); }
  std::string storeBytes(const std::string& bytes) {
    writeFile(kAccountFileName, bytes);
    findOrCreateAccount(doorSession.userName, bank.currentAccount, nullptr, disk);
    return bytes;
  }

  std::string stored() const { return readFile(kAccountFileName); }

  // Types the keys and runs the operation; the exit code, -1 on return.
  template <typename Operation>
  int run(const char* keys, Operation operation) {
    keyboard.type(keys);
    return exitCodeOn(operation);
  }

  // From now on another node makes `step` once the sysop's next `keys` keys are read.
  void anotherNodeAfter(size_t keys, std::function<void()> step) {
    anotherNode_ = std::make_unique<KeysAndAnotherNode>(keyboard, keys, std::move(step));
    services().keyboard = anotherNode_.get();
  }

  size_t bellsSent() const { return static_cast<size_t>(std::count(line.sent.begin(), line.sent.end(), '\a')); }
  bool sent(const std::string& bytes) const { return line.sent.find(bytes) != std::string::npos; }
  // Where `bytes` first went out, for checking an order; npos when never.
  size_t sentAt(const std::string& bytes) const { return line.sent.find(bytes); }

  // The ANSI panel's part of a row (from column 46), trailing blanks removed.
  std::string panelText(int row) const {
    std::string text = trimmedRow(row);
    return text.size() > 45 ? text.substr(45) : "";
  }
  Cell cell(int column, int row) const { return services().console.cell(column, row); }
  uint8_t attributeAt(int column, int row) const { return cell(column, row).attribute; }

  static std::string color(int foreground, int background) {
    return ansiColorSequence(static_cast<uint8_t>(foreground | background << 4));
  }
  static std::string at(int column, int row) {
    return "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }

  std::unique_ptr<KeysAndAnotherNode> anotherNode_;
};
