#include "display/printable.h"

#include "display/utf8.h"

namespace nl::display {

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char c = ReadUtf8(text);
    const size_t n = c.cut ? 0 : c.length;
    const char32_t code = c.code;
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
