#include "display/scaler.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nl::display {

Rect Union(const Rect& a, const Rect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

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

std::vector<ChangedRect> FindChangedTiles(const IndexedImage& before, const IndexedImage& after,
                                          TileSize tile) {
  if (before.width != after.width || before.height != after.height ||
      before.pixels.size() != after.pixels.size())
    return {{true, 0, after.height - 1, 0, after.width - 1}};
  return FindChangedTiles(before, after.pixels.data(), after.palette, {}, tile);
}

namespace {

// Whether n bytes at p and q differ; n is a tile's width, most often a small power of two.
inline bool Differ(const uint8_t* p, const uint8_t* q, int n) {
  // A word or two at a time: a call to memcmp per tile costs more than the compare.
  switch (n) {
    case 4: {
      uint32_t a, b;
      std::memcpy(&a, p, sizeof a);
      std::memcpy(&b, q, sizeof b);
      return a != b;
    }
    case 8: {
      uint64_t a, b;
      std::memcpy(&a, p, sizeof a);
      std::memcpy(&b, q, sizeof b);
      return a != b;
    }
    case 16: {
      uint64_t a[2], b[2];
      std::memcpy(a, p, sizeof a);
      std::memcpy(b, q, sizeof b);
      return ((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0;
    }
    default:
      return std::memcmp(p, q, static_cast<size_t>(n)) != 0;
  }
}

}  // namespace

std::vector<ChangedRect> FindChangedTiles(const IndexedImage& before, const uint8_t* after_pixels,
                                          const std::array<Rgb888, 256>& after_palette,
                                          const std::vector<bool>& rows, TileSize tile,
                                          const ChangedGroups* groups) {
  const int tw = std::max(1, tile.w), th = std::max(1, tile.h);
  // A palette entry that changed recolours every pixel of that index, and only those.
  std::array<bool, 256> recoloured{};
  bool any_recoloured = false;
  // A few of them, as a ring's new colour makes, are looked for sixteen pixels at a time.
  constexpr size_t kFewRecoloured = 8;
  std::vector<uint8_t> recoloured_list;
  for (size_t i = 0; i < 256; ++i) {
    recoloured[i] = before.palette[i] != after_palette[i];
    any_recoloured = any_recoloured || recoloured[i];
    if (recoloured[i]) recoloured_list.push_back(static_cast<uint8_t>(i));
  }
  if (recoloured_list.size() > kFewRecoloured) recoloured_list.clear();
  std::vector<ChangedRect> regions;
  const int w = before.width, h = before.height;
  const bool all_rows = rows.size() != static_cast<size_t>(h);
  const int tiles = (w + tw - 1) / tw;
  std::vector<uint8_t> dirty(static_cast<size_t>(tiles));
  // The runs that reach down to the band above, which a run of the same columns extends.
  std::vector<ChangedRect> above, band;
  for (int top = 0; top < h; top += th) {
    const int bottom = std::min(h, top + th) - 1;
    std::fill(dirty.begin(), dirty.end(), uint8_t{0});
    bool any = false;
    for (int y = top; y <= bottom; ++y) {
      const uint8_t* p = &before.pixels[static_cast<size_t>(y) * w];
      const uint8_t* q = after_pixels + static_cast<size_t>(y) * w;
      const bool may_differ = all_rows || rows[static_cast<size_t>(y)];
      if (groups && !any_recoloured) {
        // Marked already: the tiles that the marked groups reach, without looking at a pixel.
        const auto tile_w = static_cast<size_t>(tw);
        pc::ForEachMarkedGroup(groups->bits + static_cast<size_t>(y) * groups->words, groups->words,
                               w, groups->pixels, [&](size_t at, size_t n) {
                                 const size_t last = at + n - 1;
                                 for (size_t t = at / tile_w; t <= last / tile_w; ++t) dirty[t] = 1;
                                 any = true;
                               });
        continue;
      }
      if (any_recoloured) {
        int t = 0;
#if defined(__SSE2__)
        if (!recoloured_list.empty() && (tw == 4 || tw == 8 || tw == 16)) {
          // Few entries changed: sixteen pixels at a time, compared with each of them.
          for (; t * tw + 16 <= w; t += 16 / tw) {
            const int x = t * tw;
            const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x));
            __m128i hit = _mm_setzero_si128();
            if (may_differ) {
              const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
              hit = _mm_xor_si128(_mm_cmpeq_epi8(was, now), _mm_set1_epi8(-1));
            }
            for (const uint8_t index : recoloured_list)
              hit = _mm_or_si128(hit, _mm_cmpeq_epi8(now, _mm_set1_epi8(static_cast<char>(index))));
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (!bits) continue;
            any = true;
            const unsigned tile_bits = (1u << tw) - 1;
            for (int j = 0; j < 16 / tw; ++j)
              dirty[static_cast<size_t>(t + j)] |= ((bits >> (j * tw)) & tile_bits) != 0;
          }
        }
#endif
        // Tile by tile, and a tile found changed is not looked at again in this band.
        for (; t < tiles; ++t) {
          if (dirty[static_cast<size_t>(t)]) continue;
          const int x0 = t * tw, x1 = std::min(w, x0 + tw);
          bool differs = false;
          if (may_differ) {
            for (int x = x0; x < x1; ++x) differs |= (p[x] != q[x]) | recoloured[q[x]];
          } else {
            for (int x = x0; x < x1; ++x) differs |= recoloured[p[x]];
          }
          if (!differs) continue;
          dirty[static_cast<size_t>(t)] = 1;
          any = true;
        }
        continue;
      }
      if (!may_differ || std::memcmp(p, q, static_cast<size_t>(w)) == 0) continue;
      any = true;
      int t = 0;
#if defined(__SSE2__)
      if (tw == 8 || tw == 16) {
        // Sixteen pixels at a time: the bytes that differ, by tile.
        for (; t * tw + 16 <= w; t += 16 / tw) {
          const int x = t * tw;
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x));
          const int same = _mm_movemask_epi8(_mm_cmpeq_epi8(a, b));
          if (tw == 16) {
            dirty[static_cast<size_t>(t)] |= same != 0xFFFF;
          } else {
            dirty[static_cast<size_t>(t)] |= (same & 0xFF) != 0xFF;
            dirty[static_cast<size_t>(t) + 1] |= (same >> 8) != 0xFF;
          }
        }
      }
#endif
      for (; t < tiles; ++t) {
        if (dirty[static_cast<size_t>(t)]) continue;
        const int x = t * tw;
        if (Differ(p + x, q + x, std::min(tw, w - x))) dirty[static_cast<size_t>(t)] = 1;
      }
    }
    if (!any && above.empty()) continue;
    band.clear();
    size_t a = 0;
    for (int t = 0; any && t < tiles; ++t) {
      if (!dirty[static_cast<size_t>(t)]) continue;
      int end = t;
      while (end + 1 < tiles && dirty[static_cast<size_t>(end + 1)]) ++end;
      const int first_col = t * tw, last_col = std::min(w, (end + 1) * tw) - 1;
      t = end;
      // Both bands' runs go left to right; the band above ends on the row above this one.
      while (a < above.size() && above[a].first_col < first_col) regions.push_back(above[a++]);
      if (a < above.size() && above[a].first_col == first_col && above[a].last_col == last_col &&
          above[a].last == top - 1) {
        band.push_back(above[a++]);
        band.back().last = bottom;
      } else {
        band.push_back({false, top, bottom, first_col, last_col});
      }
    }
    regions.insert(regions.end(), above.begin() + static_cast<long>(a), above.end());
    std::swap(above, band);
  }
  regions.insert(regions.end(), above.begin(), above.end());
  // Top to bottom, each band left to right.
  std::sort(regions.begin(), regions.end(), [](const ChangedRect& l, const ChangedRect& r) {
    return l.first != r.first ? l.first < r.first : l.first_col < r.first_col;
  });
  return regions;
}

