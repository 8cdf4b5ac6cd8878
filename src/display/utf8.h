#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nl::display {

// How the bytes at the start of a text read as UTF-8.
struct Utf8Char {
  // The character's bytes; 0 when they start none: a stray byte, an overlong form, a surrogate,
  // a code past U+10FFFF.
  size_t length = 0;
  char32_t code = 0;
  // The text ends inside a character that may still be whole when more bytes come.
  bool cut = false;
};

// The UTF-8 character at the start of `s`, which is not empty.
constexpr Utf8Char ReadUtf8(std::string_view s) {
  const auto lead = static_cast<uint8_t>(s[0]);
  if (lead < 0x80) return {1, lead, false};
  size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return {0, 0, true};
    const auto b = static_cast<uint8_t>(s[i]);
    uint8_t lo = 0x80, hi = 0xBF;
    if (i == 1) {  // no overlong forms, no surrogates, nothing above U+10FFFF
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) return {};
    code = (code << 6) | (b & 0x3F);
  }
  return {length, code, false};
}

}  // namespace nl::display
