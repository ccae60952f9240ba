#include "fake_door.h"

#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/key_input.h"
#include "door/session_writable.h"
#include "door/startup.h"
#include "door/startup_problem.h"
#include "platform/program_exit.h"

namespace {
void throwProgramEnded(int exitCode) { throw ProgramEnded{exitCode}; }
}  // namespace

void FakeDoor::SetUp() {
  // Every service a test does not give is none, whatever the test before set.
  Services& svc = services();
  svc = Services{};
  svc.console.setWindow(1, 1, kScreenColumns, 23);
  svc.display = &display;
  svc.keyboard = &keyboard;
  svc.clock = &clock;
  svc.events = &events;
  resetDoorState();
  callerLine = CallerLineState{};
  // What a test's line was sent is there as soon as it is sent; the
  // buffering itself is the caller line's tests' business.
  callerLine.txBufferSize = 1;
  resetKeyInput();
  resetLocalAnsi();
  setShutdownHandler(nullptr);
  setCallerTerminalReset(nullptr);
  setEndReport(nullptr);
  setStartupAudience({});
  resetProgramExitForTests();
  setExitImplementation(throwProgramEnded);
}

void FakeDoor::TearDown() {
  setExitImplementation(nullptr);
  setShutdownHandler(nullptr);
  setEndReport(nullptr);  // it may hold the test's bank
  services().line = nullptr;
  services().sendLineOutput = nullptr;
}

void FakeDoor::goRemote(int32_t baudRate) {
  services().line = &line;
  writableDoorSession.baudRate = baudRate;
  writableDoorSession.comPort = 1;
  callerLineOpen(LineChoice::serialPortNumber(1));
}

std::string FakeDoor::trimmedRow(int row) const {
  std::string text = screenRow(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string runtimeErrorShown(const FileFailure& error) {
  return error ? runtimeErrorLine(error->dosError, error->what()) : std::string();
}
