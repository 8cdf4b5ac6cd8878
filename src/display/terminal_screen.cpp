#include "display/terminal_screen.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "display/terminal_sequences.h"
#include "pc/cp437.h"

namespace nl::display {
namespace {

constexpr char32_t kUpperHalfBlock = U'\u2580';
constexpr char32_t kLowerHalfBlock = U'\u2584';
constexpr uint8_t kTextDefaultAttr = 0x07;

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

int Square(int v) { return v * v; }

int Distance(Rgb888 a, Rgb888 b) {
  return Square(a.r - b.r) + Square(a.g - b.g) + Square(a.b - b.b);
}

// The levels of xterm's 6x6x6 colour cube.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int NearestCubeLevel(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return std::min(5, (v - 35) / 40);
}

uint32_t Nearest256(Rgb888 c) {
  const int r = NearestCubeLevel(c.r), g = NearestCubeLevel(c.g), b = NearestCubeLevel(c.b);
  const Rgb888 cube{static_cast<uint8_t>(kCubeLevels[r]), static_cast<uint8_t>(kCubeLevels[g]),
                    static_cast<uint8_t>(kCubeLevels[b])};
  // The grey ramp 232..255 runs from 8 to 238 in steps of 10.
  const int average = (c.r + c.g + c.b) / 3;
  const int k = std::clamp((average - 3) / 10, 0, 23);
  const auto level = static_cast<uint8_t>(8 + 10 * k);
  const Rgb888 grey{level, level, level};
  if (Distance(c, grey) < Distance(c, cube)) return static_cast<uint32_t>(232 + k);
  return static_cast<uint32_t>(16 + 36 * r + 6 * g + b);
}

// The 16 ANSI colours taken as the PC's own 16, which is what terminal palettes imitate.
uint32_t Nearest16(Rgb888 c) {
  const auto& vga = pc::DefaultVgaPalette();
  uint32_t best = 0;
  int best_distance = 1 << 30;
  for (uint32_t ansi = 0; ansi < 16; ++ansi) {
    // ANSI counts red, green, blue from bit 0; the PC blue, green, red.
    const uint32_t pc_index = ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8);
    const pc::Rgb666 v = vga[pc_index];
    const Rgb888 ref{pc::Expand6To8(v.r), pc::Expand6To8(v.g), pc::Expand6To8(v.b)};
    const int d = Distance(c, ref);
    if (d < best_distance) {
      best_distance = d;
      best = ansi;
    }
  }
  return best;
}

// The writers of escape sequences put their bytes at `p` and return the end: a frame is made of
// many short pieces, appended to the output a cell at a time.
char* PutText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* PutNumber(char* p, int v) { return std::to_chars(p, p + 11, v).ptr; }

// At most 16 bytes.
char* PutColor(char* p, const TermColor& c, bool foreground) {
  switch (c.kind) {
    case TermColor::kDefault:
      return PutText(p, foreground ? "39" : "49");
    case TermColor::kRgb:
      p = PutText(p, foreground ? "38;2;" : "48;2;");
      p = PutNumber(p, static_cast<int>(c.value >> 16));
      *p++ = ';';
      p = PutNumber(p, static_cast<int>((c.value >> 8) & 0xFF));
      *p++ = ';';
      return PutNumber(p, static_cast<int>(c.value & 0xFF));
    case TermColor::kIndexed:
      if (c.value >= 16) {
        p = PutText(p, foreground ? "38;5;" : "48;5;");
        return PutNumber(p, static_cast<int>(c.value));
      }
      if (c.value >= 8)
        return PutNumber(p, static_cast<int>(c.value - 8 + (foreground ? 90 : 100)));
      return PutNumber(p, static_cast<int>(c.value + (foreground ? 30 : 40)));
  }
  return p;
}

// At most 4 bytes.
char* PutUtf8(char* p, char32_t ch) {
  if (ch < 0x80) {
    *p++ = static_cast<char>(ch);
  } else if (ch < 0x800) {
    *p++ = static_cast<char>(0xC0 | (ch >> 6));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (ch >> 12));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (ch >> 18));
    *p++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  }
  return p;
}

void AppendNumber(int v, std::string& out) {
  char buf[12];
  out.append(buf, PutNumber(buf, v));
}

void AppendColor(const TermColor& c, bool foreground, std::string& out) {
  char buf[16];
  out.append(buf, PutColor(buf, c, foreground));
}

