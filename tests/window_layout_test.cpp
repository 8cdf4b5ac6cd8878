// The window's picture without a display: 4:3 areas, crisp scaling, colours and the text screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "display/render.h"
#include "display/scaler.h"
#include "frontend/screenshot.h"
#include "pc/adapter.h"
#include "pc/font.h"

namespace {

using nl::display::ComputeScaling;
using nl::display::PictureArea;
using nl::display::Rect;

TEST(WindowLayout, PictureAreaIsCentredFourByThree) {
  struct Case {
    int w, h;
    Rect area;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1280, 960, {0, 0, 1280, 960}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {800, 1000, {0, 200, 800, 600}},
      {1001, 480, {180, 0, 640, 480}},
      {641, 481, {0, 0, 641, 481}},
      {1, 1, {0, 0, 1, 1}},
      {0, 0, {0, 0, 1, 1}},
      {2, 1000, {0, 499, 2, 2}},
      {1000, 2, {498, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Rect r = PictureArea(c.w, c.h);
    EXPECT_EQ(r, c.area);
    // Never outside the window, never more than a pixel from 4:3.
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, std::max(c.w, 1));
    EXPECT_LE(r.y + r.h, std::max(c.h, 1));
    EXPECT_LE(std::abs(r.w * 3 - r.h * 4), 4);
  }
}

// The part of a drawable to put: an empty rectangle, wherever it lies, adds nothing.
TEST(WindowLayout, UnionHoldsBothRectangles) {
  struct Case {
    Rect a, b, both;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{}, {3, 4, 5, 6}, {3, 4, 5, 6}},
      {{3, 4, 5, 6}, {}, {3, 4, 5, 6}},
      {{100, 100, 0, 50}, {3, 4, 5, 6}, {3, 4, 5, 6}},
      {{3, 4, 5, 6}, {100, 100, 50, 0}, {3, 4, 5, 6}},
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{20, 30, 4, 2}, {1, 2, 3, 4}, {1, 2, 23, 30}},
      {{0, 0, 100, 100}, {10, 10, 5, 5}, {0, 0, 100, 100}},
      {{10, 0, 1, 1}, {0, 10, 1, 1}, {0, 0, 11, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(
        std::array{c.a.x, c.a.y, c.a.w, c.a.h, c.b.x, c.b.y, c.b.w, c.b.h}));
    EXPECT_EQ(nl::display::Union(c.a, c.b), c.both);
    EXPECT_EQ(nl::display::Union(c.b, c.a), c.both);
  }
}

TEST(WindowLayout, EachModeEnlargesToTheNextWholeMultiple) {
  struct Case {
    int image_w, image_h;  // the mode's own pixels
    int window_w, window_h;
    int mx, my;
  };
  const Case cases[] = {
      // 720x400 text, 320x200, 640x200 and 640x480 graphics.
      {720, 400, 640, 480, 1, 2},   {720, 400, 1280, 960, 2, 3}, {720, 400, 720, 540, 1, 2},
      {720, 400, 1440, 1080, 2, 3}, {320, 200, 640, 480, 2, 3},  {320, 200, 1280, 960, 4, 5},
      {320, 200, 1920, 1080, 5, 6}, {640, 200, 640, 480, 1, 3},  {640, 200, 1280, 960, 2, 5},
      {640, 480, 640, 480, 1, 1},   {640, 480, 1280, 960, 2, 2}, {640, 480, 1281, 961, 3, 3},
      {640, 480, 320, 240, 1, 1},   {640, 480, 1, 1, 1, 1},      {320, 200, 3840, 2160, 9, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.image_w) + "x" + std::to_string(c.image_h) + " in " +
                 std::to_string(c.window_w) + "x" + std::to_string(c.window_h));
    const auto s = ComputeScaling(c.window_w, c.window_h, c.image_w, c.image_h);
    EXPECT_EQ(s.multiple_x, c.mx);
    EXPECT_EQ(s.multiple_y, c.my);
    // The enlargement covers the area, and one multiple less would not (unless it is 1).
    EXPECT_GE(c.image_w * s.multiple_x, s.area.w);
    EXPECT_GE(c.image_h * s.multiple_y, s.area.h);
    if (s.multiple_x > 1) {
      EXPECT_LT(c.image_w * (s.multiple_x - 1), s.area.w);
    }
    if (s.multiple_y > 1) {
      EXPECT_LT(c.image_h * (s.multiple_y - 1), s.area.h);
    }
  }
}

