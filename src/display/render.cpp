/*
 * Turns a screen snapshot into palette indices plus a 256-colour palette. Graphics screens copy
 * their pixels as they are; text screens are drawn cell by cell from the font, with attributes,
 * blinking and an optional cursor resolved to indices 0 to 15.
 */
#include "display/render.h"

#include <cstring>

#include "pc/font.h"

namespace nl::display {
namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

void RenderText(const pc::Snapshot& s, IndexedImage& out, bool blink_on, bool show_cursor) {
  const int cols = s.mode.columns, rows = s.mode.rows;
  out.width = cols * kCellWidth;
  out.height = rows * kCellHeight;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  // The cursor's scan lines, from the BIOS's 8-line shape scaled to the 16-line cell.
  const int cursor_top = ((s.cursor_shape >> 8) & 0x1F) * 2;
  const int cursor_bottom = (s.cursor_shape & 0x1F) * 2 + 1;
  const bool cursor = show_cursor && blink_on && s.CursorVisible();
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const pc::TextCell cell = s.cells[static_cast<size_t>(row) * cols + col];
      const uint8_t fg = cell.attr & 0x0F;
      const uint8_t bg = (cell.attr >> 4) & 0x07;
      // Bit 7 blinks the foreground: in the off phase the cell shows its background only.
      const bool hide_fg = (cell.attr & 0x80) && !blink_on;
      // Line-drawing characters continue into the ninth column so that frames join up.
      const bool line_char = cell.ch >= 0xC0 && cell.ch <= 0xDF;
      for (int y = 0; y < kCellHeight; ++y) {
        // The glyph's eight bits move to bits 8 to 1, bit 8 being the leftmost column; bit 0, the
        // ninth, stays blank unless the eighth is repeated into it.
        uint16_t bits = static_cast<uint16_t>(pc::kFont8x16[cell.ch][y] << 1);
        if (line_char && (bits & 2)) bits |= 1;
        // The cursor fills all nine columns with the cell's foreground. It is drawn only while
        // `blink_on` holds, so `hide_fg` cannot blank it.
        if (cursor && row == s.cursor_row && col == s.cursor_col && y >= cursor_top &&
            y <= cursor_bottom)
          bits = 0x1FF;
        uint8_t* line =
            &out.pixels[static_cast<size_t>(row * kCellHeight + y) * out.width + col * kCellWidth];
        for (int x = 0; x < kCellWidth; ++x)
          line[x] = (!hide_fg && (bits & (0x100 >> x))) ? fg : bg;
      }
    }
  }
}

}  // namespace

std::array<Rgb888, 256> ExpandPalette(const std::array<pc::Rgb666, 256>& dac) {
  std::array<Rgb888, 256> p{};
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = {pc::Expand6To8(dac[i].r), pc::Expand6To8(dac[i].g), pc::Expand6To8(dac[i].b)};
  return p;
}

void RenderScreen(const pc::Snapshot& screen, IndexedImage& out, bool blink_on, bool show_cursor) {
  out.palette = ExpandPalette(screen.dac);
  if (!screen.mode.graphics) {
    RenderText(screen, out, blink_on, show_cursor);
    return;
  }
  out.width = screen.mode.width;
  out.height = screen.mode.height;
  out.pixels = screen.pixels;
}

}  // namespace nl::display
