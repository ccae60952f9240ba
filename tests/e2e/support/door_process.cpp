/*
 * Runs a program as a child process on a pseudo-terminal and turns what it writes into a screen
 * that a test can question. The constructor forks and executes it; after that the waiting methods
 * all go through collect(), which polls the descriptors, stores new bytes, reaps the child and
 * feeds the screen. Nothing reads in the background, so the screen moves on only while a test
 * calls one of these methods. Once reap() has set exited_, no signal or waitpid() goes to the pid
 * again, because the system may have given it to another process.
 */
#include "support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

namespace {
using Clock = std::chrono::steady_clock;

// A pidfd turns readable when its process ends, so one poll() can wait for output and exit
// together. Where the call is not defined or the kernel refuses it the result is -1, and collect()
// falls back to short waits.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Reads what a non-blocking descriptor holds; false at its end.
bool drain(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // An empty pipe gives EAGAIN and stays in use. A read of 0 means every write end is closed,
    // and any other error is treated as the end too.
    return got < 0 && errno == EAGAIN;
  }
}

// Whether the process sleeps in poll() or select(), by its kernel wait channel.
// Where the kernel does not tell the channel, any sleep counts.
bool sleepsInPoll(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name stands in parentheses and may itself contain blanks or ')', so the state
  // letter is sought after the last one: in "42 (a) b) S 1" it is the S two places on. A process
  // that is gone leaves the line empty and counts as not sleeping.
  size_t afterName = line.rfind(')');
  if (afterName == std::string::npos || line.size() < afterName + 3 || line[afterName + 2] != 'S') return false;
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string channel;
  std::getline(wchan, channel);
  if (channel.empty() || channel == "0") return true;
  return channel.find("poll") != std::string::npos || channel.find("select") != std::string::npos;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Control bytes are spelled out so that they cannot act on the terminal that shows the test log:
// 0x07 becomes \x07. Bytes from 0x80 up pass unchanged, which keeps UTF-8 readable; the unsigned
// loop variable stops them from comparing as negative.
std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}
}  // namespace

