#include "display/terminal_keys.h"

#include <optional>

#include "display/terminal_sequences.h"
#include "display/utf8.h"
#include "pc/cp437.h"

namespace nl::display {
namespace {

using pc::Key;
using pc::KeyStroke;
using Mods = pc::Modifiers;

// No key a terminal sends is longer; anything longer is garbage and skipped to its end.
constexpr size_t kMaxSequence = 64;
// What a character that code page 437 lacks arrives as: the mark that code-page conversions put
// for such a character, typed as the PC types any character without a key of its own.
constexpr uint8_t kMissingCharacter = '?';

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta), and kitty's 64 Caps Lock,
// 128 Num Lock; Super and Hyper mean nothing to a PC keyboard.
Mods FromParameter(int p) {
  if (p < 2) return {};
  const int bits = p - 1;
  return {.shift = (bits & 1) != 0,
          .ctrl = (bits & 4) != 0,
          .alt = (bits & 10) != 0,
          .caps_lock = (bits & 64) != 0,
          .num_lock = (bits & 128) != 0};
}

// Code page 437's code for a character above ASCII (its pictures in codes 1 to 31 and 127
// among them), or 0 when it has none.
uint8_t UnicodeToCp437(char32_t ch) {
  if (ch < 0x80) return 0;
  for (int code = 1; code < 256; ++code)
    if (pc::Cp437ToUnicode(static_cast<uint8_t>(code)) == ch) return static_cast<uint8_t>(code);
  return 0;
}

// What a sequence stands for, so that an Esc prefix can add Alt before it becomes a PC key.
struct Event {
  enum Kind { kNone, kKey, kChar } kind = kNone;
  Key key = Key::kEsc;  // kKey
  char32_t ch = 0;      // kChar
  Mods mods;
};

Event KeyEvent(Key k, Mods m) { return {Event::kKey, k, 0, m}; }
Event FunctionEvent(int n, Mods m) {
  return KeyEvent(static_cast<Key>(static_cast<int>(Key::kF1) + n - 1), m);
}
Event CharEvent(char32_t c, Mods m = {}) { return {Event::kChar, Key::kEsc, c, m}; }

std::optional<KeyStroke> ToStroke(const Event& e) {
  switch (e.kind) {
    case Event::kKey:
      return KeyStroke{e.key, e.mods};
    case Event::kChar:
      return nl::display::StrokeForCharacter(e.ch, e.mods);
    case Event::kNone:
      break;
  }
  return std::nullopt;
}

struct Step {
  size_t used = 0;  // bytes taken from the front; at least one unless more are needed
  bool need_more = false;
  bool skip = false;  // an overlong sequence: drop what follows up to its final byte
  Event event;
};

Step NeedMore() { return {0, true, false, {}}; }
Step Drop(size_t used) { return {used, false, false, {}}; }
Step Take(size_t used, Event e) { return {used, false, false, e}; }

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Numbers of a CSI's parameter string; -1 where one is left out, seven significant digits at
// most.
std::vector<int> Numbers(std::string_view params) { return CsiParameters(params, -1, 1'000'000); }

int Param(const std::vector<int>& p, size_t i, int fallback) {
  return i < p.size() && p[i] >= 0 ? p[i] : fallback;
}

// The keys of the "CSI number ~" family: xterm, rxvt (whose final byte carries the modifiers)
// and the Linux console (whose F13 and up are Shift with F3 and up).
Event TildeKey(int n, Mods m) {
  switch (n) {
    case 1:
    case 7:
      return KeyEvent(Key::kHome, m);
    case 2:
      return KeyEvent(Key::kInsert, m);
    case 3:
      return KeyEvent(Key::kDelete, m);
    case 4:
    case 8:
      return KeyEvent(Key::kEnd, m);
    case 5:
      return KeyEvent(Key::kPageUp, m);
    case 6:
      return KeyEvent(Key::kPageDown, m);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionEvent(n - 10, m);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionEvent(n - 11, m);
    case 23:
    case 24:
      return FunctionEvent(n - 12, m);
    default:
      break;
  }
  // F13 to F20 stand for Shift with F3 to F10.
  constexpr int kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (kShifted[i] == n) {
      m.shift = true;
      return FunctionEvent(3 + i, m);
    }
  }
  return {};
}

