#include "platform/program_exit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/services.h"

namespace {
ShutdownHandler shutdownHandler = nullptr;
bool shutdownStarted = false;
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t pendingSignal = 0;

void leaveProcess(int exitCode) {
  Services& svc = services();
  if (svc.display) svc.display->restore(svc.console);
  std::fflush(nullptr);
  _exit(exitCode);
}

ExitImplementation exitImplementation = leaveProcess;

void onSignal(int number) {
  pendingSignal = number;
  if (signalPipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
  }
}

void runShutdownOnce() {
  if (shutdownStarted) return;
  shutdownStarted = true;
  if (shutdownHandler) shutdownHandler();
}

[[noreturn]] void leave(int exitCode) {
  exitImplementation(exitCode);
  std::abort();  // an exit implementation must not return
}
}  // namespace

void setShutdownHandler(ShutdownHandler handler) { shutdownHandler = handler; }

void installSignalHandlers() {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGHUP, SIGTERM, SIGINT}) sigaction(number, &action, nullptr);
  // A vanished terminal or line must show up as a failed write, not kill us.
  signal(SIGPIPE, SIG_IGN);
}

int signalPipeFd() { return signalPipe[0]; }

void endProgramOnSignal() {
  int number = pendingSignal;
  if (number == 0) return;
  // A hang-up is the caller or the terminal going away: an orderly end.
  endProgram(number == SIGHUP ? 0 : 128 + number);
}

bool signalPending() { return pendingSignal != 0; }

void endProgram(int exitCode) {
  runShutdownOnce();
  leave(exitCode);
}

void runtimeError(int dosErrorNumber) {
  runShutdownOnce();
  ConsoleCells& console = services().console;
  console.writeText("Runtime error " + std::to_string(dosErrorNumber));
  console.writeText("\r\n");
  leave(dosErrorNumber);
}

void setExitImplementation(ExitImplementation implementation) {
  exitImplementation = implementation ? implementation : leaveProcess;
}

void resetProgramExitForTests() {
  shutdownStarted = false;
  pendingSignal = 0;
}