DoorProcess::DoorProcess(const std::string& workingDirectory, DoorOptions options)
    : pty_(PseudoTerminal::open(options.columns, options.rows)), screen_(options.columns, options.rows) {
  if (!pty_.isOpen()) return;
  if (!options.screenBefore.empty()) {
    if (::write(pty_.slaveFd(), options.screenBefore.data(), options.screenBefore.size()) !=
        static_cast<ssize_t>(options.screenBefore.size())) {
      ADD_FAILURE() << "cannot write the screen before the door";
    }
    // Read back and fed before the fork, so that these bytes come ahead of the door's own in both
    // terminalOutput_ and screen_.
    std::string before = pty_.read(1000);
    terminalOutput_ += before;
    screen_.feed(before);
  }

  int keys[2] = {-1, -1};
  int output[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the door; the copies dup2() makes do not
  // carry the flag. If the door inherited the write end of its own stdin, closeKeys() could never
  // give it an end of input.
  if (options.keysFromPipe && pipe2(keys, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  if (options.plainStdout && pipe2(output, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);

  // Everything the child needs is built before fork.
  std::vector<std::string> argumentStrings{options.binary};
  argumentStrings.insert(argumentStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argumentStrings, which must not change from here until execve(): a
  // reallocation would leave them dangling. The same goes for environmentStrings and envp.
  for (std::string& argument : argumentStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentStrings;
  for (char** entry = environ; *entry; ++entry) environmentStrings.emplace_back(*entry);
  environmentStrings.insert(environmentStrings.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& entry : environmentStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int slave = pty_.slaveFd();

  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    // The pty becomes the door's controlling terminal, as a BBS's would be.
    setsid();
    // Only a session leader without a controlling terminal can claim one, so setsid() has to come
    // first.
    ioctl(slave, TIOCSCTTY, 0);
    int standardIo = options.standardIoFd;
    // A pipe wins over standardIoFd, and that over the pty. With plainStdout and standardIoFd 7,
    // stdin is descriptor 7 and stdout the pipe.
    dup2(keys[0] >= 0 ? keys[0] : standardIo >= 0 ? standardIo : slave, STDIN_FILENO);
    dup2(output[1] >= 0 ? output[1] : standardIo >= 0 ? standardIo : slave, STDOUT_FILENO);
    dup2(options.standardErrorToStandardIo && standardIo >= 0 ? standardIo : slave, STDERR_FILENO);
    if (options.inheritedFd >= 0) {
      // dup2 onto itself would keep close-on-exec.
      if (options.inheritedFd == kInheritedFdNumber) {
        fcntl(kInheritedFdNumber, F_SETFD, 0);
      } else {
        // Number 3 may still be the pty or a pipe here. Replacing it does no harm, because the
        // standard descriptors have been copied already.
        dup2(options.inheritedFd, kInheritedFdNumber);
      }
    }
    // A test sees a failed chdir as exit code 126 and a failed execve as 127. _exit() skips the
    // exit handlers and stdio buffers that the fork copied from the test process.
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across execve(), so the door would otherwise inherit such a
    // setting from the test process.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // The parent has to let go of the child's ends. While it held the write end of the output pipe,
  // drain() would never see the end of it.
  if (keys[0] >= 0) ::close(keys[0]);
  if (output[1] >= 0) ::close(output[1]);
  keysPipe_ = keys[1];
  outputPipe_ = output[0];
  if (outputPipe_ >= 0) setNonBlocking(outputPipe_);
  pidFd_ = openPidFd(pid_);
}

DoorProcess::~DoorProcess() {
  // Without exited_ the child has not been reaped, so the pid is still its own. SIGKILL cannot be
  // caught, which lets the blocking waitpid() return.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (pidFd_ >= 0) ::close(pidFd_);
  if (keysPipe_ >= 0) ::close(keysPipe_);
  if (outputPipe_ >= 0) ::close(outputPipe_);
}

void DoorProcess::type(std::string_view bytes) {
  if (keysPipe_ < 0) {
    pty_.write(bytes);
    return;
  }
  while (!bytes.empty()) {
    ssize_t wrote = ::write(keysPipe_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      ADD_FAILURE() << "write to the door's stdin: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}

void DoorProcess::closeKeys() {
  // The -1 keeps the destructor from closing the number again and sends any later type() to the
  // pty.
  if (keysPipe_ >= 0) ::close(keysPipe_);
  keysPipe_ = -1;
}

void DoorProcess::sendSignal(int signal) {
  if (pid_ > 0 && !exited_) kill(pid_, signal);
}

void DoorProcess::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG the result is 0 while the door still runs; an error gives -1. Both leave exited_
  // unset.
  if (done != pid_) return;
  exited_ = true;
  // Just one of these two applies. A door killed by signal 9 keeps exitCode_ at -1 and gets
  // termSignal_ 9.
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
}

void DoorProcess::collect(int timeoutMs) {
  pollfd fds[3];
  nfds_t count = 0;
  if (pty_.isOpen()) fds[count++] = {pty_.masterFd(), POLLIN, 0};
  if (outputPipe_ >= 0) fds[count++] = {outputPipe_, POLLIN, 0};
  // Without a pidfd the exit is noticed by looking again every few ms.
  if (pidFd_ >= 0 && !exited_) {
    // Left out once the door is reaped: a pidfd stays readable for good after the exit, so each
    // later poll would return at once and settle() would spin.
    fds[count++] = {pidFd_, POLLIN, 0};
  } else if (!exited_) {
    timeoutMs = std::min(timeoutMs, 20);
  }
  if (poll(fds, count, timeoutMs) < 0 && errno != EINTR) ADD_FAILURE() << "poll: " << std::strerror(errno);

  std::string fresh = pty_.isOpen() ? pty_.readAvailable() : std::string();
  terminalOutput_ += fresh;
  // The -1 set here is what waitForExit() looks for to know that the pipe has been read to its
  // end.
  if (outputPipe_ >= 0 && !drain(outputPipe_, plainOutput_)) {
    ::close(outputPipe_);
    outputPipe_ = -1;
  }
  reap(false);
  if (exited_) {
    // The last bytes may have arrived after the poll.
    std::string rest;
    // One call may not be enough, since torn reads hand over at most 300 bytes at a time: 700 left
    // come as 300, 300 and 100.
    for (std::string piece; !(piece = pty_.readAvailable()).empty();) rest += piece;
    terminalOutput_ += rest;
    fresh += rest;
  }
  screen_.feed(fresh);
}

bool DoorProcess::running() {
  collect(0);
  return !exited_;
}

::testing::AssertionResult DoorProcess::waitFor(const std::function<bool(const VtScreen&)>& condition,
                                                std::string_view what, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return failure("the door never started");
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before exited_ and the deadline, so a door that showed the text and then ended still
    // passes, and a time-out of zero still gets one look.
    if (condition(screen_)) return ::testing::AssertionSuccess();
    if (exited_) {
      std::ostringstream message;
      message << "the door ended (exit code " << exitCode_ << ") before the screen showed " << what;
      return failure(message.str());
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return failure(std::string("timed out waiting for ") + std::string(what));
    collect(static_cast<int>(std::min<long long>(left, 100)));
  }
}

::testing::AssertionResult DoorProcess::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  std::string wanted(text);
  return waitFor([&](const VtScreen& screen) { return screen.contains(wanted); }, "\"" + wanted + "\"", timeout);
}

::testing::AssertionResult DoorProcess::waitForTextGone(std::string_view text, std::chrono::milliseconds timeout) {
  std::string unwanted(text);
  // Holds at once if the text has not appeared yet, so wait for it to show before waiting for it
  // to go.
  return waitFor([&](const VtScreen& screen) { return !screen.contains(unwanted); },
                 "no \"" + unwanted + "\"", timeout);
}

::testing::AssertionResult DoorProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return failure("the door never started");
  auto deadline = Clock::now() + timeout;
  while (!exited_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return failure("timed out waiting for the door to end");
    collect(static_cast<int>(std::min<long long>(left, 100)));
  }
  // Whatever is still in the pipe: its writer has gone, so it ends soon.
  auto pipeDeadline = Clock::now() + std::chrono::seconds(2);
  while (outputPipe_ >= 0 && Clock::now() < pipeDeadline) collect(50);
  return ::testing::AssertionSuccess();
}

bool DoorProcess::idle() {
  collect(0);
  if (exited_) return true;
  // Asleep first, then nothing left to read: what it wrote before it slept is in.
  return sleepsInPoll(pid_) && pty_.pending() == 0;
}

::testing::AssertionResult DoorProcess::waitUntilIdle(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Taken before idle(), which collects output itself. If the size goes from 500 to 540 during
    // the call, the door was still painting and another round follows.
    const size_t before = terminalOutput_.size();
    if (idle() && terminalOutput_.size() == before) return ::testing::AssertionSuccess();
    if (Clock::now() > deadline) return failure("the door never settled");
    collect(10);
  }
}

void DoorProcess::settle(std::chrono::milliseconds duration) {
  auto deadline = Clock::now() + duration;
  for (;;) {
    // collect() returns as soon as something arrives, so the time left is worked out anew each
    // round. The door's end does not cut the wait short.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    collect(static_cast<int>(left));
  }
}

std::string DoorProcess::describe() const {
  std::ostringstream out;
  out << "screen (cursor at column " << screen_.cursorColumn() << ", row " << screen_.cursorRow() << "):\n";
  for (int row = 1; row <= screen_.rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    out << number << screen_.rowText(row) << "\n";
  }
  if (!plainOutput_.empty()) out << "stdout: " << printable(plainOutput_) << "\n";
  return out.str();
}

::testing::AssertionResult DoorProcess::failure(std::string_view what) const {
  return ::testing::AssertionFailure() << what << "\n" << describe();
}

}  // namespace e2e