Event Cursorish(uint8_t final, Mods m) {
  switch (final) {
    case 'A':
      return KeyEvent(Key::kUp, m);
    case 'B':
      return KeyEvent(Key::kDown, m);
    case 'C':
      return KeyEvent(Key::kRight, m);
    case 'D':
      return KeyEvent(Key::kLeft, m);
    case 'H':
      return KeyEvent(Key::kHome, m);
    case 'F':
      return KeyEvent(Key::kEnd, m);
    case 'E':
    case 'G':
      return KeyEvent(Key::kKeypad5, m);  // the keypad's 5 without Num Lock
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionEvent(final - 'P' + 1, m);
    default:
      return {};
  }
}

// The character of a key in the modifyOtherKeys and fixterms forms. Codes that are no character
// (kitty numbers its own keys in the private use areas) are no key.
Event CodeEvent(int code, Mods m) {
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool private_use = (code >= 0xE000 && code <= 0xF8FF) || code >= 0xF0000;
  if (code < 0 || code > 0x10FFFF || surrogate || private_use) return {};
  return CharEvent(static_cast<char32_t>(code), m);
}

Event InterpretCsi(std::string_view params, std::string_view intermediates, uint8_t final) {
  // Private markers start replies and mouse reports, never keys.
  if (!params.empty() && params[0] >= '<' && params[0] <= '?') return {};
  const std::vector<int> p = Numbers(params);
  if (!intermediates.empty()) return {};
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'E':
    case 'G':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // "CSI 1 ; m X"; any other first number (as in a cursor position report) is no key.
      if (Param(p, 0, 1) != 1) return {};
      return Cursorish(final, FromParameter(Param(p, 1, 1)));
    case 'Z': {
      Mods m = FromParameter(Param(p, 1, 1));
      m.shift = true;
      return CharEvent('\t', m);
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Shift with an arrow
      constexpr uint8_t kArrow[] = {'A', 'B', 'C', 'D'};
      return Cursorish(kArrow[final - 'a'], {.shift = true});
    }
    case '~':
    case '^':
    case '$':
    case '@': {
      Mods m;
      if (final == '~') m = FromParameter(Param(p, 1, 1));
      m.ctrl = m.ctrl || final == '^' || final == '@';
      m.shift = m.shift || final == '$' || final == '@';
      const int n = Param(p, 0, -1);
      if (n == 27 && final == '~' && p.size() >= 3) {  // xterm's modifyOtherKeys
        // The character as typed: a small letter with Shift was typed under Caps Lock.
        const int code = Param(p, 2, 0);
        if (code >= 'a' && code <= 'z' && m.shift) m.caps_lock = true;
        return CodeEvent(code, m);
      }
      return TildeKey(n, m);
    }
    case 'u':  // "CSI code ; m u", the fixterms form that kitty and others use
      return CodeEvent(Param(p, 0, 0), FromParameter(Param(p, 1, 1)));
    default:
      return {};
  }
}

// xterm's eight-bit input sends Alt with a key as the key's character with bit 7 set.
Event MetaEvent(char32_t latin1) { return CharEvent(latin1 - 0x80, {.alt = true}); }

// A character that arrived: printable, it is the character typed; a C1 control code (80h to 9Fh)
// is the eight-bit Alt of a control key, since no key types one.
Event TypedEvent(char32_t ch) { return ch >= 0x80 && ch < 0xA0 ? MetaEvent(ch) : CharEvent(ch); }

Step ParsePlain(std::string_view s, bool at_end, bool utf8) {
  const auto lead = static_cast<uint8_t>(s[0]);
  if (lead < 0x80) return Take(1, CharEvent(lead));
  // A terminal of Latin-1 characters sends each as its byte.
  if (!utf8) return Take(1, TypedEvent(lead));
  // A byte that starts no UTF-8 character came from a terminal in eight-bit mode: the meta form
  // of an ASCII key.
  const Step latin1 = Take(1, MetaEvent(lead));
  const Utf8Char c = ReadUtf8(s);
  if (c.cut) return at_end ? latin1 : NeedMore();
  // A byte that breaks off a character: the bytes after it start afresh.
  if (c.length == 0) return latin1;
  return Take(c.length, TypedEvent(c.code));
}

