// The display's per-frame work on the virtual PC: presenting a frame in each layout, and the
// colours operation that runs on every palette or colour register write.
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/machine.h"
#include "pc/pc.h"

namespace {

struct Rig {
  std::unique_ptr<Pc> pc = std::make_unique<Pc>();
  Platform platform{*pc};
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  explicit Rig(int video, int width) {
    m->platform = &platform;
    m->settings.verbose = 0;
    m->display.layout = video;
    if (video == 2) detect_svga(*m);
    set_video_mode(*m);
    m->render.buffer_width = width;
    m->vdp.regs[9] = 0x80;  // 212 lines
    for (int i = 0; i < SCREEN_ROWS * width; ++i) m->render.screen_buffer[i] = uint8_t(i * 13 + 1);
  }
};

void BM_PresentFrame(benchmark::State& state) {
  Rig rig(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) present_frame(*rig.m);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentFrame)
    ->ArgNames({"video", "width"})
    ->Args({0, 256})
    ->Args({1, 256})
    ->Args({2, 256})
    ->Args({2, 640})
    ->Args({3, 256});

// One palette entry changes per call, as a program fading the screen does.
void BM_UpdateColoursOneChange(benchmark::State& state) {
  Rig rig(3, 256);
  Machine& m = *rig.m;
  m.vdp.screen_mode = 5;
  int step = 0;
  for (auto _ : state) {
    m.vdp.palette[step & 15].red = uint8_t((step >> 4) << 5);
    update_colours(m);
    if ((++step & 15) == 0) present_frame(m);
  }
}
BENCHMARK(BM_UpdateColoursOneChange);

void BM_UpdateColoursUnchanged(benchmark::State& state) {
  Rig rig(3, 256);
  rig.m->vdp.screen_mode = 5;
  update_colours(*rig.m);
  for (auto _ : state) update_colours(*rig.m);
}
BENCHMARK(BM_UpdateColoursUnchanged);

}  // namespace

BENCHMARK_MAIN();
