// Two buffers drawn in turn, as the Wayland presenter draws them for a compositor that holds the
// one it shows: after every frame, the buffer shown must equal a full drawing of the screen (the
// crisp scaling of it, with black bars), whichever buffers the compositor held or let go, through
// draws, recolourings and mode changes, at several sizes.
#include "display/buffer_pair.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "display/picture_drawer.h"
#include "display/render.h"
#include "display/scaler.h"
#include "pc/adapter.h"

namespace {

using nl::display::BufferPair;
using nl::display::Rect;

// A compositor's view of the pair: memory for both buffers and which it holds.
class FakeSurface final : public nl::display::PictureTarget {
 public:
  std::array<bool, 2> busy{};
  int presented = -1;  // the buffer of the last frame shown
  int frames = 0, skipped = 0;

  Rect AreaFor(int width, int height) const override {
    return nl::display::PictureArea(width, height);
  }
  uint32_t* Buffer(int width, int height, const Rect& area, int& pitch_bytes) override {
    if (width != pair_.width() || height != pair_.height()) {
      pair_.Resize(width, height);
      busy = {};
      presented = -1;
      for (int i = 0; i < 2; ++i) {
        // Fresh buffers hold rubbish, which must never show.
        memory_[i].assign(static_cast<size_t>(width) * height, 0xDEADBEEFu + i);
        pair_.SetPixels(i, memory_[i].data());
      }
    }
    const int slot = pair_.Choose(busy);
    if (slot < 0) {
      ++skipped;
      return nullptr;
    }
    pitch_bytes = width * 4;
    return pair_.Begin(slot) + static_cast<size_t>(area.y) * width + area.x;
  }
  void FillBars(int width, int height, const Rect& area) override {
    uint32_t* p = pair_.pixels(pair_.current());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (x < area.x || y < area.y || x >= area.x + area.w || y >= area.y + area.h)
          p[static_cast<size_t>(y) * width + x] = 0xFF000000u;
    pair_.Drew({0, 0, width, height});
  }
  void Put(const Rect& area, const Rect& part) override {
    pair_.Drew({area.x + part.x, area.y + part.y, part.w, part.h});
  }
  void Present() override {
    if (pair_.drawn().empty()) return;
    presented = pair_.current();
    pair_.Shown();
    busy[presented] = true;
    ++frames;
  }
  const std::vector<uint32_t>& shown() const { return memory_[presented]; }

 private:
  BufferPair pair_;
  std::array<std::vector<uint32_t>, 2> memory_;
};

// The screen drawn whole into a drawable of `width` x `height`.
std::vector<uint32_t> FullDrawing(const nl::pc::Snapshot& snapshot, int width, int height) {
  nl::display::IndexedImage picture;
  nl::display::RenderScreen(snapshot, picture, snapshot.blink_on, true);
  const nl::display::Scaling s =
      nl::display::ComputeScaling(width, height, picture.width, picture.height);
  std::vector<uint32_t> area(static_cast<size_t>(s.area.w) * s.area.h);
  nl::display::CrispScaler scaler;
  scaler.Scale(picture, s, area.data(), s.area.w * 4);
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xFF000000u);
  for (int y = 0; y < s.area.h; ++y)
    for (int x = 0; x < s.area.w; ++x)
      out[static_cast<size_t>(y + s.area.y) * width + x + s.area.x] =
          area[static_cast<size_t>(y) * s.area.w + x];
  return out;
}