// Code page 437's pictures in codes 0 to 31, and its codes 128 to 255, as ASCII shows them.
constexpr char kAsciiLow[] = " oo?****#o#?\?\?\?*><|!?\?-|^v><L-^v";
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"    // 128: accented letters
    "E?\?ooouuyOUcLYPf"   // 144: letters, currency
    "aiounNao?--?\?!<>"   // 160: letters, signs, fractions, quotes
    ".:#|++++++|+++++"    // 176: shades, lines
    "++++-++++++++=++"    // 192: lines
    "+++++++++++#####"    // 208: lines, blocks
    "aB?nEout?O?d?\?en"   // 224: Greek letters
    "=?><?\?/~o..?n2# ";  // 240: signs, the last a blank
static_assert(sizeof kAsciiLow == 33 && sizeof kAsciiHigh == 129);

// A 256-colour index below 16 would be drawn with the SGR of the 16 colours; keep them apart.
TermColor Indexed(uint32_t index) { return {TermColor::kIndexed, index}; }

}  // namespace

ColorDepth DetectColorDepth(const char* colorterm, const char* term) {
  const std::string_view ct = colorterm ? colorterm : "";
  const std::string_view t = term ? term : "";
  if (ct == "truecolor" || ct == "24bit" || Contains(t, "direct")) return ColorDepth::kTrueColor;
  if (Contains(t, "256color")) return ColorDepth::k256;
  return ColorDepth::k16;
}

bool EraseFillsBackground(const char* term, const char* tmux, const char* sty) {
  const std::string_view t = term ? term : "";
  if (!t.starts_with("screen")) return true;
  return tmux && *tmux && !(sty && *sty);
}

bool CodesetIsUtf8(const char* codeset) {
  std::string name;
  for (const char* p = codeset ? codeset : ""; *p; ++p)
    if (*p != '-' && *p != '_') name += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  return name == "UTF8";
}

char AsciiLookalike(uint8_t code) {
  if (code < 32) return kAsciiLow[code];
  if (code == 127) return '^';  // the house
  if (code < 128) return static_cast<char>(code);
  return kAsciiHigh[code - 128];
}

TermColor QuantizeColor(Rgb888 c, ColorDepth depth) {
  switch (depth) {
    case ColorDepth::kTrueColor:
      return {TermColor::kRgb,
              (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b};
    case ColorDepth::k256:
      return Indexed(Nearest256(c));
    case ColorDepth::k16:
      return Indexed(Nearest16(c));
    case ColorDepth::kNone:
      return {};
  }
  return {};
}

void AppendUtf8(char32_t ch, std::string& out) {
  char buf[4];
  out.append(buf, PutUtf8(buf, ch));
}

void TermGrid::Reset(int cols, int rows_) {
  columns = std::max(cols, 0);
  rows = std::max(rows_, 0);
  cells.assign(static_cast<size_t>(columns) * rows, TermCell{});
  cursor_visible = false;
  cursor_row = cursor_col = 0;
  changed_first.assign(static_cast<size_t>(rows), 0);
  changed_last.assign(static_cast<size_t>(rows), columns);
}

void TermGrid::ClearChanges() {
  changed_first.assign(static_cast<size_t>(rows), columns);
  changed_last.assign(static_cast<size_t>(rows), 0);
}

uint64_t ScreenComposer::NewSerialBase() {
  // Versions of different composers never meet: each counts from a base of its own.
  static std::atomic<uint64_t> composers{0};
  return (composers.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
}

void ScreenComposer::Compose(const pc::Snapshot& s, int cols, int rows, ColorDepth depth,
                             CellShape cell, bool blink_on, TermGrid& out) {
  const size_t size = static_cast<size_t>(std::max(s.mode.width, 0)) * std::max(s.mode.height, 0);
  Compose(s, s.pixels.size() >= size ? s.pixels.data() : nullptr, cols, rows, depth, cell, blink_on,
          out);
}

void ScreenComposer::Compose(const pc::Snapshot& s, const uint8_t* pixels, int cols, int rows,
                             ColorDepth depth, CellShape cell, bool blink_on, TermGrid& out) {
  // A picture overwrites every cell of its area at every frame: the rest of a grid laid out the
  // same way as last time is still blank.
  const bool same_picture = s.mode.graphics && picture_serial_ != 0 &&
                            out.serial == picture_serial_ && out.columns == cols &&
                            out.rows == rows && picture_cell_.width == cell.width &&
                            picture_cell_.height == cell.height && picture_ascii_ == ascii_;
  if (same_picture) {
    out.ClearChanges();
  } else {
    out.Reset(cols, rows);
  }
  // Laid out anew, every cell is marked changed; kept, the marks are relative to its version.
  out.changed_since = same_picture ? out.serial : 0;
  out.serial = next_serial_++;
  picture_serial_ = s.mode.graphics ? out.serial : 0;
  picture_cell_ = cell;
  picture_ascii_ = ascii_;
  mono_ = depth == ColorDepth::kNone;
  // The palette seldom changes between frames, and matching 256 colours to 16 is not free.
  const bool same_dac = quantized_ && depth == quantized_depth_ &&
                        std::memcmp(s.dac.data(), quantized_dac_.data(), sizeof s.dac) == 0;
  if (!same_dac) {
    const auto palette = ExpandPalette(s.dac);
    for (size_t i = 0; i < palette.size(); ++i) {
      colors_[i] = QuantizeColor(palette[i], depth);
      luma_[i] = static_cast<uint8_t>(
          (299 * palette[i].r + 587 * palette[i].g + 114 * palette[i].b) / 1000);
    }
    quantized_ = true;
    quantized_depth_ = depth;
    quantized_dac_ = s.dac;
  }
  if (cols <= 0 || rows <= 0) return;
  if (s.mode.graphics)
    ComposePicture(s, pixels, cell, same_picture, out);
  else
    ComposeText(s, blink_on, out);
}

void ScreenComposer::ComposeText(const pc::Snapshot& s, bool blink_on, TermGrid& out) {
  const int rows = std::min(out.rows, s.mode.rows), cols = std::min(out.columns, s.mode.columns);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const pc::TextCell cell = s.cells[static_cast<size_t>(r) * s.mode.columns + c];
      TermCell& t = out.At(r, c);
      // Bit 7 blinks the foreground: in the off phase the cell shows its background only.
      const bool hidden = (cell.attr & 0x80) && !blink_on;
      t.ch = hidden   ? U' '
             : ascii_ ? static_cast<char32_t>(AsciiLookalike(cell.ch))
                      : pc::Cp437ToUnicode(cell.ch);
      t.fg = colors_[cell.attr & 0x0F];
      t.bg = colors_[(cell.attr >> 4) & 0x07];
      // Without colours a coloured background (the title bar) stands out in reverse video.
      if (mono_) t.reverse = luma_[(cell.attr >> 4) & 0x07] != 0;
    }
  }
  out.cursor_visible = s.CursorVisible() && s.cursor_row < out.rows && s.cursor_col < out.columns;
  out.cursor_row = s.cursor_row;
  out.cursor_col = s.cursor_col;
}

