// Screen modes and circles on an in-memory adapter.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "menu_fixture.h"
#include "runtime/errors.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"

namespace nl {
namespace {

using test::MenuFixture;

// The modes that exist on the fixture's default adapter. Tests that draw list 8, 12 and 13
// instead, because mode 0 is text and DrawCircle raises an error there.
constexpr int16_t kModes[] = {0, 8, 12, 13};

// The lit pixels of the screen, as (x, y).
std::vector<pc::Point> LitPixels(Machine& m) {
  // Lit means a colour index other than 0, so a circle drawn in colour 0 adds nothing here. A text
  // mode reports width and height 0, which makes the result empty. Points come out row by row,
  // left to right.
  const pc::Snapshot s = m.adapter.TakeSnapshot();
  std::vector<pc::Point> lit;
  for (int y = 0; y < s.mode.height; ++y)
    for (int x = 0; x < s.mode.width; ++x)
      if (s.pixels[static_cast<size_t>(y) * s.mode.width + x]) lit.push_back({x, y});
  return lit;
}

// Edges are inclusive, hence the + 1: columns 2 to 4 give a width of 3. The starting values are
// inside out, so the first point replaces all four edges. With no points the width stays hugely
// negative and cannot match an expected size.
struct Box {
  int left = 1 << 20, top = 1 << 20, right = -(1 << 20), bottom = -(1 << 20);
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

Box BoundingBox(const std::vector<pc::Point>& points) {
  Box b;
  for (const pc::Point& p : points) {
    b.left = std::min(b.left, p.x);
    b.right = std::max(b.right, p.x);
    b.top = std::min(b.top, p.y);
    b.bottom = std::max(b.bottom, p.y);
  }
  return b;
}

// ---- SetScreenMode ----

struct ModeCase {
  int16_t mode;
  uint8_t bios_mode;
  bool graphics;
  int width, height, columns, rows;
};

// The instantiation registers these cases as Modes/ScreenMode, so the plain TESTs below can use
// the suite name ScreenMode without a clash.
class ScreenMode : public ::testing::TestWithParam<ModeCase> {};

// The earlier mode has to differ from the one under test, because setting the current mode does
// nothing and the traces would remain. Mode 0 is reached from 12 rather than 13, since it keeps
// the column count of the mode before and the table expects 80.
TEST_P(ScreenMode, IsABiosModeSetWithDefaultColours) {
  const ModeCase c = GetParam();
  MenuFixture f;
  Machine& m = f.m();
  // Leave traces of an earlier mode: colours, a pixel, a cursor.
  SetScreenMode(m, c.mode == 13 || c.mode == 0 ? 12 : 13);
  // One index write followed by three data writes, for red, green and blue, turns entry 1 white.
  // The palette loop below fails if the mode set does not restore it.
  m.adapter.OutByte(pc::kDacWriteIndexPort, 1);
  for (int i = 0; i < 3; ++i) m.adapter.OutByte(pc::kDacDataPort, 63);
  DrawCircle(m, 100, 100, 5, 3);
  m.adapter.SetCursor(5, 5);

  SetScreenMode(m, c.mode);
  const pc::Snapshot s = m.adapter.TakeSnapshot();
  EXPECT_EQ(s.mode.bios_mode, c.bios_mode);
  EXPECT_EQ(s.mode.graphics, c.graphics);
  EXPECT_EQ(s.mode.width, c.width);
  EXPECT_EQ(s.mode.height, c.height);
  EXPECT_EQ(s.mode.columns, c.columns);
  EXPECT_EQ(s.mode.rows, c.rows);
  EXPECT_EQ(s.cursor_row, 0);
  EXPECT_EQ(s.cursor_col, 0);
  EXPECT_EQ(s.cursor_shape, 0x2707);  // hidden while the program runs
  // ASSERT stops at the first wrong entry, so one bad palette does not print 256 failures.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s.dac[i], pc::DefaultVgaPalette()[i]) << "entry " << i;
  if (c.graphics) {
    // The size is checked before the contents, since a loop over an empty vector would pass
    // without testing anything.
    ASSERT_EQ(s.pixels.size(), static_cast<size_t>(c.width) * c.height);
    for (uint8_t p : s.pixels) ASSERT_EQ(p, 0);
  } else {
    ASSERT_EQ(s.cells.size(), static_cast<size_t>(c.columns) * c.rows);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    for (const pc::TextCell& cell : s.cells) ASSERT_EQ(cell, (pc::TextCell{' ', 0x07}));
  }
  // The text colours are also kept in the program's memory, apart from the adapter, and a mode set
  // must reset both.
  EXPECT_EQ(m.memory.text_attr, 0x07);
  EXPECT_EQ(m.memory.fill_attr, 0x07);
}

// Text mode has width and height 0 because it has no pixels. The lambda names the cases Mode0,
// Mode8 and so on, so a failure shows the mode rather than an index.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScreenMode,
    ::testing::Values(ModeCase{0, pc::kBiosText80x25, false, 0, 0, 80, 25},
                      ModeCase{8, pc::kBios640x200x16, true, 640, 200, 80, 25},
                      ModeCase{12, pc::kBios640x480x16, true, 640, 480, 80, 30},
                      ModeCase{13, pc::kBios320x200x256, true, 320, 200, 40, 25}),
    [](const ::testing::TestParamInfo<ModeCase>& p) {
      return "Mode" + std::to_string(p.param.mode);
    });

TEST(ScreenMode, DefaultColoursAreTheStandardSixteen) {
  // 6-bit levels 0, 21, 42, 63, with colour 6 brown rather than dark yellow.
  const pc::Rgb666 expected[16] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
  };
  for (int16_t mode : kModes) {
    MenuFixture f;
    // A different mode comes first so that the next call is a real switch that loads the palette.
    SetScreenMode(f.m(), mode == 0 ? 12 : 0);
    SetScreenMode(f.m(), mode);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.m().adapter.Dac(i), expected[i]) << mode << " " << i;
  }
}

