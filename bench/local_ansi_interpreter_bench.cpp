// How fast the local console keeps up with the door's output: a picture of
// colour sequences and text through the local interpreter, and the status
// bar redraw that starts every key wait.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ansi_picture.h"
#include "door/both_sides_output.h"
#include "door/session_writable.h"
#include "door/status_bar.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "tests/support/fake_platform.h"

namespace {
void setUp(FakeClock& clock) {
  Services& svc = services();
  svc.console = ConsoleCells{};
  svc.console.setWindow(1, 1, kScreenColumns, 23);
  svc.clock = &clock;
  resetDoorState();
  resetLocalAnsi();
}

void BM_LocalAnsiPicture(benchmark::State& state) {
  FakeClock clock;
  setUp(clock);
  const std::string picture = ansiPicture();
  for (auto _ : state) {
    localAnsiWrite(picture);
    benchmark::DoNotOptimize(services().console.generation);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture.size()));
}
BENCHMARK(BM_LocalAnsiPicture);

void BM_LocalAnsiScrollingText(benchmark::State& state) {
  FakeClock clock;
  setUp(clock);
  const std::string line = std::string(78, 'x') + "\r\n";
  for (auto _ : state) localAnsiWrite(line);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_LocalAnsiScrollingText);

void BM_DrawStatusBar(benchmark::State& state) {
  FakeClock clock;
  setUp(clock);
  writableDoorSession.userName = "Guest User";
  writableDoorSession.doorTitle = "Time Bank";
  for (auto _ : state) drawStatusBar(false);
}
BENCHMARK(BM_DrawStatusBar);
}  // namespace