uint8_t ScreenComposer::BlockColour(const pc::Snapshot& s, const uint8_t* pixels, int x0, int x1,
                                    int y0, int y1) {
  // The circles are one pixel wide: an area shows the colour drawn most in it, so that thin
  // outlines stay visible instead of fading into the background.
  const int sw = s.mode.width;
  uint8_t any = 0;
  if (s.mode.colours == 16 && x1 - x0 <= 16) {
    // An area at most sixteen pixels wide, a row of it in one or two words: most areas are
    // black or show a single colour, which the words tell without counting. The order of the
    // bytes in a word does not matter here.
    const int n = x1 - x0;
    const auto word = [&](const uint8_t* at, int count, bool room) {
      uint64_t a = 0;
      if (count == 8 || room) {
        std::memcpy(&a, at, 8);
        if (count < 8) a &= (uint64_t{1} << (8 * count)) - 1;
      } else {
        for (int i = 0; i < count; ++i) a |= uint64_t{at[i]} << (8 * i);
      }
      return a & 0x0F0F0F0F0F0F0F0FULL;
    };
    uint64_t single = 0;  // the colour found, in every byte
    bool mixed = false;
    // Whether a whole word can be read at the start of the area, and after its first eight.
    const bool room = x0 + 8 <= sw, room_after = x0 + 16 <= sw;
    for (int yy = y0; yy < y1 && !mixed; ++yy) {
      const uint8_t* row = &pixels[static_cast<size_t>(yy) * sw + x0];
      for (int k = 0; k < (n > 8 ? 2 : 1); ++k) {
        const uint64_t a =
            k == 0 ? word(row, std::min(n, 8), room) : word(row + 8, n - 8, room_after);
        if (!a) continue;
        // Bit 7 of each byte that is not 0 (each is at most 15, so nothing carries).
        const uint64_t lit = (a + 0x7F7F7F7F7F7F7F7FULL) & 0x8080808080808080ULL;
        if (!single) single = ((a >> (std::countr_zero(lit) - 7)) & 0x0F) * 0x0101010101010101ULL;
        if ((a ^ single) & ((lit >> 7) * 0xFF)) {
          mixed = true;
          break;
        }
      }
    }
    if (!mixed) return static_cast<uint8_t>(single & 0x0F);
    any = 1;
  }
  if (s.mode.colours == 16) {
    // Most areas are black: one look decides those, and only the rest count colours.
    for (int yy = y0; yy < y1 && !any; ++yy) {
      const uint8_t* row = &pixels[static_cast<size_t>(yy) * sw];
      for (int xx = x0; xx < x1; ++xx) any |= row[xx];
    }
    if (!any) return 0;
    // Four tables, one for each pixel of four in a row: a run of one colour then waits on the
    // last count of its table only every fourth pixel.
    std::array<std::array<uint16_t, 16>, 4> counts{};
    for (int yy = y0; yy < y1; ++yy) {
      const uint8_t* row = &pixels[static_cast<size_t>(yy) * sw];
      int xx = x0;
      for (; xx + 4 <= x1; xx += 4) {
        ++counts[0][row[xx] & 0x0F];
        ++counts[1][row[xx + 1] & 0x0F];
        ++counts[2][row[xx + 2] & 0x0F];
        ++counts[3][row[xx + 3] & 0x0F];
      }
      for (; xx < x1; ++xx) ++counts[0][row[xx] & 0x0F];
    }
    uint8_t best = 1;
    int best_count = counts[0][1] + counts[1][1] + counts[2][1] + counts[3][1];
    for (uint8_t v = 2; v < 16; ++v) {
      const int n = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
      if (n > best_count) {
        best_count = n;
        best = v;
      }
    }
    return best;
  }
  uint8_t best = 0;
  uint16_t best_count = 0;
  for (int yy = y0; yy < y1; ++yy) {
    const uint8_t* row = &pixels[static_cast<size_t>(yy) * sw];
    for (int xx = x0; xx < x1; ++xx) {
      const uint8_t v = row[xx];
      if (v == 0) continue;
      const uint16_t times = ++counts_[v];
      if (times > best_count || (times == best_count && v < best)) {
        best_count = times;
        best = v;
      }
    }
  }
  if (best_count) {
    for (int yy = y0; yy < y1; ++yy) {
      const uint8_t* row = &pixels[static_cast<size_t>(yy) * sw];
      for (int xx = x0; xx < x1; ++xx) counts_[row[xx]] = 0;
    }
  }
  return best;
}

