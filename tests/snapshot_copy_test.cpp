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

size_t GroupsPerRow(int width) {
  return (static_cast<size_t>(width) + Snapshot::kGroupPixels - 1) / Snapshot::kGroupPixels;
}

// Whether group g of row y differs between two screens `w` pixels wide.
bool GroupDiffers(const uint8_t* a, const uint8_t* b, int w, int y, int g) {
  bool differs = false;
  for (int x = g * Snapshot::kGroupPixels; x < (g + 1) * Snapshot::kGroupPixels && x < w; ++x)
    differs |= a[static_cast<size_t>(y) * w + x] != b[static_cast<size_t>(y) * w + x];
  return differs;
}

bool Marked(const Snapshot& s, int y, int g) {
  return (s.changed_groups[static_cast<size_t>(y) * s.group_words_per_row + g / 64] >> (g % 64)) &
         1;
}

// Copies into `s` and checks it against the screen and against what it held before.
void CopyAndCheck(const Adapter& a, Snapshot& s, const std::string& what) {
  const std::vector<uint8_t> before = s.pixels;
  const uint64_t before_version = s.version;
  a.CopySnapshot(s, 0);
  const Snapshot screen = a.TakeSnapshot();
  ASSERT_EQ(s.pixels, screen.pixels) << what;
  ASSERT_EQ(s.row_stamps, screen.row_stamps) << what;
  if (s.changed_since == 0) return;  // all of it is new
  ASSERT_EQ(s.changed_since, before_version) << what;
  ASSERT_EQ(before.size(), s.pixels.size()) << what;
  const int w = s.mode.width, h = s.mode.height;
  for (int y = 0; y < h; ++y)
    for (int g = 0; g * Snapshot::kGroupPixels < w; ++g)
      ASSERT_EQ(Marked(s, y, g), GroupDiffers(before.data(), s.pixels.data(), w, y, g))
          << what << ": row " << y << ", group " << g;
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

// Views into `s`, as a frontend that steps the program takes them: the pixels are the adapter's
// own; every group that changed since the last view is marked, and with `written` (the groups
// written since; nullptr when not known) exactly those.
void ViewAndCheck(const Adapter& a, Snapshot& s, const std::vector<uint8_t>& before,
                  const std::vector<bool>* written, const std::string& what) {
  const uint64_t before_version = s.version;
  a.ViewSnapshot(s, 0);
  const Snapshot screen = a.TakeSnapshot();
  ASSERT_TRUE(s.pixels.empty()) << what;
  ASSERT_EQ(s.version, screen.version) << what;
  ASSERT_EQ(s.mode.bios_mode, screen.mode.bios_mode) << what;
  if (!s.mode.graphics) return;
  ASSERT_TRUE(std::equal(screen.pixels.begin(), screen.pixels.end(), a.ViewedPixels())) << what;
  if (s.changed_since == 0) return;  // all of it is new
  ASSERT_EQ(s.changed_since, before_version) << what;
  ASSERT_EQ(before.size(), screen.pixels.size()) << what;
  const int w = s.mode.width, h = s.mode.height;
  const size_t per_row = GroupsPerRow(w);
  for (int y = 0; y < h; ++y)
    for (int g = 0; g * Snapshot::kGroupPixels < w; ++g) {
      const bool marked = Marked(s, y, g);
      if (GroupDiffers(before.data(), screen.pixels.data(), w, y, g)) {
        ASSERT_TRUE(marked) << what << ": row " << y << ", group " << g;
      }
      if (written) {
        ASSERT_EQ(marked, (*written)[static_cast<size_t>(y) * per_row + static_cast<size_t>(g)])
            << what << ": row " << y << ", group " << g;
      }
    }
}

TEST(SnapshotCopy, AViewMarksWhatWasWrittenAndACopyAfterItStartsAfresh) {
  for (const uint8_t mode :
       {nl::pc::kBios640x480x16, nl::pc::kBios320x200x256, nl::pc::kBios640x200x16}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Adapter a;
    a.SetMode(mode);
    Snapshot s;
    std::vector<uint8_t> before;
    uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (int step = 0; step < 90; ++step) {
      const std::string what = "step " + std::to_string(step);
      const int w = std::max(1, a.mode().width), h = std::max(1, a.mode().height);
      const size_t per_row = GroupsPerRow(w);
      std::vector<bool> written(per_row * static_cast<size_t>(h), false);
      std::vector<nl::pc::Point> points;
      for (int i = 0; i < 25; ++i)
        points.push_back({static_cast<int>(next() % w), static_cast<int>(next() % h)});
      points.push_back({-1, 3});
      a.PutPixels(points, static_cast<uint8_t>(next()));
      // Again in the colour one pixel has: written, not changed, and still marked.
      a.PutPixels(std::span(points).first(3), a.ReadPixel(points[0].x, points[0].y));
      for (const nl::pc::Point& p : points)
        if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h)
          written[static_cast<size_t>(p.y) * per_row +
                  static_cast<size_t>(p.x) / Snapshot::kGroupPixels] = true;
      // The marks since the last view or copy, which took them: this step's pixels, unless
      // something else drew or the mode changed.
      bool known = true;
      if (step % 13 == 6) {
        a.Teletype(static_cast<uint8_t>('A' + step % 26), 3);
        known = false;
      }
      if (step == 40) {
        a.SetMode(nl::pc::kBiosText80x25);
        known = false;
      }
      if (step == 44) {
        a.SetMode(mode);
        known = false;
      }
      // Now and then a copy into the same snapshot: it must not take the missing pixels for the
      // screen, and the view after it goes on from it.
      if (step % 9 == 4) {
        CopyAndCheck(a, s, "copy, " + what);
      } else {
        ViewAndCheck(a, s, before, known ? &written : nullptr, "view, " + what);
      }
      before = a.TakeSnapshot().pixels;
    }
  }
}

}  // namespace