TEST(WindowLayout, OpensAtTheLargestWholeMultipleThatFits) {
  EXPECT_EQ(nl::display::InitialWindowSize(1280, 1024), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(nl::display::InitialWindowSize(1920, 1050), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(nl::display::InitialWindowSize(1920, 1440), (Rect{0, 0, 1920, 1440}));
  EXPECT_EQ(nl::display::InitialWindowSize(3840, 2110), (Rect{0, 0, 2560, 1920}));
  EXPECT_EQ(nl::display::InitialWindowSize(1279, 959), (Rect{0, 0, 640, 480}));
  EXPECT_EQ(nl::display::InitialWindowSize(640, 480), (Rect{0, 0, 640, 480}));
  // Smaller than one multiple: the largest 4:3 size on it.
  EXPECT_EQ(nl::display::InitialWindowSize(600, 400), (Rect{0, 0, 533, 400}));
}

TEST(WindowLayout, EverySixBitLevelWidensToEightBits) {
  std::array<nl::pc::Rgb666, 256> dac{};
  for (int v = 0; v < 64; ++v)
    dac[v] = {static_cast<uint8_t>(v), static_cast<uint8_t>(63 - v), static_cast<uint8_t>(v)};
  const auto argb = nl::display::ArgbPalette(nl::display::ExpandPalette(dac));
  for (int v = 0; v < 64; ++v) {
    SCOPED_TRACE(v);
    const uint32_t wide = static_cast<uint32_t>((v << 2) | (v >> 4));
    const uint32_t inverse = static_cast<uint32_t>(((63 - v) << 2) | ((63 - v) >> 4));
    EXPECT_EQ(argb[v], 0xFF000000u | wide << 16 | inverse << 8 | wide);
  }
  EXPECT_EQ(argb[63] & 0xFF, 255u);
  EXPECT_EQ(argb[255], 0xFF000000u);
}

// A palette write reaches every pixel of that index at the next frame, and no other pixel.
TEST(WindowLayout, PaletteWriteRecoloursEveryPixelOfItsIndex) {
  nl::pc::Adapter adapter;
  adapter.SetMode(nl::pc::kBios320x200x256);
  std::vector<nl::pc::Point> points;
  for (int x = 0; x < 320; x += 3) points.push_back({x, x % 200});
  adapter.PutPixels(points, 17);
  adapter.PutPixels(std::vector<nl::pc::Point>{{1, 0}}, 18);
  nl::display::IndexedImage image;
  std::vector<uint32_t> frame(320 * 200);
  nl::display::RenderScreen(adapter.TakeSnapshot(), image);
  nl::display::ExpandToArgb(image, frame.data(), 320 * 4);
  const uint32_t before17 = frame[0], before18 = frame[1];

  for (uint8_t b : {uint8_t{17}, uint8_t{63}, uint8_t{0}, uint8_t{40}})
    adapter.OutByte(b == 17 ? nl::pc::kDacWriteIndexPort : nl::pc::kDacDataPort, b);
  nl::display::RenderScreen(adapter.TakeSnapshot(), image);
  nl::display::ExpandToArgb(image, frame.data(), 320 * 4);
  const uint32_t expected = 0xFF000000u | 0xFFu << 16 | 0x00u << 8 | 0xA2u;
  EXPECT_NE(before17, expected);
  for (const auto& p : points) EXPECT_EQ(frame[static_cast<size_t>(p.y) * 320 + p.x], expected);
  EXPECT_EQ(frame[1], before18);
  EXPECT_EQ(frame[2], 0xFF000000u);  // index 0 stays black
}

TEST(WindowLayout, ExpansionKeepsToTheDestinationPitch) {
  nl::display::IndexedImage image;
  image.width = 3;
  image.height = 2;
  image.pixels = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 7; ++i)
    image.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2), 0};
  std::vector<uint32_t> dst(5 * 2, 0x12345678u);  // rows of 5 words for 3 pixels
  nl::display::ExpandToArgb(image, dst.data(), 5 * 4);
  EXPECT_EQ(dst[0], 0xFF010200u);
  EXPECT_EQ(dst[2], 0xFF030600u);
  EXPECT_EQ(dst[3], 0x12345678u);  // the padding is not touched
  EXPECT_EQ(dst[5], 0xFF040800u);
  EXPECT_EQ(dst[7], 0xFF060C00u);
  EXPECT_EQ(dst[8], 0x12345678u);
}

// A known text screen, drawn as the window draws it: glyph pixels, the ninth column, blink and
// the cursor.
TEST(WindowLayout, TextScreenDrawsCellsBlinkAndCursor) {
  nl::pc::Adapter adapter;
  adapter.WriteCell(0, 0, {'A', 0x1F});   // bright white on blue
  adapter.WriteCell(0, 1, {0xC4, 0x1F});  // a line-drawing character reaches the ninth column
  adapter.WriteCell(2, 5, {'B', 0x8E});   // blinking yellow on black
  adapter.SetCursor(24, 79);
  adapter.SetCursorShape(0x0607);
  const nl::pc::Snapshot s = adapter.TakeSnapshot();

  nl::display::IndexedImage on, off;
  nl::display::RenderScreen(s, on, true, true);
  nl::display::RenderScreen(s, off, false, true);
  ASSERT_EQ(on.width, 720);
  ASSERT_EQ(on.height, 400);
  auto at = [](const nl::display::IndexedImage& im, int x, int y) {
    return im.pixels[static_cast<size_t>(y) * im.width + x];
  };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = nl::pc::kFont8x16['A'][y] & (0x80 >> x);
      EXPECT_EQ(at(on, x, y), lit ? 15 : 1) << x << "," << y;
    }
    EXPECT_EQ(at(on, 8, y), 1);  // letters leave the ninth column to the background
    const bool line_lit = nl::pc::kFont8x16[0xC4][y] & 0x01;
    EXPECT_EQ(at(on, 9 + 8, y), line_lit ? 15 : 1);
  }
  // The blinking cell shows its glyph in one phase and its background only in the other.
  int lit_on = 0, lit_off = 0;
  for (int y = 32; y < 48; ++y)
    for (int x = 45; x < 54; ++x) {
      lit_on += at(on, x, y) == 14;
      lit_off += at(off, x, y) == 14;
      EXPECT_TRUE(at(off, x, y) == 0);
    }
  EXPECT_GT(lit_on, 10);
  EXPECT_EQ(lit_off, 0);
  // The cursor's scan lines 6 to 7 of eight are lines 12 to 15 of the 16-line cell.
  for (int y = 384; y < 400; ++y) EXPECT_EQ(at(on, 711 + 4, y), y >= 396 ? 7 : 0) << y;
  // A hidden cursor shape draws nothing.
  adapter.SetCursorShape(0x2707);
  nl::display::IndexedImage hidden;
  nl::display::RenderScreen(adapter.TakeSnapshot(), hidden, true, true);
  EXPECT_EQ(at(hidden, 715, 398), 0);
  EXPECT_EQ(on.palette[1], (nl::display::Rgb888{0, 0, 170}));
}

