// The menu: its screen after the twelve drawing steps, its keys, and what it shows after an
// effect, on an in-memory machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "menu_fixture.h"
#include "menu_transcript.h"
#include "program/program.h"
#include "runtime/lifecycle.h"
#include "runtime/stats.h"

namespace nl {
namespace {

using test::kMs;
using test::MenuFixture;

constexpr uint16_t kHiddenShape = 0x2707;
constexpr uint16_t kStartShape = pc::kDefaultCursorShape;  // what a headless run starts with

// The screen the menu draws, cell by cell, as a table of rows: every cell not listed is a blank
// in light grey on black.
std::vector<pc::TextCell> ExpectedMenu() {
  std::vector<pc::TextCell> cells(80 * 25, pc::TextCell{' ', 0x07});
  auto put = [&](int row, int col, std::string_view text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
      cells[(row - 1) * 80 + (col - 1) + i] = {static_cast<uint8_t>(text[i]), attr};
  };
  put(1, 1, std::string(23, ' '), 0x1F);
  put(1, 24, "Quorbel Nightlights 5.0 - Main Menu", 0x1F);
  put(1, 59, std::string(22, ' '), 0x1F);
  put(3, 1, " Which screenaver? [1-4, ESC]", 0x07);
  put(5, 1, "   1.  VGA 320*200, 256 colors (Best looking)", 0x07);
  put(6, 1, "   2.  VGA 640*480, 16 colors", 0x07);
  put(7, 1, "   3.  VGA 640*480, 16 colors", 0x07);
  put(8, 1, "   4.  EGA 640*200, 16 colors", 0x07);
  return cells;
}

// Compares every one of the 80x25 cells, naming the first few that differ.
void ExpectMenuScreen(const pc::Snapshot& s) {
  ASSERT_EQ(s.mode.bios_mode, pc::kBiosText80x25);
  ASSERT_EQ(s.cells.size(), 80u * 25);
  const auto expected = ExpectedMenu();
  int wrong = 0;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const pc::TextCell got = s.cells[(row - 1) * 80 + col - 1];
      const pc::TextCell want = expected[(row - 1) * 80 + col - 1];
      if (got != want && ++wrong <= 5)
        ADD_FAILURE() << "row " << row << " column " << col << ": '" << got.ch << "' attr "
                      << std::hex << int{got.attr} << ", want '" << want.ch << "' attr "
                      << int{want.attr};
    }
  EXPECT_EQ(wrong, 0);
}

void ExpectDefaultDac(const pc::Snapshot& s) {
  for (int i = 0; i < 256; ++i) EXPECT_EQ(s.dac[i], pc::DefaultVgaPalette()[i]) << "entry " << i;
}

TEST(MainMenu, ScreenAfterItsTwelveSteps) {
  MenuFixture f;
  pc::Snapshot shown;
  // The menu polls at once after drawing; the first key comes a moment later.
  f.At(5 * kMs, [&] {
    shown = f.m().adapter.TakeSnapshot();
    f.Type(27);
  });
  EXPECT_EQ(RunProgram(f.m()), 0);
  ExpectMenuScreen(shown);
  ExpectDefaultDac(shown);
  EXPECT_EQ(shown.cursor_row, 8);  // row 9, column 1
  EXPECT_EQ(shown.cursor_col, 0);
  EXPECT_EQ(shown.cursor_shape, kHiddenShape);
  EXPECT_FALSE(shown.CursorVisible());
  EXPECT_EQ(f.m().memory.text_row, 9);
  EXPECT_EQ(f.m().memory.text_col, 1);
}

TEST(MainMenu, EscLeavesTheMenuWithTheStartUpCursor) {
  MenuFixture f;
  f.Type(27);
  EXPECT_EQ(RunProgram(f.m()), 0);
  const pc::Snapshot after = f.m().adapter.TakeSnapshot();
  ExpectMenuScreen(after);
  EXPECT_EQ(after.cursor_row, 8);
  EXPECT_EQ(after.cursor_col, 0);
  EXPECT_EQ(after.cursor_shape, kStartShape);
  EXPECT_TRUE(after.CursorVisible());
  EXPECT_TRUE(nl::Stats(f.m()).runs.empty());
  EXPECT_EQ(f.handles().output(), "");  // the console took it all
}

struct EffectCase {
  uint8_t key;
  const char* effect;
  uint8_t bios_mode;
};

class MenuAfterEffect : public ::testing::TestWithParam<EffectCase> {};

// The effect runs for a while, a key ends it, and the menu is drawn again exactly as at start:
// 80x25 text in the default colours, whatever the effect did to the mode and the DAC.
TEST_P(MenuAfterEffect, IsTheSameMenuInTheDefaultColours) {
  const EffectCase c = GetParam();
  MenuFixture f;
  f.Type(c.key);
  pc::Snapshot during, again;
  f.At(300 * kMs, [&] {
    during = f.m().adapter.TakeSnapshot();
    f.Type('x');
  });
  f.At(500 * kMs, [&] {
    again = f.m().adapter.TakeSnapshot();
    f.Type(27);
  });
  EXPECT_EQ(RunProgram(f.m()), 0);

  ASSERT_EQ(nl::Stats(f.m()).runs.size(), 1u);
  EXPECT_EQ(nl::Stats(f.m()).runs[0].name, c.effect);
  EXPECT_EQ(during.mode.bios_mode, c.bios_mode);
  EXPECT_NE(std::count_if(during.pixels.begin(), during.pixels.end(), [](uint8_t p) { return p; }),
            0);
  if (c.key == '1') {
    // The discs' rings use palette entries 17 and up, which the effect has rewritten.
    bool changed = false;
    for (int i = 17; i <= 70; ++i) changed |= during.dac[i] != pc::DefaultVgaPalette()[i];
    EXPECT_TRUE(changed);
  }
  ExpectMenuScreen(again);
  ExpectDefaultDac(again);
  EXPECT_EQ(again.cursor_row, 8);
  EXPECT_EQ(again.cursor_col, 0);
  EXPECT_EQ(again.cursor_shape, kHiddenShape);
}

INSTANTIATE_TEST_SUITE_P(Effects, MenuAfterEffect,
                         ::testing::Values(EffectCase{'1', "GradientDiscs", pc::kBios320x200x256},
                                           EffectCase{'2', "ScatterCircles", pc::kBios640x480x16},
                                           EffectCase{'3', "RippleRings", pc::kBios640x480x16},
                                           EffectCase{'4', "SpotDiscs", pc::kBios640x200x16}),
                         [](const ::testing::TestParamInfo<EffectCase>& p) {
                           return std::string(p.param.effect);
                         });

// Only the characters 1 to 4 and 27 count; everything else is taken from the buffer and ignored.
TEST(MainMenu, IgnoresEveryOtherKey) {
  MenuFixture f;
  const pc::KeyWord ignored[] = {
      {0x1E, 'a'}, {0x06, '5'},  {0x0B, '0'}, {0x1C, '\r'}, {0x39, ' '}, {0x3B, 0},
      {0x48, 0},   {0x48, 0xE0}, {0x00, 0},   {0x1C, 0},    {0x03, 0},   {0x10, 0},
      {0x02, '!'}, {0x00, 0xFF}, {0x4C, '5'}, {0x0E, 0x08},
  };
  // More than the 15 keys the buffer holds: half of them come later.
  for (size_t i = 0; i < std::size(ignored); ++i) {
    if (i < 8)
      f.Type(ignored[i].ch, ignored[i].scan);
    else
      f.TypeAt(5 * kMs, ignored[i].ch, ignored[i].scan);
  }
  f.TypeAt(6 * kMs, 27);
  EXPECT_EQ(RunProgram(f.m()), 0);
  EXPECT_TRUE(nl::Stats(f.m()).runs.empty());
  EXPECT_TRUE(f.m().keyboard.Empty());
  EXPECT_EQ(f.m().memory.menu_key, "\x1b");
  ExpectMenuScreen(f.m().adapter.TakeSnapshot());
}

// Keys typed during an effect stay in order: the first ends it, the next is read by the menu.
TEST(MainMenu, TypeAheadRunsTheNextEffect) {
  MenuFixture f;
  for (uint8_t ch : {'2', 'x', '3', '\0', '4', 'y', '\x1b'}) f.Type(ch, ch == 0 ? 0x3B : 0);
  EXPECT_EQ(RunProgram(f.m()), 0);
  ASSERT_EQ(nl::Stats(f.m()).runs.size(), 3u);
  EXPECT_EQ(nl::Stats(f.m()).runs[0].name, "ScatterCircles");
  EXPECT_EQ(nl::Stats(f.m()).runs[1].name, "RippleRings");  // ended by F1
  EXPECT_EQ(nl::Stats(f.m()).runs[2].name, "SpotDiscs");
  for (const auto& run : nl::Stats(f.m()).runs) EXPECT_EQ(run.passes, 1);
  ExpectMenuScreen(f.m().adapter.TakeSnapshot());
}

TEST(MainMenu, KeypadDigitsCount) {
  MenuFixture f;
  f.Type('1', 0x4F);  // keypad 1 with Num Lock on
  f.Type('q', 0x10);
  f.Type(27, 0x01);
  EXPECT_EQ(RunProgram(f.m()), 0);
  ASSERT_EQ(nl::Stats(f.m()).runs.size(), 1u);
  EXPECT_EQ(nl::Stats(f.m()).runs[0].name, "GradientDiscs");
}

// With standard output redirected the texts go there as eight CR LF lines; the screen keeps what
// ClearScreen left.
TEST(MainMenu, RedirectedOutputGetsTheTexts) {
  MenuFixture f(/*input_console=*/true, /*output_console=*/false);
  f.Type(27);
  EXPECT_EQ(RunProgram(f.m()), 0);
  const std::string& expected = kMenuTranscript;
  EXPECT_EQ(f.handles().output(), expected);
  const pc::Snapshot s = f.m().adapter.TakeSnapshot();
  EXPECT_EQ(s.mode.bios_mode, pc::kBiosText80x25);
  for (const pc::TextCell& cell : s.cells) ASSERT_EQ(cell, (pc::TextCell{' ', 0x07}));
  EXPECT_EQ(s.cursor_row, 0);
  EXPECT_EQ(s.cursor_col, 0);
  EXPECT_EQ(s.cursor_shape, kStartShape);
}

// Both handles redirected: the bytes of standard input are the keys, the texts go out.
TEST(MainMenu, RedirectedInputAndOutput) {
  MenuFixture f(false, false);
  f.handles().Feed("a2x\x1b");
  EXPECT_EQ(RunProgram(f.m()), 0);
  ASSERT_EQ(nl::Stats(f.m()).runs.size(), 1u);
  const std::string& out = f.handles().output();
  // Two showings of the menu, 82 + 2 + 31 + 2 + 47 + 3 * 31 bytes each.
  EXPECT_EQ(out.size(), 2u * 257);
  EXPECT_EQ(out.substr(0, 257), out.substr(257));
}

}  // namespace
}  // namespace nl
