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

// The smallest rectangle holding both; an empty one (no width or no height) adds nothing.
Rect Union(const Rect& a, const Rect& b);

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

  // The region as ScaleRegion writes it for the new picture, when `dst` holds the output of
  // `before` and `after_pixels` in `after_palette` differ from it only there: only the output
  // pixels that mix a source pixel whose index or colour changed are written, at any scaling.
  // Returns the same rectangle as ScaleRegion.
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
  // The tables alone.
  void PrepareTables(const IndexedImage& image, const Scaling& s);
  // The colours of the new palette, and which entries differ from the old one.
  void PrepareChange(const std::array<Rgb888, 256>& before, const std::array<Rgb888, 256>& after);
  // Which of n <= 16 pixels changed from `was` to `now` in index or colour, bit i for pixel i;
  // `readable` bytes may be read at both.
  unsigned ChangedMask(const uint8_t* was, const uint8_t* now, int n, int readable) const;
  // The output columns or rows [begin, end) whose taps reach source columns or rows
  // [first, last].
  std::pair<int, int> ReachedColumns(int first, int last) const;
  std::pair<int, int> ReachedRows(int first, int last) const;
  // The output of source pixels [a, b) of row sy of the new picture, and of nothing else.
  void DrawChangedRun(const uint8_t* pixels, int sy, int a, int b, uint8_t* out, int pitch_bytes);
  // One source row's output pixels [x_begin, x_end) into each of the n rows, whose first pixel
  // is output pixel x_begin, in the colours `argb`.
  void Widen(const uint8_t* src, int x_begin, int x_end, const std::array<uint32_t, 256>& argb,
             uint32_t* const* rows, int n) const;

  int source_w_ = 0, source_h_ = 0, out_w_ = 0, out_h_ = 0, mx_ = 0, my_ = 0;
  Taps x_, y_;
  bool x_whole_ = false;
  bool across_ = false;  // a whole multiple across: x / multiple is the one source pixel of x
  std::array<uint32_t, 256> argb_{};
  std::array<Rgb888, 256> argb_of_{};  // the palette that argb_ was made from
  bool argb_made_ = false;
  // For each source row, the output rows whose taps reach it; for each source column, the
  // first output column that reaches it and the end of those its taps begin at or before.
  std::vector<int> reach_begin_, reach_end_, col_begin_, col_end_;
  // The x taps of each output column, and for a column that one source pixel alone makes the
  // end of the columns after it that the same pixel alone makes.
  struct Column {
    int first, second, pure_end;
    uint16_t weight;
  };
  std::vector<Column> columns_;
  std::array<uint32_t, 256> after_argb_{};
  std::array<Rgb888, 256> change_from_{}, change_to_{};
  std::array<bool, 256> recoloured_{};
  bool any_recoloured_ = false, change_made_ = false;
  // The recoloured entries when they are few (a ring's new colour), looked for 16 pixels at once.
  static constexpr int kFewRecoloured = 8;
  std::array<uint8_t, kFewRecoloured> few_recoloured_{};
  int recoloured_count_ = 0;
  std::vector<uint32_t> rows_[2];
  int row_of_[2] = {-1, -1};
  // ScaleChangedPixels' runs of changed pixels: row, first and end.
  struct Run {
    int sy, a, b;
  };
  std::vector<Run> runs_;
  // DrawChangedRun's widened rows: the run's own and a neighbour's.
  std::vector<uint32_t> run_rows_[2];
};

}  // namespace nl::display