// Mode 13's 256 entries: the sixteen, a grey ramp, three intensities of a 24-hue circle in three
// saturations each, and eight blacks.
TEST(ScreenMode, Mode13GetsTheStandardVgaPalette) {
  MenuFixture f;
  SetScreenMode(f.m(), 13);
  // The anchors sit mostly where one run meets the next. Hues start at 32 and a saturation takes
  // 24 entries, so the first intensity has runs at 32, 56 and 80. An intensity takes 72, which
  // puts the next ones at 104 and 176 and the blacks at 32 + 216 = 248. Within a run the main hues
  // are 4 apart: blue 32, magenta 36, red 40.
  const std::pair<int, pc::Rgb666> anchors[] = {
      {16, {0, 0, 0}},     {17, {5, 5, 5}},    {22, {20, 20, 20}},  {23, {24, 24, 24}},
      {31, {63, 63, 63}},  {32, {0, 0, 63}},   {36, {63, 0, 63}},   {40, {63, 0, 0}},
      {44, {63, 63, 0}},   {48, {0, 63, 0}},   {52, {0, 63, 63}},   {55, {0, 16, 63}},
      {56, {31, 31, 63}},  {64, {63, 31, 31}}, {80, {45, 45, 63}},  {103, {45, 49, 63}},
      {104, {0, 0, 28}},   {112, {28, 0, 0}},  {128, {14, 14, 28}}, {152, {20, 20, 28}},
      {176, {0, 0, 16}},   {184, {16, 0, 0}},  {200, {8, 8, 16}},   {224, {11, 11, 16}},
      {247, {11, 12, 16}}, {248, {0, 0, 0}},   {255, {0, 0, 0}},
  };
  for (auto [index, rgb] : anchors) EXPECT_EQ(f.m().adapter.Dac(index), rgb) << index;
}

// A DAC entry half written through the ports before a switch does not finish after it.
TEST(ScreenMode, AHalfWrittenDacEntryDoesNotCarryOver) {
  MenuFixture f;
  SetScreenMode(f.m(), 13);
  // Entry 40 gets two of its three components. If they outlived the switch, the write of 3 further
  // down would complete the entry as (1, 2, 3).
  f.m().adapter.OutByte(pc::kDacWriteIndexPort, 40);
  f.m().adapter.OutByte(pc::kDacDataPort, 1);
  f.m().adapter.OutByte(pc::kDacDataPort, 2);
  // The detour through 12 is needed because asking for 13 while in 13 would change nothing.
  SetScreenMode(f.m(), 12);
  SetScreenMode(f.m(), 13);
  // After the switch this is only the first component of a new triple, so no entry may change yet.
  f.m().adapter.OutByte(pc::kDacDataPort, 3);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(f.m().adapter.Dac(i), pc::DefaultVgaPalette()[i]) << i;
}