TEST(WindowScreenshot, NamesCarryTheTimeAndASuffix) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(nl::frontend::ScreenshotName(t, 0), "nightlights-20260102-030405.png");
  EXPECT_EQ(nl::frontend::ScreenshotName(t, 2), "nightlights-20260102-030405-2.png");
}

TEST(WindowScreenshot, NeverOverwritesAFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("nl-shot-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::tm t{};
  t.tm_year = 126;
  t.tm_mday = 1;
  const fs::path first = dir / nl::frontend::ScreenshotName(t, 0);
  std::ofstream(first) << "keep";
  nl::pc::Adapter adapter;
  nl::display::IndexedImage image;
  nl::display::RenderScreen(adapter.TakeSnapshot(), image);
  std::string error;
  const std::string a = nl::frontend::SaveNewScreenshot(image, dir.string(), t, &error);
  const std::string b = nl::frontend::SaveNewScreenshot(image, dir.string(), t, &error);
  EXPECT_EQ(a, (dir / nl::frontend::ScreenshotName(t, 1)).string());
  EXPECT_EQ(b, (dir / nl::frontend::ScreenshotName(t, 2)).string());
  EXPECT_EQ(fs::file_size(first), 4u);
  EXPECT_GT(fs::file_size(a), 100u);
  const std::string none =
      nl::frontend::SaveNewScreenshot(image, (dir / "missing").string(), t, &error);
  EXPECT_TRUE(none.empty());
  EXPECT_NE(error.find("missing"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace

namespace {

using nl::display::CrispScaler;

// Every source line gets the same share of the output, to within a few hundredths of a pixel:
// no line of the picture is drawn taller than another.
TEST(WindowScaler, EachSourceLineGetsAnEvenShare) {
  struct Case {
    int source, out;
  };
  const Case cases[] = {{200, 960},  {200, 480},  {400, 960},  {720, 1280}, {320, 1280},
                        {640, 1440}, {400, 1080}, {200, 1001}, {480, 961}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.out));
    const int multiple = (c.out + c.source - 1) / c.source;
    const CrispScaler::Taps t = CrispScaler::MakeTaps(c.source, multiple, c.out);
    std::vector<double> share(static_cast<size_t>(c.source), 0.0);
    for (int i = 0; i < c.out; ++i) {
      const auto k = static_cast<size_t>(i);
      const double w = t.weight[k] / 256.0;
      ASSERT_GE(t.first[k], 0);
      ASSERT_LT(t.second[k], c.source);
      // At most two neighbouring lines meet in one output line.
      ASSERT_TRUE(t.second[k] == t.first[k] || t.second[k] == t.first[k] + 1);
      share[static_cast<size_t>(t.first[k])] += 1 - w;
      share[static_cast<size_t>(t.second[k])] += w;
    }
    const double even = static_cast<double>(c.out) / c.source;
    for (size_t s = 0; s < share.size(); ++s) EXPECT_NEAR(share[s], even, 0.01) << s;
  }
}

TEST(WindowScaler, WholeMultiplesAreNearestNeighbour) {
  const CrispScaler::Taps t = CrispScaler::MakeTaps(640, 2, 1280);
  for (int i = 0; i < 1280; ++i) {
    EXPECT_EQ(t.first[static_cast<size_t>(i)], i / 2);
    EXPECT_EQ(t.weight[static_cast<size_t>(i)], 0);
  }
}

// A picture of two colours scaled to a size that is no whole multiple: inside each source pixel
// the colour is exact, and a mixed pixel stands only where two source pixels meet.
TEST(WindowScaler, MixesOnlyWhereSourcePixelsMeet) {
  nl::display::IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.pixels.resize(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) image.pixels[static_cast<size_t>(y) * 320 + x] = (x + y) % 2;
  image.palette[0] = {0, 0, 0};
  image.palette[1] = {255, 255, 255};
  const auto s = nl::display::ComputeScaling(1280, 960, 320, 200);
  ASSERT_EQ(s.area.w, 1280);
  ASSERT_EQ(s.area.h, 960);
  std::vector<uint32_t> out(1280 * 960);
  CrispScaler scaler;
  scaler.Scale(image, s, out.data(), 1280 * 4);
  const CrispScaler::Taps ty = CrispScaler::MakeTaps(200, s.multiple_y, 960);
  int pure_rows = 0;
  for (int y = 0; y < 960; ++y) {
    if (ty.weight[static_cast<size_t>(y)]) continue;
    ++pure_rows;
    const int sy = ty.first[static_cast<size_t>(y)];
    for (int x = 0; x < 1280; ++x) {
      // 320 to 1280 is a whole multiple: every column is one source column.
      const uint32_t expected = ((x / 4 + sy) % 2) ? 0xFFFFFFFFu : 0xFF000000u;
      ASSERT_EQ(out[static_cast<size_t>(y) * 1280 + x], expected) << x << "," << y;
    }
  }
  // 4.8 lines per source line: about four of them pure, the fifth shared.
  EXPECT_GE(pure_rows, 750);
  EXPECT_LE(pure_rows, 800);
  // The same scaler again with another picture size builds new tables.
  image.width = 640;
  image.height = 480;
  image.pixels.assign(640 * 480, 1);
  scaler.Scale(image, nl::display::ComputeScaling(1280, 960, 640, 480), out.data(), 1280 * 4);
  EXPECT_EQ(out[1279], 0xFFFFFFFFu);
  EXPECT_EQ(out[1280 * 960 - 1], 0xFFFFFFFFu);
}

}  // namespace

namespace {

nl::display::IndexedImage Pattern(int w, int h) {
  nl::display::IndexedImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
  for (int i = 0; i < 256; ++i)
    image.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                             static_cast<uint8_t>(i * 3)};
  return image;
}

TEST(WindowScaler, FindsTheChangedPart) {
  const auto a = Pattern(320, 200);
  auto b = a;
  EXPECT_GT(nl::display::FindChangedRect(a, b).first, nl::display::FindChangedRect(a, b).last);
  b.pixels[50 * 320 + 10] ^= 1;
  b.pixels[120 * 320 + 300] ^= 1;
  const auto c = nl::display::FindChangedRect(a, b);
  EXPECT_FALSE(c.all);
  EXPECT_EQ(c.first, 50);
  EXPECT_EQ(c.last, 120);
  EXPECT_EQ(c.first_col, 10);
  EXPECT_EQ(c.last_col, 300);
  b.palette[3].g ^= 1;
  EXPECT_TRUE(nl::display::FindChangedRect(a, b).all);
  EXPECT_TRUE(nl::display::FindChangedRect(a, Pattern(640, 480)).all);
}

// Redrawing only the changed part leaves the same picture as drawing it all again.
TEST(WindowScaler, PartialRedrawEqualsAFullOne) {
  struct Case {
    int w, h, window_w, window_h;
  };
  const Case cases[] = {{320, 200, 1280, 960},
                        {720, 400, 1280, 960},
                        {640, 200, 1000, 750},
                        {640, 480, 1280, 960},
                        {640, 480, 300, 200}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " in " +
                 std::to_string(k.window_w));
    const auto s = nl::display::ComputeScaling(k.window_w, k.window_h, k.w, k.h);
    const auto before = Pattern(k.w, k.h);
    auto after = before;
    // A small figure and a lone pixel on the last row and column.
    for (int y = k.h / 3; y < k.h / 3 + 9; ++y)
      for (int x = k.w / 2; x < k.w / 2 + 13; ++x)
        after.pixels[static_cast<size_t>(y) * k.w + x] = 200;
    after.pixels.back() = 1;
    const auto pixels = static_cast<size_t>(s.area.w) * s.area.h;
    std::vector<uint32_t> partial(pixels), full(pixels);
    CrispScaler scaler;
    scaler.Scale(before, s, partial.data(), s.area.w * 4);
    const auto changed = nl::display::FindChangedRect(before, after);
    const Rect written = scaler.ScaleRegion(after, s, partial.data(), s.area.w * 4, changed);
    EXPECT_LT(static_cast<int64_t>(written.w) * written.h, static_cast<int64_t>(pixels));
    CrispScaler().Scale(after, s, full.data(), s.area.w * 4);
    EXPECT_TRUE(partial == full);
  }
}

// Redrawing only the changed tiles leaves the same picture as drawing it all again, for changed
// pixels and for a changed palette entry, which reaches only the tiles that hold its index.
TEST(WindowScaler, ChangedTilesRedrawEqualsAFullOne) {
  using nl::display::kChangeTile;
  struct Case {
    int w, h, window_w, window_h;
  };
  const Case cases[] = {
      {320, 200, 1280, 960}, {640, 480, 1280, 960}, {640, 350, 1000, 750}, {720, 400, 300, 200}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " in " +
                 std::to_string(k.window_w));
    const auto s = nl::display::ComputeScaling(k.window_w, k.window_h, k.w, k.h);
    auto before = Pattern(k.w, k.h);
    std::fill(before.pixels.begin(), before.pixels.end(), 0);
    // Index 5 in two places only: the top left tile and one in the middle.
    before.pixels[0] = 5;
    const int mid_x = k.w / 2, mid_y = k.h / 2;
    before.pixels[static_cast<size_t>(mid_y) * k.w + mid_x] = 5;
    auto after = before;
    after.palette[5].r ^= 0x40;
    // And a figure across a tile border, and the last pixel.
    for (int y = 20; y < 37; ++y)
      for (int x = 30; x < 35; ++x) after.pixels[static_cast<size_t>(y) * k.w + x] = 9;
    after.pixels.back() = 1;

    const auto regions = nl::display::FindChangedTiles(before, after);
    int64_t tiles = 0;
    for (const auto& r : regions) {
      EXPECT_FALSE(r.all);
      EXPECT_EQ(r.first % kChangeTile, 0);
      tiles += static_cast<int64_t>((r.last_col - r.first_col + kChangeTile) / kChangeTile) *
               ((r.last - r.first + kChangeTile) / kChangeTile);
    }
    // The two tiles of index 5, the figure's four (its rows 20 to 36 and its columns 30 to 34
    // each cross the border at 32), the last pixel's one.
    EXPECT_EQ(tiles, 2 + 4 + 1);

    const auto pixels = static_cast<size_t>(s.area.w) * s.area.h;
    std::vector<uint32_t> partial(pixels), full(pixels);
    CrispScaler scaler;
    scaler.Scale(before, s, partial.data(), s.area.w * 4);
    for (const auto& r : regions) scaler.ScaleRegion(after, s, partial.data(), s.area.w * 4, r);
    CrispScaler().Scale(after, s, full.data(), s.area.w * 4);
    EXPECT_TRUE(partial == full);
  }
  // Nothing changed: no region; another size: all of it.
  const auto a = Pattern(320, 200);
  EXPECT_TRUE(nl::display::FindChangedTiles(a, a).empty());
  const auto all = nl::display::FindChangedTiles(a, Pattern(640, 480));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].all);
}

