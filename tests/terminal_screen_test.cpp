// The terminal display's picture: the cells it lays out, the bytes it writes for them.
#include "display/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/options.h"
#include "pc/adapter.h"
#include "terminal_model.h"

namespace {

using namespace nl::display;
using nl::ParseOptions;
using nl::pc::Adapter;
using nl::pc::Snapshot;
using nl::pc::TextCell;

std::string Utf8(char32_t ch) {
  std::string s;
  AppendUtf8(ch, s);
  return s;
}

// No byte below 32 other than Esc, and no DEL: a raw control byte would move the cursor or beep.
bool OnlyEscapesAndText(const std::string& bytes) {
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if ((b < 0x20 && b != 0x1B) || b == 0x7F) return false;
  }
  return true;
}

TEST(DetectColorDepth, FromTheEnvironment) {
  struct Case {
    const char *colorterm, *term;
    ColorDepth want;
  } cases[] = {
      {"truecolor", "xterm-256color", ColorDepth::kTrueColor},
      {"24bit", "xterm", ColorDepth::kTrueColor},
      {nullptr, "xterm-direct", ColorDepth::kTrueColor},
      {nullptr, "xterm-256color", ColorDepth::k256},
      {"", "tmux-256color", ColorDepth::k256},
      {nullptr, "xterm", ColorDepth::k16},
      {nullptr, "linux", ColorDepth::k16},
      {nullptr, nullptr, ColorDepth::k16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectColorDepth(c.colorterm, c.term), c.want)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
}

TEST(ChooseColorDepth, TheModeOrTheEnvironment) {
  struct Case {
    ColorMode mode;
    const char *no_color, *colorterm, *term;
    ColorDepth want;
  } cases[] = {
      // A mode given wins over everything in the environment.
      {ColorMode::kTrueColor, "1", nullptr, "linux", ColorDepth::kTrueColor},
      {ColorMode::k256, "1", "truecolor", "xterm-direct", ColorDepth::k256},
      {ColorMode::k16, nullptr, "truecolor", "xterm-256color", ColorDepth::k16},
      // Auto: NO_COLOR set and not empty means no colour at all, whatever the terminal says.
      {ColorMode::kAuto, "1", "truecolor", "xterm-256color", ColorDepth::kNone},
      {ColorMode::kAuto, "0", nullptr, nullptr, ColorDepth::kNone},
      {ColorMode::kAuto, "", "truecolor", "xterm", ColorDepth::kTrueColor},
      {ColorMode::kAuto, nullptr, nullptr, "xterm-256color", ColorDepth::k256},
      {ColorMode::kAuto, nullptr, nullptr, "xterm", ColorDepth::k16},
      {ColorMode::kAuto, nullptr, nullptr, nullptr, ColorDepth::k16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseColorDepth(c.mode, c.no_color, c.colorterm, c.term), c.want)
        << static_cast<int>(c.mode) << " " << (c.no_color ? c.no_color : "-") << " "
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
  }
}

TEST(FramesPerDrawing, FewerFramesOnlyForTheTerminalsThatDrawTheirWholeWindow) {
  struct Case {
    const char *term, *vte_version, *alacritty_window;
    int want;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, 1},
      {"xterm-kitty", nullptr, nullptr, 1},
      {nullptr, nullptr, nullptr, 1},
      {"xterm-256color", "7006", nullptr, 3},
      {"xterm-256color", "", nullptr, 1},
      {"mlterm", nullptr, nullptr, 3},
      {"alacritty", nullptr, nullptr, 2},
      {"alacritty-direct", nullptr, nullptr, 2},
      {"xterm-256color", nullptr, "94371842", 2},
      {"xterm-256color", nullptr, "", 1},
      // A multiplexer started in one of them draws on it at its own pace.
      {"tmux-256color", "7006", nullptr, 1},
      {"screen", nullptr, "94371842", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FramesPerDrawing(c.term, c.vte_version, c.alacritty_window), c.want)
        << (c.term ? c.term : "-") << " " << (c.vte_version ? c.vte_version : "-") << " "
        << (c.alacritty_window ? c.alacritty_window : "-");
}

TEST(ColorDepthWorthAsking, OnlyWhenChosenAutomaticallyBelow24Bit) {
  struct Case {
    ColorMode mode;
    ColorDepth chosen;
    const char* term;
    bool want;
  } cases[] = {
      {ColorMode::kAuto, ColorDepth::k16, "xterm", true},
      {ColorMode::kAuto, ColorDepth::k256, "xterm-kitty", true},
      {ColorMode::kAuto, ColorDepth::k16, nullptr, true},
      // Already all there is, or no colour wanted at all.
      {ColorMode::kAuto, ColorDepth::kTrueColor, "xterm", false},
      {ColorMode::kAuto, ColorDepth::kNone, "xterm", false},
      // --colors forces.
      {ColorMode::k16, ColorDepth::k16, "xterm", false},
      {ColorMode::k256, ColorDepth::k256, "xterm", false},
      // The console prints what it does not know; the multiplexers answer for another terminal.
      {ColorMode::kAuto, ColorDepth::k16, "linux", false},
      {ColorMode::kAuto, ColorDepth::k16, "screen", false},
      {ColorMode::kAuto, ColorDepth::k256, "screen-256color", false},
      {ColorMode::kAuto, ColorDepth::k256, "tmux-256color", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorDepthWorthAsking(c.mode, c.chosen, c.term), c.want)
        << static_cast<int>(c.mode) << " " << static_cast<int>(c.chosen) << " "
        << (c.term ? c.term : "-");
}

TEST(DepthWithAnswer, TheTerminalsWordRaisesTheDepthNeverLowersIt) {
  struct Case {
    ColorDepth chosen;
    int colors;
    ColorDepth want;
  } cases[] = {
      {ColorDepth::k16, 0, ColorDepth::k16},
      {ColorDepth::k16, 8, ColorDepth::k16},
      {ColorDepth::k16, 88, ColorDepth::k16},
      {ColorDepth::k16, 255, ColorDepth::k16},
      {ColorDepth::k16, 256, ColorDepth::k256},
      {ColorDepth::k16, 1 << 24, ColorDepth::kTrueColor},
      {ColorDepth::k256, 16, ColorDepth::k256},
      {ColorDepth::k256, (1 << 24) - 1, ColorDepth::k256},
      {ColorDepth::k256, 1 << 24, ColorDepth::kTrueColor},
      {ColorDepth::kTrueColor, 256, ColorDepth::kTrueColor},
      {ColorDepth::kNone, 1 << 24, ColorDepth::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DepthWithAnswer(c.chosen, c.colors), c.want)
        << static_cast<int>(c.chosen) << " " << c.colors;
}

TEST(QuantizeColor, TheSixteenStandardColoursMapToTheirAnsiNumbers) {
  // The PC numbers blue, green, red from bit 0; ANSI red, green, blue.
  const int ansi_for_pc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  const auto palette = ExpandPalette(nl::pc::DefaultVgaPalette());
  for (int i = 0; i < 16; ++i) {
    const TermColor c = QuantizeColor(palette[i], ColorDepth::k16);
    EXPECT_EQ(c.kind, TermColor::kIndexed);
    EXPECT_EQ(c.value, static_cast<uint32_t>(ansi_for_pc[i])) << "colour " << i;
  }
}

TEST(QuantizeColor, TwoHundredFiftySixAndTrueColor) {
  EXPECT_EQ(QuantizeColor({0, 0, 0}, ColorDepth::k256).value, 16u);
  EXPECT_EQ(QuantizeColor({255, 255, 255}, ColorDepth::k256).value, 231u);
  EXPECT_EQ(QuantizeColor({255, 0, 0}, ColorDepth::k256).value, 196u);
  EXPECT_EQ(QuantizeColor({128, 128, 128}, ColorDepth::k256).value, 244u);  // grey ramp
  const TermColor t = QuantizeColor({0x12, 0x34, 0x56}, ColorDepth::kTrueColor);
  EXPECT_EQ(t.kind, TermColor::kRgb);
  EXPECT_EQ(t.value, 0x123456u);
  // Every 256-colour answer stays out of the 16 themeable colours.
  for (int v = 0; v < 256; v += 5) {
    const auto c = static_cast<uint8_t>(v);
    EXPECT_GE(QuantizeColor({c, static_cast<uint8_t>(255 - c), c}, ColorDepth::k256).value, 16u);
  }
}

Snapshot TextScreen() {
  Adapter a;
  a.SetMode(nl::pc::kBiosText80x25);
  a.WriteCell(0, 0, {'A', 0x1F});
  a.WriteCell(0, 1, {0x01, 0x1F});  // the smiling face, not Ctrl+A
  a.WriteCell(0, 79, {0xB0, 0x07});
  a.WriteCell(24, 79, {'Z', 0x07});
  a.WriteCell(2, 0, {'b', 0x8E});  // blinking yellow on black
  a.SetCursorShape(0x2707);
  return a.TakeSnapshot();
}

TEST(ScreenComposer, TextIsPlacedTopLeftCellForCell) {
  const Snapshot s = TextScreen();
  ScreenComposer composer;
  TermGrid g;
  composer.Compose(s, 100, 30, ColorDepth::kTrueColor, {}, true, g);
  ASSERT_EQ(g.columns, 100);
  ASSERT_EQ(g.rows, 30);
  EXPECT_EQ(g.At(0, 0).ch, U'A');
  EXPECT_EQ(g.At(0, 0).fg, (TermColor{TermColor::kRgb, 0xFFFFFF}));
  EXPECT_EQ(g.At(0, 0).bg, (TermColor{TermColor::kRgb, 0x0000AA}));
  EXPECT_EQ(g.At(0, 1).ch, U'\u263A');
  EXPECT_EQ(g.At(0, 79).ch, U'\u2591');
  EXPECT_EQ(g.At(24, 79).ch, U'Z');
  EXPECT_EQ(g.At(1, 5).bg, (TermColor{TermColor::kRgb, 0x000000}));  // a blank of the screen
  // Outside the 80x25 the terminal shows its own background.
  EXPECT_EQ(g.At(0, 80).bg, TermColor{});
  EXPECT_EQ(g.At(25, 0).bg, TermColor{});
  EXPECT_FALSE(g.cursor_visible);
}

TEST(ScreenComposer, SmallerTerminalShowsWhatFits) {
  const Snapshot s = TextScreen();
  ScreenComposer composer;
  TermGrid g;
  composer.Compose(s, 10, 3, ColorDepth::k16, {}, true, g);
  EXPECT_EQ(g.columns, 10);
  EXPECT_EQ(g.rows, 3);
  EXPECT_EQ(g.At(0, 0).ch, U'A');
  composer.Compose(s, 1, 1, ColorDepth::k16, {}, true, g);
  EXPECT_EQ(g.At(0, 0).ch, U'A');
}

TEST(ScreenComposer, BitSevenBlinks) {
  const Snapshot s = TextScreen();
  ScreenComposer composer;
  TermGrid on, off;
  composer.Compose(s, 80, 25, ColorDepth::k16, {}, true, on);
  composer.Compose(s, 80, 25, ColorDepth::k16, {}, false, off);
  EXPECT_EQ(on.At(2, 0).ch, U'b');
  EXPECT_EQ(on.At(2, 0).fg, (TermColor{TermColor::kIndexed, 11}));  // PC yellow, ANSI 11
  EXPECT_EQ(off.At(2, 0).ch, U' ');
  EXPECT_EQ(off.At(2, 0).bg, on.At(2, 0).bg);
  EXPECT_EQ(off.At(0, 0).ch, U'A');  // only bit 7 blinks
  EXPECT_TRUE(s.has_blinking_cells);
}

Snapshot Graphics(uint8_t bios_mode) {
  Adapter a;
  a.SetMode(bios_mode);
  return a.TakeSnapshot();
}

// The columns and rows of the terminal that the picture covers.
struct Extent {
  int left = -1, top = -1, right = -1, bottom = -1;
};

Extent PictureExtent(const TermGrid& g) {
  Extent e;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c)
      if (!(g.At(r, c).bg == TermColor{})) {
        if (e.left < 0 || c < e.left) e.left = c;
        if (e.top < 0) e.top = r;
        e.right = std::max(e.right, c);
        e.bottom = r;
      }
  return e;
}

TEST(ScreenComposer, PictureIsFourToThreeAndCentred) {
  struct Case {
    int cols, rows;
    CellShape cell;
    Extent want;
  } cases[] = {
      // 50 rows of two pixels each are 100 pixels high, so 133 wide: a 133x50 picture.
      {160, 50, {}, {13, 0, 145, 49}},
      // Cells of 8x16 pixels as the terminal reports them: the same shape, the same picture.
      {160, 50, {8, 16}, {13, 0, 145, 49}},
      // A tall terminal: the width decides, 40 columns give 15 rows.
      {40, 100, {}, {0, 42, 39, 56}},
      {1, 1, {}, {0, 0, 0, 0}},
      {2, 1, {}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    for (uint8_t mode : {nl::pc::kBios640x480x16, nl::pc::kBios320x200x256}) {
      Snapshot s = Graphics(mode);
      ScreenComposer composer;
      TermGrid g;
      composer.Compose(s, c.cols, c.rows, ColorDepth::kTrueColor, c.cell, true, g);
      const Extent e = PictureExtent(g);
      SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
      EXPECT_EQ(e.left, c.want.left);
      EXPECT_EQ(e.top, c.want.top);
      EXPECT_EQ(e.right, c.want.right);
      EXPECT_EQ(e.bottom, c.want.bottom);
    }
  }
}

TEST(ScreenComposer, OnePixelOutlineStaysVisible) {
  Adapter a;
  a.SetMode(nl::pc::kBios640x480x16);
  // A one-pixel vertical line, far thinner than one terminal column.
  std::vector<nl::pc::Point> line;
  for (int y = 0; y < 480; ++y) line.push_back({321, y});
  a.PutPixels(line, 14);
  const Snapshot s = a.TakeSnapshot();
  ScreenComposer composer;
  TermGrid g;
  composer.Compose(s, 160, 50, ColorDepth::kTrueColor, {}, true, g);
  const TermColor yellow{TermColor::kRgb, 0xFFFF55};
  int lit_rows = 0;
  for (int r = 0; r < 50; ++r) {
    int lit = 0;
    for (int c = 0; c < 160; ++c) lit += g.At(r, c).bg == yellow ? 1 : 0;
    EXPECT_EQ(lit, 1) << "row " << r;
    lit_rows += lit;
  }
  EXPECT_EQ(lit_rows, 50);
}

// Every shape of area the layouts make (narrow ones are counted a word at a time, wide and tall
// ones a pixel at a time) against a plain count, over screens of a few colours each, so that
// ties are common.
TEST(ScreenComposer, AreaShowsTheColourDrawnMost) {
  for (const uint8_t mode : {nl::pc::kBios640x480x16, nl::pc::kBios320x200x256}) {
    Adapter a;
    a.SetMode(mode);
    const int w = a.mode().width, h = a.mode().height;
    uint32_t seed = 99;
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    // Bands of rows, each drawn from its own few colours, some with black only.
    for (int y = 0; y < h; ++y) {
      const int band = y / 7;
      const uint8_t colours[] = {0, static_cast<uint8_t>(band % 5 == 0 ? 0 : 1 + band % 15),
                                 static_cast<uint8_t>(band % 3 == 0 ? 0 : 15 - band % 14),
                                 static_cast<uint8_t>(band % 4 == 1 ? 9 : 0)};
      for (int x = 0; x < w; ++x) {
        const uint8_t v = colours[next() % 4];
        const nl::pc::Point p{x, y};
        a.PutPixels({&p, 1},
                    mode == nl::pc::kBios320x200x256 && v ? static_cast<uint8_t>(v + 40) : v);
      }
    }
    const Snapshot s = a.TakeSnapshot();
    ScreenComposer composer;
    int drawn = 0, ties = 0;
    for (const int aw : {1, 2, 3, 5, 7, 8, 9, 12, 16, 17}) {
      for (const int ah : {1, 2, 4, 9, 10, 20, 64, 65, 200}) {
        for (int trial = 0; trial < 60; ++trial) {
          const int x0 = static_cast<int>(next() % (w - aw + 1));
          const int y0 = static_cast<int>(next() % (h - std::min(ah, h) + 1));
          const int x1 = x0 + aw, y1 = std::min(h, y0 + ah);
          std::array<int, 256> count{};
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) ++count[s.pixels[static_cast<size_t>(y) * w + x]];
          int want = 0;
          for (int v = 1; v < 256; ++v)
            if (count[v] > count[want] || want == 0) want = count[v] ? v : want;
          for (int v = want + 1; want && v < 256; ++v) ties += count[v] == count[want] ? 1 : 0;
          drawn += want != 0;
          ASSERT_EQ(composer.BlockColour(s, x0, x1, y0, y1), want)
              << "mode " << int{mode} << " area " << x0 << "," << y0 << " " << aw << "x" << ah;
        }
      }
    }
    // The screens hold what the rule is about.
    EXPECT_GT(drawn, 1000);
    EXPECT_GT(ties, 0);
  }
}

TEST(ScreenComposer, HalfBlocksCarryTwoPixels) {
  Adapter a;
  a.SetMode(nl::pc::kBios320x200x256);
  // The top half of the picture red (colour 4), the bottom half blue (colour 1).
  std::vector<nl::pc::Point> top, bottom;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) (y < 100 ? top : bottom).push_back({x, y});
  a.PutPixels(top, 4);
  a.PutPixels(bottom, 1);
  const Snapshot s = a.TakeSnapshot();
  ScreenComposer composer;
  TermGrid g;
  // 3 columns x 1 row: a picture of 2 pixels high, red above blue in the same cells.
  composer.Compose(s, 3, 1, ColorDepth::kTrueColor, {}, true, g);
  const TermCell& c = g.At(0, 1);
  EXPECT_EQ(c.ch, U'\u2580');
  EXPECT_EQ(c.fg, (TermColor{TermColor::kRgb, 0xAA0000}));
  EXPECT_EQ(c.bg, (TermColor{TermColor::kRgb, 0x0000AA}));
}

TermGrid SmallGrid() {
  TermGrid g;
  g.Reset(3, 2);
  const TermColor white{TermColor::kIndexed, 7}, blue{TermColor::kIndexed, 4};
  g.At(0, 0) = {U'A', white, blue};
  g.At(0, 1) = {U'B', white, blue};
  g.At(1, 2) = {U'\u263A', white, TermColor{}};
  return g;
}

// A composer keeps the picture from frame to frame and looks again only at what changed; every
// frame must still be what a composer seeing that screen for the first time makes of it. The
// screen comes as the display takes it (copied into the same snapshot, which marks what the copy
// changed) and as new snapshots. A writer of the kept grid looks only at its changed cells, and
// must write what a writer looking at every cell writes.
TEST(ScreenComposer, EachFrameIsAsIfComposedAfresh) {
  struct {
    uint8_t mode;
    int cols, rows;
  } const cases[] = {{nl::pc::kBios640x480x16, 160, 50},
                     {nl::pc::kBios640x480x16, 80, 25},
                     {nl::pc::kBios320x200x256, 80, 25},
                     {nl::pc::kBios640x200x16, 97, 31},
                     // More picture rows than the mode has: areas share source rows.
                     {nl::pc::kBios640x200x16, 400, 150},
                     {nl::pc::kBios320x200x256, 400, 150},
                     // More picture columns than the mode has: a pixel lies in several areas.
                     {nl::pc::kBios640x480x16, 900, 300},
                     // Areas too large for kept counts.
                     {nl::pc::kBios640x480x16, 2, 1}};
  // The composer's snapshot copied into, taken anew, or viewed (its pixels the adapter's own): each
  // way on an adapter of its own, drawn alike, against one composer that sees every frame afresh.
  struct Way {
    explicit Way(const char* n) : name(n) {}
    const char* name;
    Adapter a;
    ScreenComposer kept;
    Snapshot kept_snap;
    TermGrid incremental;
    GridWriter tracking;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols));
    Way ways[] = {Way("copied"), Way("new snapshots"), Way("viewed")};
    for (Way& way : ways) way.a.SetMode(c.mode);
    const Adapter& reference = ways[0].a;
    GridWriter scanning;
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (int frame = 0; frame < 40; ++frame) {
      // Some scattered pixels, a run across a row, and now and then a palette change.
      std::vector<nl::pc::Point> points;
      const int w = reference.mode().width, h = reference.mode().height;
      for (int i = 0; i < 30; ++i)
        points.push_back({static_cast<int>(next() % w), static_cast<int>(next() % h)});
      const int y = static_cast<int>(next() % h);
      for (int x = static_cast<int>(next() % w); x < w; x += 3) points.push_back({x, y});
      const auto colour = static_cast<uint8_t>(frame % 3 == 0 ? 0 : next());
      std::vector<uint8_t> dac;
      if (frame % 7 == 0) {
        dac.push_back(static_cast<uint8_t>(next()));
        for (int k = 0; k < 3; ++k) dac.push_back(static_cast<uint8_t>(next() % 64));
      }
      for (Way& way : ways) {
        way.a.PutPixels(points, colour);
        if (!dac.empty()) {
          way.a.OutByte(0x3C8, dac[0]);
          for (int k = 1; k < 4; ++k) way.a.OutByte(0x3C9, dac[static_cast<size_t>(k)]);
        }
      }
      const Snapshot snap = reference.TakeSnapshot();
      TermGrid fresh;
      ScreenComposer once;
      once.Compose(snap, c.cols, c.rows, ColorDepth::k256, CellShape{}, true, fresh);
      std::string by_scan;
      scanning.Frame(fresh, false, by_scan);
      for (Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string_view how = way.name;
        if (how == "viewed") {
          way.a.ViewSnapshot(way.kept_snap, 0);
          way.kept.Compose(way.kept_snap, way.a.ViewedPixels(), c.cols, c.rows, ColorDepth::k256,
                           CellShape{}, true, way.incremental);
        } else {
          if (how == "copied") {
            way.a.CopySnapshot(way.kept_snap, 0);
          } else {
            way.kept_snap = way.a.TakeSnapshot();
          }
          way.kept.Compose(way.kept_snap, c.cols, c.rows, ColorDepth::k256, CellShape{}, true,
                           way.incremental);
        }
        const TermGrid& incremental = way.incremental;
        ASSERT_EQ(incremental.cells.size(), fresh.cells.size());
        for (size_t i = 0; i < fresh.cells.size(); ++i) {
          ASSERT_TRUE(incremental.cells[i].SameLook(fresh.cells[i]) &&
                      incremental.cells[i].fg == fresh.cells[i].fg)
              << "frame " << frame << ", cell " << i << ": " << incremental.cells[i].fg.value << "/"
              << incremental.cells[i].bg.value << " " << static_cast<int>(incremental.cells[i].ch)
              << " vs " << fresh.cells[i].fg.value << "/" << fresh.cells[i].bg.value << " "
              << static_cast<int>(fresh.cells[i].ch);
        }
        std::string by_changes;
        way.tracking.Frame(incremental, false, by_changes);
        ASSERT_EQ(by_changes, by_scan) << "frame " << frame;
      }
    }
  }
}

