// Compares what a compositor shows (a screenshot of an output, e.g. grim's) with what the
// program drew, for the end-to-end tests:
//   nightlights_pngcheck same CAPTURE.png SCREEN.png
//     SCREEN (the program's own --screenshot or PrtSc, in its own pixels) scaled by the crisp
//     scaler into the 4:3 area of CAPTURE's size, with black bars: prints the number of pixels
//     of CAPTURE that differ from it.
//   nightlights_pngcheck lit CAPTURE.png
//     prints the per mille of pixels inside the 4:3 area that are not black, and the number of
//     pixels in the bars that are not black.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/render.h"
#include "display/scaler.h"

namespace {

struct Rgb {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // RGB
};

bool ReadRgb(const char* path, Rgb& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  out.w = static_cast<int>(image.width);
  out.h = static_cast<int>(image.height);
  out.px.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr) != 0;
}

// The program's screenshot as an indexed image: its colours numbered in order of first use.
bool ReadIndexed(const char* path, nl::display::IndexedImage& out) {
  Rgb rgb;
  if (!ReadRgb(path, rgb)) return false;
  out.width = rgb.w;
  out.height = rgb.h;
  out.pixels.resize(static_cast<size_t>(rgb.w) * rgb.h);
  int colours = 0;
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const nl::display::Rgb888 c{rgb.px[i * 3], rgb.px[i * 3 + 1], rgb.px[i * 3 + 2]};
    int k = 0;
    while (k < colours && !(out.palette[k] == c)) ++k;
    if (k == colours) {
      if (colours == 256) return false;
      out.palette[colours++] = c;
    }
    out.pixels[i] = static_cast<uint8_t>(k);
  }
  return true;
}

bool Black(const Rgb& c, size_t i) {
  return c.px[i * 3] == 0 && c.px[i * 3 + 1] == 0 && c.px[i * 3 + 2] == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "same") == 0) {
    Rgb capture;
    nl::display::IndexedImage screen;
    if (!ReadRgb(argv[2], capture) || !ReadIndexed(argv[3], screen)) {
      std::fprintf(stderr, "pngcheck: cannot read the pictures\n");
      return 2;
    }
    const nl::display::Scaling s =
        nl::display::ComputeScaling(capture.w, capture.h, screen.width, screen.height);
    std::vector<uint32_t> out(static_cast<size_t>(s.area.w) * s.area.h);
    nl::display::CrispScaler scaler;
    scaler.Scale(screen, s, out.data(), s.area.w * 4);
    long differ = 0;
    for (int y = 0; y < capture.h; ++y) {
      for (int x = 0; x < capture.w; ++x) {
        const size_t i = static_cast<size_t>(y) * capture.w + x;
        const int ax = x - s.area.x, ay = y - s.area.y;
        uint32_t want = 0;
        if (ax >= 0 && ay >= 0 && ax < s.area.w && ay < s.area.h)
          want = out[static_cast<size_t>(ay) * s.area.w + ax] & 0xFFFFFFu;
        const uint32_t got = (uint32_t{capture.px[i * 3]} << 16) |
                             (uint32_t{capture.px[i * 3 + 1]} << 8) | capture.px[i * 3 + 2];
        if (got != want) ++differ;
      }
    }
    std::printf("%ld\n", differ);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "lit") == 0) {
    Rgb capture;
    if (!ReadRgb(argv[2], capture)) {
      std::fprintf(stderr, "pngcheck: cannot read %s\n", argv[2]);
      return 2;
    }
    const nl::display::Rect area = nl::display::PictureArea(capture.w, capture.h);
    long inside = 0, lit = 0, bars = 0;
    for (int y = 0; y < capture.h; ++y) {
      for (int x = 0; x < capture.w; ++x) {
        const size_t i = static_cast<size_t>(y) * capture.w + x;
        const bool in = x >= area.x && y >= area.y && x < area.x + area.w && y < area.y + area.h;
        if (in) {
          ++inside;
          if (!Black(capture, i)) ++lit;
        } else if (!Black(capture, i)) {
          ++bars;
        }
      }
    }
    std::printf("%ld %ld\n", inside ? lit * 1000 / inside : 0, bars);
    return 0;
  }
  std::fprintf(stderr, "usage: nightlights_pngcheck same CAPTURE SCREEN | lit CAPTURE\n");
  return 2;
}
