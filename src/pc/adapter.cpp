#include "pc/adapter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/font.h"

namespace nl::pc {
namespace {

// Brings the n pixels at `was` to those at `now`; whether they differed. A group of eight is a
// word: a call to memcmp for each group costs more than the compare.
inline bool CopyGroup(const uint8_t* now, uint8_t* was, size_t n) {
  if (n == 8) {
    uint64_t a, b;
    std::memcpy(&a, now, 8);
    std::memcpy(&b, was, 8);
    if (a == b) return false;
    std::memcpy(was, &a, 8);
    return true;
  }
  if (std::memcmp(now, was, n) == 0) return false;
  std::memcpy(was, now, n);
  return true;
}

// 64-bit words a row for a bit per group of pixels of a row `width` pixels long.
size_t GroupWords(int width) {
  const size_t groups = (static_cast<size_t>(std::max(width, 0)) + Snapshot::kGroupPixels - 1) /
                        Snapshot::kGroupPixels;
  return (groups + 63) / 64;
}

constexpr ModeInfo kModes[] = {
    {kBiosText40x25, false, 0, 0, 40, 25, 16, 16},
    {kBiosText80x25, false, 0, 0, 80, 25, 16, 16},
    {kBios640x200x16, true, 640, 200, 80, 25, 8, 16},
    {kBios640x480x16, true, 640, 480, 80, 30, 16, 16},
    {kBios320x200x256, true, 320, 200, 40, 25, 8, 256},
};

// The VGA default palette: the 16 standard colours, a 16-step grey ramp, then three intensities
// (full, 28, 16) each in three saturations of a 24-hue circle from blue through red, yellow,
// green and cyan back to blue, and 8 blacks.
std::array<Rgb666, 256> MakeDefaultPalette() {
  std::array<Rgb666, 256> p{};
  for (int i = 0; i < 16; ++i) {
    const uint8_t hi = (i & 8) ? 21 : 0;
    p[i] = {static_cast<uint8_t>(((i & 4) ? 42 : 0) + hi),
            static_cast<uint8_t>(((i & 2) ? 42 : 0) + hi),
            static_cast<uint8_t>(((i & 1) ? 42 : 0) + hi)};
  }
  p[6] = {42, 21, 0};  // brown, not dark yellow
  constexpr uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  constexpr uint8_t kLevels[3][3][5] = {
      {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
      {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
      {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}},
  };
  // Each hue as (red, green, blue) indices into the five levels.
  constexpr uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
  };
  int index = 32;
  for (const auto& intensity : kLevels)
    for (const auto& levels : intensity)
      for (const auto& hue : kHues) p[index++] = {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
  return p;  // 248 to 255 stay black
}

}  // namespace

const std::array<Rgb666, 256>& DefaultVgaPalette() {
  static const std::array<Rgb666, 256> kPalette = MakeDefaultPalette();
  return kPalette;
}

const ModeInfo* FindMode(uint8_t bios_mode) {
  for (const auto& m : kModes)
    if (m.bios_mode == bios_mode) return &m;
  return nullptr;
}

namespace {

// Row stamps of different adapters never meet: each adapter counts from a base of its own.
uint64_t NewStampBase() {
  static std::atomic<uint64_t> adapters{0};
  return (adapters.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
}

}  // namespace

Adapter::Adapter(AdapterKind kind)
    : kind_(kind), mode_(FindMode(kBiosText80x25)), next_stamp_(NewStampBase()) {
  SetModeLocked(kBiosText80x25);
}

bool Adapter::Supports(uint8_t bios_mode) const {
  const bool vga = kind_ == AdapterKind::kVga;
  switch (bios_mode) {
    case kBiosText40x25:
    case kBiosText80x25:
      return true;
    case kBios640x200x16:
      return vga || kind_ == AdapterKind::kEga;
    case kBios640x480x16:
      return vga;
    case kBios320x200x256:
      return vga || kind_ == AdapterKind::kMcga;
    default:
      return false;
  }
}

void Adapter::SetMode(uint8_t bios_mode) {
  std::lock_guard lock(mutex_);
  SetModeLocked(bios_mode);
  ++mode_sets_;
  Changed();
}

void Adapter::SetModeLocked(uint8_t bios_mode) {
  mode_ = FindMode(bios_mode);
  if (!mode_) mode_ = FindMode(kBiosText80x25);
  if (mode_->graphics) {
    cells_.clear();
    pixels_.assign(static_cast<size_t>(mode_->width) * mode_->height, 0);
    row_stamps_.assign(static_cast<size_t>(mode_->height), 0);
    written_groups_.assign(static_cast<size_t>(mode_->height) * GroupWords(mode_->width), 0);
    written_token_ = 0;
    RowsChanged(0, mode_->height);
  } else {
    pixels_.clear();
    row_stamps_.clear();
    written_groups_.clear();
    written_token_ = 0;
    cells_.assign(static_cast<size_t>(mode_->columns) * mode_->rows, TextCell{});
  }
  dac_ = DefaultVgaPalette();
  dac_write_index_ = 0;
  dac_component_ = 0;
  cursor_row_ = cursor_col_ = 0;
  cursor_shape_ = kDefaultCursorShape;
}

ModeInfo Adapter::mode() const {
  std::lock_guard lock(mutex_);
  return *mode_;
}

void Adapter::WriteCell(int row, int col, TextCell cell) {
  std::lock_guard lock(mutex_);
  if (mode_->graphics || row < 0 || col < 0 || row >= mode_->rows || col >= mode_->columns) return;
  cells_[static_cast<size_t>(row) * mode_->columns + col] = cell;
  Changed();
}

TextCell Adapter::ReadCell(int row, int col) const {
  std::lock_guard lock(mutex_);
  if (mode_->graphics || row < 0 || col < 0 || row >= mode_->rows || col >= mode_->columns)
    return {};
  return cells_[static_cast<size_t>(row) * mode_->columns + col];
}

void Adapter::ScrollUp(int top, int bottom, int lines, uint8_t fill_attr) {
  std::lock_guard lock(mutex_);
  ScrollUpLocked(top, bottom, lines, fill_attr);
  Changed();
}

void Adapter::ScrollUpLocked(int top, int bottom, int lines, uint8_t fill_attr) {
  top = std::max(top, 0);
  bottom = std::min(bottom, mode_->rows - 1);
  if (top > bottom) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;  // 0 asks the BIOS to blank the window
  if (mode_->graphics) {
    const size_t row_bytes = static_cast<size_t>(mode_->width) * mode_->char_height;
    auto first = pixels_.begin() + static_cast<long>(top * row_bytes);
    auto last = pixels_.begin() + static_cast<long>((bottom + 1) * row_bytes);
    std::copy(first + static_cast<long>(lines * row_bytes), last, first);
    std::fill(last - static_cast<long>(lines * row_bytes), last, 0);
    RowsChanged(top * mode_->char_height, (bottom + 1) * mode_->char_height);
  } else {
    const size_t cols = static_cast<size_t>(mode_->columns);
    auto first = cells_.begin() + static_cast<long>(top * cols);
    auto last = cells_.begin() + static_cast<long>((bottom + 1) * cols);
    std::copy(first + static_cast<long>(lines * cols), last, first);
    std::fill(last - static_cast<long>(lines * cols), last, TextCell{' ', fill_attr});
  }
}

void Adapter::SetCursor(int row, int col) {
  std::lock_guard lock(mutex_);
  cursor_row_ = std::clamp(row, 0, mode_->rows - 1);
  cursor_col_ = std::clamp(col, 0, mode_->columns - 1);
  Changed();
}

int Adapter::cursor_row() const {
  std::lock_guard lock(mutex_);
  return cursor_row_;
}

int Adapter::cursor_col() const {
  std::lock_guard lock(mutex_);
  return cursor_col_;
}

void Adapter::SetCursorShape(uint16_t shape) {
  std::lock_guard lock(mutex_);
  cursor_shape_ = shape;
  Changed();
}

uint16_t Adapter::cursor_shape() const {
  std::lock_guard lock(mutex_);
  return cursor_shape_;
}

void Adapter::Teletype(uint8_t ch, uint8_t colour) {
  std::lock_guard lock(mutex_);
  switch (ch) {
    case '\r':
      cursor_col_ = 0;
      break;
    case '\n':
      ++cursor_row_;
      break;
    case '\b':
      if (cursor_col_ > 0) --cursor_col_;
      break;
    case 0x07:  // the bell sounds; there is nothing to draw
      break;
    default:
      if (mode_->graphics) {
        const int h = mode_->char_height;
        const int x0 = cursor_col_ * 8, y0 = cursor_row_ * h;
        const uint8_t mask = mode_->colours == 16 ? 0x0F : 0xFF;
        for (int row = 0; row < h; ++row) {
          const uint8_t bits = h == 16 ? kFont8x16[ch][row] : kFont8x8[ch][row];
          for (int col = 0; col < 8; ++col)
            pixels_[static_cast<size_t>(y0 + row) * mode_->width + x0 + col] =
                (bits & (0x80 >> col)) ? static_cast<uint8_t>(colour & mask) : 0;
        }
        RowsChanged(y0, y0 + h);
      } else {
        // Teletype keeps the attribute already in the cell.
        cells_[static_cast<size_t>(cursor_row_) * mode_->columns + cursor_col_].ch = ch;
      }
      if (++cursor_col_ >= mode_->columns) {
        cursor_col_ = 0;
        ++cursor_row_;
      }
  }
  if (cursor_row_ >= mode_->rows) {
    // The new bottom row takes the attribute of the cell under the cursor, as the BIOS does.
    const uint8_t attr =
        mode_->graphics
            ? 0
            : cells_[static_cast<size_t>(mode_->rows - 1) * mode_->columns + cursor_col_].attr;
    ScrollUpLocked(0, mode_->rows - 1, 1, attr);
    cursor_row_ = mode_->rows - 1;
  }
  Changed();
}

void Adapter::PutPixels(std::span<const Point> points, uint8_t colour) {
  std::lock_guard lock(mutex_);
  if (!mode_->graphics) return;
  if (mode_->colours == 16) colour &= 0x0F;
  const int w = mode_->width, h = mode_->height;
  // Held in a local: a byte store could alias the vector's own pointer and force a reload.
  uint8_t* const px = pixels_.data();
  uint64_t* const written = written_groups_.data();
  const size_t words = GroupWords(w);
  // The pixel and the mark of its group: the stamps follow from the marks at the next copy.
  written_any_ = true;
  for (const Point& p : points)
    if (p.x >= 0 && p.y >= 0 && p.x < w && p.y < h) {
      px[static_cast<size_t>(p.y) * w + p.x] = colour;
      const size_t group = static_cast<size_t>(p.x) / Snapshot::kGroupPixels;
      written[static_cast<size_t>(p.y) * words + group / 64] |= uint64_t{1} << (group % 64);
    }
  Changed();
}

uint8_t Adapter::ReadPixel(int x, int y) const {
  std::lock_guard lock(mutex_);
  if (!mode_->graphics || x < 0 || y < 0 || x >= mode_->width || y >= mode_->height) return 0;
  return pixels_[static_cast<size_t>(y) * mode_->width + x];
}

void Adapter::OutByte(uint16_t port, uint8_t value) {
  std::lock_guard lock(mutex_);
  if (port == kDacWriteIndexPort) {
    dac_write_index_ = value;
    dac_component_ = 0;
  } else if (port == kDacDataPort) {
    dac_latch_[dac_component_++] = value;
    if (dac_component_ == 3) {
      // The entry changes when its third component arrives; then the index moves on.
      dac_[dac_write_index_] = Rgb666::FromBytes(dac_latch_[0], dac_latch_[1], dac_latch_[2]);
      ++dac_write_index_;
      dac_component_ = 0;
      Changed();
    }
  }
}

Rgb666 Adapter::Dac(int index) const {
  std::lock_guard lock(mutex_);
  return dac_[static_cast<uint8_t>(index)];
}

void Adapter::RowsChanged(int first, int last) {
  const size_t words = GroupWords(mode_->width);
  written_any_ = true;
  for (int y = std::max(first, 0); y < last && y < static_cast<int>(row_stamps_.size()); ++y)
    std::fill_n(written_groups_.begin() + static_cast<long>(static_cast<size_t>(y) * words), words,
                ~uint64_t{0});
}

void Adapter::StampWrittenGroups() const {
  if (!mode_->graphics || !written_any_) return;
  const size_t words = GroupWords(mode_->width);
  const uint64_t stamp = next_stamp_++;
  for (size_t y = 0; y < row_stamps_.size(); ++y) {
    const uint64_t* marks = &written_groups_[y * words];
    if (std::any_of(marks, marks + words, [](uint64_t m) { return m != 0; }))
      row_stamps_[y] = stamp;
  }
}

void CopyChangedPixels(const uint8_t* pixels, const uint64_t* row_stamps, int width, int height,
                       Snapshot& out) {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  const size_t h = static_cast<size_t>(std::max(height, 0));
  const size_t words = GroupWords(width);
  out.group_words_per_row = words;
  out.changed_groups.assign(words * h, 0);
  if (out.pixels.size() != w * h || out.row_stamps.size() != h || w * h == 0) {
    // Nothing to compare with: all of it is new.
    out.pixels.assign(pixels, pixels + w * h);
    out.row_stamps.assign(row_stamps, row_stamps + h);
    out.changed_since = 0;
    return;
  }
  // Only the rows whose stamps moved, and of those only the groups that differ, are written: the
  // copy finds the changes the display needs, so it never has to compare the screens again.
  out.changed_since = out.version;
  uint8_t* const to = out.pixels.data();
  uint64_t* const mask = out.changed_groups.data();
  for (size_t y = 0; y < h; ++y) {
    if (out.row_stamps[y] == row_stamps[y]) continue;
    out.row_stamps[y] = row_stamps[y];
    uint64_t* row_mask = mask + y * words;
    for (size_t at = 0; at < w; at += Snapshot::kGroupPixels) {
      if (!CopyGroup(pixels + y * w + at, to + y * w + at,
                     std::min<size_t>(Snapshot::kGroupPixels, w - at)))
        continue;
      const size_t g = at / Snapshot::kGroupPixels;
      row_mask[g / 64] |= uint64_t{1} << (g % 64);
    }
  }
}

void CopyWrittenGroups(const uint8_t* pixels, const uint64_t* row_stamps, const uint64_t* written,
                       int width, int height, Snapshot& out) {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  const size_t h = static_cast<size_t>(std::max(height, 0));
  const size_t words = GroupWords(width);
  if (out.pixels.size() != w * h || out.row_stamps.size() != h ||
      out.group_words_per_row != words || w * h == 0) {
    CopyChangedPixels(pixels, row_stamps, width, height, out);
    return;
  }
  out.changed_groups.assign(words * h, 0);
  out.changed_since = out.version;
  // First the groups, then their pixels: the snapshot's lines are mostly out of the cache by the
  // next frame, and fetched one after the other they would each wait for the one before.
  std::vector<uint32_t> groups;  // row << 16 | group
  groups.reserve(1024);
  for (size_t y = 0; y < h; ++y) {
    bool any = false;
    ForEachMarkedGroup(
        written + y * words, words, width, Snapshot::kGroupPixels, [&](size_t at, size_t) {
          any = true;
          groups.push_back(static_cast<uint32_t>(y << 16 | at / Snapshot::kGroupPixels));
        });
    // The row's stamp as a copy by stamps would leave it, for a copy by stamps after this.
    if (any) out.row_stamps[y] = row_stamps[y];
  }
  uint8_t* const to = out.pixels.data();
  const auto offset = [&](uint32_t entry) {
    return (entry >> 16) * w + (entry & 0xFFFF) * Snapshot::kGroupPixels;
  };
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i + kAhead < groups.size()) {
      const size_t ahead = offset(groups[i + kAhead]);
      __builtin_prefetch(to + ahead, 1);
      __builtin_prefetch(pixels + ahead, 0);
    }
    const size_t at = offset(groups[i]);
    const size_t y = groups[i] >> 16, g = groups[i] & 0xFFFF;
    if (!CopyGroup(pixels + at, to + at,
                   std::min<size_t>(Snapshot::kGroupPixels, w - g * Snapshot::kGroupPixels)))
      continue;
    out.changed_groups[y * words + g / 64] |= uint64_t{1} << (g % 64);
  }
}

void Adapter::CopySnapshot(Snapshot& out, int64_t now_ns) const {
  std::lock_guard lock(mutex_);
  CopySnapshotLocked(out, now_ns, Take::kCopy);
}

void Adapter::ViewSnapshot(Snapshot& out, int64_t now_ns) const {
  std::lock_guard lock(mutex_);
  CopySnapshotLocked(out, now_ns, Take::kView);
}

void Adapter::CopySnapshotLocked(Snapshot& out, int64_t now_ns, Take take) const {
  StampWrittenGroups();
  out.mode = *mode_;
  out.cells = cells_;
  const int w = mode_->graphics ? mode_->width : 0, h = mode_->graphics ? mode_->height : 0;
  // The snapshot that the marks were kept for holds all that was written before them.
  const bool marks_for_out =
      take != Take::kCopyKeepingMarks && written_token_ != 0 && out.written_token == written_token_;
  if (take == Take::kView) {
    // The pixels stay where they are; what was written since is all the reader needs. Without
    // pixels of its own, a copy into this snapshot later starts afresh.
    out.pixels.clear();
    out.row_stamps.clear();
    out.group_words_per_row = GroupWords(w);
    if (marks_for_out) {
      out.changed_groups.assign(written_groups_.begin(), written_groups_.end());
      out.changed_since = out.version;
    } else {
      out.changed_groups.clear();
      out.changed_since = 0;
    }
  } else if (marks_for_out) {
    CopyWrittenGroups(pixels_.data(), row_stamps_.data(), written_groups_.data(), w, h, out);
  } else {
    CopyChangedPixels(pixels_.data(), row_stamps_.data(), w, h, out);
  }
  if (take != Take::kCopyKeepingMarks) {
    if (written_any_) std::fill(written_groups_.begin(), written_groups_.end(), 0);
    written_any_ = false;
    written_token_ = out.written_token = next_token_++;
  }
  out.dac = dac_;
  out.cursor_row = cursor_row_;
  out.cursor_col = cursor_col_;
  out.cursor_shape = cursor_shape_;
  out.version = version_.load(std::memory_order_relaxed);
  out.mode_sets = mode_sets_;
  out.has_blinking_cells = std::any_of(cells_.begin(), cells_.end(),
                                       [](const TextCell& c) { return (c.attr & 0x80) != 0; });
  out.blink_on = TextBlinkOn(now_ns);
}

Snapshot Adapter::TakeSnapshot() const {
  // A snapshot of its own, for once: the marks stay with the frontend's.
  std::lock_guard lock(mutex_);
  Snapshot s;
  CopySnapshotLocked(s, 0, Take::kCopyKeepingMarks);
  return s;
}

void Adapter::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

}  // namespace nl::pc
