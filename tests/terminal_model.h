#pragma once
// What a terminal shows after the bytes the terminal display writes: the cursor moves, colours
// and clears that it uses, applied to cells of a character and two colours.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/terminal_screen.h"

namespace nl::test {

struct TerminalModel {
  using TermCell = display::TermCell;
  using TermColor = display::TermColor;

  int columns, rows;
  std::vector<TermCell> cells;
  int row = 0, col = 0;
  TermColor fg, bg;
  // The final bytes of the sequences it does not know, in order; private modes (`CSI ? ...`)
  // change nothing shown and are passed over.
  std::string unknown;
  // Whether erase paints the current background ("bce", as xterm); without it (GNU screen) an
  // erased cell shows the terminal's own background.
  bool erase_fills = true;

  TerminalModel(int c, int r) : columns(c), rows(r), cells(static_cast<size_t>(c) * r) {}

  const TermCell& At(int r, int c) const { return cells[static_cast<size_t>(r) * columns + c]; }

  void Feed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
        const std::string params = s.substr(i + 2, j - i - 2);
        const char final = j < s.size() ? s[j] : 0;
        i = j + 1;
        if (!params.empty() && params[0] == '?') continue;
        std::vector<int> p;
        for (size_t k = 0; k <= params.size();) {
          const size_t e = std::min(params.find(';', k), params.size());
          p.push_back(std::atoi(params.substr(k, e - k).c_str()));
          k = e + 1;
        }
        if (final == 'H') {
          row = p.size() > 0 && p[0] ? p[0] - 1 : 0;
          col = p.size() > 1 && p[1] ? p[1] - 1 : 0;
        } else if (final == 'C') {
          col += p[0] ? p[0] : 1;
        } else if (final == 'J' && p[0] == 2) {
          // Erased in the current background, or in the terminal's own without bce.
          for (TermCell& c : cells)
            c = erase_fills ? TermCell{U' ', fg, bg} : TermCell{U' ', TermColor{}, TermColor{}};
        } else if (final == 'm') {
          Pen(p);
        } else {
          unknown += final;
        }
        continue;
      }
      ++i;
      if (b == '\r') {
        col = 0;
      } else if (b == '\n') {
        row = std::min(row + 1, rows - 1);
      } else if (b >= 0x20 && (b < 0x80 || b >= 0xC0)) {
        // One character in UTF-8.
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t ch = n == 1 ? b : b & (0xFF >> (n + 1));
        for (int k = 1; k < n && i < s.size(); ++k, ++i)
          ch = ch << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
        if (row < rows && col < columns)
          cells[static_cast<size_t>(row) * columns + col] = {ch, fg, bg};
        ++col;
      }
    }
  }

  // A lower half block is the upper one in the other colours; a blank shows no foreground.
  static TermCell Look(TermCell c) {
    if (c.ch == U'\u2584') c = {U'\u2580', c.bg, c.fg};
    if (c.ch == U' ') c.fg = TermColor{};
    return c;
  }

 private:
  void Pen(const std::vector<int>& p) {
    const auto indexed = [](int v) {
      return TermColor{TermColor::kIndexed, static_cast<uint32_t>(v)};
    };
    for (size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0) fg = bg = TermColor{};
      if (v == 39) fg = TermColor{};
      if (v == 49) bg = TermColor{};
      if (v >= 30 && v <= 37) fg = indexed(v - 30);
      if (v >= 90 && v <= 97) fg = indexed(v - 90 + 8);
      if (v >= 40 && v <= 47) bg = indexed(v - 40);
      if (v >= 100 && v <= 107) bg = indexed(v - 100 + 8);
      if (v != 38 && v != 48) continue;
      TermColor& c = v == 38 ? fg : bg;
      if (k + 2 < p.size() && p[k + 1] == 5) {
        c = indexed(p[k + 2]);
        k += 2;
      } else if (k + 4 < p.size() && p[k + 1] == 2) {
        c = {TermColor::kRgb, static_cast<uint32_t>(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4])};
        k += 4;
      } else {
        k += 4;
      }
    }
  }
};

}  // namespace nl::test