void ScreenComposer::ComposePicture(const pc::Snapshot& s, const uint8_t* pixels, CellShape cell,
                                    bool same_grid, TermGrid& out) {
  const int cols = out.columns, rows = out.rows;
  const int cw = std::max(cell.width, 1), ch = std::max(cell.height, 1);
  // The monitor shows every mode at 4:3; a cell is cw x ch of the terminal's pixels.
  int w = cols;
  int h = static_cast<int>((static_cast<int64_t>(w) * cw * 3 + 2 * ch) / (4 * ch));
  if (h > rows) {
    h = rows;
    w = static_cast<int>((static_cast<int64_t>(h) * ch * 4 + 3 * cw / 2) / (3 * cw));
  }
  w = std::clamp(w, 1, cols);
  h = std::clamp(h, 1, rows);
  const int left = (cols - w) / 2, top = (rows - h) / 2;
  const int sw = s.mode.width, sh = s.mode.height;
  if (sw <= 0 || sh <= 0 || !pixels) return;
  // Two areas per cell, one above the other, as half blocks; in ASCII one, as a coloured blank.
  const int per_cell = ascii_ ? 1 : 2;
  const int py = per_cell * h;

  // The area of each cell's column, and the column of each source pixel.
  const bool same_layout =
      w == layout_w_ && py == layout_py_ && sw == layout_sw_ && sh == layout_sh_;
  if (!same_layout) {
    x0_.resize(static_cast<size_t>(w));
    x1_.resize(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      x0_[x] = static_cast<int>(static_cast<int64_t>(x) * sw / w);
      x1_[x] = std::max(x0_[x] + 1, static_cast<int>(static_cast<int64_t>(x + 1) * sw / w));
    }
    // A pixel may lie in the areas of several cells when the picture is wider than the mode.
    first_column_.assign(static_cast<size_t>(sw), w);
    last_column_.assign(static_cast<size_t>(sw), 0);
    for (int x = 0; x < w; ++x)
      for (int xx = x0_[x]; xx < x1_[x] && xx < sw; ++xx) {
        first_column_[xx] = std::min(first_column_[xx], x);
        last_column_[xx] = x;
      }
    blocks_.assign(static_cast<size_t>(w) * py, 0);
    layout_w_ = w;
    layout_py_ = py;
    layout_sw_ = sw;
    layout_sh_ = sh;
  }
  // Only the areas whose pixels changed since the last picture are looked at again: a pass of an
  // effect changes a few pixels, and counting colours over the whole screen at every frame was
  // most of what the terminal display cost. The snapshot's copy marked which groups of eight
  // pixels it changed; they count when they changed what this composer saw last.
  const size_t words = s.group_words_per_row;
  const bool incremental = same_layout && s.MarksSince(composed_);
  composed_ = s.version;
  dirty_.assign(static_cast<size_t>(w), 0);
  // Per row of areas, the columns [first, last) whose colour may have moved.
  changed_first_.assign(static_cast<size_t>(py), incremental ? w : 0);
  changed_last_.assign(static_cast<size_t>(py), incremental ? 0 : w);
  for (int y = 0; y < py; ++y) {
    const int y0 = static_cast<int>(static_cast<int64_t>(y) * sh / py);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * sh / py));
    uint8_t* line = &blocks_[static_cast<size_t>(y) * w];
    if (!incremental) {
      for (int x = 0; x < w; ++x) line[x] = BlockColour(s, pixels, x0_[x], x1_[x], y0, y1);
      continue;
    }
    int first = w, last = -1;
    for (int yy = y0; yy < y1 && yy < sh; ++yy) {
      pc::ForEachMarkedGroup(&s.changed_groups[static_cast<size_t>(yy) * words], words, sw,
                             pc::Snapshot::kGroupPixels, [&](size_t at, size_t n) {
                               const int from = first_column_[at], to = last_column_[at + n - 1];
                               for (int x = from; x <= to; ++x) dirty_[x] = 1;
                               first = std::min(first, from);
                               last = std::max(last, to);
                             });
    }
    for (int x = first; x <= last; ++x) {
      if (!dirty_[x]) continue;
      dirty_[x] = 0;
      const uint8_t v = BlockColour(s, pixels, x0_[x], x1_[x], y0, y1);
      if (v == line[x]) continue;
      line[x] = v;
      changed_first_[y] = std::min(changed_first_[y], x);
      changed_last_[y] = x + 1;
    }
  }
  // A grid that does not hold the last picture has every cell made again; a palette change, the
  // cells that show a colour it changed.
  const bool all = !incremental || !same_grid;
  bool recolour = false;
  std::array<uint8_t, 256> recoloured{};
  if (!all) {
    for (size_t i = 0; i < recoloured.size(); ++i) {
      recoloured[i] = !(colors_[i] == drawn_colors_[i]) || luma_[i] != drawn_luma_[i];
      recolour |= recoloured[i] != 0;
    }
  }
  drawn_colors_ = colors_;
  drawn_luma_ = luma_;

  static constexpr char32_t kShades[] = {U' ', U'\u2591', U'\u2592', U'\u2593', U'\u2588'};
  static constexpr char32_t kAsciiShades[] = {U' ', U'.', U':', U'#', U'@'};
  const char32_t* shades = ascii_ ? kAsciiShades : kShades;
  for (int r = 0; r < h; ++r) {
    const int y = per_cell * r, y_last = y + per_cell - 1;
    const uint8_t* upper = &blocks_[static_cast<size_t>(y) * w];
    const uint8_t* lower = &blocks_[static_cast<size_t>(y_last) * w];
    int from = all ? 0 : std::min(changed_first_[y], changed_first_[y_last]);
    int to = all ? w : std::max(changed_last_[y], changed_last_[y_last]);
    if (recolour) {
      for (int x = 0; x < w; ++x) {
        if (recoloured[upper[x]] | recoloured[lower[x]]) {
          from = std::min(from, x);
          to = std::max(to, x + 1);
        }
      }
    }
    if (from >= to) continue;
    out.MarkChanged(top + r, left + from, left + to);
    TermCell* cells = &out.At(top + r, left);
    for (int x = from; x < to; ++x) {
      TermCell& t = cells[x];
      if (mono_) {
        // Both halves of a cell in one shade character, by their brightness; anything lit shows.
        const int sum = luma_[upper[x]] + luma_[lower[x]];
        const int shade = sum == 0 ? 0 : std::min(4, 1 + sum * 4 / 512);
        t.ch = shades[shade];
        continue;
      }
      if (ascii_) {
        t.fg = t.bg = colors_[upper[x]];
        t.ch = U' ';
        continue;
      }
      t.fg = colors_[upper[x]];
      t.bg = colors_[lower[x]];
      t.ch = t.fg == t.bg ? U' ' : kUpperHalfBlock;
    }
  }
}

