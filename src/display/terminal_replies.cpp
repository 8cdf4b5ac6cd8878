#include "display/terminal_replies.h"

#include <algorithm>
#include <vector>

#include "display/terminal_sequences.h"

namespace nl::display {
namespace {

bool IsParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// A number left out of an answer is 0, which no size or row is; a longer number keeps its first
// six significant digits.
std::vector<int> Parameters(std::string_view text) { return CsiParameters(text, 0, 100'000); }

}  // namespace

size_t TakeAnswers(std::string& bytes, bool position_awaited, TerminalAnswers& into) {
  // Answers are CSI [?] parameters final; longer than this, it is no answer of ours.
  constexpr size_t kLongest = 40;
  std::string rest;
  size_t held = std::string::npos;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != kEsc || (i + 1 < bytes.size() && bytes[i + 1] != '[')) {
      rest += bytes[i++];
      continue;
    }
    size_t j = i + 2;
    const bool private_marker = j < bytes.size() && bytes[j] == '?';
    if (private_marker) ++j;
    const size_t params_at = j;
    while (j < bytes.size() && IsParameter(bytes[j]) && j - i < kLongest) ++j;
    if (j >= bytes.size() && j - i < kLongest) {
      // Cut off: the rest may still come.
      held = rest.size();
      rest.append(bytes, i, std::string::npos);
      break;
    }
    const std::vector<int> p = Parameters(std::string_view(bytes).substr(params_at, j - params_at));
    const char final = bytes[j];
    size_t used = 0;
    if (!private_marker && final == 'n' && p.size() == 1 && j > params_at &&
        (p[0] == 0 || p[0] == 3)) {
      ++into.status;
      used = j + 1 - i;
    } else if (!private_marker && final == 't' && p.size() == 3 && (p[0] == 4 || p[0] == 6)) {
      (p[0] == 4 ? into.area_height : into.cell_height) = p[1];
      (p[0] == 4 ? into.area_width : into.cell_width) = p[2];
      used = j + 1 - i;
    } else if (!private_marker && final == 'R' && p.size() == 2 && position_awaited) {
      into.position = true;
      into.row = p[0];
      into.col = p[1];
      position_awaited = false;
      used = j + 1 - i;
    } else if (private_marker && final == '$') {
      if (j + 1 >= bytes.size()) {
        held = rest.size();
        rest.append(bytes, i, std::string::npos);
        break;
      }
      if (bytes[j + 1] == 'y' && p.size() == 2 && p[0] == 2026) {
        into.sync_mode = p[1];
        used = j + 2 - i;
      }
    }
    if (used) {
      i += used;
    } else {
      rest += bytes[i++];
    }
  }
  bytes = rest;
  return held;
}

size_t SafeCut(std::string_view bytes, size_t pos) {
  size_t i = 0;
  while (i < bytes.size() && i < pos) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    size_t n = 1;
    if (b == 0x1b && i + 1 < bytes.size()) {
      if (bytes[i + 1] == '[') {
        n = 2;
        while (i + n < bytes.size() && !(bytes[i + n] >= 0x40 && bytes[i + n] <= 0x7E)) ++n;
        ++n;  // the final byte
      } else {
        n = 2;
      }
    } else if (b >= 0xF0) {
      n = 4;
    } else if (b >= 0xE0) {
      n = 3;
    } else if (b >= 0xC0) {
      n = 2;
    }
    i += n;
  }
  return std::min(i, bytes.size());
}

}  // namespace nl::display