// The output pixels that mix a changed source pixel (its index or the colour of its index), as
// the taps of both axes name them.
std::vector<bool> OutputOfChanged(const nl::display::IndexedImage& before,
                                  const nl::display::IndexedImage& after,
                                  const nl::display::Scaling& s) {
  const auto tx = CrispScaler::MakeTaps(before.width, s.multiple_x, s.area.w);
  const auto ty = CrispScaler::MakeTaps(before.height, s.multiple_y, s.area.h);
  const auto changed = [&](int x, int y) {
    const auto i = static_cast<size_t>(y) * before.width + x;
    return before.pixels[i] != after.pixels[i] ||
           before.palette[after.pixels[i]] != after.palette[after.pixels[i]];
  };
  std::vector<bool> out(static_cast<size_t>(s.area.w) * s.area.h);
  for (int j = 0; j < s.area.h; ++j)
    for (int x = 0; x < s.area.w; ++x) {
      const auto xi = static_cast<size_t>(x), yi = static_cast<size_t>(j);
      out[yi * s.area.w + xi] =
          changed(tx.first[xi], ty.first[yi]) || changed(tx.second[xi], ty.first[yi]) ||
          changed(tx.first[xi], ty.second[yi]) || changed(tx.second[xi], ty.second[yi]);
    }
  return out;
}

