#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/program_exit.h"

namespace {
constexpr char kLastResortInterpreter[] = "/bin/sh";
// How long a program told that the line hung up may take to go.
constexpr int kHangUpGraceMs = 1000;
constexpr int kLookEveryMs = 1000;

bool isSet(const char* value) { return value && *value; }

void drain(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// Written by the SIGCHLD handler, so that a poll() sees a child end.
int childEndPipe[2] = {-1, -1};

void onChildEnd(int) {
  int savedErrno = errno;
  char byte = 1;
  ssize_t ignored = write(childEndPipe[1], &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// While the program runs, Ctrl-C and Ctrl-\ on the terminal are its own; the
// door waits them out, as system() does.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInterrupt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &savedInterrupt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

// A descriptor that becomes readable when the child has ended (-1 if none
// could be had: then only the blocking waitpid is left).
class ExitWatcher {
 public:
  ExitWatcher(pid_t pid, PosixChildProcess::ExitWatch watch, bool forced) {
    if (watch == PosixChildProcess::ExitWatch::pidFd) {
      pidFd_ = openPidFd(pid);
      if (pidFd_ >= 0 || forced) return;
    }
    if (childEndPipe[0] < 0 && pipe2(childEndPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      childEndPipe[0] = childEndPipe[1] = -1;
      return;
    }
    struct sigaction action {};
    action.sa_handler = onChildEnd;
    action.sa_flags = SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &savedChildAction_);
    usingPipe_ = true;
  }
  ~ExitWatcher() {
    if (pidFd_ >= 0) close(pidFd_);
    if (usingPipe_) sigaction(SIGCHLD, &savedChildAction_, nullptr);
  }
  ExitWatcher(const ExitWatcher&) = delete;
  ExitWatcher& operator=(const ExitWatcher&) = delete;

  int fd() const { return pidFd_ >= 0 ? pidFd_ : usingPipe_ ? childEndPipe[0] : -1; }
  // After a wake-up: the SIGCHLD pipe is emptied so the next poll blocks.
  void rearm() {
    if (usingPipe_) drain(childEndPipe[0]);
  }

 private:
  int pidFd_ = -1;
  bool usingPipe_ = false;
  struct sigaction savedChildAction_ {};
};

bool reaped(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done == pid || done < 0;  // an error: there is nothing left to wait for
}

// Waits at most ms for the child to end; true when it has.
bool reapedWithin(pid_t pid, ExitWatcher& watcher, int ms) {
  using std::chrono::steady_clock;
  auto deadline = steady_clock::now() + std::chrono::milliseconds(ms);
  while (!reaped(pid)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd exitFd{watcher.fd(), POLLIN, 0};
    // Without a descriptor the grace time passes in short sleeps.
    poll(&exitFd, exitFd.fd >= 0 ? 1 : 0, exitFd.fd >= 0 ? static_cast<int>(left) + 1 : 20);
    watcher.rearm();
  }
  return true;
}

// The program must not outlive the door on its terminal: it is told the line
// has hung up, and killed should it linger.
void endChild(pid_t pid, ExitWatcher& watcher) {
  kill(pid, SIGHUP);
  if (reapedWithin(pid, watcher, kHangUpGraceMs)) return;
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The terminal the door runs on, when the door's process group is its
// foreground; -1 otherwise.
int foregroundTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    pid_t foreground = tcgetpgrp(fd);
    if (foreground >= 0) return foreground == getpgrp() ? fd : -1;
  }
  return -1;
}

// An interactive shell puts its own process group in the terminal's
// foreground and should give it back when it ends; the door makes sure, or
// its next terminal write or mode change would stop it.
void takeForegroundBack(int terminal) {
  if (terminal < 0 || tcgetpgrp(terminal) == getpgrp()) return;
  sigset_t stopSignal, saved;
  sigemptyset(&stopSignal);
  sigaddset(&stopSignal, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stopSignal, &saved);
  tcsetpgrp(terminal, getpgrp());
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Blocks until the child has ended, calling whileRunning once a second. A
// signal that ends the door ends the child first, then the door.
void waitForChild(pid_t pid, ExitWatcher& watcher, int terminal, const std::function<void()>& whileRunning) {
  for (;;) {
    if (reaped(pid)) return;
    pollfd fds[2];
    nfds_t count = 0;
    int signalSlot = -1;
    if (watcher.fd() >= 0) fds[count++] = {watcher.fd(), POLLIN, 0};
    if (signalPipeFd() >= 0) {
      signalSlot = static_cast<int>(count);
      fds[count++] = {signalPipeFd(), POLLIN, 0};
    }
    if (watcher.fd() < 0) {
      // No way to poll for the end: a blocking waitpid, which a signal
      // interrupts (the door's handlers do not restart calls).
      int status = 0;
      if (waitpid(pid, &status, 0) == pid) return;
      if (errno != EINTR) return;
    } else {
      poll(fds, count, whileRunning ? kLookEveryMs : -1);
      watcher.rearm();
      if (whileRunning) whileRunning();
    }
    if (signalPending()) {
      endChild(pid, watcher);
      takeForegroundBack(terminal);
      endProgramOnSignal();
    }
    if (signalSlot >= 0 && fds[signalSlot].revents) drain(signalPipeFd());
  }
}

// The child's report after fork: nothing (exec worked, the pipe closed) or
// the errno of the failed exec.
bool execSucceeded(int reportFd) {
  int error = 0;
  ssize_t got;
  do {
    got = read(reportFd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}
}  // namespace

std::string commandInterpreter(const char* comspec, const char* shell) {
  if (isSet(comspec)) return comspec;
  if (isSet(shell)) return shell;
  return kLastResortInterpreter;
}

std::string commandInterpreter() { return commandInterpreter(std::getenv("COMSPEC"), std::getenv("SHELL")); }

bool PosixChildProcess::run(const std::string& program, const std::function<void()>& whileRunning) {
  if (program.empty()) return false;
  std::string file = program;
  char* argv[] = {file.data(), nullptr};
  int terminal = foregroundTerminal();

  InterruptsIgnored interruptsIgnored;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    // The program starts with the signals as a shell would expect them.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(report[0]);
    // Named directly, never through a shell command line.
    execvp(argv[0], argv);
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return false;
  }
  bool started = execSucceeded(report[0]);
  close(report[0]);
  ExitWatcher watcher(pid, forcedWatch_ ? watch_ : ExitWatch::pidFd, forcedWatch_);
  waitForChild(pid, watcher, terminal, whileRunning);
  takeForegroundBack(terminal);
  return started;
}