namespace {

// Mixes n pixels of rows a and b into out, each component (x * (256 - w) + y * w) / 256 as Mix.
void MixRow(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, size_t n) {
  size_t x = 0;
#if defined(__SSE2__)
  // Four pixels at a time: each component widened to 16 bits, where x * v + y * w fits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= n; x += 4) {
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i lo =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb)),
                       8);
    const __m128i hi =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb)),
                       8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
  }
#endif
  for (; x < n; ++x) out[x] = Mix(a[x], b[x], w);
}

// Copies n pixels; a changed run's rows are a few pixels each, for which a call to memmove costs
// more than the copy.
inline void CopyPixels(const uint32_t* from, uint32_t* to, size_t n) {
  size_t x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= n; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
#endif
  for (; x < n; ++x) to[x] = from[x];
}

// Output pixels [x, x_end) of rows of a whole multiple k across, from source pixels x / k; each
// row's first pixel is output pixel `base`.
template <int K>
void WidenWhole(const uint8_t* src, int x, int x_end, int base,
                const std::array<uint32_t, 256>& argb, uint32_t* const* rows, int n) {
  for (; x + K <= x_end; x += K) {
    const uint32_t c = argb[src[x / K]];
    for (int r = 0; r < n; ++r)
      for (int i = 0; i < K; ++i) rows[r][x - base + i] = c;
  }
  for (; x < x_end; ++x)
    for (int r = 0; r < n; ++r) rows[r][x - base] = argb[src[x / K]];
}

}  // namespace

