#pragma once

// The escape sequences the terminal display sends, in one place, and the reading of the
// parameters of those a terminal sends back. Sequences that take numbers are written where they
// are made: kCsi, the numbers, then the final byte named beside each.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace nl::display {

// The escape character: the first byte of every sequence, ours and the terminal's.
inline constexpr char kEsc = '\x1b';
// Control Sequence Introducer: starts every sequence below and the parameterized ones, which
// are kCsi, numbers separated by ';', then a final byte: 'H' cursor to row;column (1-based, a
// left-out number is 1), 'A' cursor up n rows, 'C' cursor right n columns (n left out: 1), 'm'
// pen attributes and colours (SGR).
inline constexpr std::string_view kCsi = "\x1b[";

// SGR 0: attributes and colours back to the terminal's own.
inline constexpr std::string_view kResetPen = "\x1b[0m";
// SGR 7: reverse video on.
inline constexpr std::string_view kReverseOn = "\x1b[7m";
// SGR 27: reverse video off.
inline constexpr std::string_view kReverseOff = "\x1b[27m";
// DECTCEM off: the cursor hidden.
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
// DECTCEM on: the cursor shown.
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// DECAWM off: a character in the last column neither wraps nor scrolls.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
// DECAWM on: the terminal's usual wrapping back.
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// Synchronized update begins: the terminal shows nothing of what follows until it ends.
inline constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
// Synchronized update ends: the terminal shows everything since it began at once.
inline constexpr std::string_view kEndSynchronized = "\x1b[?2026l";
// The cursor to the top left cell.
inline constexpr std::string_view kCursorHome = "\x1b[H";
// The whole screen erased, in the current background.
inline constexpr std::string_view kClearScreen = "\x1b[2J";

// Queries; their answers are taken out of the input by TakeAnswers.
// Device status report: answered "CSI 0 n" once everything before it was read.
inline constexpr std::string_view kStatusQuery = "\x1b[5n";
// Cursor position report: answered "CSI row ; column R".
inline constexpr std::string_view kPositionQuery = "\x1b[6n";
// The text area's size in pixels: answered "CSI 4 ; height ; width t".
inline constexpr std::string_view kAreaPixelsQuery = "\x1b[14t";
// One cell's size in pixels: answered "CSI 6 ; height ; width t".
inline constexpr std::string_view kCellPixelsQuery = "\x1b[16t";
// Whether synchronized update is known: answered "CSI ? 2026 ; state $ y" (DECRQM).
inline constexpr std::string_view kSynchronizedQuery = "\x1b[?2026$p";
// A 24-bit background set and read back (DECRQSS for SGR), the pen reset after it: a terminal
// that keeps the colour answers "DCS 1 $ r ... 48:2::1:2:3 m ST", one that took the nearest of
// its palette "... 48;5;16 m".
inline constexpr std::string_view kColorReadbackQuery = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// XTGETTCAP for "colors" and for "RGB" (24-bit colour), names in hex: answered
// "DCS 1 + r name = value ST" (the value in hex too) when known, "DCS 0 + r ... ST" when not.
inline constexpr std::string_view kColorsCapQuery = "\x1bP+q636F6C6F7273\x1b\\";
inline constexpr std::string_view kRgbCapQuery = "\x1bP+q524742\x1b\\";

// The bytes of several sequences one after another, made at compile time and ending in a NUL:
// Joined<kA, kB>::value.
template <const std::string_view&... Parts>
struct Joined {
  static constexpr auto kBytes = [] {
    std::array<char, (Parts.size() + ... + 1)> bytes{};
    size_t at = 0;
    for (const std::string_view part : {Parts...})
      for (const char c : part) bytes[at++] = c;
    return bytes;
  }();
  static constexpr std::string_view value{kBytes.data(), kBytes.size() - 1};
};

// Whatever state the display left, the terminal's own back: synchronized update ended, colours
// reset, autowrap on, cursor shown.
inline constexpr std::string_view kRestoreTerminal =
    Joined<kEndSynchronized, kResetPen, kAutowrapOn, kShowCursor>::value;
// Taken again after a stop: the cursor hidden, autowrap off until the full redraw.
inline constexpr std::string_view kResumeTerminal = Joined<kHideCursor, kAutowrapOff>::value;
// Asked at the start where TERM and COLORTERM tell less than 24-bit colour, before kStartQueries.
inline constexpr std::string_view kColorQueries =
    Joined<kColorReadbackQuery, kColorsCapQuery, kRgbCapQuery>::value;
// Asked at the start: synchronized update, the text area's and the cell's pixel size, and the
// cursor position, which every terminal answers, last.
inline constexpr std::string_view kStartQueries =
    Joined<kSynchronizedQuery, kAreaPixelsQuery, kCellPixelsQuery, kPositionQuery>::value;

// The numbers of a CSI's parameter string ("4;;80", "1;5:3"), one per field between ';':
// `omitted` for a field without digits. Sub-parameters after ':' and bytes other than digits
// are passed over. A number takes no more digits once it has reached `limit`, so that overlong
// garbage cannot overflow.
inline std::vector<int> CsiParameters(std::string_view params, int omitted, int limit) {
  std::vector<int> out{omitted};
  bool digits = false, in_sub = false;
  for (const char c : params) {
    if (c == ';') {
      out.push_back(omitted);
      digits = in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub) {
      int& v = out.back();
      if (!digits) v = 0;
      digits = true;
      if (v < limit) v = v * 10 + (c - '0');
    }
  }
  return out;
}

}  // namespace nl::display