// A writer looks only at a grid's marked changes when it wrote, whole, the version they are
// relative to: not after a version it skipped, not for another composer's grid of the same
// layout, and not for a grid filled by hand; a copy of the version it wrote is that version.
TEST(GridWriter, LooksOnlyAtChangesFromTheVersionItWrote) {
  enum Step { kSkip, kWrite, kOtherComposer, kCopy, kByHand };
  const std::vector<std::vector<Step>> cases = {
      {kWrite, kWrite, kWrite},         {kWrite, kSkip, kWrite}, {kWrite, kSkip, kSkip, kWrite},
      {kWrite, kOtherComposer, kWrite}, {kWrite, kCopy, kWrite}, {kWrite, kByHand, kWrite}};
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    Adapter a, b;
    a.SetMode(nl::pc::kBios640x480x16);
    b.SetMode(nl::pc::kBios640x480x16);
    ScreenComposer composer, other;
    Snapshot snap, other_snap;
    TermGrid grid, other_grid;
    GridWriter tracking, scanning;
    int step_no = 0;
    for (const Step step : cases[c]) {
      // Each step draws a band of its own, on both adapters alike.
      std::vector<nl::pc::Point> points;
      for (int x = 0; x < 640; ++x) points.push_back({x, 40 * ++step_no % 480});
      for (Adapter* ad : {&a, &b}) ad->PutPixels(points, static_cast<uint8_t>(step_no + 8));
      a.CopySnapshot(snap, 0);
      composer.Compose(snap, 80, 25, ColorDepth::k256, CellShape{}, true, grid);
      const TermGrid* want = &grid;
      TermGrid made;
      if (step == kOtherComposer) {
        // Its second version's changes are a band of its own alone.
        b.CopySnapshot(other_snap, 0);
        other.Compose(other_snap, 80, 25, ColorDepth::k256, CellShape{}, true, other_grid);
        std::vector<nl::pc::Point> band;
        for (int x = 0; x < 640; ++x) band.push_back({x, 470});
        b.PutPixels(band, 14);
        b.CopySnapshot(other_snap, 0);
        other.Compose(other_snap, 80, 25, ColorDepth::k256, CellShape{}, true, other_grid);
        want = &other_grid;
      } else if (step == kCopy) {
        made = grid;
        want = &made;
      } else if (step == kByHand) {
        made.Reset(80, 25);
        made.cells = grid.cells;
        want = &made;
      }
      if (step == kSkip) continue;
      TermGrid afresh = *want;
      afresh.changed_since = 0;
      std::string by_changes, by_scan;
      tracking.Frame(*want, false, by_changes);
      scanning.Frame(afresh, false, by_scan);
      EXPECT_EQ(by_changes, by_scan) << "step " << step_no;
    }
  }
}