void CrispScaler::Widen(const uint8_t* src, int x_begin, int x_end,
                        const std::array<uint32_t, 256>& argb, uint32_t* const* rows, int n) const {
  if (across_) {
    // A whole multiple across: each source pixel is `multiple` output pixels, none mixed.
    const int k = mx_;
    int x = x_begin;
    for (; x < x_end && x % k; ++x)
      for (int r = 0; r < n; ++r) rows[r][x - x_begin] = argb[src[x / k]];
    switch (k) {
      case 1:
        return WidenWhole<1>(src, x, x_end, x_begin, argb, rows, n);
      case 2:
        return WidenWhole<2>(src, x, x_end, x_begin, argb, rows, n);
      case 3:
        return WidenWhole<3>(src, x, x_end, x_begin, argb, rows, n);
      case 4:
        return WidenWhole<4>(src, x, x_end, x_begin, argb, rows, n);
      default:
        break;
    }
  }
  // Column by column only where two source pixels mix; elsewhere each source pixel's run of
  // output columns is filled with its colour, looked up once. The taps of a column are read
  // together, from one line of memory.
  const Column* const columns = columns_.data();
  for (int x = x_begin; x < x_end;) {
    const Column& col = columns[x];
    const uint32_t c = argb[src[col.first]];
    if (col.weight) {
      const uint32_t v = Mix(c, argb[src[col.second]], col.weight);
      for (int r = 0; r < n; ++r) rows[r][x - x_begin] = v;
      ++x;
      continue;
    }
    const int end = std::min(x_end, col.pure_end);
    for (int r = 0; r < n; ++r) std::fill(rows[r] + (x - x_begin), rows[r] + (end - x_begin), c);
    x = end;
  }
}

void CrispScaler::PrepareTables(const IndexedImage& image, const Scaling& s) {
  const auto none = [](uint16_t w) { return w == 0; };
  if (image.width != source_w_ || s.area.w != out_w_ || s.multiple_x != mx_) {
    x_ = MakeTaps(image.width, s.multiple_x, s.area.w);
    source_w_ = image.width;
    out_w_ = s.area.w;
    mx_ = s.multiple_x;
    x_whole_ = std::all_of(x_.weight.begin(), x_.weight.end(), none);
    across_ = x_whole_ && mx_ > 0 && out_w_ == source_w_ * mx_;
    columns_.resize(static_cast<size_t>(std::max(out_w_, 0)));
    for (size_t x = columns_.size(); x-- > 0;) {
      const bool run_on = x + 1 < columns_.size() && !x_.weight[x] && !x_.weight[x + 1] &&
                          x_.first[x + 1] == x_.first[x];
      columns_[x] = {x_.first[x], x_.second[x],
                     run_on ? columns_[x + 1].pure_end : static_cast<int>(x + 1), x_.weight[x]};
    }
    col_begin_.resize(static_cast<size_t>(std::max(source_w_, 0)));
    col_end_.resize(col_begin_.size());
    for (size_t x = 0; x < col_begin_.size(); ++x) {
      const int v = static_cast<int>(x);
      col_begin_[x] = static_cast<int>(
          std::partition_point(x_.second.begin(), x_.second.end(), [&](int t) { return t < v; }) -
          x_.second.begin());
      col_end_[x] = static_cast<int>(
          std::partition_point(x_.first.begin(), x_.first.end(), [&](int t) { return t <= v; }) -
          x_.first.begin());
    }
  }
  if (image.height != source_h_ || s.area.h != out_h_ || s.multiple_y != my_) {
    y_ = MakeTaps(image.height, s.multiple_y, s.area.h);
    source_h_ = image.height;
    out_h_ = s.area.h;
    my_ = s.multiple_y;
    reach_begin_.resize(static_cast<size_t>(source_h_));
    reach_end_.resize(static_cast<size_t>(source_h_));
    for (int y = 0; y < source_h_; ++y) {
      const auto [begin, end] = Reached(y_, y, y);
      reach_begin_[static_cast<size_t>(y)] = begin;
      reach_end_[static_cast<size_t>(y)] = end;
    }
  }
}