TEST(BufferPair, TheBufferShownIsAlwaysTheWholeScreen) {
  for (const auto& [mode, width, height] :
       {std::tuple{0x12, 1280, 960}, std::tuple{0x13, 1000, 700}, std::tuple{0x0E, 960, 540},
        std::tuple{0x12, 800, 600}}) {
    SCOPED_TRACE("mode " + std::to_string(mode) + " in " + std::to_string(width) + "x" +
                 std::to_string(height));
    nl::pc::Adapter adapter;
    adapter.SetMode(static_cast<uint8_t>(mode));
    FakeSurface surface;
    nl::display::PictureDrawer drawer;
    nl::pc::Snapshot snapshot;
    nl::display::IndexedImage image;
    std::mt19937 random(11);
    const int mode_w = adapter.mode().width, mode_h = adapter.mode().height;
    int checked = 0;
    for (int frame = 0; frame < 60; ++frame) {
      // The program's draws between two frames: few or many points, now and then a new colour,
      // once a mode switch and back.
      const int bursts = static_cast<int>(random() % 4);
      for (int b = 0; b < bursts; ++b) {
        std::vector<nl::pc::Point> points;
        const int n = static_cast<int>(random() % 3 == 0 ? 3000 : 40);
        for (int i = 0; i < n; ++i)
          points.push_back(
              {static_cast<int>(random() % mode_w), static_cast<int>(random() % mode_h)});
        adapter.PutPixels(points, static_cast<uint8_t>(random() % 16));
      }
      if (frame % 13 == 5) {
        adapter.OutByte(nl::pc::kDacWriteIndexPort, static_cast<uint8_t>(random() % 16));
        for (int c = 0; c < 3; ++c)
          adapter.OutByte(nl::pc::kDacDataPort, static_cast<uint8_t>(random() % 64));
      }
      if (frame == 30) adapter.SetMode(static_cast<uint8_t>(mode));
      // The compositor lets the other buffer go, or the one shown as well (a renderer that
      // copies), or holds both for a frame.
      const unsigned roll = random() % 10;
      if (surface.presented >= 0) {
        surface.busy[1 - surface.presented] = roll == 9;
        if (roll < 3) surface.busy[surface.presented] = false;
      }
      adapter.CopySnapshot(snapshot, 0);
      if (!drawer.Draw(surface, snapshot, image, width, height, frame == 0, nullptr)) continue;
      if (surface.presented < 0) continue;
      ASSERT_EQ(surface.shown(), FullDrawing(snapshot, width, height)) << "frame " << frame;
      ++checked;
    }
    EXPECT_GT(checked, 35);
    EXPECT_GT(surface.skipped, 3);  // frames with both buffers held were tried too
  }
}

// Past kMaxParts parts the lag is kept in tiles, and what both hold is still copied.
TEST(BufferPair, ManyPartsAreCaughtUpByTiles) {
  BufferPair pair;
  const int w = 300, h = 200;
  pair.Resize(w, h);
  std::array<std::vector<uint32_t>, 2> memory;
  for (int i = 0; i < 2; ++i) {
    memory[i].assign(static_cast<size_t>(w) * h, 0);
    pair.SetPixels(i, memory[i].data());
  }
  // Frame 1 in buffer 0: everything, then frame 2 in buffer 1, caught up whole.
  uint32_t* p = pair.Begin(pair.Choose({false, false}));
  std::fill(p, p + w * h, 1u);
  pair.Drew({0, 0, w, h});
  pair.Shown();
  ASSERT_EQ(pair.Choose({true, false}), 1);
  p = pair.Begin(1);
  EXPECT_EQ(memory[1], memory[0]);
  // Frame 2: more single pixels than kMaxParts.
  std::mt19937 random(3);
  std::vector<std::pair<int, int>> drawn;
  for (size_t i = 0; i < BufferPair::kMaxParts + 500; ++i) {
    const int x = static_cast<int>(random() % w), y = static_cast<int>(random() % h);
    p[static_cast<size_t>(y) * w + x] = 7u;
    pair.Drew({x, y, 1, 1});
  }
  pair.Shown();
  // Frame 3 goes to buffer 0 again, which must take all of them.
  ASSERT_EQ(pair.Choose({false, true}), 0);
  pair.Begin(0);
  EXPECT_EQ(memory[0], memory[1]);
}

}  // namespace
