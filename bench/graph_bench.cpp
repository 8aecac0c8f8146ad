// The graphics library's fills on the emulated adapter: a whole-screen BAR (edge bytes through the
// Bit Mask, whole bytes between) against the same area pixel by pixel with PUTPIXEL, the
// demonstration's test pattern, and a line of text.
#include <benchmark/benchmark.h>

#include "machine/host/linux/speaker.h"
#include "platform/graph.h"

namespace {

void enter_graphics() {
  host::set_virtual_time(true);
  graph_start();
  int16_t driver = VGA, mode = VGAHI;
  INITGRAPH(driver, mode, "");
}

void BM_BarWholeScreen(benchmark::State& state) {
  enter_graphics();
  SETFILLSTYLE(SOLIDFILL, LIGHTBLUE);
  for (auto _ : state) BAR(3, 0, 636, 479);  // unaligned edges: both edge columns masked
  state.SetItemsProcessed(state.iterations() * 634 * 480);
  CLOSEGRAPH();
}
BENCHMARK(BM_BarWholeScreen);

void BM_PutPixelWholeScreen(benchmark::State& state) {
  enter_graphics();
  for (auto _ : state)
    for (int16_t y = 0; y < 480; y++)
      for (int16_t x = 3; x <= 636; x++) PUTPIXEL(x, y, LIGHTBLUE);
  state.SetItemsProcessed(state.iterations() * 634 * 480);
  CLOSEGRAPH();
}
BENCHMARK(BM_PutPixelWholeScreen)->Unit(benchmark::kMillisecond);

void BM_TestPattern(benchmark::State& state) {
  enter_graphics();
  for (auto _ : state) {
    SETCOLOR(WHITE);
    for (int16_t i = 0; i < 16; i++) {
      SETFILLSTYLE(SOLIDFILL, static_cast<uint16_t>(i));
      BAR(static_cast<int16_t>(40 * i), 0, static_cast<int16_t>(40 * i + 39), 400);
    }
    RECTANGLE(0, 0, 639, 400);
  }
  CLOSEGRAPH();
}
BENCHMARK(BM_TestPattern)->Unit(benchmark::kMicrosecond);

void BM_OutTextXY(benchmark::State& state) {
  enter_graphics();
  SETCOLOR(YELLOW);
  for (auto _ : state) OUTTEXTXY(129, 420, "Press ENTER to save this screen to file TEST.PCX");
  state.SetItemsProcessed(state.iterations() * 48);
  CLOSEGRAPH();
}
BENCHMARK(BM_OutTextXY)->Unit(benchmark::kMicrosecond);

}  // namespace