TEST(GridWriter, FirstFrameClearsAndWritesTheCells) {
  GridWriter w;
  std::string out;
  w.Frame(SmallGrid(), false, out);
  EXPECT_EQ(out,
            "\x1b[0m\x1b[?7l\x1b[H\x1b[2J"  // clear, autowrap off
            "\x1b[?25l"                     // cursor hidden while it draws
            "\x1b[37;44mAB"                 // the blue cells in one run
            "\x1b[2;3H\x1b[49m" +
                Utf8(U'\u263A'));
  EXPECT_TRUE(OnlyEscapesAndText(out));
}

TEST(GridWriter, SecondFrameWritesOnlyTheChange) {
  GridWriter w;
  std::string out;
  TermGrid g = SmallGrid();
  w.Frame(g, false, out);
  out.clear();
  w.Frame(g, false, out);
  EXPECT_EQ(out, "") << "nothing changed";
  g.At(0, 1).ch = U'C';
  w.Frame(g, false, out);
  EXPECT_EQ(out, "\x1b[1;2H\x1b[44mC");
  out.clear();
  // Inside a synchronized update when the terminal has them.
  g.At(1, 0) = {U'x', {TermColor::kRgb, 0x010203}, {TermColor::kRgb, 0xFFFFFF}};
  w.Frame(g, true, out);
  EXPECT_EQ(out, "\x1b[?2026h\x1b[2H\x1b[38;2;1;2;3;48;2;255;255;255mx\x1b[?2026l");
}

