#include "runtime/screen.h"

#include <cmath>
#include <vector>

#include "runtime/errors.h"
#include "runtime/stats.h"

namespace nl {
namespace {

// The hidden cursor shape: bit 5 of the start line switches the cursor off.
constexpr uint16_t kHiddenCursor = 0x2707;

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

}  // namespace

void SetScreenMode(Machine& m, int16_t mode, const CallSite& where) {
  NoteServiceCall(m);
  const uint8_t bios = BiosModeFor(m, mode);
  if (bios == 0xFF || !m.adapter.Supports(bios)) Raise(kErrorIllegalFunctionCall, where);
  if (bios == m.adapter.mode().bios_mode) return;
  m.adapter.SetMode(bios);
  m.adapter.SetCursorShape(kHiddenCursor);
  m.memory.text_attr = m.memory.fill_attr = 0x07;
  m.memory.text_row = m.memory.text_col = 1;
}

void DrawCircle(Machine& m, int16_t x, int16_t y, float radius, int16_t colour,
                const CallSite& where) {
  NoteServiceCall(m);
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

}  // namespace nl
