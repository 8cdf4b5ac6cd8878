#include "display/display.h"

#include <cmath>
#include <vector>

#include "effects/saver.h"
#include "menu/errors.h"
#include "menu/program.h"

namespace nl {
namespace {

// The hidden cursor shape: bit 5 of the start line switches the cursor off.
constexpr uint16_t kHiddenCursor = 0x2707;

// Polls that find nothing, with no other service called between, before the poll may block.
constexpr int kIdlePollsBeforeWait = 100;
constexpr int64_t kIdleWaitNs = 1'000'000;

uint8_t BiosModeFor(Machine& m, int16_t mode) {
  switch (mode) {
    case 0:
      return m.adapter.mode().columns == 40 ? pc::kBiosText40x25 : pc::kBiosText80x25;
    case 8:
      return pc::kBios640x200x16;
    case 12:
      return pc::kBios640x480x16;
    case 13:
      return pc::kBios320x200x256;
    default:
      return 0xFF;
  }
}

// Vertical radius factor of each graphics mode: the pixels of modes 8 and 13 are taller than wide.
double VerticalFactor(uint8_t bios_mode) {
  switch (bios_mode) {
    case pc::kBios640x200x16:
      return 107.0 / 256.0;
    case pc::kBios320x200x256:
      return 213.0 / 256.0;
    default:
      return 1.0;
  }
}

// Scan codes that the keyboard services report with character code 0; all other keys without a
// character code are dropped.
bool ReportsScanCode(uint8_t scan) {
  return scan == 0x03                       // Ctrl+2
         || scan == 0x0F                    // Shift+Tab
         || (scan >= 0x10 && scan <= 0x19)  // Alt+Q to Alt+P
         || (scan >= 0x1E && scan <= 0x26)  // Alt+A to Alt+L
         || (scan >= 0x2C && scan <= 0x32)  // Alt+Z to Alt+M
         || (scan >= 0x3B && scan <= 0x44)  // F1 to F10
         || scan == 0x47 || scan == 0x48 || scan == 0x49 || scan == 0x4B || scan == 0x4D ||
         (scan >= 0x4F && scan <= 0x53)  // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del
         || (scan >= 0x54 && scan <= 0x71)   // Shift, Ctrl and Alt with F1 to F10
         || (scan >= 0x72 && scan <= 0x77)   // Ctrl with PrtSc, Left, Right, End, PgDn, Home
         || (scan >= 0x78 && scan <= 0x83)   // Alt with 1 to 0, minus, equals
         || scan == 0x84                     // Ctrl+PgUp
         || (scan >= 0x85 && scan <= 0x8C);  // F11, F12, also with Shift, Ctrl, Alt
}

void IdleOrReturn(Machine& m) {
  if (m.service_calls() != m.service_calls_at_last_poll) {
    m.service_calls_at_last_poll = m.service_calls();
    m.empty_polls = 0;
  }
  // Held at the threshold: an idle menu left for weeks must not overflow the count.
  if (m.empty_polls < kIdlePollsBeforeWait && ++m.empty_polls < kIdlePollsBeforeWait) return;
  // A loop that only polls: rest until a key may be there, as DOS multitaskers do for it.
  const int64_t deadline = m.clock().NowNs() + kIdleWaitNs;
  if (m.handles().input_is_console())
    m.clock().WaitForKeyUntilNs(m.keyboard, deadline);
  else
    m.handles().WaitReadableUntilNs(m.clock(), deadline);
}

}  // namespace

void SetScreenMode(Machine& m, int16_t mode, const std::source_location& where) {
  m.NoteServiceCall();
  const uint8_t bios = BiosModeFor(m, mode);
  if (bios == 0xFF || !m.adapter.Supports(bios)) Raise(kErrorIllegalFunctionCall, where);
  if (bios == m.adapter.mode().bios_mode) return;
  m.adapter.SetMode(bios);
  m.adapter.SetCursorShape(kHiddenCursor);
  m.memory.text_attr = m.memory.fill_attr = 0x07;
  m.memory.text_row = m.memory.text_col = 1;
}

void DrawCircle(Machine& m, int16_t x, int16_t y, float radius, int16_t colour,
                const std::source_location& where) {
  m.NoteServiceCall();
  const pc::ModeInfo mode = m.adapter.mode();
  if (!mode.graphics || radius < 0 || std::isnan(radius)) Raise(kErrorIllegalFunctionCall, where);
  uint8_t c = static_cast<uint8_t>(colour);
  if (mode.colours == 16 && c > 15) c = 15;

  // No screen is wider than this; larger radii only add points that are all clipped.
  const double r = std::nearbyint(std::min(radius, 65535.0f));
  const double ry = r * VerticalFactor(mode.bios_mode);
  std::vector<pc::Point> points;
  if (r == 0) {
    points.push_back({x, y});
  } else {
    // Points by column and by row together leave no gaps on the steep or the flat parts.
    const int rx_i = static_cast<int>(r);
    points.reserve(static_cast<size_t>(8 * rx_i + 8));
    // One point in each quadrant; push_back into the reserved room, not a range insert per call.
    const auto add_mirrored = [&](int dx, int dy) {
      points.push_back({x + dx, y + dy});
      points.push_back({x - dx, y + dy});
      points.push_back({x + dx, y - dy});
      points.push_back({x - dx, y - dy});
    };
    for (int dx = 0; dx <= rx_i; ++dx) {
      const double t = dx / r;
      const int dy = static_cast<int>(std::lround(ry * std::sqrt(std::max(0.0, 1.0 - t * t))));
      add_mirrored(dx, dy);
    }
    const int ry_i = static_cast<int>(std::lround(ry));
    for (int dy = 0; dy <= ry_i && ry > 0; ++dy) {
      const double t = std::min(1.0, dy / ry);
      const int dx = static_cast<int>(std::lround(r * std::sqrt(1.0 - t * t)));
      add_mirrored(dx, dy);
    }
  }
  m.adapter.PutPixels(points, c);
}

std::string KeyString(pc::KeyWord key) {
  // 0E0h marks the grey keys of the enhanced keyboard; the old services report them as 0.
  if (key.ch == 0xE0 && key.scan != 0) key.ch = 0;
  if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
  if (ReportsScanCode(key.scan)) return std::string{'\0', static_cast<char>(key.scan)};
  return "";
}

std::string PollKey(Machine& m) {
  if (m.stop_requested()) EndProgram(m);
  // The timer interrupt's work falls due also while the menu polls: the tones an effect left play
  // out and the player stops by itself.
  RunTonePlayer(m);
  if (!m.handles().input_is_console()) {
    uint8_t byte = 0;
    switch (m.handles().ReadByte(byte)) {
      case pc::ReadResult::kByte:
        return std::string(1, static_cast<char>(byte));
      case pc::ReadResult::kEnd:
        EndProgram(m);
      case pc::ReadResult::kNone:
        break;
    }
    IdleOrReturn(m);
    return "";
  }
  // A key the services drop is removed all the same and yields "".
  if (auto key = m.keyboard.Pop()) return KeyString(*key);
  IdleOrReturn(m);
  return "";
}

}  // namespace nl