using nl::test::TerminalModel;

// A one-pixel outline over black turns its halves from cell to cell; written as it is, every cell
// would change both colours of the pen.
TEST(GridWriter, HalvesAreTurnedToKeepThePen) {
  const TermColor red{TermColor::kRgb, 0xAA0000}, black{TermColor::kRgb, 0};
  TermGrid g;
  g.Reset(20, 1);
  for (int c = 0; c < 20; ++c)
    g.At(0, c) = c % 2 ? TermCell{U'\u2580', black, red} : TermCell{U'\u2580', red, black};
  GridWriter w;
  std::string out;
  w.Frame(g, false, out);
  size_t pens = 0;
  for (size_t at = out.find("\x1b[38;2;"); at != std::string::npos;
       at = out.find("\x1b[38;2;", at + 1))
    ++pens;
  EXPECT_EQ(pens, 1u) << "the foreground is set once for the row";
  TerminalModel screen(20, 1);
  screen.Feed(out);
  EXPECT_EQ(screen.unknown, "") << "sequences the writer does not use";
  for (int c = 0; c < 20; ++c) {
    const TermCell shown = TerminalModel::Look(screen.cells[static_cast<size_t>(c)]);
    EXPECT_TRUE(shown.SameLook(g.At(0, c)) && shown.fg == g.At(0, c).fg) << "cell " << c;
  }
}