char* GridWriter::MoveTo(int row, int col, char* p) {
  if (row == cur_row_ && col == cur_col_) return p;
  p = PutText(p, kCsi);
  if (row == cur_row_ && cur_col_ >= 0 && col > cur_col_) {
    if (col - cur_col_ > 1) p = PutNumber(p, col - cur_col_);
    *p++ = 'C';
  } else {
    if (row > 0 || col > 0) p = PutNumber(p, row + 1);
    if (col > 0) {
      *p++ = ';';
      p = PutNumber(p, col + 1);
    }
    *p++ = 'H';
  }
  cur_row_ = row;
  cur_col_ = col;
  return p;
}

char* GridWriter::SetPen(const TermCell& cell, char* p) {
  if (cell.reverse != pen_reverse_) {
    p = PutText(p, cell.reverse ? kReverseOn : kReverseOff);
    pen_reverse_ = cell.reverse;
  }
  const bool fg = cell.ch != U' ' && !(cell.fg == pen_fg_);
  const bool bg = !(cell.bg == pen_bg_);
  if (!fg && !bg) return p;
  p = PutText(p, kCsi);
  if (fg) p = PutColor(p, cell.fg, true);
  if (fg && bg) *p++ = ';';
  if (bg) p = PutColor(p, cell.bg, false);
  *p++ = 'm';
  if (fg) pen_fg_ = cell.fg;
  if (bg) pen_bg_ = cell.bg;
  return p;
}

