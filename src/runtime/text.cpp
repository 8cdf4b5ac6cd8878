/*
 * Writes text through a cursor and colours kept in the machine's memory. Rows and columns there
 * count from 1, while the adapter's count from 0, hence the subtractions at each call. Printing
 * moves the stored cursor first and sets the adapter's once at the end.
 */
#include "runtime/text.h"

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/stats.h"

namespace nl {
namespace {

constexpr uint16_t kHiddenCursor = 0x2707;
constexpr int kColumns = 80;
constexpr int kScrollBottom = 24;  // row 25 lies outside the scrolling region

void PlaceCursor(Machine& m) {
  // The stored column is 81 after a full row, so the adapter's cursor is held on the last cell.
  m.adapter.SetCursor(m.memory.text_row - 1, std::min(m.memory.text_col, kColumns) - 1);
  m.adapter.SetCursorShape(kHiddenCursor);
}

void EndLine(Machine& m) {
  if (m.memory.text_row < kScrollBottom) {
    ++m.memory.text_row;
  } else {
    m.adapter.ScrollUp(0, kScrollBottom - 1, 1, m.memory.fill_attr);
    m.memory.text_row = kScrollBottom;
  }
  m.memory.text_col = 1;
}

}  // namespace

void ClearScreen(Machine& m) {
  NoteServiceCall(m);
  // Zero lines blanks the whole window, here including row 25.
  m.adapter.ScrollUp(0, m.adapter.mode().rows - 1, 0, m.memory.fill_attr);
  m.memory.text_row = m.memory.text_col = 1;
  PlaceCursor(m);
}

void SetTextColor(Machine& m, int16_t foreground, int16_t background, const CallSite& where) {
  NoteServiceCall(m);
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    Raise(kErrorIllegalFunctionCall, where);
  // The background loses its bright bit: 15 on 9 gives 1 * 16 + 15 = 31.
  const int attr = (background % 8) * 16 + foreground % 16 + (foreground >= 16 ? 128 : 0);
  m.memory.text_attr = m.memory.fill_attr = static_cast<uint8_t>(attr);
}

std::string Spaces(int16_t n, const CallSite& where) {
  if (n < 0) Raise(kErrorIllegalFunctionCall, where);
  return std::string(static_cast<size_t>(n), ' ');
}

void PrintText(Machine& m, std::string_view text, LineEnd line_end) {
  NoteServiceCall(m);
  if (!m.memory.startup.output_console) {
    std::string out(text);
    if (line_end == LineEnd::kYes) out += "\r\n";
    m.handles().Write(out);
    return;
  }
  const int room = 81 - m.memory.text_col;
  // Text that does not fit moves whole to the next row: at column 71 there is room for 10
  // characters, so 11 start a new line. From column 1 it wraps instead.
  if (static_cast<int>(text.size()) > room && m.memory.text_col != 1) EndLine(m);
  for (char ch : text) {
    // A full row keeps the cursor past its end until another character needs the room.
    if (m.memory.text_col > kColumns) EndLine(m);
    m.adapter.WriteCell(m.memory.text_row - 1, m.memory.text_col - 1,
                        {static_cast<uint8_t>(ch), m.memory.text_attr});
    ++m.memory.text_col;
  }
  if (line_end == LineEnd::kYes) EndLine(m);
  PlaceCursor(m);
}

}  // namespace nl