void CrispScaler::Prepare(const IndexedImage& image, const Scaling& s) {
  PrepareTables(image, s);
  // The colours are made again only when the palette changed: a frame has many regions, and
  // the palettes are compared as bytes, not entry by entry.
  static_assert(sizeof(Rgb888) == 3);
  if (!argb_made_ || std::memcmp(image.palette.data(), argb_of_.data(), sizeof argb_of_) != 0) {
    argb_ = ArgbPalette(image.palette);
    argb_of_ = image.palette;
    argb_made_ = true;
  }
}

void CrispScaler::PrepareChange(const std::array<Rgb888, 256>& before,
                                const std::array<Rgb888, 256>& after) {
  if (change_made_ && std::memcmp(before.data(), change_from_.data(), sizeof change_from_) == 0 &&
      std::memcmp(after.data(), change_to_.data(), sizeof change_to_) == 0)
    return;
  after_argb_ = ArgbPalette(after);
  any_recoloured_ = false;
  recoloured_count_ = 0;
  for (size_t i = 0; i < 256; ++i) {
    recoloured_[i] = before[i] != after[i];
    any_recoloured_ = any_recoloured_ || recoloured_[i];
    if (!recoloured_[i]) continue;
    if (recoloured_count_ < kFewRecoloured)
      few_recoloured_[static_cast<size_t>(recoloured_count_)] = static_cast<uint8_t>(i);
    ++recoloured_count_;
  }
  change_from_ = before;
  change_to_ = after;
  change_made_ = true;
}

unsigned CrispScaler::ChangedMask(const uint8_t* was, const uint8_t* now, int n,
                                  int readable) const {
#if defined(__SSE2__)
  if (n <= 16 && readable >= 16 && recoloured_count_ <= kFewRecoloured) {
    // Sixteen at once also for a narrower region when the rows go on: the rest masked off.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(was));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now));
    __m128i hit = _mm_xor_si128(_mm_cmpeq_epi8(p, q), _mm_set1_epi8(-1));
    for (int k = 0; k < recoloured_count_; ++k)
      hit = _mm_or_si128(hit,
                         _mm_cmpeq_epi8(q, _mm_set1_epi8(static_cast<char>(few_recoloured_[k]))));
    return static_cast<unsigned>(_mm_movemask_epi8(hit)) & (0xFFFFu >> (16 - n));
  }
#endif
  if (n == 16 && !any_recoloured_) {
    uint64_t a[2], b[2];
    std::memcpy(a, was, sizeof a);
    std::memcpy(b, now, sizeof b);
    if (a[0] == b[0] && a[1] == b[1]) return 0;
  }
  unsigned mask = 0;
  for (int i = 0; i < n; ++i)
    mask |= static_cast<unsigned>(was[i] != now[i] || recoloured_[now[i]]) << i;
  return mask;
}

