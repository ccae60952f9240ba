/*
 * Forks a child whose standard output is a pipe, gathers the bytes until end of file or the
 * deadline, then reaps the child and turns its status into the result. A failed pipe or fork
 * returns early with the reason as the output. A failure in the child shows only later, through
 * its exit code.
 */
#include "platform/captured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
using std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as no limit.
int millisecondsUntil(steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

CapturedRun runCapturingOutput(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& folder, int timeoutMs) {
  CapturedRun run;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.output = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    run.output = std::string("no new process: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return run;
  }
  // The folder is entered before execv, so a relative program path is resolved from there.
  if (pid == 0) {
    if (dup2(pipeFds[1], STDOUT_FILENO) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // With this write end left open, read() would never report end of file.
  close(pipeFds[1]);
  run.started = true;

  // Fixed once for the whole run: with 5000 ms allowed and output after 2000, the next poll waits
  // at most 3000.
  const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    pollfd readable{pipeFds[0], POLLIN, 0};
    const int ready = poll(&readable, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  // The end of its output is the program's end (or the kill above), so this
  // wait is short.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  // 127 with output stays the program's own exit code.
  if (run.exitCode == 127 && run.output.empty()) {
    run.started = false;
    run.output = "could not run " + program;
  }
  return run;
}
