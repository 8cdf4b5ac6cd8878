/*
 * Encodes an indexed image through libpng's simplified write API, straight into memory. The
 * palette is flattened to RGB triples, then the same write runs twice, first to learn the size and
 * then to fill the vector.
 */
#include "display/png.h"

#include <png.h>

#include <array>
#include <cstring>

namespace nl::display {

bool EncodePng(const IndexedImage& image, std::vector<uint8_t>& out, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = 256;
  std::array<uint8_t, 256 * 3> colormap{};
  for (size_t i = 0; i < 256; ++i) {
    colormap[i * 3] = image.palette[i].r;
    colormap[i * 3 + 1] = image.palette[i].g;
    colormap[i * 3 + 2] = image.palette[i].b;
  }
  // Once for the size, once for the bytes.
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the bytes needed in `size`. The stride is the image
  // width, as each pixel is one index byte.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), image.width,
                                 colormap.data())) {
    if (error) *error = png.message;
    png_image_free(&png);
    return false;
  }
  out.resize(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), image.width,
                                 colormap.data())) {
    if (error) *error = png.message;
    png_image_free(&png);
    return false;
  }
  // The second write sets `size` to the bytes really written, so any excess is cut off.
  out.resize(size);
  return true;
}

}  // namespace nl::display