// After "Esc [" at s[start].
Step ParseCsi(std::string_view s, bool at_end) {
  constexpr size_t start = 2;
  if (s.size() <= start) return at_end ? Take(2, CharEvent('[', {.alt = true})) : NeedMore();
  if (s[start] == '[') {  // the Linux console's F1 to F5: "Esc [ [ A" to "Esc [ [ E"
    if (s.size() <= start + 1) return at_end ? Drop(s.size()) : NeedMore();
    const auto c = static_cast<uint8_t>(s[start + 1]);
    if (!IsFinal(c)) return Drop(start + 1);
    if (c >= 'A' && c <= 'E') return Take(start + 2, FunctionEvent(c - 'A' + 1, {}));
    return Drop(start + 2);
  }
  const bool private_marker = s[start] >= '<' && s[start] <= '?';
  size_t i = start, params_end = 0;
  bool in_intermediates = false;
  for (; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (i >= kMaxSequence) return {i, false, true, {}};
    // rxvt ends its Shift forms with '$', which is an intermediate byte everywhere else.
    const bool rxvt_final = b == '$' && !private_marker && !in_intermediates;
    if (b >= 0x30 && b <= 0x3F && !in_intermediates) continue;
    if (b >= 0x20 && b <= 0x2F && !rxvt_final) {
      if (!in_intermediates) params_end = i;
      in_intermediates = true;
      continue;
    }
    if (IsFinal(b) || rxvt_final) {
      if (!in_intermediates) params_end = i;
      const std::string_view params = s.substr(start, params_end - start);
      const std::string_view inter = s.substr(params_end, i - params_end);
      return Take(i + 1, InterpretCsi(params, inter, b));
    }
    // A control byte or a byte above ASCII cannot be part of it: the sequence was cut off.
    return Drop(i);
  }
  return at_end ? Drop(s.size()) : NeedMore();
}

// The keypad in application mode, from SS3 'j' ("*") to SS3 'y' ("9").
constexpr Key kKeypadKeys[] = {
    Key::kKeypadStar,   Key::kKeypadPlus,  Key::kComma,   Key::kKeypadMinus,
    Key::kKeypadPeriod, Key::kKeypadSlash, Key::kKeypad0, Key::kKeypad1,
    Key::kKeypad2,      Key::kKeypad3,     Key::kKeypad4, Key::kKeypad5,
    Key::kKeypad6,      Key::kKeypad7,     Key::kKeypad8, Key::kKeypad9,
};

Event InterpretSs3(int param, uint8_t final) {
  Mods m = FromParameter(param);
  switch (final) {
    case 'M':
      return KeyEvent(Key::kKeypadEnter, m);
    case 'X':  // the keypad's "=", which the PC's keypad lacks
      return KeyEvent(Key::kEquals, m);
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Ctrl with an arrow
      constexpr uint8_t kArrow[] = {'A', 'B', 'C', 'D'};
      return Cursorish(kArrow[final - 'a'], {.ctrl = true});
    }
    default:
      break;
  }
  if (final >= 'j' && final <= 'y') {
    // The terminal sends these for the digits only when they type digits: Num Lock is on.
    m.num_lock = true;
    return KeyEvent(kKeypadKeys[final - 'j'], m);
  }
  return Cursorish(final, m);
}

// After "Esc O": an optional modifier parameter, then one final byte.
Step ParseSs3(std::string_view s, bool at_end) {
  constexpr size_t start = 2;
  const Event alt_o = CharEvent('O', {.alt = true});
  if (s.size() <= start) return at_end ? Take(2, alt_o) : NeedMore();
  size_t i = start;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
    if (++i >= kMaxSequence) return {i, false, true, {}};
  }
  if (i == s.size()) return at_end ? Drop(s.size()) : NeedMore();
  const auto final = static_cast<uint8_t>(s[i]);
  if (!IsFinal(final)) return i == start ? Take(start, alt_o) : Drop(i);
  const std::vector<int> p = Numbers(s.substr(start, i - start));
  return Take(i + 1, InterpretSs3(p.back() < 0 ? 1 : p.back(), final));
}

