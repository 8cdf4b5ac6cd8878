#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard_layout.h"

namespace nl::display {

// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
inline constexpr int64_t kEscTimeoutNs = 25'000'000;

// Turns the bytes a terminal sends for keys (xterm's CSI and SS3 sequences and the forms of
// rxvt and the Linux console, Esc as the Alt prefix, xterm's eight-bit Alt, control codes, UTF-8)
// into the PC keys that were pressed. Bytes may arrive in any pieces: a sequence that is cut off
// waits for more bytes or for Expire(). A sequence it does not know is dropped whole.
//
// Every printable character is the key that types it, as a national keyboard's driver gives it
// on the PC. In a UTF-8 locale (`utf8`) a character of UTF-8 is the character typed, and a byte
// above ASCII that starts none is xterm's eight-bit Alt (the key's character with bit 7 set); so
// is a C1 control code, which no key types. Otherwise the terminal's characters are Latin-1: a
// byte from A0h up is the character typed, one from 80h to 9Fh the eight-bit Alt of a control key.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
  // Decodes `bytes`, appending each complete key to `out`.
  void Feed(std::string_view bytes, std::vector<pc::KeyStroke>& out);
  // No byte came for kEscTimeoutNs: a lone Esc is the Esc key, Esc and one byte an Alt key;
  // whatever else is still pending was cut off and is dropped.
  void Expire(std::vector<pc::KeyStroke>& out);
  // Bytes are waiting for the rest of their sequence.
  bool pending() const { return !buffer_.empty(); }

 private:
  void Decode(bool at_end, std::vector<pc::KeyStroke>& out);

  bool utf8_ = true;
  std::string buffer_;
  bool skipping_ = false;  // inside an overlong sequence, dropped up to its final byte
};

// The PC key that a terminal means by a Unicode character typed with the given modifiers: a
// control code is Ctrl with a key, a printable ASCII character its key of the US layout (with
// Shift for an upper character), and any other character is typed as Alt with its code on the
// keypad, its code in code page 437 or "?" where the code page lacks it.
std::optional<pc::KeyStroke> StrokeForCharacter(char32_t ch, pc::Modifiers mods = {});

}  // namespace nl::display
