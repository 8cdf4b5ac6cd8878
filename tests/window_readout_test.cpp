// The --fps readout: its text over each whole second, and the pixels it draws over a picture.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "display/readout.h"
#include "pc/font.h"

namespace {

using nl::display::RateReadout;
constexpr int64_t kSecond = 1'000'000'000;

TEST(RateReadout, TellsTheRatesOfEachWholeSecond) {
  RateReadout r;
  r.Start(5 * kSecond, 100);
  EXPECT_EQ(r.NextTurnNs(), 6 * kSecond);
  // At once the first time: nothing counted yet.
  r.Update(5 * kSecond, 100);
  EXPECT_EQ(r.text(), "- fps - tones/s");
  EXPECT_TRUE(r.changed());
  r.MarkShown();
  EXPECT_FALSE(r.changed());
  for (int i = 0; i < 60; ++i) r.CountFrame();
  r.Update(6 * kSecond - 1, 400);  // not yet a second
  EXPECT_EQ(r.text(), "- fps - tones/s");
  EXPECT_FALSE(r.changed());
  r.Update(6 * kSecond, 400);
  EXPECT_EQ(r.text(), "60 fps 300 tones/s");
  EXPECT_TRUE(r.changed());
  r.MarkShown();
  EXPECT_EQ(r.NextTurnNs(), 7 * kSecond);
  // The same rates over the next two seconds: the text stays and needs no drawing.
  for (int i = 0; i < 120; ++i) r.CountFrame();
  r.Update(8 * kSecond, 1000);
  EXPECT_EQ(r.text(), "60 fps 300 tones/s");
  EXPECT_FALSE(r.changed());
  // Nothing shown for a second.
  r.Update(9 * kSecond, 1000);
  EXPECT_EQ(r.text(), "0 fps 0 tones/s");
}

TEST(RateReadout, TextIsCutToItsRoom) {
  RateReadout r;
  r.Start(0, 0);
  r.Update(0, 0);
  for (int i = 0; i < 1000; ++i) r.CountFrame();
  r.Update(kSecond, 123456);
  EXPECT_EQ(r.text(), std::string("1000 fps 123456 tones/s").substr(0, RateReadout::kChars));
}

int FontPixels(const std::string& text) {
  int n = 0;
  for (const char c : text)
    for (const uint8_t row : nl::pc::kFont8x16[static_cast<uint8_t>(c)]) n += std::popcount(row);
  return n;
}

// White text on a black box at the top left, one pixel per font pixel below 960 rows and two
// from there; nothing outside the box or the picture is touched.
TEST(RateReadout, DrawsWhiteOnBlackInTheCorner) {
  RateReadout r;
  r.Start(0, 0);
  r.Update(0, 0);
  struct Case {
    int w, h;
    nl::display::Rect box;
    int scale;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 164, 20}, 1},
      {1280, 959, {0, 0, 164, 20}, 1},
      {1280, 960, {0, 0, 328, 40}, 2},
      {100, 10, {0, 0, 100, 10}, 1},  // cut to a small picture
  };
  constexpr uint32_t kUntouched = 0x12345678;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const int stride = c.w + 7;  // pixels a row, beyond the picture's width
    std::vector<uint32_t> pixels(static_cast<size_t>(stride) * (c.h + 1), kUntouched);
    const nl::display::Rect box =
        r.Draw(pixels.data(), stride * static_cast<int>(sizeof(uint32_t)), c.w, c.h);
    EXPECT_EQ(box, c.box);
    int white = 0;
    for (int y = 0; y <= c.h; ++y) {
      for (int x = 0; x < stride; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y) * stride + x];
        if (x < box.w && y < box.h) {
          EXPECT_TRUE(p == 0xFF000000 || p == 0xFFFFFFFF) << x << "," << y;
          white += p == 0xFFFFFFFF;
        } else {
          ASSERT_EQ(p, kUntouched) << x << "," << y;
        }
      }
    }
    if (c.w >= 164)
      EXPECT_EQ(white, FontPixels(r.text()) * c.scale * c.scale);
    else
      EXPECT_GT(white, 0);
  }
}

}  // namespace
