// The text blink of the snapshot: the phase at the VGA's rate on the machine's clock, and whether
// the screen has anything that blinks.
#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "runtime/screen.h"

namespace nl {
namespace {

using test::MenuFixture;

pc::Snapshot Now(MenuFixture& f) {
  pc::Snapshot s;
  f.m().adapter.CopySnapshot(s, f.m().clock().NowNs());
  return s;
}

TEST(SnapshotBlink, PhaseTurnsEverySixteenFramesOfTheTextMode) {
  // 16 frames at the 720x400 mode's 70.087 Hz, not 32 (a whole cycle) nor at 60 Hz.
  EXPECT_NEAR(static_cast<double>(pc::kBlinkPhaseNs) / 1e6, 16 * 1000.0 / 70.087, 0.005);

  MenuFixture f;
  f.m().adapter.WriteCell(3, 4, {'A', 0x8F});
  for (int phase = 0; phase < 6; ++phase) {
    const int64_t start = phase * pc::kBlinkPhaseNs;
    const bool on = phase % 2 == 0;
    f.clock().AdvanceTo(start);
    EXPECT_EQ(Now(f).blink_on, on) << "start of phase " << phase;
    EXPECT_EQ(pc::NextBlinkTurnNs(f.clock().NowNs()), start + pc::kBlinkPhaseNs);
    f.clock().AdvanceTo(start + pc::kBlinkPhaseNs - 1);
    EXPECT_EQ(Now(f).blink_on, on) << "end of phase " << phase;
    EXPECT_EQ(pc::NextBlinkTurnNs(f.clock().NowNs()), start + pc::kBlinkPhaseNs);
  }
}

TEST(SnapshotBlink, TellsWhetherAnyCellBlinks) {
  MenuFixture f;
  SetScreenMode(f.m(), 0);
  EXPECT_FALSE(Now(f).has_blinking_cells);
  // Bright colours and backgrounds do not blink; attribute bit 7 does, in any cell.
  f.m().adapter.WriteCell(0, 0, {'x', 0x7F});
  EXPECT_FALSE(Now(f).has_blinking_cells);
  f.m().adapter.WriteCell(24, 79, {'x', 0x80});
  EXPECT_TRUE(Now(f).has_blinking_cells);
  // Scrolled away, it blinks no more.
  f.m().adapter.ScrollUp(0, 24, 0, 0x07);
  EXPECT_FALSE(Now(f).has_blinking_cells);
  f.m().adapter.WriteCell(12, 40, {'x', 0x87});
  EXPECT_TRUE(Now(f).has_blinking_cells);
  // A graphics mode has no cells.
  SetScreenMode(f.m(), 12);
  EXPECT_FALSE(Now(f).has_blinking_cells);
}

}  // namespace
}  // namespace nl