// Circles of a few colours crossing each other: the cells are written a pen at a time, each pen
// set once, wherever its cells lie; a frame its budget cuts is written from the top.
TEST(GridWriter, CellsAreWrittenAPenAtATimeUnlessTheBudgetCutsTheFrame) {
  const TermColor black{TermColor::kRgb, 0}, red{TermColor::kRgb, 0xAA0000},
      green{TermColor::kRgb, 0x00AA00}, blue{TermColor::kRgb, 0x0000AA};
  const TermCell pens[] = {{U'\u2580', red, black},
                           {U'\u2580', black, green},
                           {U'\u2580', blue, red},
                           {U' ', blue, blue}};
  TermGrid g;
  g.Reset(24, 6);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 24; ++c) g.At(r, c) = TermCell{U' ', black, black};
  GridWriter w;
  std::string out;
  w.Frame(g, false, out);
  // Every other cell changes, the pens taking turns along each row.
  int n = 0;
  for (int r = 0; r < 6; ++r)
    for (int c = r % 2; c < 24; c += 2) g.At(r, c) = pens[n++ % 4];
  out.clear();
  ASSERT_TRUE(w.Frame(g, false, out));
  const auto count = [](const std::string& bytes, std::string_view what) {
    size_t k = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++k;
    return k;
  };
  // Red over black and black over green are one pen turned; blue over red another; blue alone
  // the last: one SGR each, set from the black of the clear.
  EXPECT_LE(count(out, "m"), 4u) << testing::PrintToString(out);
  TerminalModel screen(24, 6);
  {
    GridWriter fresh;
    std::string all;
    TermGrid blank;
    blank.Reset(24, 6);
    for (TermCell& c : blank.cells) c = TermCell{U' ', black, black};
    fresh.Frame(blank, false, all);
    screen.Feed(all);
  }
  screen.Feed(out);
  EXPECT_EQ(screen.unknown, "");
  for (size_t i = 0; i < g.cells.size(); ++i) {
    const TermCell shown = TerminalModel::Look(screen.cells[i]);
    const TermCell want = TerminalModel::Look(g.cells[i]);
    EXPECT_TRUE(shown.SameLook(want) && shown.fg == want.fg) << "cell " << i;
  }
  // The same change under a budget that cuts it: what is written is the top rows' cells.
  GridWriter cut;
  std::string first;
  TermGrid before = g;
  for (TermCell& c : before.cells) c = TermCell{U' ', black, black};
  cut.Frame(before, false, first);
  first.clear();
  EXPECT_FALSE(cut.Frame(g, false, first, 120));
  TerminalModel partial(24, 6);
  partial.Feed(std::string("\x1b[48;2;0;0;0m\x1b[2J"));
  partial.Feed(first);
  int last_changed_row = -1, first_unchanged_row = 6;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 24; ++c) {
      const TermCell shown = TerminalModel::Look(partial.cells[static_cast<size_t>(r) * 24 + c]);
      const bool written = shown.SameLook(g.At(r, c)) && !(g.At(r, c).SameLook(before.At(r, c)));
      const bool left_out = !shown.SameLook(g.At(r, c));
      if (written) last_changed_row = std::max(last_changed_row, r);
      if (left_out) first_unchanged_row = std::min(first_unchanged_row, r);
    }
  EXPECT_LE(last_changed_row, first_unchanged_row) << "a cut frame's cells not from the top";
}