void CrispScaler::DrawChangedRun(const uint8_t* pixels, int sy, int a, int b, uint8_t* out,
                                 int pitch_bytes) {
  const int x0 = col_begin_[static_cast<size_t>(a)];
  const int x1 = std::max(x0, col_end_[static_cast<size_t>(b - 1)]);
  const int j0 = reach_begin_[static_cast<size_t>(sy)], j1 = reach_end_[static_cast<size_t>(sy)];
  if (x0 >= x1 || j0 >= j1) return;
  const auto n = static_cast<size_t>(x1 - x0);
  const auto w = static_cast<size_t>(source_w_);
  for (auto& r : run_rows_)
    if (r.size() < n) r.resize(n);
  // The run's row widened once: most output rows it reaches are that alone, and the mixed ones
  // (at most one above and one below) mix it with a neighbour widened once too, as ScaleRegion
  // mixes them.
  uint32_t* const mine = run_rows_[0].data();
  uint32_t* const other = run_rows_[1].data();
  uint32_t* rows[1] = {mine};
  Widen(pixels + static_cast<size_t>(sy) * w, x0, x1, after_argb_, rows, 1);
  int other_row = -1;
  for (int j = j0; j < j1; ++j) {
    const auto r = static_cast<size_t>(j);
    uint32_t* const to =
        reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(j) * pitch_bytes) + x0;
    const uint32_t wy = y_.weight[r];
    if (!wy) {
      CopyPixels(mine, to, n);
      continue;
    }
    const bool first_is_mine = y_.first[r] == sy;
    const int o = first_is_mine ? y_.second[r] : y_.first[r];
    if (o != other_row) {
      rows[0] = other;
      Widen(pixels + static_cast<size_t>(o) * w, x0, x1, after_argb_, rows, 1);
      other_row = o;
    }
    MixRow(first_is_mine ? mine : other, first_is_mine ? other : mine, wy, to, n);
  }
}

std::pair<int, int> CrispScaler::ReachedColumns(int first, int last) const {
  // From the tables while the ends are on the picture: a frame asks for many small regions.
  if (first < 0 || last >= source_w_ || first > last) return Reached(x_, first, last);
  const int begin = col_begin_[static_cast<size_t>(first)];
  return {begin, std::max(begin, col_end_[static_cast<size_t>(last)])};
}

std::pair<int, int> CrispScaler::ReachedRows(int first, int last) const {
  if (first < 0 || last >= source_h_ || first > last) return Reached(y_, first, last);
  const int begin = reach_begin_[static_cast<size_t>(first)];
  return {begin, std::max(begin, reach_end_[static_cast<size_t>(last)])};
}

Rect CrispScaler::ScaleChangedPixels(const IndexedImage& before, const uint8_t* after_pixels,
                                     const std::array<Rgb888, 256>& after_palette, const Scaling& s,
                                     uint32_t* dst, int pitch_bytes, const ChangedRect& region) {
  PrepareTables(before, s);
  if (region.first > region.last || region.first_col > region.last_col) return {};
  const auto [x_begin, x_end] = ReachedColumns(region.first_col, region.last_col);
  const auto [y_begin, y_end] = ReachedRows(region.first, region.last);
  const int sx0 = std::max(region.first_col, 0), sx1 = std::min(region.last_col + 1, source_w_);
  const int sy0 = std::max(region.first, 0), sy1 = std::min(region.last + 1, source_h_);
  if (sx0 >= sx1 || sy0 >= sy1) return {};
  PrepareChange(before.palette, after_palette);
  const auto w = static_cast<size_t>(before.width);
  auto* const out = reinterpret_cast<uint8_t*>(dst);
  // First the runs, then their output: the output's lines are mostly out of the cache by the
  // next frame, and fetched one after the other they would each wait for the one before.
  runs_.clear();
  const auto add = [&](int sy, int a, int b) { runs_.push_back({sy, a, b}); };
  for (int sy = sy0; sy < sy1; ++sy) {
    const uint8_t* was = &before.pixels[static_cast<size_t>(sy) * w];
    const uint8_t* now = after_pixels + static_cast<size_t>(sy) * w;
    // Runs of changed pixels side by side are drawn at once: a mixed column between two of them
    // is drawn once.
    int run_a = -1, run_b = -1;
    for (int sx = sx0; sx < sx1; sx += 16) {
      for (unsigned mask = ChangedMask(was + sx, now + sx, std::min(16, sx1 - sx),
                                       static_cast<int>(before.pixels.size() - sy * w) - sx);
           mask;) {
        const int at = std::countr_zero(mask);
        const int n = std::countr_one(mask >> at);
        mask &= ~0u << (at + n);  // at + n <= 16
        const int a = sx + at, b = a + n;
        if (a != run_b) {
          if (run_a >= 0) add(sy, run_a, run_b);
          run_a = a;
        }
        run_b = b;
      }
    }
    if (run_a >= 0) add(sy, run_a, run_b);
  }
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (i + kAhead < runs_.size()) {
      const Run& next = runs_[i + kAhead];
      const ptrdiff_t at = ptrdiff_t{col_begin_[static_cast<size_t>(next.a)]} * 4;
      for (int j = reach_begin_[static_cast<size_t>(next.sy)];
           j < reach_end_[static_cast<size_t>(next.sy)]; ++j)
        __builtin_prefetch(out + static_cast<ptrdiff_t>(j) * pitch_bytes + at, 1);
    }
    DrawChangedRun(after_pixels, runs_[i].sy, runs_[i].a, runs_[i].b, out, pitch_bytes);
  }
  return {x_begin, y_begin, x_end - x_begin, y_end - y_begin};
}

