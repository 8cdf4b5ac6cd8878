#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "display/render.h"

namespace nl::display {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// How a picture of the mode's own pixels reaches a window: every mode fills a 4:3 area, centred
// with black bars. Non-square pixels are first enlarged by whole multiples (nearest neighbour) to
// at least the area's size, then smoothly reduced to it, so that no row is taller than another.
struct Scaling {
  Rect area;                           // in the window's drawable pixels
  int multiple_x = 1, multiple_y = 1;  // of the nearest-neighbour step
};

// The largest 4:3 rectangle centred in a drawable of `width` x `height` (at least 1 x 1).
Rect PictureArea(int width, int height);

// The scaling of an image of `image_w` x `image_h` into a drawable of `width` x `height`.
Scaling ComputeScaling(int width, int height, int image_w, int image_h);

// The size a window opens at: the largest whole multiple of 640x480 within the usable area, or
// the largest 4:3 size within it on a screen smaller than that.
Rect InitialWindowSize(int usable_w, int usable_h);

// The palette as ARGB8888 words, opaque.
std::array<uint32_t, 256> ArgbPalette(const std::array<Rgb888, 256>& palette);

// Turns the image's indices into ARGB8888 through its palette; `pitch_bytes` is the length of
// one destination row.
void ExpandToArgb(const IndexedImage& image, uint32_t* dst, int pitch_bytes);

// The part in which two pictures differ, in source pixels. `all` when their sizes or palettes
// differ; first > last when nothing differs.
struct ChangedRect {
  bool all = false;
  int first = 0, last = -1;          // rows
  int first_col = 0, last_col = -1;  // columns
};
ChangedRect FindChangedRect(const IndexedImage& before, const IndexedImage& after);

// The same in tiles of kChangeTile x kChangeTile source pixels, so that scattered figures cost
// their own area and not the box around them all: one region per run of changed tiles side by
// side in a band of rows, top to bottom. A changed palette entry changes the pixels of its
// index. One region of everything when sizes differ; none when nothing does.
// Runs of the same columns in bands one below the other are one region.
inline constexpr int kChangeTile = 16;
struct TileSize {
  int w = kChangeTile, h = kChangeTile;
};
std::vector<ChangedRect> FindChangedTiles(const IndexedImage& before, const IndexedImage& after,
                                          TileSize tile = {});
// Which groups of `pixels` pixels of each row differ between two pictures, as a snapshot's copy
// marks them: bit g % 64 of word g / 64 of a row's `words` for group g.
struct ChangedGroups {
  const uint64_t* bits = nullptr;
  size_t words = 0;
  int pixels = 8;
};
// The same against pixels of `before`'s size, where only the rows marked in `rows` can differ
// (every row when `rows` is not one flag a row). With `groups` for the same two pictures, a tile
// changed when a marked group reaches into it, unless the palette changed too.
std::vector<ChangedRect> FindChangedTiles(const IndexedImage& before, const uint8_t* after_pixels,
                                          const std::array<Rgb888, 256>& after_palette,
                                          const std::vector<bool>& rows, TileSize tile = {},
                                          const ChangedGroups* groups = nullptr);

// The two steps of Scaling done at once on the processor, for renderers without a graphics
// chip: each output pixel averages the part of the whole-multiple enlargement it covers, so it
// mixes at most two source pixels along each axis, most take one, and every source line gets
// exactly the same share of the output. Writes ARGB8888 through the image's palette; the tables
// are kept while the sizes stay.
class CrispScaler {
 public:
  void Scale(const IndexedImage& image, const Scaling& s, uint32_t* dst, int pitch_bytes);
  // Only the output pixels that the source region reaches; `dst` is still the output's first
  // pixel. Returns the output rectangle written (empty when the region is).
  Rect ScaleRegion(const IndexedImage& image, const Scaling& s, uint32_t* dst, int pitch_bytes,
                   const ChangedRect& region);

  // Whether each output pixel takes its colour across from one source pixel, a whole multiple
  // (down it may mix two rows): then a source pixel's output can be written alone, in the output
  // rows that its row reaches.
  bool WholeAcross(const IndexedImage& image, const Scaling& s);
  // After WholeAcross said so for this image and scaling, the region as ScaleRegion writes it
  // for the new picture, when `dst` holds the output of `before` and `after_pixels` in
  // `after_palette` differ from it only there: only the output of the source pixels whose index
  // or colour changed is written. Returns the same rectangle; an empty one, writing nothing, at
  // other scalings.
  Rect ScaleChangedPixels(const IndexedImage& before, const uint8_t* after_pixels,
                          const std::array<Rgb888, 256>& after_palette, const Scaling& s,
                          uint32_t* dst, int pitch_bytes, const ChangedRect& region);

  // One axis: for each output position the source position, the next one and the weight of the
  // next one in 1/256 (0 when only the first counts).
  struct Taps {
    std::vector<int> first, second;
    std::vector<uint16_t> weight;
  };
  static Taps MakeTaps(int source, int multiple, int out);

 private:
  // The tables and the colours for this image and scaling.
  void Prepare(const IndexedImage& image, const Scaling& s);
  // Whether the tables are those of this image's size and this scaling.
  bool PreparedFor(const IndexedImage& image, const Scaling& s) const;
  // Whether the prepared scaling is a whole multiple across.
  bool Across() const;
  // The colours of the new palette, and which entries differ from the old one.
  void PrepareChange(const std::array<Rgb888, 256>& before, const std::array<Rgb888, 256>& after);
  // One source row's output pixels [x_begin, x_end) into each of the n output rows.
  void Widen(const uint8_t* src, int x_begin, int x_end, uint32_t* const* rows, int n) const;

  int source_w_ = 0, source_h_ = 0, out_w_ = 0, out_h_ = 0, mx_ = 0, my_ = 0;
  Taps x_, y_;
  bool x_whole_ = false;
  std::array<uint32_t, 256> argb_{};
  std::array<Rgb888, 256> argb_of_{};  // the palette that argb_ was made from
  bool argb_made_ = false;
  // For each source row, the output rows whose taps reach it.
  std::vector<int> reach_begin_, reach_end_;
  std::array<uint32_t, 256> after_argb_{};
  std::array<Rgb888, 256> change_from_{}, change_to_{};
  std::array<bool, 256> recoloured_{};
  bool any_recoloured_ = false, change_made_ = false;
  std::vector<uint32_t> rows_[2];
  int row_of_[2] = {-1, -1};
};

}  // namespace nl::display