void GridWriter::GroupByPen(const TermGrid& want) {
  // What a cell needs of the pen: a half block either of its two colours as the foreground (it
  // may be turned), a blank its background alone, anything else both and its reverse video.
  const auto pen_of = [](const TermCell& c) -> uint64_t {
    const auto bits = [](const TermColor& t) {
      return (static_cast<uint64_t>(t.kind) << 24) | t.value;
    };
    const uint64_t fg = bits(c.fg), bg = bits(c.bg);
    if (c.ch == kUpperHalfBlock && !c.reverse)
      return (uint64_t{1} << 62) | (std::min(fg, bg) << 31) | std::max(fg, bg);
    if (c.ch == U' ') return (uint64_t{2} << 62) | (uint64_t{c.reverse} << 61) | bg;
    return (uint64_t{3} << 62) | (uint64_t{c.reverse} << 61) | (fg << 31) | bg;
  };
  // The sixteen colours' codes are shorter than a move: they are worth no detour.
  const auto long_code = [](const TermColor& t) {
    return t.kind == TermColor::kRgb || (t.kind == TermColor::kIndexed && t.value >= 16);
  };
  if (std::none_of(pending_.begin(), pending_.end(), [&](uint32_t i) {
        return long_code(want.cells[i].fg) || long_code(want.cells[i].bg);
      }))
    return;
  pen_groups_.clear();
  group_of_.resize(pending_.size());
  for (size_t k = 0; k < pending_.size(); ++k) {
    const auto [it, added] =
        pen_groups_.try_emplace(pen_of(want.cells[pending_[k]]), pen_groups_.size());
    group_of_[k] = static_cast<uint32_t>(it->second);
  }
  if (pen_groups_.size() < 2) return;
  // A stable counting sort by group: within a pen the cells stay in the order of the rows.
  group_starts_.assign(pen_groups_.size() + 1, 0);
  for (const uint32_t g : group_of_) ++group_starts_[g + 1];
  for (size_t g = 1; g < group_starts_.size(); ++g) group_starts_[g] += group_starts_[g - 1];
  grouped_.resize(pending_.size());
  for (size_t k = 0; k < pending_.size(); ++k)
    grouped_[group_starts_[group_of_[k]]++] = pending_[k];
  pending_.swap(grouped_);
}

