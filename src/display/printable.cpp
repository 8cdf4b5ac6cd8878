#include "display/printable.h"

#include <cstdint>

namespace nl::display {
namespace {

// The length of the UTF-8 character at the start of `s` (no surrogate, no overlong form), with
// its code point; 0 when no character starts there.
size_t Utf8Character(std::string_view s, char32_t& code) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t n = 0;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  code = cp;
  return n;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<uint8_t>(text[0]);
    char32_t code = b;
    const size_t n = b < 0x80 ? 1 : Utf8Character(text, code);
    // A C1 control is one character, and one '?'; so is each byte of no character.
    const bool shown = n > 0 && code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
    if (shown) {
      out.append(text.substr(0, n));
    } else {
      out += '?';
    }
    text.remove_prefix(n > 0 ? n : 1);
  }
  return out;
}

}  // namespace nl::display
