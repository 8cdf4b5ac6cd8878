#include "frontend/window/layout.h"

#include <algorithm>
#include <cstring>

namespace nl::frontend {

Rect PictureArea(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  Rect r;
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
  s.multiple_x = std::max(1, (s.area.w + image_w - 1) / image_w);
  s.multiple_y = std::max(1, (s.area.h + image_h - 1) / image_h);
  return s;
}

Rect InitialWindowSize(int usable_w, int usable_h) {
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
  for (int y = 0; y < image.height; ++y, row += pitch_bytes, src += image.width) {
    auto* out = reinterpret_cast<uint32_t*>(row);
    for (int x = 0; x < image.width; ++x) out[x] = argb[src[x]];
  }
}

CrispScaler::Taps CrispScaler::MakeTaps(int source, int multiple, int out) {
  Taps t;
  t.first.resize(static_cast<size_t>(out));
  t.second.resize(static_cast<size_t>(out));
  t.weight.resize(static_cast<size_t>(out));
  // Output pixel i covers [i, i + 1) * big / out of the enlargement; counted in 1/out of an
  // enlarged pixel, that is [i * big, (i + 1) * big). Each output pixel takes its source pixels
  // by the share of that span they cover, so every source line gets the same share in total.
  const int64_t big = int64_t{source} * multiple;
  const int64_t line = int64_t{multiple} * out;  // one source pixel in the same units
  for (int i = 0; i < out; ++i) {
    const int64_t lo = i * big, hi = lo + big;
    const auto s0 = static_cast<int>(lo / line);
    // Smaller than the picture (a window of a few pixels) more than two lines meet; the first
    // two stand for them.
    const int64_t boundary = (s0 + 1) * line;
    const int64_t w = hi > boundary ? ((hi - boundary) * 256 + big / 2) / big : 0;
    const auto k = static_cast<size_t>(i);
    t.first[k] = s0;
    t.second[k] = w > 0 ? std::min(s0 + 1, source - 1) : s0;
    t.weight[k] = static_cast<uint16_t>(t.second[k] == s0 ? 0 : std::min<int64_t>(w, 255));
  }
  return t;
}

namespace {

inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

}  // namespace

void CrispScaler::Scale(const IndexedImage& image, const Scaling& s, uint32_t* dst,
                        int pitch_bytes) {
  ScaleRegion(image, s, dst, pitch_bytes, {true, 0, image.height - 1, 0, image.width - 1});
}

namespace {

// The output positions [begin, end) whose taps reach any source position in [first, last]; the
// taps go along the picture.
std::pair<int, int> Reached(const CrispScaler::Taps& t, int first, int last) {
  // Both taps grow along the output, so the ends are found by halving.
  const auto begin =
      std::partition_point(t.second.begin(), t.second.end(), [&](int v) { return v < first; }) -
      t.second.begin();
  const auto end =
      std::partition_point(t.first.begin(), t.first.end(), [&](int v) { return v <= last; }) -
      t.first.begin();
  return {static_cast<int>(begin), static_cast<int>(std::max(begin, end))};
}

}  // namespace

std::vector<ChangedRows> FindChangedTiles(const IndexedImage& before, const IndexedImage& after) {
  if (before.width != after.width || before.height != after.height ||
      before.pixels.size() != after.pixels.size())
    return {{true, 0, after.height - 1, 0, after.width - 1}};
  return FindChangedTiles(before, after.pixels.data(), after.palette, {});
}

std::vector<ChangedRows> FindChangedTiles(const IndexedImage& before, const uint8_t* after_pixels,
                                          const std::array<Rgb888, 256>& after_palette,
                                          const std::vector<bool>& rows) {
  // A palette entry that changed recolours every pixel of that index, and only those.
  std::array<bool, 256> recoloured{};
  bool any_recoloured = false;
  for (size_t i = 0; i < 256; ++i) {
    recoloured[i] = before.palette[i] != after_palette[i];
    any_recoloured = any_recoloured || recoloured[i];
  }
  std::vector<ChangedRows> regions;
  const int w = before.width, h = before.height;
  const bool all_rows = rows.size() != static_cast<size_t>(h);
  const int tiles = (w + kChangeTile - 1) / kChangeTile;
  std::vector<bool> dirty(static_cast<size_t>(tiles));
  for (int top = 0; top < h; top += kChangeTile) {
    const int bottom = std::min(h, top + kChangeTile) - 1;
    std::fill(dirty.begin(), dirty.end(), false);
    bool any = false;
    for (int y = top; y <= bottom; ++y) {
      const uint8_t* p = &before.pixels[static_cast<size_t>(y) * w];
      const uint8_t* q = after_pixels + static_cast<size_t>(y) * w;
      const bool may_differ = all_rows || rows[static_cast<size_t>(y)];
      if (any_recoloured) {
        // Tile by tile, and a tile found changed is not looked at again in this band.
        for (int t = 0; t < tiles; ++t) {
          if (dirty[static_cast<size_t>(t)]) continue;
          const int x0 = t * kChangeTile, x1 = std::min(w, x0 + kChangeTile);
          bool differs = false;
          if (may_differ) {
            for (int x = x0; x < x1; ++x) differs |= (p[x] != q[x]) | recoloured[q[x]];
          } else {
            for (int x = x0; x < x1; ++x) differs |= recoloured[p[x]];
          }
          if (!differs) continue;
          dirty[static_cast<size_t>(t)] = true;
          any = true;
        }
        continue;
      }
      if (!may_differ || std::memcmp(p, q, static_cast<size_t>(w)) == 0) continue;
      any = true;
      for (int t = 0; t < tiles; ++t) {
        if (dirty[static_cast<size_t>(t)]) continue;
        const int x = t * kChangeTile;
        const int n = std::min(kChangeTile, w - x);
        bool differs = false;
        if (n == kChangeTile) {
          // Two words at a time: a call to memcmp per tile costs more than the compare.
          uint64_t a[2], b[2];
          std::memcpy(a, p + x, sizeof a);
          std::memcpy(b, q + x, sizeof b);
          differs = ((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0;
        } else {
          differs = std::memcmp(p + x, q + x, static_cast<size_t>(n)) != 0;
        }
        if (differs) dirty[static_cast<size_t>(t)] = true;
      }
    }
    if (!any) continue;
    for (int t = 0; t < tiles; ++t) {
      if (!dirty[static_cast<size_t>(t)]) continue;
      int end = t;
      while (end + 1 < tiles && dirty[static_cast<size_t>(end + 1)]) ++end;
      regions.push_back(
          {false, top, bottom, t * kChangeTile, std::min(w, (end + 1) * kChangeTile) - 1});
      t = end;
    }
  }
  return regions;
}

Rect CrispScaler::ScaleRegion(const IndexedImage& image, const Scaling& s, uint32_t* dst,
                              int pitch_bytes, const ChangedRows& region) {
  if (image.width != source_w_ || s.area.w != out_w_ || s.multiple_x != mx_) {
    x_ = MakeTaps(image.width, s.multiple_x, s.area.w);
    x_whole_ = std::all_of(x_.weight.begin(), x_.weight.end(), [](uint16_t w) { return w == 0; });
    source_w_ = image.width;
    out_w_ = s.area.w;
    mx_ = s.multiple_x;
  }
  if (image.height != source_h_ || s.area.h != out_h_ || s.multiple_y != my_) {
    y_ = MakeTaps(image.height, s.multiple_y, s.area.h);
    source_h_ = image.height;
    out_h_ = s.area.h;
    my_ = s.multiple_y;
  }
  if (region.first > region.last || region.first_col > region.last_col) return {};
  const auto [x_begin, x_end] = Reached(x_, region.first_col, region.last_col);
  const auto [y_begin, y_end] = Reached(y_, region.first, region.last);
  const auto width = static_cast<size_t>(x_end - x_begin);
  const std::array<uint32_t, 256> argb = ArgbPalette(image.palette);
  for (auto& r : rows_) r.resize(static_cast<size_t>(out_w_));
  row_of_[0] = row_of_[1] = -1;
  // A source row widened to the output's width, kept in one of two slots; `keep` is a slot that
  // must not be overwritten. Rows go down the picture, so the other slot holds the older row.
  auto widened = [&](int source_row, int keep) -> const uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (row_of_[k] == source_row) return rows_[k].data() + x_begin;
    const int slot = keep >= 0 ? 1 - keep : (row_of_[0] <= row_of_[1] ? 0 : 1);
    uint32_t* out = rows_[slot].data();
    const uint8_t* src = &image.pixels[static_cast<size_t>(source_row) * image.width];
    if (x_whole_) {
      // A whole multiple across: each source pixel is `multiple` output pixels, none mixed.
      for (int x = x_begin; x < x_end; ++x) out[x] = argb[src[x_.first[static_cast<size_t>(x)]]];
    } else {
      for (int x = x_begin; x < x_end; ++x) {
        const auto i = static_cast<size_t>(x);
        const uint32_t c = argb[src[x_.first[i]]];
        out[x] = x_.weight[i] ? Mix(c, argb[src[x_.second[i]]], x_.weight[i]) : c;
      }
    }
    row_of_[slot] = source_row;
    return out + x_begin;
  };
  auto slot_of = [&](int source_row) { return row_of_[0] == source_row ? 0 : 1; };
  auto* line = reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y_begin) * pitch_bytes;
  for (int y = y_begin; y < y_end; ++y, line += pitch_bytes) {
    const auto j = static_cast<size_t>(y);
    uint32_t* out = reinterpret_cast<uint32_t*>(line) + x_begin;
    const uint32_t* a = widened(y_.first[j], -1);
    if (!y_.weight[j]) {
      std::memcpy(out, a, width * 4);
      continue;
    }
    const uint32_t* b = widened(y_.second[j], slot_of(y_.first[j]));
    const uint32_t w = y_.weight[j];
    for (size_t x = 0; x < width; ++x) out[x] = Mix(a[x], b[x], w);
  }
  return {x_begin, y_begin, x_end - x_begin, y_end - y_begin};
}

ChangedRows FindChangedRows(const IndexedImage& before, const IndexedImage& after) {
  ChangedRows c;
  if (before.width != after.width || before.height != after.height ||
      before.pixels.size() != after.pixels.size() || before.palette != after.palette) {
    return {true, 0, after.height - 1, 0, after.width - 1};
  }
  const auto row = static_cast<size_t>(after.width);
  c.first_col = after.width;
  c.last_col = -1;
  for (int y = 0; y < after.height; ++y) {
    const uint8_t* p = &before.pixels[static_cast<size_t>(y) * row];
    const uint8_t* q = &after.pixels[static_cast<size_t>(y) * row];
    if (std::memcmp(p, q, row) == 0) continue;
    if (c.first > c.last) c.first = y;
    c.last = y;
    int l = 0, r = after.width - 1;
    while (p[l] == q[l]) ++l;
    while (p[r] == q[r]) --r;
    c.first_col = std::min(c.first_col, l);
    c.last_col = std::max(c.last_col, r);
  }
  if (c.first > c.last) return {};
  return c;
}

}  // namespace nl::frontend