// Mode 0 takes the width of the mode it replaces: 80 after 8 or 12, 40 after 13.
TEST(ScreenMode, TextModeTakesTheColumnsOfTheModeBefore) {
  const std::pair<int16_t, int> cases[] = {{12, 80}, {8, 80}, {13, 40}};
  for (auto [before, columns] : cases) {
    MenuFixture f;
    SetScreenMode(f.m(), before);
    SetScreenMode(f.m(), 0);
    const pc::ModeInfo mode = f.m().adapter.mode();
    EXPECT_FALSE(mode.graphics) << before;
    EXPECT_EQ(mode.columns, columns) << before;
    EXPECT_EQ(mode.rows, 25) << before;
    EXPECT_EQ(mode.bios_mode, columns == 40 ? pc::kBiosText40x25 : pc::kBiosText80x25);
  }
  // From 40-column text, mode 0 is the current mode.
  MenuFixture f;
  SetScreenMode(f.m(), 13);
  SetScreenMode(f.m(), 0);
  // A real mode set blanks the cells to spaces in 0x07, so this cell survives only if the second
  // request for mode 0 does nothing.
  f.m().adapter.WriteCell(0, 0, {'A', 0x1F});
  SetScreenMode(f.m(), 0);
  EXPECT_EQ(f.m().adapter.mode().columns, 40);
  EXPECT_EQ(f.m().adapter.ReadCell(0, 0), (pc::TextCell{'A', 0x1F}));
  // And the menu's 12 then 0 always gives 80 columns.
  SetScreenMode(f.m(), 12);
  SetScreenMode(f.m(), 0);
  EXPECT_EQ(f.m().adapter.mode().columns, 80);
}

// Each piece of state is first moved away from what a mode set would leave, so an unwanted reset
// shows up as a difference.
TEST(ScreenMode, TheCurrentModeChangesNothing) {
  for (int16_t mode : {8, 12, 13}) {
    MenuFixture f;
    Machine& m = f.m();
    SetScreenMode(m, mode);
    DrawCircle(m, 50, 50, 10, 9);
    // Entry 9 is given a level that the default palette does not have there, (21, 21, 63) being
    // the standard value.
    m.adapter.OutByte(pc::kDacWriteIndexPort, 9);
    for (int i = 0; i < 3; ++i) m.adapter.OutByte(pc::kDacDataPort, 5);
    m.adapter.SetCursor(3, 4);
    const pc::Snapshot before = m.adapter.TakeSnapshot();
    SetScreenMode(m, mode);
    const pc::Snapshot after = m.adapter.TakeSnapshot();
    EXPECT_EQ(after.pixels, before.pixels) << mode;
    EXPECT_EQ(after.dac, before.dac) << mode;
    EXPECT_EQ(after.cursor_row, 3);
    EXPECT_EQ(after.cursor_col, 4);
  }
  // In text mode the cells, the text colour and the text cursor stay too.
  MenuFixture f;
  Machine& m = f.m();
  SetScreenMode(m, 12);
  SetScreenMode(m, 0);
  m.adapter.WriteCell(10, 10, {'Z', 0x4E});
  // 0x1F differs from the 0x07 that a real mode set stores in both fields.
  m.memory.text_attr = m.memory.fill_attr = 0x1F;
  m.memory.text_row = 7;
  m.memory.text_col = 30;
  SetScreenMode(m, 0);
  EXPECT_EQ(m.adapter.ReadCell(10, 10), (pc::TextCell{'Z', 0x4E}));
  EXPECT_EQ(m.memory.text_attr, 0x1F);
  EXPECT_EQ(m.memory.fill_attr, 0x1F);
  EXPECT_EQ(m.memory.text_row, 7);
  EXPECT_EQ(m.memory.text_col, 30);
}

// There is no flag for mode 0, because the test expects it on every adapter kind listed.
struct AdapterModeCase {
  pc::AdapterKind kind;
  const char* name;
  bool has8, has12, has13;
};

class ScreenModeOnAdapter : public ::testing::TestWithParam<AdapterModeCase> {};

