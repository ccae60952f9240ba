#include "fake_door.h"

#include "door/serial.h"
#include "door/session.h"
#include "door/terminal_output.h"
#include "platform/program_exit.h"

namespace {
void throwProgramEnded(int exitCode) { throw ProgramEnded{exitCode}; }
}  // namespace

void FakeDoor::SetUp() {
  Services& svc = services();
  svc.console = Console{};
  svc.console.setWindow(1, 1, kScreenColumns, 23);
  svc.display = &display;
  svc.keyboard = &keyboard;
  svc.clock = &clock;
  svc.events = &events;
  svc.line = nullptr;
  svc.openLine = nullptr;
  resetDoorState();
  serialPort = SerialPort{};
  resetLocalAnsi();
  setShutdownHandler(nullptr);
  resetProgramExitForTests();
  setExitImplementation(throwProgramEnded);
}

void FakeDoor::TearDown() {
  setExitImplementation(nullptr);
  setShutdownHandler(nullptr);
  services().line = nullptr;
}

void FakeDoor::goRemote(int32_t baudRate) {
  services().line = &line;
  doorSession.baudRate = baudRate;
  doorSession.comPort = 1;
  serialOpen(1);
}

std::string FakeDoor::trimmedRow(int row) const {
  std::string text = screenRow(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
