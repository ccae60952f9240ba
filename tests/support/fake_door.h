// A door on fake platform services, for unit tests: a fake clock, keyboard,
// waits and (optionally) line, a fresh console and fresh door records. An
// end of the program unwinds back into the test as ProgramEnded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/file_error.h"
#include "platform/services.h"
#include "tests/support/fake_platform.h"

struct ProgramEnded {
  int exitCode;
};

// The line a returned error ends the program with ("Runtime error 5 locking
// 'ZORERAZE.LCK' (...)"); empty for none.
std::string runtimeErrorShown(const FileFailure& error);
// The DOS error handed up, -1 for none.
inline int dosErrorOf(const FileFailure& error) { return error ? error->dosError : -1; }

class FakeDoor : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Remote mode on a fake line at the given speed.
  void goRemote(int32_t baudRate = 19200);

  // Runs `body` and returns the exit code it ended the program with, or -1
  // when it returned normally.
  template <typename Body>
  int exitCodeOf(Body body) {
    try {
      body();
    } catch (const ProgramEnded& ended) {
      return ended.exitCode;
    }
    return -1;
  }

  std::string screenRow(int row) const { return services().console.rowText(row); }
  // Row text with trailing blanks removed.
  std::string trimmedRow(int row) const;

  FakeClock clock{{10, 0, 0}};
  FakeKeyboard keyboard;
  FakeEventWait events{clock};
  FakeLineDevice line;
  NullDisplay display;
};
