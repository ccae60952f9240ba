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

namespace {
const char* dosErrorName(int number) {
  switch (number) {
    case dosError::fileNotFound:
      return "file not found";
    case dosError::pathNotFound:
      return "path not found";
    case dosError::accessDenied:
      return "access denied";
    case dosError::diskReadError:
      return "read error";
    case dosError::diskWriteError:
      return "write error";
    case dosError::fileNotOpen:
      return "file not open";
  }
  return "error";
}
}  // namespace

std::string fileOperation(const char* operation, const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return std::string(operation) + " '" + shown + "'";
}

void runtimeError(int dosErrorNumber, const std::string& what) {
  runShutdownOnce();
  Services& svc = services();
  std::string text = "Runtime error " + std::to_string(dosErrorNumber);
  if (!what.empty()) text += " " + what + " (" + dosErrorName(dosErrorNumber) + ")";
  svc.console.writeText(text);
  svc.console.writeText("\r\n");
  // Whoever started the program sees it even when nobody watches the console.
  if (svc.reportOnStandardError) svc.reportOnStandardError(text);
  leave(dosErrorNumber);
}

void setExitImplementation(ExitImplementation implementation) {
  exitImplementation = implementation ? implementation : leaveProcess;
}

void resetProgramExitForTests() {
  shutdownStarted = false;
  pendingSignal = 0;
}
