// One full ATM screen (the picture, the welcome panel and the main menu) as
// a caller gets it, through the buffered line output to a telnet socket and
// to a pty, whose far side a thread drains; for a CP437 terminal (utf8:0)
// and a UTF-8 one (utf8:1). Targets: at most 16 writes and under 1 ms of CPU
// per screen (the "writes" counter and the CPU column), UTF-8 included. The
// UTF-8 translation alone is measured beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "account/account.h"
#include "ansi_picture.h"
#include "bank/atm_screens.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/session_writable.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/poll_event_wait.h"
#include "platform/serial_line_device.h"
#include "platform/services.h"
#include "platform/socket_line_device.h"

namespace {
// Counts the writes the door's output takes.
class CountedLine : public LineDevice {
 public:
  explicit CountedLine(std::unique_ptr<LineDevice> line) : line_(std::move(line)) {}
  void receive(std::vector<uint8_t>& out) override { line_->receive(out); }
  size_t transmit(const uint8_t* bytes, size_t count) override {
    ++writes;
    return line_->transmit(bytes, count);
  }
  bool drain() override { return line_->drain(); }
  bool carrierDetect() override { return line_->carrierDetect(); }
  bool hasFlowControl() const override { return line_->hasFlowControl(); }
  void release() override { line_->release(); }
  int pollFd() const override { return line_->pollFd(); }
  int64_t writes = 0;

 private:
  std::unique_ptr<LineDevice> line_;
};

// The door's side set up for a remote ANSI call on `line`; `farEnd` is drained.
class ScreenToLine {
 public:
  ScreenToLine(std::unique_ptr<LineDevice> line, int farEnd, bool utf8) : line_(std::move(line)), farEnd_(farEnd) {
    std::filesystem::current_path(std::string(KELVARO_SOURCE_DIR) + "/demo/files");
    Services& svc = services();
    svc.console = ConsoleCells{};
    svc.console.setWindow(1, 1, kScreenColumns, 23);
    svc.clock = &clock_;
    svc.events = &events_;
    svc.keyboard = &noKeys_;
    svc.display = nullptr;
    svc.line = &line_;
    resetDoorState();
    resetLocalAnsi();
    writableDoorSession.baudRate = 38400;
    // The waits for the line run the time limit: a call that has just begun.
    writableDoorSession.startMilliseconds = clock_.milliseconds();
    callerLine = CallerLineState{};
    callerLineOpen(LineChoice::serialPortNumber(1));
    callerLineUseUtf8(utf8);
    bank_.currentAccount.name = "Jane Caller";
    drain_ = std::thread([this] {
      char buffer[65536];
      while (!done_) {
        pollfd ready{farEnd_, POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) (void)::read(farEnd_, buffer, sizeof buffer);
      }
    });
  }
  ~ScreenToLine() {
    done_ = true;
    drain_.join();
    callerLineClose();
    services().line = nullptr;
  }

  void sendScreen() {
    clearScreen();
    showAnsiAtm(bank_);
    drawWelcome(bank_);
    callerLineFlush();
  }
  int64_t writes() const { return line_.writes; }

 private:
  CountedLine line_;
  int farEnd_;
  SystemClock clock_;
  PollEventWait events_;  // the door's own waits, woken by room on the line
  NoKeyboard noKeys_;
  TimeBankState bank_{linuxFileSystem()};
  std::atomic<bool> done_{false};
  std::thread drain_;
};

void run(benchmark::State& state, ScreenToLine& screen) {
  int64_t before = screen.writes();
  for (auto _ : state) screen.sendScreen();
  state.counters["writes"] =
      benchmark::Counter(static_cast<double>(screen.writes() - before), benchmark::Counter::kAvgIterations);
}

void BM_AtmScreenToTelnetSocket(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  {
    ScreenToLine screen(std::make_unique<SocketLineDevice>(fds[0], true), fds[1], state.range(0) != 0);
    run(state, screen);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_AtmScreenToTelnetSocket)->ArgName("utf8")->Arg(0)->Arg(1);

void BM_AtmScreenToPty(benchmark::State& state) {
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  {
    std::unique_ptr<LineDevice> line(SerialLineDevice::open(name));
    ScreenToLine screen(std::move(line), master, state.range(0) != 0);
    run(state, screen);
  }
  ::close(slave);
  ::close(master);
}
BENCHMARK(BM_AtmScreenToPty)->ArgName("utf8")->Arg(0)->Arg(1);

// The translation for a UTF-8 terminal against copying the bytes as they
// are: about 4 KB of ANSI art, most of it blocks from the upper half.
void BM_ScreenBytesToUtf8(benchmark::State& state) {
  const std::string picture = ansiPicture();
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendCp437TextAsUtf8(out, picture);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.size()));
}
BENCHMARK(BM_ScreenBytesToUtf8);

void BM_ScreenBytesCopied(benchmark::State& state) {
  const std::string picture = ansiPicture();
  std::string out;
  for (auto _ : state) {
    out.clear();
    out.append(picture);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * picture.size()));
}
BENCHMARK(BM_ScreenBytesCopied);
}  // namespace
