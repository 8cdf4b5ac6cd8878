// Costs of the terminal display for terminals of 80x25, 160x50 and 320x100: one frame copied
// (only what changed, as the adapter copies into the display's snapshot), laid out and written,
// while each effect runs. The screens are recorded every 1/30 s of the effect's own paced time on a
// fake clock, so the frames differ as much as they do at the display's rate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "display/terminal_screen.h"
#include "pc/machine.h"
#include "program/effects.h"
#include "program/program.h"
#include "runtime/lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace {

using namespace nl::display;

constexpr int64_t kFrameNs = 1'000'000'000 / 30;
constexpr int kColumns = 160, kRows = 50;
constexpr int kSizes[][2] = {{80, 25}, {160, 50}, {320, 100}};

std::vector<nl::pc::Snapshot> Record(void (*effect)(nl::pc::Machine&), int64_t seconds) {
  auto clock = std::make_unique<nl::pc::FakeClock>();
  nl::pc::FakeClock* c = clock.get();
  nl::pc::Machine m(nl::pc::AdapterKind::kVga, std::move(clock),
                    std::make_unique<nl::pc::MemoryHandles>(true, true));
  std::vector<nl::pc::Snapshot> frames;
  const int64_t end = seconds * 1'000'000'000;
  for (int64_t t = kFrameNs; t < end; t += kFrameNs)
    c->At(t, [&] { frames.push_back(m.adapter.TakeSnapshot()); });
  c->At(end, [&] { m.keyboard.Push({0x39, ' '}); });
  nl::StartProgram(m);
  effect(m);
  return frames;
}

// Into the display's own snapshot, as the adapter copies: only what changed, marked.
void CopyAsTheDisplay(const nl::pc::Snapshot& from, nl::pc::Snapshot& into) {
  const bool graphics = from.mode.graphics;
  nl::pc::CopyChangedPixels(from.pixels.data(), from.row_stamps.data(),
                            graphics ? from.mode.width : 0, graphics ? from.mode.height : 0, into);
  into.mode = from.mode;
  into.cells = from.cells;
  into.dac = from.dac;
  into.cursor_row = from.cursor_row;
  into.cursor_col = from.cursor_col;
  into.cursor_shape = from.cursor_shape;
  into.version = from.version;
  into.mode_sets = from.mode_sets;
  into.has_blinking_cells = from.has_blinking_cells;
  into.blink_on = from.blink_on;
}

struct Effect {
  const char* name;
  void (*run)(nl::pc::Machine&);
};
constexpr Effect kEffects[] = {{"GradientDiscs", nl::GradientDiscs},
                               {"ScatterCircles", nl::ScatterCircles},
                               {"RippleRings", nl::RippleRings},
                               {"SpotDiscs", nl::SpotDiscs}};

// One frame as the display makes it at its rate: the changes since the frame before.
void BM_TerminalFrame(benchmark::State& state) {
  const Effect& e = kEffects[state.range(0)];
  const auto depth = static_cast<ColorDepth>(state.range(1));
  const int cols = kSizes[state.range(2)][0], rows = kSizes[state.range(2)][1];
  state.SetLabel(std::string(e.name) +
                 (depth == ColorDepth::kTrueColor ? " truecolor"
                  : depth == ColorDepth::k256     ? " 256"
                                                  : " 16") +
                 " " + std::to_string(cols) + "x" + std::to_string(rows));
  nl::pc::Snapshot copy;
  const std::vector<nl::pc::Snapshot> frames = Record(e.run, 20);
  ScreenComposer composer;
  TermGrid grid;
  GridWriter writer;
  std::string out;
  size_t i = 0, bytes = 0, count = 0;
  for (auto _ : state) {
    if (i == frames.size()) {
      // Back to the first screen: a full redraw, which the display does only once per effect.
      state.PauseTiming();
      i = 0;
      writer.Invalidate();
      CopyAsTheDisplay(frames[i++], copy);
      composer.Compose(copy, cols, rows, depth, {}, true, grid);
      out.clear();
      writer.Frame(grid, true, out);
      state.ResumeTiming();
    }
    // The display copies the screen out of the adapter first.
    CopyAsTheDisplay(frames[i++], copy);
    composer.Compose(copy, cols, rows, depth, {}, true, grid);
    out.clear();
    writer.Frame(grid, true, out);
    bytes += out.size();
    ++count;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(count);
  state.counters["bytes_per_s_at_30fps"] =
      30.0 * static_cast<double>(bytes) / static_cast<double>(count);
}
BENCHMARK(BM_TerminalFrame)
    ->ArgsProduct({{0, 1, 2, 3},
                   {static_cast<int>(ColorDepth::kTrueColor), static_cast<int>(ColorDepth::k256),
                    static_cast<int>(ColorDepth::k16)},
                   {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// A whole screen from nothing, as after a resize.
void BM_TerminalFullFrame(benchmark::State& state) {
  const Effect& e = kEffects[state.range(0)];
  state.SetLabel(e.name);
  const std::vector<nl::pc::Snapshot> frames = Record(e.run, 20);
  ScreenComposer composer;
  TermGrid grid;
  std::string out;
  for (auto _ : state) {
    GridWriter writer;
    composer.Compose(frames.back(), kColumns, kRows, ColorDepth::kTrueColor, {}, true, grid);
    out.clear();
    writer.Frame(grid, true, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_TerminalFullFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
