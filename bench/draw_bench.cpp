// Costs of the program's hot services, on a machine with a fake clock so nothing sleeps.
#include <benchmark/benchmark.h>

#include <memory>

#include "pc/machine.h"
#include "runtime/generator.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"
#include "runtime/stats.h"
#include "runtime/tones.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace {

using nl::pc::Machine;

std::unique_ptr<Machine> MakeMachine() {
  return std::make_unique<Machine>(nl::pc::AdapterKind::kVga, std::make_unique<nl::pc::FakeClock>(),
                                   std::make_unique<nl::pc::MemoryHandles>(true, true));
}

// The largest outline the effects draw: ScatterCircles and RippleRings go up to radius 159.
void BM_DrawCircleMode12(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 12);
  const auto radius = static_cast<float>(state.range(0));
  int16_t x = 0;
  for (auto _ : state) {
    nl::DrawCircle(*m, static_cast<int16_t>(x), 240, radius, 9);
    x = static_cast<int16_t>((x + 7) % 640);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawCircleMode12)->Arg(159)->Arg(10);

// A GradientDiscs ring: mode 13, two outlines of the same radius.
void BM_DrawCircleMode13(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 13);
  const auto radius = static_cast<float>(state.range(0));
  for (auto _ : state) nl::DrawCircle(*m, 160, 100, radius, 40);
}
BENCHMARK(BM_DrawCircleMode13)->Arg(54);

// One SpotDiscs pass worth of drawing: radii 0 to 14 in mode 8.
void BM_SpotDiscsPassDrawing(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 8);
  for (auto _ : state)
    for (int r = 0; r <= 14; ++r) nl::DrawCircle(*m, 320, 100, static_cast<float>(r), 12);
}
BENCHMARK(BM_SpotDiscsPassDrawing);

// The pacing tone in its steady state: the wait rule's bookkeeping, the player's periods and the
// sleep on the fake clock.
void BM_PacingToneSteady(benchmark::State& state) {
  auto m = MakeMachine();
  for (auto _ : state) nl::PacingTone(*m);
}
BENCHMARK(BM_PacingToneSteady);

// An empty key poll inside an effect: it must never wait.
void BM_PollKeyEmptyInEffect(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 12);
  for (auto _ : state) {
    nl::NoteServiceCall(*m);  // as a drawing between two key tests does
    benchmark::DoNotOptimize(nl::PollKey(*m));
  }
}
BENCHMARK(BM_PollKeyEmptyInEffect);

// What a frontend pays to take a frame.
void BM_CopySnapshotMode12(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 12);
  nl::pc::Snapshot snap;
  for (auto _ : state) {
    m->adapter.CopySnapshot(snap, m->clock().NowNs());
    benchmark::DoNotOptimize(snap.pixels.data());
  }
}
BENCHMARK(BM_CopySnapshotMode12);

// A frame of ScatterCircles as a frontend takes it: three outlines drawn, then the copy.
void BM_CirclesThenCopyMode12(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 12);
  nl::pc::Snapshot snap;
  m->adapter.CopySnapshot(snap, 0);
  uint32_t seed = 1;
  const auto next = [&](int n) {
    return static_cast<int16_t>(((seed = seed * 69069u + 1) >> 8) % static_cast<uint32_t>(n));
  };
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i)
      nl::DrawCircle(*m, next(639), next(479), static_cast<float>(next(150) + 10), next(15) + 1);
    m->adapter.CopySnapshot(snap, 0);
    benchmark::DoNotOptimize(snap.pixels.data());
  }
}
BENCHMARK(BM_CirclesThenCopyMode12);

}  // namespace
