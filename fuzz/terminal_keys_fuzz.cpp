// libFuzzer target for the terminal's key decoder: any bytes, in any pieces, give the same keys
// as the whole, and every key is one a PC keyboard can store. The suite replays it for a bounded
// number of inputs (fuzz/replay.cpp, the test fuzz.terminal_keys); with clang, .ci/run also runs
// it under libFuzzer for a bounded number of runs, built as
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -Isrc
//     fuzz/terminal_keys_fuzz.cpp src/display/terminal_keys.cpp src/pc/keyboard_layout.cpp
//     src/pc/keyboard.cpp src/pc/cp437.cpp -o build/terminal_keys_fuzz
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "display/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the sizes of the pieces.
  const unsigned pieces = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // In a UTF-8 locale and in one of eight-bit characters.
  for (const bool utf8 : {true, false}) {
    nl::display::KeyDecoder whole(utf8);
    std::vector<nl::pc::KeyStroke> a;
    whole.Feed(bytes, a);
    whole.Expire(a);

    nl::display::KeyDecoder split(utf8);
    std::vector<nl::pc::KeyStroke> b;
    for (size_t i = 0, n = 0; i < bytes.size(); i += n) {
      n = 1 + ((pieces >> (i % 8)) & 7);
      split.Feed(bytes.substr(i, n), b);
    }
    split.Expire(b);

    if (a.size() != b.size() || whole.pending() || split.pending()) std::abort();
    for (size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) std::abort();
      if (static_cast<int>(a[i].key) > nl::pc::kKeyCount) std::abort();
      const auto word = nl::pc::BiosKeyWord(a[i]);
      if (!word) continue;  // a key the BIOS stores nothing for, as Ctrl+1
      // A key word is never empty: nothing undecoded comes out as a key.
      if (word->scan == 0 && word->ch == 0) std::abort();
      // A character code without a scan code is one that no key types, or the mark of one that
      // code page 437 lacks.
      if (word->scan == 0 && word->ch >= 0x20 && word->ch < 0x7F && word->ch != '?') std::abort();
    }
  }
  return 0;
}