bool GridWriter::Frame(const TermGrid& want, bool synchronized, std::string& out, size_t budget) {
  const size_t start = out.size();
  const bool fresh = !valid_ || shown_.columns != want.columns || shown_.rows != want.rows;
  // The next version of a grid written whole last time: only its changed cells can differ.
  bool tracked = !fresh && want.changed_since != 0 && want.changed_since == written_serial_ &&
                 written_whole_ && want.changed_first.size() == static_cast<size_t>(want.rows) &&
                 want.changed_last.size() == static_cast<size_t>(want.rows);
  const auto span = [&](int r) -> std::pair<int, int> {
    if (!tracked) return {0, want.columns};
    return {std::max(want.changed_first[static_cast<size_t>(r)], 0),
            std::min(want.changed_last[static_cast<size_t>(r)], want.columns)};
  };
  size_t changed = 0;
  if (!fresh) {
    for (int r = 0; r < want.rows; ++r) {
      const auto [from, to] = span(r);
      const size_t at = static_cast<size_t>(r) * want.columns;
      for (int c = from; c < to; ++c) changed += !shown_.cells[at + c].SameLook(want.cells[at + c]);
    }
  }
  bool clear = fresh || changed > want.cells.size() / 2;
  if (clear && !fresh && !erase_fills_) {
    // A clear leaves blanks in the terminal's own background only: worth it when fewer cells
    // differ from those than have changed. A frame cut short by its budget must not clear away
    // what the frames before it wrote.
    size_t after_clear = 0;
    for (const TermCell& c : want.cells) after_clear += !c.SameLook(TermCell{});
    clear = after_clear < changed;
  }
  if (clear) {
    tracked = false;
    // Cleared in the background most cells have (the terminal erases in the current one), the
    // screen needs only its other cells written: far fewer bytes than cell by cell.
    std::unordered_map<uint64_t, size_t> tally;
    TermColor common;
    size_t most = 0;
    for (const TermCell& c : want.cells) {
      const uint64_t key = (static_cast<uint64_t>(c.bg.kind) << 32) | c.bg.value;
      if (++tally[key] > most) {
        most = tally[key];
        common = c.bg;
      }
    }
    // Autowrap off: a cell written in the last column must not scroll or wrap anything.
    out += kResetPen;
    out += kAutowrapOff;
    pen_fg_ = pen_bg_ = TermColor{};
    pen_reverse_ = false;
    // Without background colour erase the clear leaves the terminal's own background, whatever
    // the pen: every cell of another colour is written.
    if (!erase_fills_) common = TermColor{};
    if (!(common == TermColor{})) {
      out += kCsi;
      AppendColor(common, false, out);
      out += 'm';
      pen_bg_ = common;
    }
    out += kCursorHome;
    out += kClearScreen;
    shown_.Reset(want.columns, want.rows);
    for (TermCell& c : shown_.cells) c.bg = common;
    cur_row_ = cur_col_ = 0;
    valid_ = true;
  }
  // The cells to write, in the order of the rows.
  pending_.clear();
  for (int r = 0; r < want.rows; ++r) {
    const auto [from, to] = span(r);
    const size_t at = static_cast<size_t>(r) * want.columns;
    for (int c = from; c < to; ++c)
      if (!shown_.cells[at + c].SameLook(want.cells[at + c]))
        pending_.push_back(static_cast<uint32_t>(at + c));
  }
  // A 24-bit or 256-colour code costs up to 38 bytes, a move to another cell under 10: the cells
  // are written a pen at a time, the pens in the order they first come. A frame the budget will cut
  // is written row by row, so that a slow link still gets the top of the picture first.
  if (pending_.size() > 1 && pending_.size() * kCellBytesGuess < budget) GroupByPen(want);
  bool whole = true;
  for (const uint32_t i : pending_) {
    if (out.size() - start > budget) {
      whole = false;
      break;
    }
    const int r = static_cast<int>(i / static_cast<uint32_t>(want.columns));
    const int c = static_cast<int>(i % static_cast<uint32_t>(want.columns));
    const TermCell& w = want.cells[i];
    // Hiding the cursor, moving, the pen and the character: under 100 bytes.
    char buf[112];
    char* p = buf;
    if (cursor_shown_ != 0) {
      p = PutText(p, kHideCursor);
      cursor_shown_ = 0;
    }
    p = MoveTo(r, c, p);
    // An upper half in one colour over another is the lower half in the other colour over the
    // first: whichever the pen is closer to. Outlines over black alternate their halves, and
    // each turn would otherwise cost both colours.
    const TermCell* put = &w;
    TermCell turned;
    if (w.ch == kUpperHalfBlock && !w.reverse) {
      const int as_is = !(w.fg == pen_fg_) + !(w.bg == pen_bg_);
      const int upside_down = !(w.bg == pen_fg_) + !(w.fg == pen_bg_);
      if (upside_down < as_is) {
        turned = {kLowerHalfBlock, w.bg, w.fg, false};
        put = &turned;
      }
    }
    p = SetPen(*put, p);
    p = PutUtf8(p, put->ch);
    out.append(buf, p);
    shown_.cells[i] = w;
    cur_col_ = c + 1 < want.columns ? c + 1 : -1;
  }
  if (want.cursor_visible && want.rows > 0 && want.columns > 0) {
    char buf[32];
    out.append(buf, MoveTo(std::min(want.cursor_row, want.rows - 1),
                           std::min(want.cursor_col, want.columns - 1), buf));
    if (cursor_shown_ != 1) {
      out += kShowCursor;
      cursor_shown_ = 1;
    }
  } else if (cursor_shown_ != 0) {
    out += kHideCursor;
    cursor_shown_ = 0;
  }
  if (synchronized && out.size() > start) {
    out.insert(start, kBeginSynchronized);
    out += kEndSynchronized;
  }
  written_serial_ = want.serial;
  written_whole_ = whole;
  return whole;
}

void InlineWriter::MoveTo(int row, int col, std::string& out) {
  if (row > cur_row_) {
    // Down by line feeds, so that the terminal scrolls when the cursor was at its bottom.
    for (; cur_row_ < row; ++cur_row_) out += "\r\n";
    cur_col_ = 0;
  } else if (row < cur_row_) {
    out += kCsi;
    AppendNumber(cur_row_ - row, out);
    out += 'A';
    cur_row_ = row;
  }
  if (col != cur_col_) {
    out += '\r';
    if (col > 0) {
      out += kCsi;
      AppendNumber(col, out);
      out += 'C';
    }
    cur_col_ = col;
  }
}

