// How fast the caller's line moves bytes over a real termios device (a pty
// whose far side a thread drains or feeds), against the 11520 bytes a second
// of the fastest line a caller has (115200 bit/s, 10 bits a byte).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bench/ansi_picture.h"
#include "door/caller_line.h"
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "platform/serial_line_device.h"
#include "platform/services.h"

namespace {
// Waits that really sleep, as the door's do.
class SleepingWait : public EventWait {
 public:
  void waitForInput(int timeoutMs) override { ::poll(nullptr, 0, timeoutMs); }
  void waitForLineInput(int timeoutMs) override { ::poll(nullptr, 0, timeoutMs); }
  void pause(int ms) override { ::poll(nullptr, 0, ms); }
  void waitForOutput(int timeoutMs) override { ::poll(nullptr, 0, timeoutMs); }
};

// A pty with the door's line on the slave and the caller's modem on the master.
struct PtyModem {
  PtyModem() {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    line.reset(SerialLineDevice::open(name));
    Services& svc = services();
    svc.clock = &clock;
    svc.events = &events;
    svc.line = line.get();
    callerLine = CallerLineState{};
    callerLineOpen(LineChoice::serialPortNumber(1));
  }
  ~PtyModem() {
    callerLineClose();
    services().line = nullptr;
    line.reset();
    ::close(slave);
    ::close(master);
  }
  int master = -1;
  int slave = -1;
  std::unique_ptr<SerialLineDevice> line;
  SystemClock clock;
  SleepingWait events;
};

void BM_SerialSendScreen(benchmark::State& state) {
  PtyModem modem;
  if (!modem.line) {
    state.SkipWithError("no pty");
    return;
  }
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buffer[4096];
    while (!done) {
      pollfd ready{modem.master, POLLIN, 0};
      if (::poll(&ready, 1, 20) > 0) (void)::read(modem.master, buffer, sizeof buffer);
    }
  });
  const std::string picture = ansiPicture();
  for (auto _ : state) callerLineSendString(picture);
  done = true;
  drain.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture.size()));
}
BENCHMARK(BM_SerialSendScreen)->UseRealTime();

void BM_SerialReceiveTyping(benchmark::State& state) {
  PtyModem modem;
  if (!modem.line) {
    state.SkipWithError("no pty");
    return;
  }
  const std::string burst(256, 'k');
  int64_t bytes = 0;
  for (auto _ : state) {
    (void)::write(modem.master, burst.data(), burst.size());
    size_t got = 0;
    while (got < burst.size()) {
      if (callerLineCharReady()) {
        benchmark::DoNotOptimize(callerLineReadByte());
        ++got;
      } else {
        pollfd ready{modem.line->pollFd(), POLLIN, 0};
        ::poll(&ready, 1, 100);
      }
    }
    bytes += static_cast<int64_t>(got);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SerialReceiveTyping)->UseRealTime();
}  // namespace