// Drawing only the pixels that changed in the changed tiles leaves the output a full scale of
// the new picture would, at any size: whole multiples, mixed columns or rows or both, windows
// smaller than the picture; scattered pixels, runs across tile borders, the edges, entries of
// the palette recoloured. Nothing else is written: the output of unchanged pixels keeps a value
// no scaling makes.
TEST(WindowScaler, ChangedPixelsRedrawEqualsAFullOne) {
  struct Case {
    int w, h, window_w, window_h;
  };
  const Case cases[] = {{640, 480, 640, 480},   {640, 480, 1280, 960},  {640, 480, 1500, 960},
                        {640, 480, 1920, 1440}, {320, 200, 1280, 960},  {640, 200, 1280, 960},
                        {640, 350, 1280, 960},  {320, 200, 1000, 700},  {640, 480, 1600, 1200},
                        {640, 200, 1600, 1200}, {320, 200, 1600, 1200}, {640, 480, 1920, 1080},
                        {640, 200, 1920, 1080}, {720, 400, 1366, 768},  {640, 480, 1001, 751},
                        {320, 200, 977, 613},   {640, 480, 300, 200},   {640, 350, 123, 77},
                        {320, 200, 7, 5},       {640, 480, 1, 1}};
  constexpr uint32_t kUntouched = 0x00123456u;  // not opaque: no scaling writes it
  for (const bool recolour : {false, true})
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " in " +
                   std::to_string(k.window_w) + "x" + std::to_string(k.window_h) +
                   (recolour ? ", recoloured" : ""));
      const auto s = nl::display::ComputeScaling(k.window_w, k.window_h, k.w, k.h);
      const auto before = Pattern(k.w, k.h);
      auto after = before;
      uint32_t seed = 7;
      const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
      for (int i = 0; i < 300; ++i)
        after.pixels[next() % after.pixels.size()] = static_cast<uint8_t>(next() % 16);
      for (int x = 5; x < k.w; x += 2) after.pixels[static_cast<size_t>(k.h / 3) * k.w + x] = 12;
      for (int x = k.w / 2; x < k.w / 2 + 40 && x < k.w; ++x)
        after.pixels[static_cast<size_t>(k.h / 2) * k.w + x] = 13;
      after.pixels.front() = static_cast<uint8_t>(before.pixels.front() + 1);
      after.pixels.back() = static_cast<uint8_t>(before.pixels.back() + 1);
      if (recolour) {
        after.palette[3].r ^= 0x40;
        after.palette[12].b ^= 0x20;
      }

      const auto pixels = static_cast<size_t>(s.area.w) * s.area.h;
      std::vector<uint32_t> partial(pixels), full(pixels);
      CrispScaler scaler;
      scaler.Scale(before, s, partial.data(), s.area.w * 4);
      const std::vector<bool> reached = OutputOfChanged(before, after, s);
      for (size_t i = 0; i < pixels; ++i)
        if (!reached[i]) partial[i] = kUntouched;
      for (const auto& r : nl::display::FindChangedTiles(before, after)) {
        const Rect done = scaler.ScaleChangedPixels(before, after.pixels.data(), after.palette, s,
                                                    partial.data(), s.area.w * 4, r);
        EXPECT_EQ(done, CrispScaler().ScaleRegion(after, s, full.data(), s.area.w * 4, r));
      }
      CrispScaler().Scale(after, s, full.data(), s.area.w * 4);
      size_t wrong = 0, kept = 0;
      for (size_t i = 0; i < pixels; ++i) {
        kept += !reached[i];
        wrong += partial[i] != (reached[i] ? full[i] : kUntouched);
      }
      EXPECT_EQ(wrong, 0u);
      // The case changes a small part of the picture, unless the window is tiny.
      if (pixels > 10000) {
        EXPECT_GT(kept, pixels / 2);
      }
    }
}

