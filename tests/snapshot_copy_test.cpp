// Copies of the adapter's screen into kept snapshots: however a snapshot is brought up to date
// (by the marks the adapter keeps for the latest copy, by stamps, or whole), it must hold the
// screen, and mark exactly the groups of pixels that the copy changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/adapter.h"

namespace {

using nl::pc::Adapter;
using nl::pc::Snapshot;

// Copies into `s` and checks it against the screen and against what it held before.
void CopyAndCheck(const Adapter& a, Snapshot& s, const std::string& what) {
  const std::vector<uint8_t> before = s.pixels;
  const uint64_t before_version = s.version;
  a.CopySnapshot(s, 0);
  const Snapshot screen = a.TakeSnapshot();
  ASSERT_EQ(s.pixels, screen.pixels) << what;
  ASSERT_EQ(s.row_stamps, screen.row_stamps) << what;
  ASSERT_EQ(s.span_stamps, screen.span_stamps) << what;
  if (s.changed_since == 0) return;  // all of it is new
  ASSERT_EQ(s.changed_since, before_version) << what;
  ASSERT_EQ(before.size(), s.pixels.size()) << what;
  const int w = s.mode.width, h = s.mode.height;
  for (int y = 0; y < h; ++y)
    for (int g = 0; g * Snapshot::kGroupPixels < w; ++g) {
      bool differs = false;
      for (int x = g * Snapshot::kGroupPixels; x < (g + 1) * Snapshot::kGroupPixels && x < w; ++x)
        differs |=
            before[static_cast<size_t>(y) * w + x] != s.pixels[static_cast<size_t>(y) * w + x];
      const bool marked =
          (s.changed_groups[static_cast<size_t>(y) * s.group_words_per_row + g / 64] >> (g % 64)) &
          1;
      ASSERT_EQ(marked, differs) << what << ": row " << y << ", group " << g;
    }
}

TEST(SnapshotCopy, EveryWayOfCopyingHoldsTheScreenAndMarksWhatChanged) {
  for (const uint8_t mode :
       {nl::pc::kBios640x480x16, nl::pc::kBios320x200x256, nl::pc::kBios640x200x16}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Adapter a;
    a.SetMode(mode);
    // The frontend's snapshot, copied into at every step; another one now and then; and a copy of
    // the frontend's taken by value, which holds the same mark once.
    Snapshot frontend, other, clone;
    uint32_t seed = 99;
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (int step = 0; step < 120; ++step) {
      const std::string what = "step " + std::to_string(step);
      const int w = std::max(1, a.mode().width), h = std::max(1, a.mode().height);
      std::vector<nl::pc::Point> points;
      for (int i = 0; i < 25; ++i)
        points.push_back({static_cast<int>(next() % w), static_cast<int>(next() % h)});
      // Out of the screen: nothing happens.
      points.push_back({-1, 3});
      points.push_back({w, h - 1});
      a.PutPixels(points, static_cast<uint8_t>(next()));
      // Again in the colour one pixel has: written, not changed.
      a.PutPixels(std::span(points).first(3), a.ReadPixel(points[0].x, points[0].y));
      if (step % 11 == 5) a.Teletype(static_cast<uint8_t>('A' + step % 26), 3);
      if (step % 17 == 9) a.ScrollUp(0, 2, 1, 0);
      // Another mode and back, a text mode among them.
      if (step == 60)
        a.SetMode(mode == nl::pc::kBios320x200x256 ? nl::pc::kBios640x480x16
                                                   : nl::pc::kBios320x200x256);
      if (step == 66) a.SetMode(nl::pc::kBiosText80x25);
      if (step == 70) a.SetMode(mode);
      CopyAndCheck(a, frontend, "frontend, " + what);
      if (step % 3 == 0) CopyAndCheck(a, other, "other, " + what);
      if (step % 10 == 0) {
        // The clone holds the latest mark: its copy goes by the marks, the frontend's next by
        // stamps.
        clone = frontend;
        a.PutPixels(std::span(points).first(5), static_cast<uint8_t>(next()));
        CopyAndCheck(a, clone, "clone, " + what);
      }
      if (step % 10 == 4) CopyAndCheck(a, clone, "clone later, " + what);
    }
  }
}

}  // namespace