Step ParseEsc(std::string_view s, bool at_end, bool utf8) {
  const Event esc = CharEvent(kEsc);
  if (s.size() == 1) return at_end ? Take(1, esc) : NeedMore();
  const auto c = static_cast<uint8_t>(s[1]);
  if (c == '[') return ParseCsi(s, at_end);
  if (c == 'O') return ParseSs3(s, at_end);
  if (c == kEsc) {
    // Esc before a sequence is Alt with its key (rxvt); otherwise these are two Esc keys.
    if (s.size() == 2) return at_end ? Take(1, esc) : NeedMore();
    if (s[2] != '[' && s[2] != 'O') return Take(1, esc);
    Step inner = ParseEsc(s.substr(1), at_end, utf8);
    if (inner.need_more) return inner;
    inner.used += 1;
    inner.event.mods.alt = true;
    return inner;
  }
  Step inner = ParsePlain(s.substr(1), at_end, utf8);
  if (inner.need_more) return inner;
  if (inner.event.kind == Event::kNone) return Drop(1 + inner.used);
  inner.used += 1;
  inner.event.mods.alt = true;
  return inner;
}

}  // namespace

std::optional<KeyStroke> StrokeForCharacter(char32_t ch, pc::Modifiers mods) {
  const auto with_ctrl = [&](Key key) {
    mods.ctrl = true;
    return KeyStroke{key, mods};
  };
  switch (ch) {
    case 0x1B:
      return KeyStroke{Key::kEsc, mods};
    case '\r':
      return KeyStroke{Key::kEnter, mods};
    case '\t':
      return KeyStroke{Key::kTab, mods};
    case 0x7F:
    case 0x08:
      return KeyStroke{Key::kBackspace, mods};
    case 0x00:  // Ctrl+2 is the PC's NUL key
      return with_ctrl(Key::k2);
    case 0x1C:
      return with_ctrl(Key::kBackslash);
    case 0x1D:
      return with_ctrl(Key::kRightBracket);
    case 0x1E:
      return with_ctrl(Key::k6);
    case 0x1F:
      return with_ctrl(Key::kMinus);
    default:
      break;
  }
  // Any other control code is what the terminal makes of Ctrl with a letter.
  if (ch < 0x20) return with_ctrl(static_cast<Key>(static_cast<int>(Key::kA) + ch - 1));
  if (ch < 0x7F) {
    std::optional<KeyStroke> typing = pc::KeyTyping(ch);
    if (typing) {
      mods.shift = mods.shift || typing->mods.shift;
      typing->mods = mods;
    }
    return typing;
  }
  // A character that no key types: Alt with its code on the keypad, as on the PC.
  const uint8_t code = UnicodeToCp437(ch);
  return KeyStroke::AltCode(code ? code : kMissingCharacter);
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<pc::KeyStroke>& out) {
  buffer_.append(bytes);
  Decode(false, out);
}

void KeyDecoder::Expire(std::vector<pc::KeyStroke>& out) {
  Decode(true, out);
  skipping_ = false;
}

void KeyDecoder::Decode(bool at_end, std::vector<pc::KeyStroke>& out) {
  size_t pos = 0;
  while (pos < buffer_.size()) {
    const auto b = static_cast<uint8_t>(buffer_[pos]);
    if (skipping_) {
      if (b >= 0x20 && b <= 0x7E) ++pos;
      if (b < 0x20 || b > 0x3F) skipping_ = false;
      continue;
    }
    const std::string_view rest = std::string_view(buffer_).substr(pos);
    const Step step = b == kEsc ? ParseEsc(rest, at_end, utf8_) : ParsePlain(rest, at_end, utf8_);
    if (step.need_more) break;
    if (const std::optional<KeyStroke> key = ToStroke(step.event)) out.push_back(*key);
    pos += step.used;
    skipping_ = step.skip;
  }
  buffer_.erase(0, pos);
}

}  // namespace nl::display