// Each adapter has the modes it has; asking for another raises error 5 and leaves the mode that
// was shown, with its contents.
TEST_P(ScreenModeOnAdapter, LackingModesRaiseErrorFiveAndKeepThePreviousMode) {
  const AdapterModeCase c = GetParam();
  // The false entries include neighbours of real modes and the limits of int16_t. 256 and -32768
  // have a low byte of 0, so code that looked only at that byte would take them for mode 0.
  const std::pair<int16_t, bool> cases[] = {
      {0, true},   {8, c.has8},  {12, c.has12}, {13, c.has13},   {-1, false},
      {1, false},  {2, false},   {7, false},    {9, false},      {11, false},
      {14, false}, {255, false}, {256, false},  {-32768, false}, {32767, false},
  };
  for (auto [mode, exists] : cases) {
    // A new fixture for each mode number keeps a successful switch from affecting the next case.
    MenuFixture f(true, true, c.kind);
    Machine& m = f.m();
    // A marker in the text screen, which shows afterwards whether a refused mode cleared it.
    m.adapter.WriteCell(2, 3, {'Q', 0x2A});
    const pc::Snapshot before = m.adapter.TakeSnapshot();
    if (exists) {
      EXPECT_NO_THROW(SetScreenMode(m, mode)) << mode;
      // A mode that exists may replace the screen, so the comparison with the earlier snapshot
      // applies only to refused modes.
      continue;
    }
    try {
      SetScreenMode(m, mode);
      // ADD_FAILURE records the failure and carries on, so the state checks after the catch still
      // run.
      ADD_FAILURE() << "mode " << mode << " was set";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number, kErrorIllegalFunctionCall) << mode;
    }
    const pc::Snapshot after = m.adapter.TakeSnapshot();
    EXPECT_EQ(after.mode.bios_mode, before.mode.bios_mode) << mode;
    EXPECT_EQ(after.cells, before.cells) << mode;
    EXPECT_EQ(after.cursor_shape, before.cursor_shape) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, ScreenModeOnAdapter,
    ::testing::Values(AdapterModeCase{pc::AdapterKind::kVga, "Vga", true, true, true},
                      AdapterModeCase{pc::AdapterKind::kEga, "Ega", true, false, false},
                      AdapterModeCase{pc::AdapterKind::kMcga, "Mcga", false, false, true},
                      AdapterModeCase{pc::AdapterKind::kCga, "Cga", false, false, false},
                      AdapterModeCase{pc::AdapterKind::kMono, "Mono", false, false, false}),
    [](const ::testing::TestParamInfo<AdapterModeCase>& p) { return std::string(p.param.name); });

// A graphics mode that an error cannot take away: the pixels drawn stay.
TEST(ScreenMode, ErrorInAGraphicsModeKeepsIt) {
  // The EGA has mode 8 but not 12, which allows a refused request while graphics are showing.
  MenuFixture f(true, true, pc::AdapterKind::kEga);
  SetScreenMode(f.m(), 8);
  DrawCircle(f.m(), 320, 100, 20, 4);
  const auto lit = LitPixels(f.m());
  EXPECT_THROW(SetScreenMode(f.m(), 12), ServiceError);
  EXPECT_EQ(f.m().adapter.mode().bios_mode, pc::kBios640x200x16);
  EXPECT_EQ(LitPixels(f.m()).size(), lit.size());
}

// ---- DrawCircle ----

struct SpanCase {
  int16_t mode;
  float radius;
  int width, height;
};

class CircleSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(CircleSpan, HasTheSizeOfItsRadii) {
  const SpanCase c = GetParam();
  MenuFixture f;
  SetScreenMode(f.m(), c.mode);
  const pc::ModeInfo mode = f.m().adapter.mode();
  // The middle of the screen leaves room for the radii in the table, so clipping cannot change the
  // measured span. In mode 12 the centre is (320, 240) and radius 159 covers rows 81 to 399.
  const int16_t x = static_cast<int16_t>(mode.width / 2), y = static_cast<int16_t>(mode.height / 2);
  DrawCircle(f.m(), x, y, c.radius, 7);
  const Box box = BoundingBox(LitPixels(f.m()));
  EXPECT_EQ(box.width(), c.width);
  EXPECT_EQ(box.height(), c.height);
  // Centred on the centre.
  EXPECT_EQ(box.left + box.right, 2 * x);
  // Equal reach on both sides makes the two edges add up to twice the centre.
  EXPECT_EQ(box.top + box.bottom, 2 * y);
}

