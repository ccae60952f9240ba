// Starting another program on the door's terminal and waiting for it to end:
// the sysop's command interpreter. A fake in tests/support/ stands in for it.
#pragma once

#include <functional>
#include <string>

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Runs `program` (a path, or a bare name looked up in PATH) with no
  // arguments and waits until it has ended, calling `whileRunning` about
  // once a second meanwhile. False when it could not be started. A signal
  // that ends the door ends it here too, and the program with it.
  virtual bool run(const std::string& program, const std::function<void()>& whileRunning = {}) = 0;
};

// The command interpreter: COMSPEC, else SHELL, else /bin/sh (an empty value
// counts as unset).
std::string commandInterpreter(const char* comspec, const char* shell);
// The same, read from the environment.
std::string commandInterpreter();

class PosixChildProcess : public ChildProcess {
 public:
  enum class ExitWatch {
    pidFd,     // poll a pidfd (Linux 5.3 and later)
    sigChild,  // poll a pipe written by a SIGCHLD handler
  };
  // The pidfd where the kernel has it, else the SIGCHLD pipe.
  PosixChildProcess() = default;
  explicit PosixChildProcess(ExitWatch watch) : forcedWatch_(true), watch_(watch) {}

  bool run(const std::string& program, const std::function<void()>& whileRunning = {}) override;

 private:
  bool forcedWatch_ = false;
  ExitWatch watch_ = ExitWatch::pidFd;
};