Rect CrispScaler::ScaleRegion(const IndexedImage& image, const Scaling& s, uint32_t* dst,
                              int pitch_bytes, const ChangedRect& region) {
  Prepare(image, s);
  if (region.first > region.last || region.first_col > region.last_col) return {};
  // Plain variables, not a structured binding: the lambdas below capture them, which clang 14
  // (the browser build's) cannot do with a binding.
  const auto x_reached = ReachedColumns(region.first_col, region.last_col);
  const int x_begin = x_reached.first, x_end = x_reached.second;
  const auto [y_begin, y_end] = ReachedRows(region.first, region.last);
  const auto width = static_cast<size_t>(x_end - x_begin);
  for (auto& r : rows_) r.resize(static_cast<size_t>(out_w_));
  row_of_[0] = row_of_[1] = -1;
  // A source row widened to the output's width, kept in one of two slots; `keep` is a slot that
  // must not be overwritten. Rows go down the picture, so the other slot holds the older row.
  auto widened = [&](int source_row, int keep) -> const uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (row_of_[k] == source_row) return rows_[k].data() + x_begin;
    const int slot = keep >= 0 ? 1 - keep : (row_of_[0] <= row_of_[1] ? 0 : 1);
    uint32_t* out = rows_[slot].data() + x_begin;
    Widen(&image.pixels[static_cast<size_t>(source_row) * image.width], x_begin, x_end, argb_, &out,
          1);
    row_of_[slot] = source_row;
    return out;
  };
  auto slot_of = [&](int source_row) { return row_of_[0] == source_row ? 0 : 1; };
  auto* line = reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y_begin) * pitch_bytes;
  constexpr int kMaxRun = 8;
  uint32_t* run[kMaxRun];
  for (int y = y_begin; y < y_end;) {
    const auto j = static_cast<size_t>(y);
    const int first = y_.first[j];
    if (!y_.weight[j]) {
      // The output rows that are this source row alone, one below the other, written at once.
      int n = 0;
      while (y < y_end && n < kMaxRun && !y_.weight[static_cast<size_t>(y)] &&
             y_.first[static_cast<size_t>(y)] == first) {
        run[n++] = reinterpret_cast<uint32_t*>(line) + x_begin;
        ++y;
        line += pitch_bytes;
      }
      Widen(&image.pixels[static_cast<size_t>(first) * image.width], x_begin, x_end, argb_, run, n);
      continue;
    }
    const uint32_t* a = widened(first, -1);
    const uint32_t* b = widened(y_.second[j], slot_of(first));
    MixRow(a, b, y_.weight[j], reinterpret_cast<uint32_t*>(line) + x_begin, width);
    ++y;
    line += pitch_bytes;
  }
  return {x_begin, y_begin, x_end - x_begin, y_end - y_begin};
}

ChangedRect FindChangedRect(const IndexedImage& before, const IndexedImage& after) {
  ChangedRect c;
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

}  // namespace nl::display