INSTANTIATE_TEST_SUITE_P(Spans, CircleSpan,
                         ::testing::Values(SpanCase{8, 14, 29, 13}, SpanCase{13, 54, 109, 91},
                                           SpanCase{12, 159, 319, 319}, SpanCase{12, 1, 3, 3},
                                           SpanCase{13, 5, 11, 9},      // 5 * 213/256 = 4.16
                                           SpanCase{8, 159, 319, 133},  // 159 * 107/256 = 66.46
                                           SpanCase{12, 10.4f, 21, 21},
                                           SpanCase{12, 10.6f, 23, 23}));

TEST(DrawCircle, RadiusZeroLightsTheCentreOnly) {
  for (int16_t mode : {8, 12, 13}) {
    // 0.4 rounds to 0 and must behave like an exact zero.
    for (float radius : {0.0f, 0.4f}) {
      MenuFixture f;
      SetScreenMode(f.m(), mode);
      DrawCircle(f.m(), 100, 50, radius, 12);
      const auto lit = LitPixels(f.m());
      ASSERT_EQ(lit.size(), 1u) << mode << " " << radius;
      EXPECT_EQ(lit[0].x, 100);
      EXPECT_EQ(lit[0].y, 50);
      EXPECT_EQ(f.m().adapter.ReadPixel(100, 50), 12);
    }
  }
}

struct ColourCase {
  int16_t mode;
  int16_t colour;
  uint8_t drawn;
};

TEST(DrawCircle, ColoursAboveFifteenDrawAsFifteenInSixteenColourModes) {
  // The sixteen-colour cases tell a limit of 15 from a mask of the low four bits, which would turn
  // 16 into 0, 17 into 1 and 200 into 8. Mode 13 has 256 colours and draws the number as given.
  const ColourCase cases[] = {
      {12, 0, 0},    {12, 1, 1},    {12, 15, 15}, {12, 16, 15},   {12, 17, 15},   {12, 31, 15},
      {12, 200, 15}, {12, 255, 15}, {8, 16, 15},  {8, 100, 15},   {8, 255, 15},   {8, 9, 9},
      {13, 15, 15},  {13, 16, 16},  {13, 70, 70}, {13, 200, 200}, {13, 255, 255},
  };
  for (const ColourCase& c : cases) {
    MenuFixture f;
    SetScreenMode(f.m(), c.mode);
    // Over a background that colour 0 must replace.
    DrawCircle(f.m(), 60, 60, 0, 5);
    // Radius 0 lights just the centre, so reading that one pixel is enough to see the colour used.
    DrawCircle(f.m(), 60, 60, 0, c.colour);
    EXPECT_EQ(f.m().adapter.ReadPixel(60, 60), c.drawn) << c.mode << " " << c.colour;
  }
}

TEST(DrawCircle, ReplacesThePixelsItCrosses) {
  MenuFixture f;
  SetScreenMode(f.m(), 12);
  DrawCircle(f.m(), 300, 200, 40, 3);
  const auto first = LitPixels(f.m());
  // The second circle covers the same pixels. Combining colours by XOR would leave 3 ^ 11 = 8
  // instead of 11.
  DrawCircle(f.m(), 300, 200, 40, 11);
  const auto second = LitPixels(f.m());
  ASSERT_EQ(second.size(), first.size());
  for (const pc::Point& p : second) EXPECT_EQ(f.m().adapter.ReadPixel(p.x, p.y), 11);
}

TEST(DrawCircle, ErrorsForANegativeRadiusAndInTextMode) {
  struct Case {
    int16_t mode;
    float radius;
  };
  // -0.5 shows that a small negative radius is refused and not rounded to an accepted zero. NaN
  // compares false with everything, so a bare "radius < 0" would let it through. In text mode even
  // radius 0 is an error.
  const Case cases[] = {{12, -1},  {12, -0.5f},         {12, -159}, {8, -1},
                        {13, -54}, {12, std::nanf("")}, {0, 10},    {0, 0}};
  for (const Case& c : cases) {
    MenuFixture f;
    // Text mode is entered by way of 12, which makes it the 80-column one.
    SetScreenMode(f.m(), c.mode == 0 ? 12 : c.mode);
    SetScreenMode(f.m(), c.mode);
    const pc::Snapshot before = f.m().adapter.TakeSnapshot();
    try {
      DrawCircle(f.m(), 100, 100, c.radius, 4);
      ADD_FAILURE() << c.mode << " " << c.radius << " drew";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.number, kErrorIllegalFunctionCall);
    }
    const pc::Snapshot after = f.m().adapter.TakeSnapshot();
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(after.cells, before.cells);
  }
}

