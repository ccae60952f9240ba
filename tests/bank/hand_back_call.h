// A whole local call through the bank with the hand-back the options choose,
// and what the caller's refusal area showed on the way.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "account/account_binding.h"
#include "bank_fixture.h"
#include "door/session_writable.h"
#include "platform/services.h"
#include "tests/support/fake_platform.h"

inline const std::string kSquare = "\xFE";
inline const std::string kDoorsTmp = std::string(6, 'h') + std::string("\x2D\x00", 2) + std::string(248, 'k');

// A whole local call ("/L" names no security-level file, so the limit is 20)
// with the hand-back the options choose.
class HandBackCall : public BankDoor {
 protected:
  void SetUp() override {
    BankDoor::SetUp();
    writeFile("KELVARO.CFG", "GAP\r\ndrop\r\n\r\nSam Sysop\r\n0\r\nHANDBACK\\ \t\r\n");
    writeFile("HANDBACK/DOORS.TMP", kDoorsTmp);
    writeFile(kAccountFileName, recordBytes({"Local Tester", 0, 10}));
    // Each call is another user's: no account is bound to an earlier one.
    std::filesystem::remove(scratch_.path() / kAccountBindingFileName);
    scratch_.write("drop/.keep", "");
    words_ = {"KELVARO.CFG", "/L"};
    refusals_.clear();
    refusalAttribute_ = 0;
  }

  // The name, the graphics answer, ENTER past the security-level error
  // screen, then the caller's keys.
  int call(const std::string& keys) {
    keyboard.type("Local Tester\r");
    keyboard.type("a\r");
    for (char key : keys) keyboard.type({static_cast<uint8_t>(key)});
    return exitCodeOf([this] { runTimeBank(disk, words_); });
  }

  // Every light red text the refusal area of the ANSI panel showed, "|" after each.
  std::string refusalSeen() const { return refusals_; }

  // Runs the call and keeps every text that appeared in the refusal area.
  int callNoting(const std::string& keys) {
    struct Watcher : Keyboard {
      Watcher(FakeKeyboard& keys, HandBackCall& test) : keys(keys), test(test) {}
      bool keyPressed() override {
        for (int row = 13; row <= 15; ++row) {
          std::string text = test.trimmedRow(row);
          bool lightRed = false;
          for (int column = 46; column <= 73; ++column) {
            Cell cell = services().console.cell(column, row);
            lightRed = lightRed || (cell.character != ' ' && cell.attribute == 0x0C);
          }
          if (text.size() > 45 && lightRed && test.refusals_.find(text.substr(45)) == std::string::npos) {
            test.refusals_ += text.substr(45) + "|";
            test.refusalAttribute_ = services().console.cell(46, row).attribute;
          }
        }
        return keys.keyPressed();
      }
      uint8_t readKey() override { return keys.readKey(); }
      FakeKeyboard& keys;
      HandBackCall& test;
    } watcher(keyboard, *this);
    services().keyboard = &watcher;
    int code = call(keys);
    services().keyboard = &keyboard;
    return code;
  }

  int32_t storedBalance() const {
    std::string record = readFile(kAccountFileName);
    return static_cast<uint8_t>(record[35]) | static_cast<uint8_t>(record[36]) << 8;
  }

  std::vector<std::string> words_;  // the command line's
  std::string refusals_;
  uint8_t refusalAttribute_ = 0;
};
