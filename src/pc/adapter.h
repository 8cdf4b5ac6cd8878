#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace nl::pc {

enum class AdapterKind { kVga, kEga, kMcga, kCga, kMono };

// BIOS video modes of the model.
inline constexpr uint8_t kBiosText40x25 = 0x01;
inline constexpr uint8_t kBiosText80x25 = 0x03;
inline constexpr uint8_t kBios640x200x16 = 0x0E;
inline constexpr uint8_t kBios640x480x16 = 0x12;
inline constexpr uint8_t kBios320x200x256 = 0x13;

// VGA DAC ports.
inline constexpr uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr uint16_t kDacDataPort = 0x3C9;

// The cursor shape the BIOS sets with a text mode: scan lines 6 to 7 of the 8-line cell it
// emulates.
inline constexpr uint16_t kDefaultCursorShape = 0x0607;

// One DAC entry. The VGA DAC only keeps 6 bits per component, so the levels are 0 to 63.
struct Rgb666 {
  uint8_t r = 0, g = 0, b = 0;
  static constexpr Rgb666 FromBytes(uint8_t r, uint8_t g, uint8_t b) {
    return {static_cast<uint8_t>(r & 0x3F), static_cast<uint8_t>(g & 0x3F),
            static_cast<uint8_t>(b & 0x3F)};
  }
  friend bool operator==(const Rgb666&, const Rgb666&) = default;
};

