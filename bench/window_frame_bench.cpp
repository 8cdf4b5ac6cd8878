// The window's own work for one frame, without a display: the changed rows of the adapter's
// screen found, compared and scaled into a picture of a window's size (as the X presenter does),
// after the drawing that the effects do between two frames at 60 a second. The arguments: the
// tile's side, the window's width and height, and whether only the changed pixels of the changed
// tiles are drawn (as the window does) or the changed tiles whole, and whether the caches are
// emptied before each frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "display/render.h"
#include "display/scaler.h"
#include "pc/machine.h"
#include "program/effects.h"
#include "runtime/screen.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace {

using nl::display::ChangedRect;
using nl::display::IndexedImage;

std::unique_ptr<nl::pc::Machine> MakeMachine() {
  return std::make_unique<nl::pc::Machine>(nl::pc::AdapterKind::kVga,
                                           std::make_unique<nl::pc::FakeClock>(),
                                           std::make_unique<nl::pc::MemoryHandles>(true, true));
}

struct Presenter {
  nl::pc::Snapshot snapshot;
  IndexedImage shown;
  std::vector<uint64_t> stamps;
  std::vector<bool> rows;
  uint64_t shown_version = 0;  // the snapshot version whose pixels `shown` holds
  nl::display::CrispScaler scaler;
  std::vector<uint32_t> picture;
  int64_t pixels_written = 0;

  void Frame(nl::pc::Machine& m, nl::display::TileSize tile, int window_w, int window_h,
             bool by_pixel) {
    m.adapter.CopySnapshot(snapshot, 0);
    const int w = snapshot.mode.width, h = snapshot.mode.height;
    const auto palette = nl::display::ExpandPalette(snapshot.dac);
    const auto s = nl::display::ComputeScaling(window_w, window_h, w, h);
    picture.resize(static_cast<size_t>(s.area.w) * s.area.h);
    std::vector<ChangedRect> regions;
    const bool fresh = shown.pixels.size() != snapshot.pixels.size();
    if (fresh) {
      shown.width = w;
      shown.height = h;
      shown.pixels = snapshot.pixels;
      shown.palette = palette;
      stamps = snapshot.row_stamps;
      regions = {{true, 0, h - 1, 0, w - 1}};
    } else {
      rows.assign(static_cast<size_t>(h), false);
      for (size_t y = 0; y < rows.size(); ++y) rows[y] = snapshot.row_stamps[y] != stamps[y];
      // As the window does: the copy's marks of changed groups, when it started from `shown`.
      const nl::display::ChangedGroups groups{snapshot.changed_groups.data(),
                                              snapshot.group_words_per_row,
                                              nl::pc::Snapshot::kGroupPixels};
      const bool marked = snapshot.MarksSince(shown_version);
      regions = nl::display::FindChangedTiles(shown, snapshot.pixels.data(), palette, rows, tile,
                                              marked ? &groups : nullptr);
    }
    const auto commit = [&] {
      if (fresh) return;
      for (size_t y = 0; y < rows.size(); ++y) {
        if (!rows[y]) continue;
        std::copy_n(snapshot.pixels.begin() + static_cast<long>(y) * w, w,
                    shown.pixels.begin() + static_cast<long>(y) * w);
        stamps[y] = snapshot.row_stamps[y];
      }
      shown.palette = palette;
    };
    by_pixel = by_pixel && !fresh;
    if (!by_pixel) commit();
    for (const auto& r : regions) {
      const auto done = by_pixel ? scaler.ScaleChangedPixels(shown, snapshot.pixels.data(), palette,
                                                             s, picture.data(), s.area.w * 4, r)
                                 : scaler.ScaleRegion(shown, s, picture.data(), s.area.w * 4, r);
      pixels_written += int64_t{done.w} * done.h;
    }
    if (by_pixel) commit();
    shown_version = snapshot.version;
  }
};

