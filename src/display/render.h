#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/adapter.h"

namespace nl::display {

struct Rgb888 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb888&, const Rgb888&) = default;
};

// The screen as the monitor shows it, at the mode's own resolution: palette indices and the
// current DAC widened to 8 bits.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // height x width
  std::array<Rgb888, 256> palette{};
  Rgb888 At(int x, int y) const { return palette[pixels[static_cast<size_t>(y) * width + x]]; }
};

// Text modes are 9x16 cells (720x400 for 80x25); graphics modes their pixels.
void RenderScreen(const pc::Snapshot& screen, IndexedImage& out, bool blink_on = true,
                  bool show_cursor = false);

// The DAC widened to 8 bits per component.
std::array<Rgb888, 256> ExpandPalette(const std::array<pc::Rgb666, 256>& dac);

}  // namespace nl::display