// A 6-bit level widened to 8 bits the way VGA monitors are usually modelled: 63 becomes 255.
constexpr uint8_t Expand6To8(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The 256 entries the VGA BIOS loads at a mode set; the first 16 are the standard colours.
const std::array<Rgb666, 256>& DefaultVgaPalette();

struct TextCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

struct ModeInfo {
  uint8_t bios_mode;
  bool graphics;
  int width, height;  // pixels; 0 in text modes
  int columns, rows;  // character cells
  int char_height;    // scan lines of a character in graphics modes
  int colours;        // 16 or 256
};

// Facts about a BIOS mode of the model, or nullptr for a mode it does not know.
const ModeInfo* FindMode(uint8_t bios_mode);

// Attribute blink in the text modes follows the VGA's frame counter. Its 720x400 text mode
// draws 449 lines of 900 dots from a 28.322 MHz dot clock, 70.09 frames a second, and turns the
// blink phase every 16 frames: 228.3 ms on, 228.3 ms off.
inline constexpr int64_t kVgaTextDotClockHz = 28'322'000;
inline constexpr int64_t kVgaTextDotsPerFrame = 900 * 449;
inline constexpr int64_t kBlinkFramesPerPhase = 16;
inline constexpr int64_t kBlinkPhaseNs =
    kBlinkFramesPerPhase * kVgaTextDotsPerFrame * 1'000'000'000 / kVgaTextDotClockHz;

// Whether blinking cells show their character at a time of the machine's clock.
constexpr bool TextBlinkOn(int64_t now_ns) { return (now_ns / kBlinkPhaseNs) % 2 == 0; }
// When the blink phase next turns, after `now_ns`.
constexpr int64_t NextBlinkTurnNs(int64_t now_ns) {
  return (now_ns / kBlinkPhaseNs + 1) * kBlinkPhaseNs;
}

struct Point {
  int x, y;
};

// A consistent copy of everything the display shows, for frontends and screenshots.
struct Snapshot {
  ModeInfo mode{};
  std::vector<TextCell> cells;  // rows x columns, in text modes
  std::vector<uint8_t> pixels;  // height x width palette indices, in graphics modes
  // For each pixel row, a number that changes whenever the row does: a frontend looks again only
  // at rows whose number moved, and a copy into the same snapshot compares only those.
  std::vector<uint64_t> row_stamps;
  // What the copy that filled this snapshot changed in it: a bit for each group of 8 pixels
  // (group_words_per_row words a row, bit g % 64 of word g / 64 for pixels 8g to 8g + 7) that
  // differs from what it held before, at version `changed_since`. 0 there: the earlier content is
  // not known (a new snapshot, another mode), so take every pixel as changed. After a view
  // (Adapter::ViewSnapshot), the groups written since the version before, changed or not.
  static constexpr int kGroupPixels = 8;
  std::vector<uint64_t> changed_groups;
  size_t group_words_per_row = 0;
  uint64_t changed_since = 0;
  // Whether changed_groups, whole for the mode, tells what changed since `shown_version`.
  bool MarksSince(uint64_t shown_version) const {
    const auto w = static_cast<size_t>(std::max(mode.width, 0));
    const auto h = static_cast<size_t>(std::max(mode.height, 0));
    return changed_since != 0 && changed_since == shown_version &&
           group_words_per_row * 64 * kGroupPixels >= w &&
           changed_groups.size() == group_words_per_row * h;
  }
  // Given by the adapter's copy: while it is the adapter's latest, the next copy into this
  // snapshot visits only the groups written since, which the adapter marks for it.
  uint64_t written_token = 0;
  std::array<Rgb666, 256> dac{};
  int cursor_row = 0, cursor_col = 0;  // 0-based
  uint16_t cursor_shape = kDefaultCursorShape;
  uint64_t version = 0;
  uint64_t mode_sets = 0;  // BIOS mode sets since power-on: 0 while the screen is as found
  // A text screen with a cell whose attribute blinks: the picture changes with the phase.
  bool has_blinking_cells = false;
  bool blink_on = true;  // blinking cells show their character, at the snapshot's time

  bool CursorVisible() const {
    return !(cursor_shape & 0x2000) && (cursor_shape >> 8) <= (cursor_shape & 0x1F);
  }
};

// Calls f(first pixel, pixels) for each group of `group_pixels` pixels that one row's `words`
// words of marks mark (bit g % 64 of word g / 64 for group g), left to right, in a row `width`
// pixels long: the last group may be shorter, and marks beyond the row are passed over.
template <class F>
void ForEachMarkedGroup(const uint64_t* marks, size_t words, int width, int group_pixels, F&& f) {
  const auto w = static_cast<size_t>(std::max(width, 0));
  const auto n = static_cast<size_t>(std::max(group_pixels, 1));
  for (size_t k = 0; k < words; ++k)
    for (uint64_t bits = marks[k]; bits; bits &= bits - 1) {
      const size_t at = (k * 64 + static_cast<size_t>(std::countr_zero(bits))) * n;
      if (at >= w) return;
      f(at, std::min(n, w - at));
    }
}

// Brings the pixels of `out` to those of a screen of `width` x `height` with the given row
// stamps, as a copy from the adapter does: only the rows whose stamps differ, only their groups
// of pixels that differ, each marked in `out.changed_groups`. `out.version` must still be that of
// what it holds; the caller sets the new one.
void CopyChangedPixels(const uint8_t* pixels, const uint64_t* row_stamps, int width, int height,
                       Snapshot& out);
// The same when `out` holds the screen as it was before the groups of kGroupPixels pixels marked
// in `written` (a row's marks in `out.group_words_per_row` words, as `changed_groups`) were
// written, with the stamps it had then: only those groups are looked at.
void CopyWrittenGroups(const uint8_t* pixels, const uint64_t* row_stamps, const uint64_t* written,
                       int width, int height, Snapshot& out);

// The display adapter: video BIOS state, text cells, framebuffer and DAC. Every method takes the
// adapter's lock, so a frontend thread may copy a snapshot while the program draws.
class Adapter {
 public:
  explicit Adapter(AdapterKind kind = AdapterKind::kVga);

  AdapterKind kind() const { return kind_; }
  // Whether this kind of adapter has the BIOS mode (text modes always exist).
  bool Supports(uint8_t bios_mode) const;

  // BIOS mode set: clears the screen, cursor to the top left, default colours. The mode must be
  // supported.
  void SetMode(uint8_t bios_mode);
  ModeInfo mode() const;

  // Text cells, 0-based; out-of-range cells are ignored or read as blanks.
  void WriteCell(int row, int col, TextCell cell);
  TextCell ReadCell(int row, int col) const;
  // BIOS scroll up of whole rows top..bottom (0-based, inclusive) by `lines`; 0 clears them. In
  // graphics modes a row is a character row of pixels, blanked to colour 0.
  void ScrollUp(int top, int bottom, int lines, uint8_t fill_attr);

  void SetCursor(int row, int col);
  int cursor_row() const;
  int cursor_col() const;
  void SetCursorShape(uint16_t shape);
  uint16_t cursor_shape() const;

  // BIOS teletype output at the cursor: CR, LF, BS and BEL act, other codes are drawn (in graphics
  // modes with the built-in font, in `colour`), the cursor wraps and the screen scrolls.
  void Teletype(uint8_t ch, uint8_t colour = 0x07);

  // Sets pixels to a palette index; pixels off the screen are dropped. 16-colour modes keep the
  // low 4 bits, as the planar memory does. Ignored in text modes.
  void PutPixels(std::span<const Point> points, uint8_t colour);
  uint8_t ReadPixel(int x, int y) const;

  // I/O port write; the model answers the DAC ports and ignores others.
  void OutByte(uint16_t port, uint8_t value);
  Rgb666 Dac(int index) const;

  // Counts every change; a frontend redraws only when it moved.
  uint64_t version() const { return version_.load(std::memory_order_acquire); }
  // For a frontend that sleeps while the screen is still: `wake` is called, on the thread that
  // changes the screen and with the adapter locked, at the first change after each ArmWake().
  void SetWake(std::function<void()> wake);
  void ArmWake() { wake_armed_.store(true, std::memory_order_release); }
  // Copies the state into `out`, reusing its buffers, with the blink phase at `now_ns` of the
  // machine's clock.
  void CopySnapshot(Snapshot& out, int64_t now_ns) const;
  // The same for a frontend on the thread that steps the program, which reads a graphics screen's
  // pixels where they are while the program waits: they are not copied (`out.pixels` and its
  // stamps are left empty), and `out.changed_groups` marks the groups written since the last
  // view or copy into `out`, changed or not. Copying into a snapshot of it later copies it whole.
  void ViewSnapshot(Snapshot& out, int64_t now_ns) const;
  // A graphics screen's pixels, height x width, as ViewSnapshot leaves them to be read: only
  // while nothing else can draw (the program waits on this thread), until it runs again.
  const uint8_t* ViewedPixels() const { return pixels_.data(); }
  // The state at the start of a blink phase, as a screenshot shows it.
  Snapshot TakeSnapshot() const;

 private:
  void SetModeLocked(uint8_t bios_mode);
  void ScrollUpLocked(int top, int bottom, int lines, uint8_t fill_attr);
  void Changed() {
    version_.fetch_add(1, std::memory_order_release);
    if (wake_armed_.load(std::memory_order_relaxed) &&
        wake_armed_.exchange(false, std::memory_order_acq_rel) && wake_)
      wake_();
  }
  // Marks pixel rows [first, last) as changed.
  void RowsChanged(int first, int last);
  // Gives the rows that hold groups marked as written a new stamp, before a copy.
  void StampWrittenGroups() const;
  enum class Take { kCopy, kView, kCopyKeepingMarks };
  void CopySnapshotLocked(Snapshot& out, int64_t now_ns, Take take) const;

  const AdapterKind kind_;
  mutable std::mutex mutex_;
  const ModeInfo* mode_;
  std::vector<TextCell> cells_;
  std::vector<uint8_t> pixels_;
  // Made from the marks of written groups at each copy, which alone looks at them.
  mutable std::vector<uint64_t> row_stamps_;
  mutable uint64_t next_stamp_;
  // The groups of pixels written since the copy into the snapshot that holds written_token_ (a
  // frontend's, copied into at each frame): its next copy looks at these alone. Kept by copies.
  mutable std::vector<uint64_t> written_groups_;
  mutable uint64_t written_token_ = 0, next_token_ = 1;
  mutable bool written_any_ = false;  // a group is marked
  std::array<Rgb666, 256> dac_;
  int cursor_row_ = 0, cursor_col_ = 0;
  uint16_t cursor_shape_ = kDefaultCursorShape;
  uint8_t dac_write_index_ = 0;
  int dac_component_ = 0;
  std::array<uint8_t, 3> dac_latch_{};
  std::atomic<uint64_t> version_{1};
  std::atomic<bool> wake_armed_{false};
  std::function<void()> wake_;
  uint64_t mode_sets_ = 0;
};

}  // namespace nl::pc
