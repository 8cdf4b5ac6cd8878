#include "display/terminal_replies.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "display/terminal_sequences.h"

namespace nl::display {
namespace {

bool IsParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// A number left out of an answer is 0, which no size or row is; a longer number keeps its first
// six significant digits.
std::vector<int> Parameters(std::string_view text) { return CsiParameters(text, 0, 100'000); }

// The fields of an SGR's parameters, split at ';' and ':' alike; an empty field stays empty.
std::vector<std::string_view> SgrFields(std::string_view params) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';' || params[i] == ':') {
      out.push_back(params.substr(from, i - from));
      from = i + 1;
    }
  }
  return out;
}

// What the pen read back after the 24-bit background 1, 2, 3 was set says of the colours: the
// same three numbers (after "48:2", maybe an empty or a colour space field) kept them all; a
// palette index in their place, 256.
int ColorsOfReadBack(std::string_view sgr) {
  const std::vector<std::string_view> f = SgrFields(sgr);
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    if (f[i] != "48") continue;
    if (f[i + 1] == "5" && i + 2 < f.size()) return 256;
    if (f[i + 1] != "2") continue;
    for (size_t at = i + 2; at <= i + 3 && at + 3 <= f.size(); ++at)
      if (f[at] == "1" && f[at + 1] == "2" && f[at + 2] == "3") return kDirectColors;
  }
  return 0;
}

// Hex pairs as the bytes they stand for; nullopt for anything else.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (const char c : hex.substr(i, 2)) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out += static_cast<char>(v);
  }
  return out;
}

// The colours an XTGETTCAP answer of known capabilities ("name=value;name" in hex) tells.
int ColorsOfCapabilities(std::string_view caps) {
  int colors = 0;
  size_t from = 0;
  while (from <= caps.size()) {
    size_t end = caps.find(';', from);
    if (end == std::string_view::npos) end = caps.size();
    const std::string_view item = caps.substr(from, end - from);
    const size_t eq = item.find('=');
    const auto name = FromHex(item.substr(0, eq));
    const auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                    : FromHex(item.substr(eq + 1));
    if (name && value) {
      if (*name == "RGB" || *name == "Tc") colors = std::max(colors, kDirectColors);
      if ((*name == "colors" || *name == "Co") && !value->empty()) {
        const std::vector<int> n = CsiParameters(*value, 0, kDirectColors);
        if (n.size() == 1) colors = std::max(colors, std::min(n[0], kDirectColors));
      }
    }
    from = end + 1;
  }
  return colors;
}

// A DCS answer of ours, "[01] $ r body" or "[01] + r body" between ESC P and ST: whether it is
// one, and the colours it tells.
bool TakeDeviceControl(std::string_view s, TerminalAnswers& into) {
  if (s.size() < 3 || (s[0] != '0' && s[0] != '1') || (s[1] != '$' && s[1] != '+') || s[2] != 'r')
    return false;
  const std::string_view body = s.substr(3);
  int colors = 0;
  if (s[0] == '1' && s[1] == '$' && !body.empty() && body.back() == 'm')
    colors = ColorsOfReadBack(body.substr(0, body.size() - 1));
  else if (s[0] == '1' && s[1] == '+')
    colors = ColorsOfCapabilities(body);
  into.colors = std::max(into.colors, colors);
  return true;
}

}  // namespace

size_t TakeAnswers(std::string& bytes, bool position_awaited, TerminalAnswers& into) {
  // Answers are CSI [?] parameters final; longer than this, it is no answer of ours.
  constexpr size_t kLongest = 40;
  std::string rest;
  size_t held = std::string::npos;
  size_t i = 0;
  // A DCS answer (ESC P ... ST) is longer: a list of capabilities and their values.
  constexpr size_t kLongestDcs = 160;
  while (i < bytes.size()) {
    if (bytes[i] == kEsc && i + 1 < bytes.size() && bytes[i + 1] == 'P') {
      const size_t end = bytes.find("\x1b\\", i + 2);
      if (end == std::string::npos && bytes.size() - i < kLongestDcs) {
        // Cut off (or Alt+Shift+P typed, which the wait for the rest gives back as keys).
        held = rest.size();
        rest.append(bytes, i, std::string::npos);
        break;
      }
      if (end != std::string::npos && end - i < kLongestDcs &&
          TakeDeviceControl(std::string_view(bytes).substr(i + 2, end - i - 2), into)) {
        i = end + 2;
      } else {
        rest += bytes[i++];
      }
      continue;
    }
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
