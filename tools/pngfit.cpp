// pngfit: the screenshots of the program, at their modes' own resolutions, made into pictures
// for people: the documentation's 4:3 pictures and the square icon.
//
//   pngfit scale IN OUT WIDTH HEIGHT   IN resized to WIDTHxHEIGHT
//   pngfit icon IN OUT SIZE            IN as shown at 4:3, its centre square at SIZExSIZE
//   pngfit same A B                    exit 0 when both hold the same pixels, else 1
//
// Resizing averages each output pixel over the area it covers, in whole numbers, so that the
// result is the same on every machine and in every build.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "pngfit: %s\n", what.c_str());
  std::exit(2);
}

Image Read(const char* path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) Fail(std::string(path) + ": " + png.message);
  png.format = PNG_FORMAT_RGB;
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr))
    Fail(std::string(path) + ": " + png.message);
  return image;
}

void Write(const Image& image, const char* path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path, 0, image.rgb.data(), 0, nullptr))
    Fail(std::string(path) + ": " + png.message);
}

// For one axis: how much of each source pixel falls into each output pixel. Output pixel i
// covers [i*from, (i+1)*from) and source pixel j covers [j*to, (j+1)*to), in units of 1/to of a
// source pixel, so every output pixel gathers `from` units in all.
struct Tap {
  int source;
  int64_t weight;
};

std::vector<std::vector<Tap>> Taps(int from, int to) {
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
  for (int i = 0; i < to; ++i) {
    const int64_t lo = int64_t{i} * from, hi = lo + from;
    for (int64_t j = lo / to; j * to < hi; ++j) {
      const int64_t a = std::max(lo, j * to), b = std::min(hi, (j + 1) * to);
      if (b > a) taps[static_cast<size_t>(i)].push_back({static_cast<int>(j), b - a});
    }
  }
  return taps;
}

Image Resize(const Image& in, int x0, int y0, int w, int h, int width, int height) {
  const auto across = Taps(w, width), down = Taps(h, height);
  Image out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  const int64_t total = int64_t{w} * h;
  std::vector<int64_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    std::vector<int64_t> sum(static_cast<size_t>(width) * 3, 0);
    for (const Tap& ty : down[static_cast<size_t>(y)]) {
      const uint8_t* src = &in.rgb[(static_cast<size_t>(y0 + ty.source) * in.width + x0) * 3];
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          int64_t v = 0;
          for (const Tap& tx : across[static_cast<size_t>(x)])
            v += src[static_cast<size_t>(tx.source) * 3 + c] * tx.weight;
          sum[static_cast<size_t>(x) * 3 + c] += v * ty.weight;
        }
    }
    for (size_t i = 0; i < sum.size(); ++i)
      out.rgb[static_cast<size_t>(y) * width * 3 + i] =
          static_cast<uint8_t>((sum[i] + total / 2) / total);
  }
  return out;
}

int Number(const char* text, int low, int high) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < low || v > high) Fail(std::string("bad size: ") + text);
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "scale" && argc == 6) {
    const Image in = Read(argv[2]);
    Write(Resize(in, 0, 0, in.width, in.height, Number(argv[4], 1, 8192), Number(argv[5], 1, 8192)),
          argv[3]);
    return 0;
  }
  if (command == "icon" && argc == 5) {
    // Shown at 4:3 as 4S x 3S, the centre square of that is 3S x 3S, which reduces to S x S.
    const int size = Number(argv[4], 2, 1024);
    if (size % 2 != 0) Fail("the icon's size must be even");
    const Image in = Read(argv[2]);
    const Image shown = Resize(in, 0, 0, in.width, in.height, 4 * size, 3 * size);
    Write(Resize(shown, size / 2, 0, 3 * size, 3 * size, size, size), argv[3]);
    return 0;
  }
  if (command == "same" && argc == 4) {
    const Image a = Read(argv[2]), b = Read(argv[3]);
    if (a.width != b.width || a.height != b.height) {
      std::printf("%s is %dx%d, %s is %dx%d\n", argv[2], a.width, a.height, argv[3], b.width,
                  b.height);
      return 1;
    }
    size_t differ = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
      differ +=
          a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    if (differ == 0) return 0;
    std::printf("%s and %s differ in %zu of %d pixels\n", argv[2], argv[3], differ,
                a.width * a.height);
    return 1;
  }
  Fail("usage: pngfit scale IN OUT WIDTH HEIGHT | icon IN OUT SIZE | same A B");
}