void InlineWriter::Frame(const pc::Snapshot& s, int cols, ColorDepth depth, std::string& out) {
  if (s.mode.graphics || cols <= 0) return;
  if (drawn_.size() != s.cells.size() || model_columns_ != s.mode.columns) {
    drawn_.assign(s.cells.size(), pc::TextCell{});
    model_columns_ = s.mode.columns;
  }
  const size_t start = out.size();
  const int width = std::min(cols, s.mode.columns);
  for (int r = 0; r < s.mode.rows; ++r) {
    for (int c = 0; c < width; ++c) {
      const size_t i = static_cast<size_t>(r) * s.mode.columns + c;
      const pc::TextCell cell = s.cells[i];
      if (cell == drawn_[i]) continue;
      MoveTo(r, c, out);
      // Plain grey on black is the terminal's own text colour; the report looks like any
      // program's output.
      if (cell.attr == kTextDefaultAttr) {
        if (!pen_default_) out += kResetPen;
        pen_default_ = true;
      } else if (depth == ColorDepth::kNone) {
        // No colours: plain text, reverse video on a background that is not black.
        if (((cell.attr >> 4) & 0x07) != 0) {
          if (pen_default_) out += kReverseOn;
          pen_default_ = false;
        } else {
          if (!pen_default_) out += kResetPen;
          pen_default_ = true;
        }
      } else {
        const auto palette = ExpandPalette(s.dac);
        out += kCsi;
        AppendColor(QuantizeColor(palette[cell.attr & 0x0F], depth), true, out);
        out += ';';
        AppendColor(QuantizeColor(palette[(cell.attr >> 4) & 0x07], depth), false, out);
        out += 'm';
        pen_default_ = false;
      }
      if (ascii_)
        out += AsciiLookalike(cell.ch);
      else
        AppendUtf8(pc::Cp437ToUnicode(cell.ch), out);
      drawn_[i] = cell;
      cur_col_ = c + 1 < cols ? c + 1 : -1;
      touched_ = true;
    }
  }
  if (!pen_default_) {
    out += kResetPen;
    pen_default_ = true;
  }
  if (!touched_) return;  // the terminal is still as found, its cursor where it was
  const bool visible = s.CursorVisible();
  if (visible && (out.size() > start || cur_row_ != s.cursor_row || cur_col_ != s.cursor_col))
    MoveTo(s.cursor_row, std::min(s.cursor_col, cols - 1), out);
  if (visible != cursor_visible_) {
    out += visible ? kShowCursor : kHideCursor;
    cursor_visible_ = visible;
  }
}

ColorDepth ChooseColorDepth(ColorMode mode, const char* no_color, const char* colorterm,
                            const char* term) {
  switch (mode) {
    case ColorMode::kAuto:
      if (no_color && *no_color) return ColorDepth::kNone;
      return DetectColorDepth(colorterm, term);
    case ColorMode::kTrueColor:
      return ColorDepth::kTrueColor;
    case ColorMode::k256:
      return ColorDepth::k256;
    case ColorMode::k16:
      return ColorDepth::k16;
  }
  return ColorDepth::k16;
}

int FramesPerDrawing(const char* term, const char* vte_version, const char* alacritty_window) {
  const std::string_view t = term ? term : "";
  // Inside a multiplexer the multiplexer draws on the terminal, at a pace of its own.
  if (t.starts_with("screen") || t.starts_with("tmux")) return 1;
  // Measured beside cmatrix in the same terminal (bench/terminal_emulators.sh): VTE's and
  // mlterm's cost goes with the frames and with what they hold, alacritty's with the frames alone.
  if ((vte_version && *vte_version) || t.starts_with("mlterm")) return 3;
  if (t.starts_with("alacritty") || (alacritty_window && *alacritty_window)) return 2;
  return 1;
}

bool ColorDepthWorthAsking(ColorMode mode, ColorDepth chosen, const char* term) {
  if (mode != ColorMode::kAuto || chosen == ColorDepth::kNone || chosen == ColorDepth::kTrueColor)
    return false;
  const std::string_view t = term ? term : "";
  return !t.starts_with("linux") && !t.starts_with("screen") && !t.starts_with("tmux");
}

ColorDepth DepthWithAnswer(ColorDepth chosen, int colors) {
  if (chosen == ColorDepth::kNone || chosen == ColorDepth::kTrueColor) return chosen;
  if (colors >= (1 << 24)) return ColorDepth::kTrueColor;
  if (colors >= 256) return ColorDepth::k256;
  return chosen;
}

}  // namespace nl::display
