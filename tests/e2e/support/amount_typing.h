// Typing an amount as a caller does: each digit once the field after its
// label shows the one before, then ENTER, so no pause stands in for the
// door's echo and a loaded machine cannot make a digit land early.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

using SendKeys = std::function<void(std::string_view)>;
using WaitForText = std::function<::testing::AssertionResult(std::string_view)>;

inline ::testing::AssertionResult typeAmountAsShown(const SendKeys& send, const WaitForText& waitForText,
                                                    const std::string& label, const std::string& digits) {
  for (size_t typed = 1; typed <= digits.size(); ++typed) {
    send(digits.substr(typed - 1, 1));
    ::testing::AssertionResult shown = waitForText(label + digits.substr(0, typed));
    if (!shown) return shown;
  }
  send("\r");
  return ::testing::AssertionSuccess();
}
