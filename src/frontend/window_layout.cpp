/*
 * Fits a 4:3 picture into a window, finds the whole multiples that make an image cover it, and
 * turns palette indices into opaque ARGB pixels. The layout functions share PictureArea(), which
 * raises sizes below 1 to 1.
 */
#include "frontend/window_layout.h"

#include <algorithm>
#include <cstring>

namespace nl::frontend {

Rect PictureArea(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  Rect r;
  // Cross-multiplied in 64 bits, so large sizes cannot overflow. A 1920 x 1080 window is wider
  // than 4:3: the height stays 1080, the width becomes 1440 and x is 240.
  if (int64_t{width} * 3 >= int64_t{height} * 4) {
    r.h = height;
    r.w = std::clamp(static_cast<int>((int64_t{height} * 4 + 1) / 3), 1, width);
  } else {
    r.w = width;
    r.h = std::clamp(static_cast<int>((int64_t{width} * 3 + 2) / 4), 1, height);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

Scaling ComputeScaling(int width, int height, int image_w, int image_h) {
  Scaling s;
  s.area = PictureArea(width, height);
  image_w = std::max(image_w, 1);
  image_h = std::max(image_h, 1);
  // Rounded up, so the enlarged image is never smaller than the area: 1440 over 640 gives 3.
  s.multiple_x = std::max(1, (s.area.w + image_w - 1) / image_w);
  s.multiple_y = std::max(1, (s.area.h + image_h - 1) / image_h);
  return s;
}

Rect InitialWindowSize(int usable_w, int usable_h) {
  // The tighter side decides: 1920 x 1080 allows 3 and 2, so the window is 1280 x 960.
  const int k = std::min(usable_w / 640, usable_h / 480);
  if (k >= 1) return {0, 0, 640 * k, 480 * k};
  Rect r = PictureArea(usable_w, usable_h);
  r.x = r.y = 0;
  return r;
}

std::array<uint32_t, 256> ArgbPalette(const std::array<Rgb888, 256>& palette) {
  std::array<uint32_t, 256> argb{};
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t{palette[i].r} << 16 | uint32_t{palette[i].g} << 8 |
              uint32_t{palette[i].b};
  return argb;
}

void ExpandToArgb(const IndexedImage& image, uint32_t* dst, int pitch_bytes) {
  const std::array<uint32_t, 256> argb = ArgbPalette(image.palette);
  const uint8_t* src = image.pixels.data();
  auto* row = reinterpret_cast<uint8_t*>(dst);
  // Rows advance by pitch in bytes, which may exceed the image's width.
  for (int y = 0; y < image.height; ++y, row += pitch_bytes, src += image.width) {
    auto* out = reinterpret_cast<uint32_t*>(row);
    for (int x = 0; x < image.width; ++x) out[x] = argb[src[x]];
  }
}

}  // namespace nl::frontend
