// How much the local terminal display costs per wait: a whole screen painted
// afresh (the take-over, a resize), a typical small change (one echoed key
// and the cursor), a wait with nothing changed, and decoding typed bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/console_cells.h"
#include "platform/local_terminal_display.h"
#include "platform/local_terminal_keyboard.h"

namespace {
// A busy screen: box glyphs and a colour change every 8 cells.
void fillScreen(ConsoleCells& console) {
  const uint8_t glyphs[] = {0xDC, 0xDC, 0xDF, 0xDF, 0xB0, 0xB1, 0xB2, 0xDB};
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      uint8_t attribute = static_cast<uint8_t>(((column / 8) % 8) << 4 | ((row + column / 8) % 16));
      console.setCell(column, row, Cell{glyphs[column % 8], attribute});
    }
  }
}

void BM_PaintWholeScreen(benchmark::State& state) {
  ConsoleCells console;
  fillScreen(console);
  ScreenPainter painter;
  size_t bytes = 0;
  for (auto _ : state) {
    painter.invalidate();
    std::string out = painter.paint(console);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PaintWholeScreen);

void BM_PaintOneEchoedKey(benchmark::State& state) {
  ConsoleCells console;
  fillScreen(console);
  ScreenPainter painter;
  painter.paint(console);
  console.gotoXY(1, 1);
  int column = 0;
  for (auto _ : state) {
    console.writeGlyph(static_cast<uint8_t>('a' + column % 26));
    if (++column == 70) {
      column = 0;
      console.gotoXY(1, 1);
    }
    std::string out = painter.paint(console);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PaintOneEchoedKey);

void BM_PaintUnchanged(benchmark::State& state) {
  ConsoleCells console;
  fillScreen(console);
  ScreenPainter painter;
  painter.paint(console);
  for (auto _ : state) {
    std::string out = painter.paint(console);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PaintUnchanged);

void BM_DecodeTypedBytes(benchmark::State& state) {
  // Text, UTF-8 and the hot keys' sequences mixed, as a fast typist or a paste.
  const std::string bytes = "Hello, world \xC3\xA4\xC3\xB6\xC3\xBC \x1B[17~\x1B[H\x1BOH\x1B" "d\r";
  KeyDecoder decoder;
  for (auto _ : state) {
    decoder.feed(bytes);
    while (decoder.hasKey()) benchmark::DoNotOptimize(decoder.nextKey());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeTypedBytes);
}  // namespace
