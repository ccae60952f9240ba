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

// A signal ends the program here; should it not (none pending after all),
// the pipe is emptied so that the next poll does not wake at once.
void answerSignal() {
  endProgramOnSignal();
  char bytes[64];
  while (read(signalPipeFd(), bytes, sizeof bytes) > 0) {
  }
}
}  // namespace

void PollEventWait::waitForInput(int timeoutMs) {
  Services& svc = services();
  present();
  if (svc.keyboard && svc.keyboard->keyPressed()) return;

  pollfd fds[3];
  nfds_t count = 0;
  int signalSlot = -1;
  if (svc.keyboard && svc.keyboard->pollFd() >= 0) fds[count++] = {svc.keyboard->pollFd(), POLLIN, 0};
  if (svc.line && svc.line->pollFd() >= 0) fds[count++] = {svc.line->pollFd(), POLLIN, 0};
  if (signalPipeFd() >= 0) {
    signalSlot = static_cast<int>(count);
    fds[count++] = {signalPipeFd(), POLLIN, 0};
  }
  int ready = poll(fds, count, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready > 0 && signalSlot >= 0 && fds[signalSlot].revents) answerSignal();
}

void PollEventWait::pause(int ms) {
  using std::chrono::steady_clock;
  present();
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