// One scaler and one output through a run of frames, as a window draws them: pixels drawn,
// entries recoloured (alone and with pixels), other modes, other window sizes, each followed by
// the changed tiles' changed pixels or, after a change of size, a full scale. Every output is
// what a full scale of that frame's picture makes.
TEST(WindowScaler, ChangedPixelsThroughARunOfFramesEqualAFullOne) {
  const std::pair<int, int> modes[] = {{640, 480}, {320, 200}, {640, 200}, {640, 350}};
  const std::pair<int, int> windows[] = {{1600, 1200}, {1280, 960}, {1920, 1080}, {1001, 751},
                                         {640, 480},   {97, 61},    {3, 2}};
  uint32_t seed = 11;
  const auto next = [&seed](uint32_t n) {
    return seed = seed * 1103515245 + 12345, ((seed >> 8) & 0xFFFFFF) % n;
  };
  CrispScaler scaler;
  auto shown = Pattern(640, 480);
  std::pair<int, int> window = windows[0];
  auto s = ComputeScaling(window.first, window.second, shown.width, shown.height);
  std::vector<uint32_t> out(static_cast<size_t>(s.area.w) * s.area.h);
  scaler.Scale(shown, s, out.data(), s.area.w * 4);
  for (int frame = 0; frame < 120; ++frame) {
    auto picture = shown;
    const uint32_t what = next(10);
    bool resized = false;
    if (what == 0) {
      const auto [w, h] = modes[next(std::size(modes))];
      picture = Pattern(w, h);
      std::fill(picture.pixels.begin(), picture.pixels.end(), static_cast<uint8_t>(next(16)));
      resized = true;
    } else if (what == 1) {
      window = windows[next(std::size(windows))];
      resized = true;
    }
    if (what >= 2 && what <= 7) {
      // An outline, a few scattered pixels, a run along a row.
      const int cx = static_cast<int>(next(static_cast<uint32_t>(picture.width)));
      const int cy = static_cast<int>(next(static_cast<uint32_t>(picture.height)));
      const int r = static_cast<int>(next(60)) + 1;
      const auto colour = static_cast<uint8_t>(next(256));
      for (int a = 0; a < 8 * r; ++a) {
        const int x = cx + static_cast<int>(r * std::cos(a / (1.3 * r)));
        const int y = cy + static_cast<int>(r * std::sin(a / (1.3 * r)));
        if (x >= 0 && y >= 0 && x < picture.width && y < picture.height)
          picture.pixels[static_cast<size_t>(y) * picture.width + x] = colour;
      }
      for (int i = 0; i < 20; ++i) picture.pixels[next(picture.pixels.size())] = colour;
      const int y = static_cast<int>(next(static_cast<uint32_t>(picture.height)));
      for (int x = cx; x < std::min(picture.width, cx + r); ++x)
        picture.pixels[static_cast<size_t>(y) * picture.width + x] = colour;
    }
    if (what >= 6) {
      const uint32_t entries = what == 9 ? 40 : 1 + next(3);
      for (uint32_t i = 0; i < entries; ++i) {
        auto& e = picture.palette[next(256)];
        e.g = static_cast<uint8_t>(e.g + 1 + next(200));
      }
    }
    SCOPED_TRACE("frame " + std::to_string(frame) + ", " + std::to_string(picture.width) + "x" +
                 std::to_string(picture.height) + " in " + std::to_string(window.first) + "x" +
                 std::to_string(window.second));
    const auto t = ComputeScaling(window.first, window.second, picture.width, picture.height);
    if (resized || t.area != s.area || t.multiple_x != s.multiple_x ||
        t.multiple_y != s.multiple_y) {
      s = t;
      out.assign(static_cast<size_t>(s.area.w) * s.area.h, 0);
      scaler.Scale(picture, s, out.data(), s.area.w * 4);
    } else {
      for (const auto& r : nl::display::FindChangedTiles(shown, picture))
        scaler.ScaleChangedPixels(shown, picture.pixels.data(), picture.palette, s, out.data(),
                                  s.area.w * 4, r);
    }
    shown = picture;
    std::vector<uint32_t> full(out.size());
    CrispScaler().Scale(picture, s, full.data(), s.area.w * 4);
    ASSERT_TRUE(out == full);
  }
}

