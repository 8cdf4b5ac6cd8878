#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/render.h"
#include "pc/adapter.h"

namespace nl::display {

// Colours of the terminal display: auto takes them from COLORTERM and TERM.
// Auto takes none at all when NO_COLOR is set and not empty.
enum class ColorMode { kAuto, kTrueColor, k256, k16 };

// kNone: no colour codes at all (NO_COLOR): pictures in shades, text plain, with reverse video
// where a cell's background is not black.
enum class ColorDepth { kTrueColor, k256, k16, kNone };

// The colour depth a terminal understands, judged from COLORTERM and TERM as given.
ColorDepth DetectColorDepth(const char* colorterm, const char* term);

// The colour depth the display uses: the one a mode names, or for kAuto none when NO_COLOR is
// set and not empty, else the one COLORTERM and TERM tell. A null string is a variable not set.
ColorDepth ChooseColorDepth(ColorMode mode, const char* no_color, const char* colorterm,
                            const char* term);

// Of how many frame periods one is drawn, so that the terminal's own work stays near cmatrix's: 3
// in VTE (which sets VTE_VERSION: xfce4-terminal, sakura, GNOME's) and mlterm (TERM mlterm*), 2
// in alacritty (TERM alacritty* or ALACRITTY_WINDOW_ID set), whose work goes with the updates
// they read; 1 in the others, and inside GNU screen or tmux. Null strings are variables not set.
int FramesPerDrawing(const char* term, const char* vte_version, const char* alacritty_window);

// Whether to ask the terminal how many colours it shows: colours chosen automatically, and
// `chosen` (from the environment) less than 24-bit. Not asked: the Linux console and the
// multiplexers (TERM screen* or tmux*), which show a query they do not know as text, or pass it
// on to the terminal outside, whose answer is not theirs; their TERM says what they show.
bool ColorDepthWorthAsking(ColorMode mode, ColorDepth chosen, const char* term);

// The depth for a terminal that said it shows `colors` colours (1 << 24: 24-bit), never less
// than `chosen`; kNone stays kNone.
ColorDepth DepthWithAnswer(ColorDepth chosen, int colors);

// A colour as the terminal is told it: the terminal's own default, 24-bit RGB, or an index into
// its 256- or 16-colour palette.
struct TermColor {
  enum Kind : uint8_t { kDefault, kRgb, kIndexed };
  // In four bytes: a frame's cells are compared by the thousand.
  Kind kind : 8 = kDefault;
  uint32_t value : 24 = 0;  // 0xRRGGBB or the index
  friend bool operator==(const TermColor&, const TermColor&) = default;
};

// Whether the terminal's erase paints the current background ("back colour erase"), judged from
// TERM and from TMUX and STY, which tmux and GNU screen set for the programs they run. GNU
// screen erases to the terminal's own background whatever the pen (its terminfo entries,
// screen*, lack "bce"); tmux paints the current background (it sets TERM to screen or tmux*, and
// TMUX). A screen* terminal is taken to be tmux only when TMUX is set and STY is not, since a
// program in GNU screen inside tmux, or tmux inside GNU screen, sees both. Every other terminal
// is taken to paint it, as xterm and its kind do. Null strings are variables not set.
bool EraseFillsBackground(const char* term, const char* tmux, const char* sty);

// Whether a locale's character set (as nl_langinfo(CODESET) names it) is UTF-8.
bool CodesetIsUtf8(const char* codeset);

// What the terminal can show: any character in UTF-8, or ASCII only.
enum class Charset { kUtf8, kAscii };

// The ASCII character that looks most like code `code` of code page 437: ASCII's printable
// characters themselves, a look-alike for a picture, a letter or a line, "?" for the rest.
char AsciiLookalike(uint8_t code);

// The nearest colour of the depth.
TermColor QuantizeColor(Rgb888 c, ColorDepth depth);

// One character cell of the terminal.
struct TermCell {
  char32_t ch = U' ';
  TermColor fg, bg;
  bool reverse = false;  // reverse video, for a colourless terminal
  // Looks the same on the screen: a blank shows no foreground.
  bool SameLook(const TermCell& o) const {
    return ch == o.ch && bg == o.bg && reverse == o.reverse && (ch == U' ' || fg == o.fg);
  }
};

// What the whole terminal should show.
struct TermGrid {
  int columns = 0, rows = 0;
  std::vector<TermCell> cells;  // rows x columns
  bool cursor_visible = false;
  int cursor_row = 0, cursor_col = 0;
  // The cells that may differ from version `changed_since` of the grid: per row, the columns
  // [changed_first, changed_last). The composer names each version it makes in `serial`, a
  // number no other version of any composer's has, so that a writer that wrote version
  // `changed_since` looks only there; with `changed_since` 0 (a grid filled by hand, or laid out
  // anew) a writer looks at every cell. A grid the composer keeps is changed only by it.
  uint64_t serial = 0, changed_since = 0;
  std::vector<int> changed_first, changed_last;
  void Reset(int cols, int rows_);
  void ClearChanges();
  void MarkChanged(int row, int first, int last) {
    auto r = static_cast<size_t>(row);
    changed_first[r] = std::min(changed_first[r], first);
    changed_last[r] = std::max(changed_last[r], last);
  }
  TermCell& At(int row, int col) { return cells[static_cast<size_t>(row) * columns + col]; }
  const TermCell& At(int row, int col) const {
    return cells[static_cast<size_t>(row) * columns + col];
  }
};

// Shape of one character cell in pixels of the terminal, for the picture's aspect.
struct CellShape {
  int width = 1, height = 2;
};

// Lays the machine's screen out on a terminal of `cols` x `rows`: text modes cell for cell at
// the top left, clipped; graphics modes as half-block pictures through the DAC, 4:3, as large as
// the terminal holds, centred. Attribute bit 7 shows its foreground only while `blink_on`.
// With Charset::kAscii, text shows each character as its ASCII look-alike and a picture is drawn
// in coloured blanks, each cell one area of pixels.
class ScreenComposer {
 public:
  ScreenComposer() = default;
  // Not copied: a copy would name its versions as the original does.
  ScreenComposer(const ScreenComposer&) = delete;
  ScreenComposer& operator=(const ScreenComposer&) = delete;
  void SetCharset(Charset c) { ascii_ = c == Charset::kAscii; }
  void Compose(const pc::Snapshot& s, int cols, int rows, ColorDepth depth, CellShape cell,
               bool blink_on, TermGrid& out);
  // The same with a graphics screen's pixels (height x width) read from `pixels` instead of the
  // snapshot's, as after Adapter::ViewSnapshot.
  void Compose(const pc::Snapshot& s, const uint8_t* pixels, int cols, int rows, ColorDepth depth,
               CellShape cell, bool blink_on, TermGrid& out);
  // The palette index that stands for the source pixels [x0, x1) x [y0, y1): the colour drawn
  // most (the lowest of those drawn as often), 0 only where nothing is drawn.
  uint8_t BlockColour(const pc::Snapshot& s, int x0, int x1, int y0, int y1) {
    return BlockColour(s, s.pixels.data(), x0, x1, y0, y1);
  }