// Frame after frame of half blocks in a few colours: whatever the writer turns, the terminal shows
// the grid, whether its erase paints the current background or, as GNU screen's, its own.
TEST(GridWriter, TheTerminalShowsTheGrid) {
  for (const bool erase_fills : {true, false}) {
    SCOPED_TRACE(erase_fills ? "erase in the current background" : "erase in its own");
    const TermColor colours[] = {{TermColor::kRgb, 0},
                                 {TermColor::kRgb, 0xAA0000},
                                 {TermColor::kRgb, 0x00AA00},
                                 TermColor{}};
    TermGrid g;
    g.Reset(17, 5);
    GridWriter w;
    w.SetEraseFillsBackground(erase_fills);
    TerminalModel screen(17, 5);
    screen.erase_fills = erase_fills;
    uint32_t seed = 99;
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (int frame = 0; frame < 30; ++frame) {
      // Some frames change a few cells, some most of them (the writer clears first then).
      const int changes = frame % 5 == 0 ? 80 : 6;
      for (int k = 0; k < changes; ++k) {
        const TermColor a = colours[next() % 4], b = colours[next() % 4];
        g.At(static_cast<int>(next() % 5), static_cast<int>(next() % 17)) =
            a == b ? TermCell{U' ', a, b} : TermCell{U'\u2580', a, b};
      }
      std::string out;
      w.Frame(g, false, out);
      screen.Feed(out);
      ASSERT_EQ(screen.unknown, "") << "frame " << frame << ": sequences the writer does not use";
      for (size_t i = 0; i < g.cells.size(); ++i) {
        const TermCell shown = TerminalModel::Look(screen.cells[i]);
        const TermCell want = TerminalModel::Look(g.cells[i]);
        ASSERT_TRUE(shown.SameLook(want) && shown.fg == want.fg)
            << "frame " << frame << ", cell " << i;
      }
    }
  }
}

// The screens the program shows, composed and written frame after frame into a terminal whose
// erase leaves its own background (GNU screen): the menu's blue band and boxes, a picture's black
// and its colours, and the menu again after the picture, every cell as the grid has it.
TEST(GridWriter, WithoutBackgroundEraseEveryColouredCellIsWritten) {
  Adapter a;
  a.SetMode(nl::pc::kBiosText80x25);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      a.WriteCell(
          r, c,
          {static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r < 3         ? 0x1F
                                                                          : (r + c) % 7 ? 0x17
                                                                                        : 0x4E)});
  const Snapshot menu = a.TakeSnapshot();
  a.SetMode(nl::pc::kBios640x480x16);
  std::vector<nl::pc::Point> ring;
  for (int x = 100; x < 500; ++x) ring.push_back({x, 240});
  a.PutPixels(ring, 12);
  const Snapshot picture = a.TakeSnapshot();
  for (ColorDepth depth : {ColorDepth::kTrueColor, ColorDepth::k256, ColorDepth::k16}) {
    SCOPED_TRACE(static_cast<int>(depth));
    ScreenComposer composer;
    TermGrid g;
    GridWriter w;
    w.SetEraseFillsBackground(false);
    TerminalModel screen(80, 25);
    screen.erase_fills = false;
    int step = 0;
    for (const Snapshot* s : {&menu, &picture, &menu, &picture}) {
      composer.Compose(*s, 80, 25, depth, CellShape{}, true, g);
      std::string out;
      w.Frame(g, false, out);
      screen.Feed(out);
      for (size_t i = 0; i < g.cells.size(); ++i) {
        const TermCell shown = TerminalModel::Look(screen.cells[i]);
        const TermCell want = TerminalModel::Look(g.cells[i]);
        ASSERT_TRUE(shown.SameLook(want) && shown.fg == want.fg)
            << "step " << step << ", cell " << i << ": background " << shown.bg.value << " for "
            << want.bg.value;
      }
      ++step;
    }
  }
}