// Tile side, window width and height, by pixel, and with the caches emptied before each frame
// (outside the time measured), as the program's drawing and the X server leave them between two
// frames of a window: the sizes the window is measured at.
void Sizes(benchmark::internal::Benchmark* b) {
  for (const auto& [w, h] : {std::pair{1280, 960}, std::pair{1600, 1200}, std::pair{1920, 1080}})
    for (const int by_pixel : {0, 1}) b->Args({16, w, h, by_pixel, 0});
  for (const auto& [w, h] : {std::pair{1280, 960}, std::pair{1600, 1200}, std::pair{1920, 1080}})
    b->Args({8, w, h, 1, 1});
  b->Args({8, 1280, 960, 0, 0})->Args({4, 1280, 960, 0, 0});
}

// Touches more memory than the caches hold, outside the time measured, when the case asks.
class Evict {
 public:
  explicit Evict(benchmark::State& state)
      : state_(state), memory_(state.range(4) ? 32u << 20 : 0) {}
  void operator()() {
    if (memory_.empty()) return;
    state_.PauseTiming();
    for (size_t k = 0; k < memory_.size(); k += 64) ++memory_[k];
    state_.ResumeTiming();
  }

 private:
  benchmark::State& state_;
  std::vector<uint8_t> memory_;
};

// Three outlines a frame, as ScatterCircles draws them (radius 10 to 159).
void BM_FrameScatterCircles(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 12);
  Presenter p;
  const auto frame = [&](nl::display::TileSize tile) {
    p.Frame(*m, tile, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
            state.range(3) != 0);
  };
  frame({});
  uint32_t seed = 1;
  const auto next = [&](int n) {
    return static_cast<int16_t>(((seed = seed * 69069u + 1) >> 8) % static_cast<uint32_t>(n));
  };
  const nl::display::TileSize tile{static_cast<int>(state.range(0)),
                                   static_cast<int>(state.range(0))};
  Evict evict(state);
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i)
      nl::DrawCircle(*m, next(639), next(479), static_cast<float>(next(150) + 10), next(15) + 1);
    evict();
    frame(tile);
  }
  state.counters["px/frame"] =
      benchmark::Counter(static_cast<double>(p.pixels_written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameScatterCircles)->Apply(Sizes);

// Three rings a frame, as GradientDiscs draws them: each recolours its index everywhere.
void BM_FrameGradientDiscs(benchmark::State& state) {
  auto m = MakeMachine();
  nl::SetScreenMode(*m, 13);
  Presenter p;
  const auto frame = [&](nl::display::TileSize tile) {
    p.Frame(*m, tile, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
            state.range(3) != 0);
  };
  uint32_t seed = 1;
  const auto next = [&](int n) {
    return static_cast<int16_t>(((seed = seed * 69069u + 1) >> 8) % static_cast<uint32_t>(n));
  };
  const auto ring = [&](int16_t x, int16_t y, int16_t i, int16_t rings) {
    const int16_t v = static_cast<int16_t>(63 - 63 * i / rings);
    nl::SetDacColor(*m, static_cast<int16_t>(16 + i), v, 0, static_cast<int16_t>(v / 2));
    nl::DrawCircle(*m, x, y, i, static_cast<int16_t>(16 + i));
    nl::DrawCircle(*m, x, static_cast<int16_t>(y + 1), i, static_cast<int16_t>(16 + i));
  };
  // A screen full of discs first, as after a few seconds.
  for (int d = 0; d < 60; ++d) {
    const int16_t x = next(319), y = next(199), rings = static_cast<int16_t>(next(50) + 5);
    for (int16_t i = 1; i <= rings; ++i) ring(x, y, i, rings);
  }
  frame({});
  const nl::display::TileSize tile{static_cast<int>(state.range(0)),
                                   static_cast<int>(state.range(0))};
  int16_t x = 0, y = 0, rings = 0, i = 0;
  Evict evict(state);
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      if (i >= rings) {
        x = next(319), y = next(199), rings = static_cast<int16_t>(next(50) + 5), i = 0;
      }
      ring(x, y, ++i, rings);
    }
    evict();
    frame(tile);
  }
  state.counters["px/frame"] =
      benchmark::Counter(static_cast<double>(p.pixels_written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameGradientDiscs)->Apply(Sizes);

}  // namespace