// The offsets from the centre that a circle lights where nothing is clipped.
std::set<std::pair<int, int>> Offsets(int16_t mode, float radius) {
  // The radius must fit around the middle of the screen in the given mode, or the set would
  // already be clipped and useless as a reference. Colour 1 is used because colour 0 would not
  // count as lit.
  MenuFixture f;
  SetScreenMode(f.m(), mode);
  const pc::ModeInfo info = f.m().adapter.mode();
  const int cx = info.width / 2, cy = info.height / 2;
  DrawCircle(f.m(), static_cast<int16_t>(cx), static_cast<int16_t>(cy), radius, 1);
  std::set<std::pair<int, int>> offsets;
  for (const pc::Point& p : LitPixels(f.m())) offsets.insert({p.x - cx, p.y - cy});
  return offsets;
}

// Near an edge a circle shows exactly its part that lies on the screen: nothing wraps to the
// other side and nothing of the visible part is lost.
TEST(DrawCircle, IsClippedAtEveryEdge) {
  struct Case {
    int16_t mode;
    float radius;
  };
  for (const Case c : {Case{12, 159}, Case{8, 159}, Case{13, 54}, Case{12, 20}}) {
    const auto offsets = Offsets(c.mode, c.radius);
    // This fixture serves only to read the width and height of the mode.
    MenuFixture probe;
    SetScreenMode(probe.m(), c.mode);
    const int w = probe.m().adapter.mode().width, h = probe.m().adapter.mode().height;
    // Some centres lie off the screen while part of the circle still shows: from x = -30, radius
    // 159 reaches column 129, but radius 20 ends at -10 and must light nothing. At the int16_t
    // limits a sum such as 32767 + 159 no longer fits 16 bits, and nothing may appear on the
    // screen.
    const std::pair<int, int> centres[] = {
        {0, 0},         {w - 1, 0},      {0, h - 1},     {w - 1, h - 1}, {0, h / 2},
        {w - 1, h / 2}, {w / 2, 0},      {w / 2, h - 1}, {-30, h / 2},   {w + 30, h / 2},
        {w / 2, -10},   {w / 2, h + 10}, {-100, -50},    {w + 5, h + 5}, {-32768, -32768},
        {32767, 32767}, {-32768, h / 2}, {32767, h / 2}, {w / 2, 32767}, {w / 2, -32768},
    };
    for (auto [cx, cy] : centres) {
      MenuFixture f;
      SetScreenMode(f.m(), c.mode);
      DrawCircle(f.m(), static_cast<int16_t>(cx), static_cast<int16_t>(cy), c.radius, 2);
      std::set<std::pair<int, int>> expected;
      for (auto [dx, dy] : offsets) {
        // The sum is done in int, so the expected position cannot wrap even at the extreme
        // centres.
        const int x = cx + dx, y = cy + dy;
        if (x >= 0 && y >= 0 && x < w && y < h) expected.insert({x, y});
      }
      std::set<std::pair<int, int>> lit;
      for (const pc::Point& p : LitPixels(f.m())) lit.insert({p.x, p.y});
      // Comparing whole sets catches both a missing visible pixel and a stray one on the far side.
      EXPECT_EQ(lit, expected) << "mode " << c.mode << " radius " << c.radius << " centre " << cx
                               << "," << cy;
    }
  }
}