// On a slow link without background erase, frames cut short by their budget go on where the
// last one stopped: a clear would leave blanks of the terminal's own colour and begin again, so
// a whole screen of black after a picture would never be drawn.
TEST(GridWriter, WithoutBackgroundEraseFramesCutShortAddUp) {
  const TermColor black{TermColor::kIndexed, 0};
  TermGrid picture, menu;
  picture.Reset(80, 25);
  menu.Reset(80, 25);
  for (int i = 0; i < 80 * 25; ++i) {
    const auto v = static_cast<uint32_t>(i * 7 % 16);
    picture.cells[static_cast<size_t>(i)] = {
        U'\u2580', {TermColor::kIndexed, v}, {TermColor::kIndexed, (v + 3) % 16}};
    menu.cells[static_cast<size_t>(i)] = {
        i % 80 < 30 ? U'a' : U' ', {TermColor::kIndexed, 7}, black};
  }
  TerminalModel screen(80, 25);
  screen.erase_fills = false;
  GridWriter whole, cut;
  for (GridWriter* w : {&whole, &cut}) {
    w->SetEraseFillsBackground(false);
    std::string out;
    w->Frame(picture, false, out);
    if (w == &cut) screen.Feed(out);
  }
  std::string at_once;
  ASSERT_TRUE(whole.Frame(menu, false, at_once));
  size_t bytes = 0;
  int frames = 0;
  for (bool done = false; !done; ++frames) {
    ASSERT_LT(frames, 100) << "the frames never drew the whole screen";
    std::string out;
    done = cut.Frame(menu, false, out, 256);
    bytes += out.size();
    screen.Feed(out);
  }
  // Each frame adds no more than its moves and pen to what one frame would have written.
  EXPECT_LE(bytes, at_once.size() + 64 * static_cast<size_t>(frames)) << frames << " frames";
  for (size_t i = 0; i < menu.cells.size(); ++i)
    ASSERT_TRUE(TerminalModel::Look(screen.cells[i]).SameLook(TerminalModel::Look(menu.cells[i])))
        << "cell " << i;
}

TEST(EraseFillsBackground, FromTermAndWhoRunsTheProgram) {
  const char* tmux = "/tmp/tmux-0/default,1,0";
  const char* sty = "1234.pts-0.host";
  struct {
    const char *term, *tmux, *sty;
    bool fills;
  } const cases[] = {
      {"xterm", nullptr, nullptr, true},
      {"xterm-256color", nullptr, nullptr, true},
      {"linux", nullptr, nullptr, true},
      {"rxvt-unicode", nullptr, nullptr, true},
      {nullptr, nullptr, nullptr, true},
      {"tmux-256color", tmux, nullptr, true},  // tmux paints it
      {"screen", tmux, nullptr, true},         // tmux's own default TERM
      {"screen", nullptr, sty, false},         // GNU screen
      {"screen.xterm-256color", nullptr, sty, false},
      {"screen-256color", nullptr, nullptr, false},  // GNU screen, STY lost
      {"screen", tmux, sty, false},                  // one inside the other: which is not known
      {"screen", "", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(none)") + (c.tmux ? " TMUX" : "") +
                 (c.sty ? " STY" : ""));
    EXPECT_EQ(EraseFillsBackground(c.term, c.tmux, c.sty), c.fills);
  }
}

TEST(GridWriter, BlankOverBlankOfAnotherForegroundIsNoChange) {
  GridWriter w;
  std::string out;
  TermGrid g;
  g.Reset(2, 1);
  g.At(0, 0) = {U' ', {TermColor::kIndexed, 1}, {TermColor::kIndexed, 2}};
  w.Frame(g, false, out);
  out.clear();
  g.At(0, 0).fg = {TermColor::kIndexed, 3};
  w.Frame(g, false, out);
  EXPECT_EQ(out, "");
}

TEST(GridWriter, AResizeRedrawsEverything) {
  GridWriter w;
  std::string out;
  w.Frame(SmallGrid(), false, out);
  TermGrid big = SmallGrid();
  big.Reset(4, 2);
  big.At(0, 0) = {U'A', {TermColor::kIndexed, 7}, {TermColor::kIndexed, 4}};
  out.clear();
  w.Frame(big, false, out);
  EXPECT_EQ(out, "\x1b[0m\x1b[?7l\x1b[H\x1b[2J\x1b[37;44mA");
}

TEST(GridWriter, CursorGoesWhereTheScreenHasIt) {
  GridWriter w;
  std::string out;
  TermGrid g = SmallGrid();
  w.Frame(g, false, out);
  out.clear();
  g.cursor_visible = true;
  g.cursor_row = 1;
  g.cursor_col = 0;
  w.Frame(g, false, out);
  EXPECT_EQ(out, "\x1b[2H\x1b[?25h");
  out.clear();
  w.Frame(g, false, out);
  EXPECT_EQ(out, "");
}