// Told which rows were written, the scan finds what a scan of every row finds: a recoloured index
// also in the rows not written. Rows said to be as before are not compared at all.
TEST(WindowScaler, ChangedTilesOfTheWrittenRows) {
  auto before = Pattern(320, 200);
  std::fill(before.pixels.begin(), before.pixels.end(), 0);
  before.pixels[static_cast<size_t>(100) * 320 + 160] = 5;
  auto after = before;
  after.palette[5].g ^= 0x10;
  for (int x = 40; x < 60; ++x) after.pixels[static_cast<size_t>(30) * 320 + x] = 9;
  after.pixels[static_cast<size_t>(150) * 320 + 7] = 3;
  std::vector<bool> rows(200, false);
  rows[30] = rows[150] = true;
  const auto Key = [](const std::vector<nl::display::ChangedRect>& regions) {
    std::vector<std::array<int, 5>> out;
    for (const auto& r : regions) out.push_back({r.all, r.first, r.last, r.first_col, r.last_col});
    return out;
  };
  const auto full = nl::display::FindChangedTiles(before, after);
  EXPECT_EQ(Key(nl::display::FindChangedTiles(before, after.pixels.data(), after.palette, rows)),
            Key(full));
  EXPECT_EQ(full.size(), 3u);  // row 30's two tiles in one run, the index's tile, row 150's
  // Row 150 left out: its pixel is taken as shown already.
  rows[150] = false;
  EXPECT_EQ(nl::display::FindChangedTiles(before, after.pixels.data(), after.palette, rows).size(),
            2u);
  // Without the palette change, the rows not written cost nothing and give nothing.
  after.palette = before.palette;
  std::fill(rows.begin(), rows.end(), false);
  EXPECT_TRUE(
      nl::display::FindChangedTiles(before, after.pixels.data(), after.palette, rows).empty());
}

// The tiles found are those that hold a pixel that changed or shows a changed palette entry,
// whichever way they are found: by tile size, by how many entries changed (a few are looked for
// sixteen pixels at a time), with rows that were not written, and from a copy's marks of the
// groups of eight pixels that changed.
TEST(WindowScaler, ChangedTilesAreThoseWithAChangedPixelOrColour) {
  using nl::display::ChangedGroups;
  using nl::display::TileSize;
  uint32_t seed = 11;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (const int w : {320, 100}) {
    const int h = 60;
    for (const int tw : {4, 8, 16}) {
      for (const int recoloured : {0, 1, 3, 8, 9, 40}) {
        SCOPED_TRACE("width " + std::to_string(w) + ", tiles " + std::to_string(tw) + ", " +
                     std::to_string(recoloured) + " entries recoloured");
        auto before = Pattern(w, h);
        for (auto& p : before.pixels) p = static_cast<uint8_t>(next() % 64 + 64);  // 64 to 127
        auto after = before;
        std::vector<bool> rows(static_cast<size_t>(h), false);
        for (int i = 0; i < 40; ++i) {
          const size_t at = next() % after.pixels.size();
          after.pixels[at] = static_cast<uint8_t>(next() % 256);
          rows[at / static_cast<size_t>(w)] = true;
        }
        // Entries from 64 up are on the screen, those below it not: every other one of each.
        for (int i = 0; i < recoloured; ++i)
          after.palette[static_cast<size_t>(i % 2 ? i * 3 % 64 : 64 + i * 7 % 64)].b ^= 1;
        const TileSize tile{tw, 4};
        std::set<std::pair<int, int>> want;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (before.pixels[i] != after.pixels[i] ||
                before.palette[after.pixels[i]] != after.palette[after.pixels[i]])
              want.insert({y / 4, x / tw});
          }
        const auto tiles_of = [&](const std::vector<nl::display::ChangedRect>& regions) {
          std::set<std::pair<int, int>> got;
          for (const auto& r : regions)
            for (int ty = r.first / 4; ty <= r.last / 4; ++ty)
              for (int tx = r.first_col / tw; tx <= r.last_col / tw; ++tx)
                EXPECT_TRUE(got.insert({ty, tx}).second) << "tile in two regions";
          return got;
        };
        EXPECT_EQ(tiles_of(nl::display::FindChangedTiles(before, after, tile)), want);
        EXPECT_EQ(tiles_of(nl::display::FindChangedTiles(before, after.pixels.data(), after.palette,
                                                         rows, tile)),
                  want);
        // The marks of the groups that differ stand for the comparison; with a changed palette
        // the pixels are compared all the same.
        const size_t words = (static_cast<size_t>(w) / 8 + 63) / 64 + 1;
        std::vector<uint64_t> marks(words * h, 0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (before.pixels[static_cast<size_t>(y) * w + x] !=
                after.pixels[static_cast<size_t>(y) * w + x])
              marks[y * words + x / 8 / 64] |= uint64_t{1} << (x / 8 % 64);
        const ChangedGroups groups{marks.data(), words, 8};
        const auto marked = tiles_of(nl::display::FindChangedTiles(
            before, after.pixels.data(), after.palette, rows, tile, &groups));
        if (tw >= 8 || recoloured > 0) {
          EXPECT_EQ(marked, want);
        } else {
          // A group of eight covers two tiles of four: both are taken.
          EXPECT_TRUE(std::includes(marked.begin(), marked.end(), want.begin(), want.end()));
          for (const auto& [ty, tx] : marked)
            EXPECT_TRUE(want.count({ty, tx ^ 1}) || want.count({ty, tx}));
        }
      }
    }
  }
}

}  // namespace

