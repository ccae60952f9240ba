/*
 * Brings the process to its end in a fixed order: held releases first, then the shutdown handler,
 * then the exit implementation. endProgram and runtimeError both take that path, and runtimeError
 * shows and reports its message between the last two steps. A signal is merely recorded by its
 * handler, which also writes a byte to a pipe; the end itself starts when endProgramOnSignal runs
 * in ordinary code. The flags in programExit keep the shutdown handler and the report from running
 * twice when one end begins inside another.
 */
#include "platform/program_exit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "platform/services.h"

namespace {
constexpr int kMostReleasesAtEnd = 4;

struct ProgramExitState {
  ShutdownHandler shutdownHandler = nullptr;
  bool shutdownStarted = false;
  ReleaseAtEnd releases[kMostReleasesAtEnd] = {};
  int signalPipe[2] = {-1, -1};
  // Written in the signal handler and read outside it; 0 means none, and a later signal replaces
  // an earlier one.
  volatile sig_atomic_t pendingSignal = 0;
  SignalArrivalHook signalArrivalHook = nullptr;
  EndReport endReport;
  bool endReported = false;
  int runtimeError = 0;  // the error number of a run-time error's end
};
ProgramExitState programExit;

void leaveProcess(int exitCode) {
  Services& svc = services();
  if (svc.display) svc.display->restore(svc.console);
  // _exit skips static destructors, atexit handlers and stdio's own flush, so buffered output is
  // flushed by hand first.
  std::fflush(nullptr);
  _exit(exitCode);
}

ExitImplementation exitImplementation = leaveProcess;

void onSignal(int number) {
  // Recorded before the write, so whoever the pipe wakes already finds the number.
  programExit.pendingSignal = number;
  if (programExit.signalPipe[1] >= 0) {
    char byte = 1;
    // The pipe is non-blocking: when it is full this byte is lost, but those already in it keep it
    // readable.
    ssize_t ignored = write(programExit.signalPipe[1], &byte, 1);
    (void)ignored;
  }
  if (programExit.signalArrivalHook) programExit.signalArrivalHook();
}

void releaseHeld() {
  for (ReleaseAtEnd release : programExit.releases) {
    if (release) release();
  }
}

void runShutdownOnce() {
  if (programExit.shutdownStarted) return;
  // Set before the call: a handler that ends the program itself then goes on to leave() instead of
  // being entered again.
  programExit.shutdownStarted = true;
  if (programExit.shutdownHandler) programExit.shutdownHandler();
}

[[noreturn]] void leave(int exitCode) {
  exitImplementation(exitCode);
  std::abort();  // an exit implementation must not return
}
}  // namespace

void setShutdownHandler(ShutdownHandler handler) { programExit.shutdownHandler = handler; }

void addReleaseAtEnd(ReleaseAtEnd release) {
  ReleaseAtEnd* end = std::end(programExit.releases);
  if (std::find(std::begin(programExit.releases), end, release) != end) return;
  ReleaseAtEnd* free = std::find(std::begin(programExit.releases), end, nullptr);
  if (free == end) std::abort();  // more releases than the program has layers
  *free = release;
}

void installSignalHandlers() {
  int* pipeEnds = programExit.signalPipe;
  // A second call keeps the existing pipe; after a failure both ends are -1 and onSignal skips the
  // write.
  if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) pipeEnds[0] = pipeEnds[1] = -1;
  struct sigaction action {};
  // The zeroed flags leave out SA_RESTART, so a poll() that a signal interrupts returns with
  // EINTR.
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGHUP, SIGTERM, SIGINT}) sigaction(number, &action, nullptr);
  // A vanished terminal or line must show up as a failed write, not kill us.
  signal(SIGPIPE, SIG_IGN);
}

int signalPipeFd() { return programExit.signalPipe[0]; }

// SIGTERM (15) gives exit code 143 and SIGINT (2) gives 130.
void endProgramOnSignal() {
  int number = programExit.pendingSignal;
  if (number == 0) return;
  // A hang-up is the caller or the terminal going away: an orderly end.
  endProgram(number == SIGHUP ? 0 : 128 + number);
}

bool signalPending() { return programExit.pendingSignal != 0; }

void setSignalArrivalHook(SignalArrivalHook hook) { programExit.signalArrivalHook = hook; }

void setEndReport(EndReport report) { programExit.endReport = std::move(report); }

void reportEnd(const std::string& reason) {
  if (programExit.endReported || !programExit.endReport) return;
  programExit.endReported = true;
  programExit.endReport(reason);
}

void endProgram(int exitCode) {
  releaseHeld();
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

std::string runtimeErrorLine(int dosErrorNumber, const std::string& what) {
  std::string text = "Runtime error " + std::to_string(dosErrorNumber);
  if (!what.empty()) text += " " + what + " (" + dosErrorName(dosErrorNumber) + ")";
  return text;
}

void endOnFileError(const FileError& error) {
  // This returns when no signal is recorded, and the error then ends as an ordinary run-time
  // error.
  if (error.cause == FileErrorCause::signalled) endProgramOnSignal();
  runtimeError(error.dosError, error.what());
}

void runtimeError(int dosErrorNumber, const std::string& what) {
  releaseHeld();
  // Stored before the shutdown handler runs, since that may ask for it; an error inside the
  // handler leaves the first end's value.
  if (!programExit.shutdownStarted) programExit.runtimeError = dosErrorNumber;
  runShutdownOnce();
  Services& svc = services();
  const std::string text = runtimeErrorLine(dosErrorNumber, what);
  svc.console.writeText(text);
  svc.console.writeText("\r\n");
  // Whoever started the program sees it even when nobody watches the console.
  if (svc.reportOnStandardError) svc.reportOnStandardError(text);
  reportEnd(text);
  leave(dosErrorNumber);
}

int runtimeErrorEnding() { return programExit.runtimeError; }

void setExitImplementation(ExitImplementation implementation) {
  exitImplementation = implementation ? implementation : leaveProcess;
}

void resetProgramExitForTests() {
  programExit.shutdownStarted = false;
  programExit.pendingSignal = 0;
  programExit.endReported = false;
  programExit.runtimeError = 0;
}