 private:
  // The first of the 2^40 version numbers of a new composer.
  static uint64_t NewSerialBase();
  uint8_t BlockColour(const pc::Snapshot& s, const uint8_t* pixels, int x0, int x1, int y0, int y1);
  void ComposeText(const pc::Snapshot& s, bool blink_on, TermGrid& out);
  // `same_grid`: `out` still holds the last picture.
  void ComposePicture(const pc::Snapshot& s, const uint8_t* pixels, CellShape cell, bool same_grid,
                      TermGrid& out);
  bool mono_ = false;
  bool ascii_ = false;
  std::array<TermColor, 256> colors_{};
  std::array<uint8_t, 256> luma_{};  // brightness of each palette entry, 0 to 255
  // The DAC and depth colors_ and luma_ were made from.
  bool quantized_ = false;
  ColorDepth quantized_depth_ = ColorDepth::kTrueColor;
  std::array<pc::Rgb666, 256> quantized_dac_{};
  // The picture as palette indices, two per cell (upper, lower), kept from frame to frame with
  // the version of the screen it was made from, so that only what changed is looked at again.
  std::vector<uint8_t> blocks_;
  uint64_t composed_ = 0;
  std::vector<int> x0_, x1_, first_column_, last_column_;
  std::vector<uint8_t> dirty_;  // scratch: the cells of one picture row to look at again
  std::vector<int> changed_first_, changed_last_;  // scratch: per row of blocks, what moved
  std::array<TermColor, 256> drawn_colors_{};
  std::array<uint8_t, 256> drawn_luma_{};
  int layout_w_ = 0, layout_py_ = 0, layout_sw_ = 0, layout_sh_ = 0;
  // The versions this composer makes, and the one its last picture went into.
  uint64_t next_serial_ = NewSerialBase();
  uint64_t picture_serial_ = 0;
  CellShape picture_cell_;
  bool picture_ascii_ = false;
  std::array<uint16_t, 256> counts_{};
};

// Writes the difference between what the terminal shows and what it should show: only changed
// cells, the least cursor movement and colour changes, the whole frame as one string, inside a
// synchronized update when the terminal has them. Autowrap is off while it draws.
class GridWriter {
 public:
  // Whether the terminal's erase paints the current background (see EraseFillsBackground). When
  // it does not, a clear leaves the terminal's own background, and every cell of another colour
  // is written after it.
  void SetEraseFillsBackground(bool fills) {
    erase_fills_ = fills;
    Invalidate();
  }
  // The terminal's contents are unknown (at the start, after a resize): the next frame clears
  // it and draws everything.
  void Invalidate() {
    valid_ = false;
    cursor_shown_ = -1;
    written_whole_ = false;
  }
  // Appends the bytes that turn the shown grid into `want`; nothing when they look the same.
  // With a `budget`, cells stop being written once the frame has grown past that many bytes: the
  // cells left out stay different and come with the next frame. When most cells change, the
  // screen is cleared in the commonest background first, so that only the rest is written.
  // Returns whether every cell was written.
  bool Frame(const TermGrid& want, bool synchronized, std::string& out, size_t budget = SIZE_MAX);

