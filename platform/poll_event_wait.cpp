#include "platform/poll_event_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
void present() {
  Services& svc = services();
  if (svc.display) svc.display->present(svc.console);
}

// Both screens up to date before a wait: the caller's too.
void bringScreensUpToDate() {
  Services& svc = services();
  if (svc.sendLineOutput) svc.sendLineOutput();
  present();
}

// A signal ends the program here; should it not (none pending after all),
// the pipe is emptied so that the next poll does not wake at once.
void answerSignal() {
  endProgramOnSignal();
  char bytes[64];
  while (read(signalPipeFd(), bytes, sizeof bytes) > 0) {
  }
}

enum class Wake { keysAndLine, keysLineAndRoom, lineOnly };

// Blocks until a key (unless only the line is asked for), a line byte, room
// on the line (when asked) or a signal may be there, or timeoutMs has passed.
void pollKeysAndLine(int timeoutMs, Wake wake) {
  Services& svc = services();
  const bool roomToSend = wake == Wake::keysLineAndRoom;
  pollfd fds[4];
  nfds_t count = 0;
  int signalSlot = -1;
  if (wake != Wake::lineOnly && svc.keyboard && svc.keyboard->pollFd() >= 0) {
    fds[count++] = {svc.keyboard->pollFd(), POLLIN, 0};
  }
  int lineIn = svc.line ? svc.line->pollFd() : -1;
  int lineOut = svc.line && roomToSend ? svc.line->outputPollFd() : -1;
  if (lineIn >= 0) fds[count++] = {lineIn, static_cast<short>(POLLIN | (lineOut == lineIn ? POLLOUT : 0)), 0};
  if (lineOut >= 0 && lineOut != lineIn) fds[count++] = {lineOut, POLLOUT, 0};
  if (signalPipeFd() >= 0) {
    signalSlot = static_cast<int>(count);
    fds[count++] = {signalPipeFd(), POLLIN, 0};
  }
  int ready = poll(fds, count, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready > 0 && signalSlot >= 0 && fds[signalSlot].revents) answerSignal();
}
}  // namespace

void PollEventWait::waitForInput(int timeoutMs) {
  Services& svc = services();
  bringScreensUpToDate();
  if (svc.keyboard && svc.keyboard->keyPressed()) return;
  pollKeysAndLine(timeoutMs, Wake::keysAndLine);
}

void PollEventWait::waitForLineInput(int timeoutMs) {
  bringScreensUpToDate();
  pollKeysAndLine(timeoutMs, Wake::lineOnly);
}

void PollEventWait::waitForOutput(int timeoutMs) {
  present();
  pollKeysAndLine(timeoutMs, Wake::keysLineAndRoom);
}

void PollEventWait::pause(int ms) {
  using std::chrono::steady_clock;
  bringScreensUpToDate();
  auto deadline = steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return;
    pollfd wake{signalPipeFd(), POLLIN, 0};
    int ready = poll(&wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(left) + 1);
    if (ready > 0) answerSignal();
    // EINTR and early wake-ups go round again with the time that is left.
  }
}