TEST(GridWriter, WholeMenuScreenHasNoRawControlBytes) {
  Adapter a;
  a.SetMode(nl::pc::kBiosText80x25);
  for (int i = 0; i < 256; ++i)
    a.WriteCell(i / 80, i % 80, {static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
  const Snapshot s = a.TakeSnapshot();
  for (ColorDepth d : {ColorDepth::kTrueColor, ColorDepth::k256, ColorDepth::k16}) {
    ScreenComposer composer;
    TermGrid g;
    composer.Compose(s, 80, 25, d, {}, true, g);
    GridWriter w;
    std::string out;
    w.Frame(g, true, out);
    EXPECT_TRUE(OnlyEscapesAndText(out));
  }
}

bool OnlyAscii(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<uint8_t>(c) > 127) return false;
  return true;
}

// In a locale that is not UTF-8 nothing but ASCII reaches the terminal: every code of code page
// 437 in text modes, pictures of every graphics mode at every depth, frame after frame, and the
// text written before the program's first mode. In UTF-8 the same screens do use UTF-8.
TEST(ScreenComposer, AsciiCharsetWritesNoByteAboveAscii) {
  const uint8_t modes[] = {nl::pc::kBiosText80x25, nl::pc::kBiosText40x25, nl::pc::kBios640x200x16,
                           nl::pc::kBios640x480x16, nl::pc::kBios320x200x256};
  for (uint8_t mode : modes) {
    for (ColorDepth depth :
         {ColorDepth::kTrueColor, ColorDepth::k256, ColorDepth::k16, ColorDepth::kNone}) {
      SCOPED_TRACE(std::to_string(mode) + " depth " + std::to_string(static_cast<int>(depth)));
      for (Charset charset : {Charset::kAscii, Charset::kUtf8}) {
        Adapter a;
        a.SetMode(mode);
        ScreenComposer composer;
        composer.SetCharset(charset);
        TermGrid g;
        GridWriter w;
        bool ascii = true;
        for (int frame = 0; frame < 4; ++frame) {
          if (a.mode().graphics) {
            std::vector<nl::pc::Point> points;
            for (int x = 0; x < a.mode().width; x += 2)
              points.push_back({x, (x * 7 + frame * 31) % a.mode().height});
            a.PutPixels(points, static_cast<uint8_t>(frame * 5 + 1));
          } else {
            for (int i = 0; i < 256; ++i)
              a.WriteCell((i + frame) / a.mode().columns % 25, (i + frame) % a.mode().columns,
                          {static_cast<uint8_t>(i), static_cast<uint8_t>(i + frame)});
          }
          composer.Compose(a.TakeSnapshot(), 97, 31, depth, CellShape{}, true, g);
          std::string out;
          w.Frame(g, frame % 2 == 0, out);
          EXPECT_TRUE(OnlyEscapesAndText(out));
          ascii = ascii && OnlyAscii(out);
        }
        EXPECT_EQ(ascii, charset == Charset::kAscii);
      }
    }
  }
  Adapter a;
  InlineWriter w;
  w.SetCharset(Charset::kAscii);
  for (int i = 1; i < 256; ++i)
    a.Teletype(static_cast<uint8_t>(i == 7 || i == 8 || i == 10 || i == 13 ? 'x' : i));
  std::string out;
  w.Frame(a.TakeSnapshot(), 80, ColorDepth::k16, out);
  EXPECT_FALSE(out.empty());
  EXPECT_TRUE(OnlyAscii(out));
}

// In ASCII a picture is drawn in coloured blanks, each cell one area of pixels; text shows code
// page 437 by look-alikes.
TEST(ScreenComposer, AsciiPictureIsColouredBlanksOneAreaACell) {
  Adapter a;
  a.SetMode(nl::pc::kBios640x480x16);
  std::vector<nl::pc::Point> lower;
  for (int y = 240; y < 480; ++y)
    for (int x = 0; x < 640; ++x) lower.push_back({x, y});
  a.PutPixels(lower, 4);
  ScreenComposer composer;
  composer.SetCharset(Charset::kAscii);
  TermGrid g;
  composer.Compose(a.TakeSnapshot(), 40, 30, ColorDepth::k16, CellShape{}, true, g);
  // 40 columns of cells two pixels high make a picture 15 rows high, from row 7.
  const TermColor black = QuantizeColor({0, 0, 0}, ColorDepth::k16);
  const TermColor red = QuantizeColor({0xAA, 0, 0}, ColorDepth::k16);
  for (int r = 7; r < 22; ++r) {
    for (int c = 0; c < 40; ++c) {
      const TermCell& t = g.At(r, c);
      EXPECT_EQ(t.ch, U' ');
      // A cell's area of rows: above the middle black, below it red; the row across it shows
      // the colour drawn most, red.
      const bool in_red = (r - 7) * 2 + 1 >= 15;
      EXPECT_EQ(t.bg, in_red ? red : black) << r << "," << c;
    }
  }
  a.SetMode(nl::pc::kBiosText80x25);
  const uint8_t codes[] = {0x81, 0xC9, 0xCD, 0xBA, 0xB0, 0xDB, 0x10, 'A'};
  const char want[] = {'u', '+', '=', '|', '.', '#', '>', 'A'};
  for (int i = 0; i < 8; ++i) a.WriteCell(0, i, {codes[i], 0x07});
  composer.Compose(a.TakeSnapshot(), 80, 25, ColorDepth::k16, CellShape{}, true, g);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g.At(0, i).ch, static_cast<char32_t>(want[i])) << i;
}

TEST(CodesetIsUtf8, FromTheLocalesName) {
  for (const char* name : {"UTF-8", "utf8", "utf-8", "UTF8"}) EXPECT_TRUE(CodesetIsUtf8(name));
  for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R", "", "UTF-16"})
    EXPECT_FALSE(CodesetIsUtf8(name)) << name;
  EXPECT_FALSE(CodesetIsUtf8(nullptr));
}

TEST(InlineWriter, AsFoundUntilTheMachineWrites) {
  Adapter a;
  InlineWriter w;
  std::string out;
  w.Frame(a.TakeSnapshot(), 80, ColorDepth::k256, out);
  EXPECT_EQ(out, "") << "the terminal stays as found, cursor and all";
  // The error report's start: a line end, then the message at the cursor.
  for (char c : std::string("\r\nBad")) a.Teletype(static_cast<uint8_t>(c));
  w.Frame(a.TakeSnapshot(), 80, ColorDepth::k256, out);
  // Relative moves only: down by a line feed (which scrolls at the bottom), never a clear.
  EXPECT_EQ(out, "\r\nBad");
  out.clear();
  for (char c : std::string("\r\n\r\nKey")) a.Teletype(static_cast<uint8_t>(c));
  w.Frame(a.TakeSnapshot(), 80, ColorDepth::k256, out);
  EXPECT_EQ(out, "\r\n\r\nKey");
  out.clear();
  // Clipped to a narrow terminal, nothing wraps.
  for (char c : std::string("\r\n0123456789")) a.Teletype(static_cast<uint8_t>(c));
  w.Frame(a.TakeSnapshot(), 4, ColorDepth::k256, out);
  EXPECT_EQ(out, "\r\n0123\r\x1b[3C");
}

TEST(Options, Colors) {
  EXPECT_EQ(ParseOptions({}).options.display.colors, ColorMode::kAuto);
  EXPECT_EQ(ParseOptions({"--colors=truecolor"}).options.display.colors, ColorMode::kTrueColor);
  EXPECT_EQ(ParseOptions({"--colors=256"}).options.display.colors, ColorMode::k256);
  EXPECT_EQ(ParseOptions({"--colors=16"}).options.display.colors, ColorMode::k16);
  EXPECT_EQ(ParseOptions({"--colors=auto"}).options.display.colors, ColorMode::kAuto);
  EXPECT_FALSE(ParseOptions({"--colors=8"}).error.empty());
  EXPECT_FALSE(ParseOptions({"--colors"}).error.empty());
}

}  // namespace