// The outline is closed and thin: every lit pixel touches another, the inside cannot be left by
// stepping through gaps, every column and row of its span is lit, and it has about as many
// pixels as its length.
TEST(DrawCircle, OutlineIsClosed) {
  for (int16_t mode : {8, 12, 13}) {
    MenuFixture f;
    Machine& m = f.m();
    SetScreenMode(m, mode);
    const pc::ModeInfo info = m.adapter.mode();
    const int cx = info.width / 2, cy = info.height / 2;
    // Radii up to the largest whose whole outline fits the screen.
    const int largest = mode == 13 ? 118 : 159;
    pc::Snapshot s;
    for (int r = 1; r <= largest; ++r) {
      const auto radius = static_cast<float>(r);
      DrawCircle(m, static_cast<int16_t>(cx), static_cast<int16_t>(cy), radius, 1);
      // The copy has to be taken between the two draws, because the second one erases the circle.
      // The checks then read the copy and not the adapter.
      m.adapter.CopySnapshot(s, m.clock().NowNs());
      // Drawn again in the background colour, the circle is gone before the next radius.
      DrawCircle(m, static_cast<int16_t>(cx), static_cast<int16_t>(cy), radius, 0);
      // Positions off the screen count as unlit, so the neighbour checks can probe past an edge
      // without reading outside the pixel vector.
      const auto lit = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < info.width && y < info.height &&
               s.pixels[static_cast<size_t>(y) * info.width + x] != 0;
      };
      const std::string where = "mode " + std::to_string(mode) + " radius " + std::to_string(r);
      int count = 0;
      Box box;
      // The spans are tested above; here the square around the circle is enough.
      for (int y = std::max(0, cy - r - 2); y <= std::min(info.height - 1, cy + r + 2); ++y)
        for (int x = cx - r - 2; x <= cx + r + 2; ++x) {
          if (!lit(x, y)) continue;
          ++count;
          box.left = std::min(box.left, x), box.right = std::max(box.right, x);
          box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
          bool neighbour = false;
          // Diagonal neighbours count as touching, and the (nx || ny) term leaves out the pixel
          // itself.
          for (int ny = -1; ny <= 1; ++ny)
            for (int nx = -1; nx <= 1; ++nx) neighbour |= (nx || ny) && lit(x + nx, y + ny);
          EXPECT_TRUE(neighbour) << where << " pixel " << x - cx << "," << y - cy;
        }
      // Together with the row loop below, this finds gaps in the outline that the neighbour check
      // misses, such as two separate arcs.
      for (int x = box.left; x <= box.right; ++x) {
        bool any = false;
        for (int y = box.top; y <= box.bottom; ++y) any |= lit(x, y);
        EXPECT_TRUE(any) << where << " column " << x - cx;
      }
      for (int y = box.top; y <= box.bottom; ++y) {
        bool any = false;
        for (int x = box.left; x <= box.right; ++x) any |= lit(x, y);
        EXPECT_TRUE(any) << where << " row " << y - cy;
      }
      // A walk through 4-neighbours from the centre must stay inside the outline.
      if (!lit(cx, cy)) {
        std::vector<uint8_t> seen(s.pixels.size(), 0);
        std::vector<pc::Point> todo{{cx, cy}};
        seen[static_cast<size_t>(cy) * info.width + cx] = 1;
        bool escaped = false;
        while (!todo.empty() && !escaped) {
          const pc::Point p = todo.back();
          todo.pop_back();
          // An inside pixel of a closed outline lies strictly within the box, so reaching an edge
          // of the box means a gap was found. Testing this before stepping on also keeps the
          // neighbours within the box, and so the index into seen within range.
          if (p.x <= box.left || p.x >= box.right || p.y <= box.top || p.y >= box.bottom) {
            escaped = true;
            break;
          }
          // Steps go only sideways, up and down. An outline may join its pixels diagonally, and a
          // diagonal step would slip through such a joint.
          for (pc::Point n :
               {pc::Point{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}}) {
            uint8_t& was = seen[static_cast<size_t>(n.y) * info.width + n.x];
            // Pixels are marked when they are added, not when they are visited, so each is queued
            // at most once.
            if (!lit(n.x, n.y) && !was) {
              was = 1;
              todo.push_back(n);
            }
          }
        }
        EXPECT_FALSE(escaped) << where;
      }
      // No more pixels than the length of the ellipse, which a thin outline never exceeds, and
      // at least two per column where it has a top and a bottom.
      const double a = box.right - cx, b = cy - box.top;
      const double h = (a - b) * (a - b) / ((a + b) * (a + b));
      // Ramanujan's approximation of an ellipse's circumference. With a = b = 159, h is 0 and the
      // length is 2 * pi * 159, about 999. With b = 0, h is 1 and the length is about 4 * a.
      const double length = std::numbers::pi * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
      // The 4 extra pixels are an allowance for small circles, where whole pixels follow the curve
      // only roughly.
      EXPECT_LE(count, length + 4) << where;
      // With b = 0 the outline is one row with one pixel per column, so the lower limit does not
      // apply.
      if (b > 0) {
        // The outermost columns may hold one pixel each and the others need two, which gives 2 *
        // (width - 2) + 2 = 2 * (width - 1). A circle 3 wide therefore needs at least 4.
        EXPECT_GE(count, 2 * (box.width() - 1)) << where;
      }
    }
  }
}

}  // namespace
}  // namespace nl