 private:
  // Put their bytes at `p` and return the end.
  char* MoveTo(int row, int col, char* p);
  char* SetPen(const TermCell& cell, char* p);
  // Orders pending_ by the pen each cell needs, pens in the order they first come.
  void GroupByPen(const TermGrid& want);
  // What a cell written a pen at a time is taken to cost at most, moving there and its pen
  // included, to tell whether a frame will fit its budget.
  static constexpr size_t kCellBytesGuess = 48;

  bool valid_ = false;
  bool erase_fills_ = true;
  TermGrid shown_;
  // The version of the grid last written, and whether all of it was: the changes of a grid
  // made from that version are then all there is to look at.
  uint64_t written_serial_ = 0;
  bool written_whole_ = false;
  TermColor pen_fg_, pen_bg_;
  bool pen_reverse_ = false;
  int cur_row_ = -1, cur_col_ = -1;  // -1: not known
  int cursor_shown_ = -1;            // -1: not known
  // Scratch of a frame: the cells to write (indices into the grid), and their grouping by pen.
  std::vector<uint32_t> pending_, grouped_, group_of_;
  std::vector<size_t> group_starts_;
  std::unordered_map<uint64_t, size_t> pen_groups_;
};

// Before the program first sets a screen mode the terminal is left as found: the text the
// machine writes (an error report at start) appears at the terminal's cursor, below the command
// line, as on a PC whose screen was taken over as it was. Positions are relative to where the
// cursor stood, so the terminal scrolls as it would for any program's output.
class InlineWriter {
 public:
  void SetCharset(Charset c) { ascii_ = c == Charset::kAscii; }
  void Frame(const pc::Snapshot& s, int cols, ColorDepth depth, std::string& out);

 private:
  void MoveTo(int row, int col, std::string& out);

  std::vector<pc::TextCell> drawn_;
  int model_columns_ = 0;
  int cur_row_ = 0, cur_col_ = -1;  // relative to the anchor row; column -1: not known
  bool pen_default_ = true;
  bool cursor_visible_ = true;
  bool touched_ = false;  // something has been written
  bool ascii_ = false;
};

// Appends the UTF-8 form of a character.
void AppendUtf8(char32_t ch, std::string& out);

}  // namespace nl::display