namespace {

// One output pixel as the scaling defines it: along the row the mix of the two source pixels of
// its column's taps, then down the picture the mix of the two rows of its line's taps, each
// component (a * (256 - w) + b * w) / 256 and opaque.
uint32_t ReferencePixel(const nl::display::IndexedImage& image,
                        const nl::display::CrispScaler::Taps& tx,
                        const nl::display::CrispScaler::Taps& ty, int x, int y) {
  const auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
    }
    return out;
  };
  const auto colour = [&](int sx, int sy) {
    const nl::display::Rgb888 c = image.At(sx, sy);
    return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | uint32_t{c.b};
  };
  const auto i = static_cast<size_t>(x), j = static_cast<size_t>(y);
  const auto row = [&](int sy) {
    return mix(colour(tx.first[i], sy), colour(tx.second[i], sy), tx.weight[i]);
  };
  return mix(row(ty.first[j]), row(ty.second[j]), ty.weight[j]);
}

// Every mode at every window size the benchmarks and users meet: the scaler's output, whole or in
// parts at odd places, is pixel for pixel the reference.
TEST(WindowScaler, EveryPixelIsTheReferenceMix) {
  struct Case {
    int w, h, window_w, window_h;
  };
  const Case cases[] = {{320, 200, 1280, 960}, {640, 200, 1280, 960},  {640, 480, 1280, 960},
                        {640, 350, 1280, 960}, {720, 400, 1600, 1200}, {320, 200, 1600, 1200},
                        {640, 480, 640, 480},  {640, 200, 1000, 750},  {320, 200, 3840, 2880},
                        {720, 400, 300, 200},  {640, 480, 1001, 700}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " in " +
                 std::to_string(k.window_w) + "x" + std::to_string(k.window_h));
    nl::display::IndexedImage image;
    image.width = k.w;
    image.height = k.h;
    image.pixels.resize(static_cast<size_t>(k.w) * k.h);
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (auto& p : image.pixels) p = static_cast<uint8_t>(next() % 5 == 0 ? next() : 0);
    for (auto& c : image.palette)
      c = {static_cast<uint8_t>(next()), static_cast<uint8_t>(next()),
           static_cast<uint8_t>(next())};
    const auto s = ComputeScaling(k.window_w, k.window_h, k.w, k.h);
    const auto tx = CrispScaler::MakeTaps(k.w, s.multiple_x, s.area.w);
    const auto ty = CrispScaler::MakeTaps(k.h, s.multiple_y, s.area.h);
    std::vector<uint32_t> whole(static_cast<size_t>(s.area.w) * s.area.h);
    CrispScaler scaler;
    scaler.Scale(image, s, whole.data(), s.area.w * 4);
    int wrong = 0;
    for (int y = 0; y < s.area.h; ++y)
      for (int x = 0; x < s.area.w; ++x)
        wrong +=
            whole[static_cast<size_t>(y) * s.area.w + x] != ReferencePixel(image, tx, ty, x, y);
    EXPECT_EQ(wrong, 0);
    // Parts that start and end anywhere, drawn into a picture of another colour: only what they
    // reach is written, and that exactly.
    const nl::display::ChangedRect parts[] = {{false, 0, 0, 0, 0},
                                              {false, 3, 17, 5, 11},
                                              {false, k.h / 2, k.h / 2 + 9, 1, k.w - 2},
                                              {false, k.h - 1, k.h - 1, k.w - 7, k.w - 1}};
    for (const auto& part : parts) {
      std::vector<uint32_t> out(whole.size(), 0x12345678u);
      const Rect r = scaler.ScaleRegion(image, s, out.data(), s.area.w * 4, part);
      ASSERT_GT(r.w, 0);
      ASSERT_GT(r.h, 0);
      for (int y = 0; y < s.area.h; ++y)
        for (int x = 0; x < s.area.w; ++x) {
          const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
          const uint32_t expected =
              inside ? whole[static_cast<size_t>(y) * s.area.w + x] : 0x12345678u;
          wrong += out[static_cast<size_t>(y) * s.area.w + x] != expected;
        }
      EXPECT_EQ(wrong, 0) << part.first << "," << part.first_col;
    }
  }
}

}  // namespace
