#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nl::display {

// What a terminal answered, taken out of its input: to the size queries (CSI 14 t, CSI 16 t),
// the position query (CSI 6 n), the synchronized-update query, the colour queries (a colour read
// back, XTGETTCAP) and the status query (CSI 5 n), which paces the frames.
struct TerminalAnswers {
  bool position = false;
  int row = 0, col = 0;                 // 1-based, as reported; 0: left out
  int sync_mode = -1;                   // -1: no answer
  int area_width = 0, area_height = 0;  // text area in pixels; 0: no answer
  int cell_width = 0, cell_height = 0;  // one cell in pixels; 0: no answer
  int status = 0;  // status reports: each tells that all output before it was read
  // The most colours an answer said the terminal shows: kDirectColors for 24-bit; 0: none said.
  int colors = 0;
};

inline constexpr int kDirectColors = 1 << 24;

// Takes the answers out of `bytes` (added to `into`), leaving the keys typed meanwhile; a
// position report is only taken while one is awaited, since it looks like a key. The start of
// an answer cut off at the end stays in `bytes` and its index is returned (npos: none), so that
// it can wait for the rest.
size_t TakeAnswers(std::string& bytes, bool position_awaited, TerminalAnswers& into);

// Where a stream of our own output may be cut without splitting an escape sequence or a UTF-8
// character: the first such place at or after `pos`; `bytes` starts at one.
size_t SafeCut(std::string_view bytes, size_t pos);

}  // namespace nl::display
