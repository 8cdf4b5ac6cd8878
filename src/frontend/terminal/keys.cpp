#include "frontend/terminal/keys.h"

#include <array>
#include <optional>

#include "pc/cp437.h"

namespace nl::frontend {
namespace {

using pc::KeyWord;

constexpr uint8_t kEsc = 0x1B;
// The enhanced keyboard stores its grey cursor keys with this character code.
constexpr uint8_t kGreyKey = 0xE0;
// No key a terminal sends is longer; anything longer is garbage and skipped to its end.
constexpr size_t kMaxSequence = 64;
constexpr KeyWord kNoKey{0, 0};

struct Mods {
  bool shift = false, ctrl = false, alt = false;
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); higher bits (Super, Hyper,
// Caps Lock, Num Lock) mean nothing to a PC keyboard.
Mods FromParameter(int p) {
  if (p < 2) return {};
  const int bits = p - 1;
  return {(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

enum class Named { kHome, kUp, kPgUp, kLeft, kCentre, kRight, kEnd, kDown, kPgDn, kIns, kDel };

struct NamedScans {
  uint8_t plain, ctrl, alt;
};
constexpr NamedScans kNamedScans[] = {
    {0x47, 0x77, 0x97}, {0x48, 0x8D, 0x98}, {0x49, 0x84, 0x99}, {0x4B, 0x73, 0x9B},
    {0x4C, 0x8F, 0x00}, {0x4D, 0x74, 0x9D}, {0x4F, 0x75, 0x9F}, {0x50, 0x91, 0xA0},
    {0x51, 0x76, 0xA1}, {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

KeyWord NamedKey(Named key, Mods m) {
  const NamedScans& s = kNamedScans[static_cast<int>(key)];
  if (key == Named::kCentre) return {m.ctrl ? s.ctrl : s.plain, 0};  // keypad 5 is not grey
  if (m.alt) return {s.alt, 0};
  if (m.ctrl) return {s.ctrl, kGreyKey};
  return {s.plain, kGreyKey};  // Shift leaves the grey keys as they are
}

// F1 to F12; the BIOS gives Alt precedence over Ctrl over Shift.
KeyWord FunctionKey(int n, Mods m) {
  if (n <= 10) {
    const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
    return {static_cast<uint8_t>(base + n - 1), 0};
  }
  const int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
  return {static_cast<uint8_t>(base + n - 11), 0};
}

constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The scan code of the US keyboard's key that types a printable ASCII character.
uint8_t AsciiScan(char32_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScans[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScans[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x02 + (c - '1'));
  switch (c) {
    case '0':
    case ')':
      return 0x0B;
    case '!':
      return 0x02;
    case '@':
      return 0x03;
    case '#':
      return 0x04;
    case '$':
      return 0x05;
    case '%':
      return 0x06;
    case '^':
      return 0x07;
    case '&':
      return 0x08;
    case '*':
      return 0x09;
    case '(':
      return 0x0A;
    case '-':
    case '_':
      return 0x0C;
    case '=':
    case '+':
      return 0x0D;
    case '[':
    case '{':
      return 0x1A;
    case ']':
    case '}':
      return 0x1B;
    case ';':
    case ':':
      return 0x27;
    case '\'':
    case '"':
      return 0x28;
    case '`':
    case '~':
      return 0x29;
    case '\\':
    case '|':
      return 0x2B;
    case ',':
    case '<':
      return 0x33;
    case '.':
    case '>':
      return 0x34;
    case '/':
    case '?':
      return 0x35;
    default:
      return 0x39;  // the space bar
  }
}

// Code page 437's code for a character above ASCII, or 0 when it has none.
uint8_t UnicodeToCp437(char32_t ch) {
  for (int code = 128; code < 256; ++code)
    if (pc::Cp437ToUnicode(static_cast<uint8_t>(code)) == ch) return static_cast<uint8_t>(code);
  return 0;
}

// What a sequence stands for before it becomes a key word, so that an Esc prefix can add Alt.
struct Event {
  enum Kind { kNone, kNamed, kFunction, kChar } kind = kNone;
  int code = 0;  // Named, function key number or character
  Mods mods;
};

Event NamedEvent(Named k, Mods m) { return {Event::kNamed, static_cast<int>(k), m}; }
Event FunctionEvent(int n, Mods m) { return {Event::kFunction, n, m}; }
Event CharEvent(char32_t c, Mods m = {}) { return {Event::kChar, static_cast<int>(c), m}; }

KeyWord ToKey(const Event& e) {
  switch (e.kind) {
    case Event::kNamed:
      return NamedKey(static_cast<Named>(e.code), e.mods);
    case Event::kFunction:
      return FunctionKey(e.code, e.mods);
    case Event::kChar:
      return KeyForCharacter(static_cast<char32_t>(e.code), e.mods.shift, e.mods.ctrl, e.mods.alt);
    case Event::kNone:
      break;
  }
  return kNoKey;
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

// Numbers of a CSI's parameter string; -1 where one is left out. Sub-parameters after ':' go.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out{-1};
  bool in_sub = false;
  for (char c : params) {
    if (c == ';') {
      out.push_back(-1);
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub) {
      int& v = out.back();
      v = v < 0 ? 0 : v;
      if (v < 1'000'000) v = v * 10 + (c - '0');
    }
  }
  return out;
}

int Param(const std::vector<int>& p, size_t i, int fallback) {
  return i < p.size() && p[i] >= 0 ? p[i] : fallback;
}

// The keys of the "CSI number ~" family: xterm, rxvt (whose final byte carries the modifiers)
// and the Linux console (whose F13 and up are Shift with F3 and up).
Event TildeKey(int n, Mods m) {
  switch (n) {
    case 1:
    case 7:
      return NamedEvent(Named::kHome, m);
    case 2:
      return NamedEvent(Named::kIns, m);
    case 3:
      return NamedEvent(Named::kDel, m);
    case 4:
    case 8:
      return NamedEvent(Named::kEnd, m);
    case 5:
      return NamedEvent(Named::kPgUp, m);
    case 6:
      return NamedEvent(Named::kPgDn, m);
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
      return NamedEvent(Named::kUp, m);
    case 'B':
      return NamedEvent(Named::kDown, m);
    case 'C':
      return NamedEvent(Named::kRight, m);
    case 'D':
      return NamedEvent(Named::kLeft, m);
    case 'H':
      return NamedEvent(Named::kHome, m);
    case 'F':
      return NamedEvent(Named::kEnd, m);
    case 'E':
    case 'G':
      return NamedEvent(Named::kCentre, m);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionEvent(final - 'P' + 1, m);
    default:
      return {};
  }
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
      return Cursorish(kArrow[final - 'a'], {true, false, false});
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
      if (n == 27 && final == '~' && p.size() >= 3)  // xterm's modifyOtherKeys
        return CharEvent(static_cast<char32_t>(Param(p, 2, 0)), m);
      return TildeKey(n, m);
    }
    case 'u':  // "CSI code ; m u", the fixterms form that kitty and others use
      return CharEvent(static_cast<char32_t>(Param(p, 0, 0)), FromParameter(Param(p, 1, 1)));
    default:
      return {};
  }
}

Step ParsePlain(std::string_view s, bool at_end) {
  const auto lead = static_cast<uint8_t>(s[0]);
  if (lead < 0x80) return Take(1, CharEvent(lead));
  size_t len;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return Drop(1);
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return at_end ? Drop(s.size()) : NeedMore();
    const auto b = static_cast<uint8_t>(s[i]);
    uint8_t lo = 0x80, hi = 0xBF;
    if (i == 1) {  // no overlong forms, no surrogates, nothing above U+10FFFF
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) return Drop(i);  // the byte that does not fit starts afresh
    cp = (cp << 6) | (b & 0x3F);
  }
  return Take(len, CharEvent(cp));
}

// After "Esc [" at s[start].
Step ParseCsi(std::string_view s, bool at_end) {
  constexpr size_t start = 2;
  if (s.size() <= start) return at_end ? Take(2, CharEvent('[', {false, false, true})) : NeedMore();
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

Event InterpretSs3(int param, uint8_t final) {
  const Mods m = FromParameter(param);
  switch (final) {
    case 'M':
      return CharEvent('\r', m);
    case 'X':
      return CharEvent('=', m);
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: Ctrl with an arrow
      constexpr uint8_t kArrow[] = {'A', 'B', 'C', 'D'};
      return Cursorish(kArrow[final - 'a'], {false, true, false});
    }
    default:
      break;
  }
  // The keypad in application mode.
  if (final >= 'j' && final <= 'y') {
    constexpr char kKeypad[] = "*+,-./0123456789";
    return CharEvent(static_cast<uint8_t>(kKeypad[final - 'j']), m);
  }
  return Cursorish(final, m);
}

// After "Esc O": an optional modifier parameter, then one final byte.
Step ParseSs3(std::string_view s, bool at_end) {
  constexpr size_t start = 2;
  const Event alt_o = CharEvent('O', {false, false, true});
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

Step ParseEsc(std::string_view s, bool at_end) {
  const Event esc = CharEvent(kEsc);
  if (s.size() == 1) return at_end ? Take(1, esc) : NeedMore();
  const auto c = static_cast<uint8_t>(s[1]);
  if (c == '[') return ParseCsi(s, at_end);
  if (c == 'O') return ParseSs3(s, at_end);
  if (c == kEsc) {
    // Esc before a sequence is Alt with its key (rxvt); otherwise these are two Esc keys.
    if (s.size() == 2) return at_end ? Take(1, esc) : NeedMore();
    if (s[2] != '[' && s[2] != 'O') return Take(1, esc);
    Step inner = ParseEsc(s.substr(1), at_end);
    if (inner.need_more) return inner;
    inner.used += 1;
    inner.event.mods.alt = true;
    return inner;
  }
  Step inner = ParsePlain(s.substr(1), at_end);
  if (inner.need_more) return inner;
  if (inner.event.kind == Event::kNone) return Drop(1 + inner.used);
  inner.used += 1;
  inner.event.mods.alt = true;
  return inner;
}

}  // namespace

KeyWord KeyForCharacter(char32_t ch, bool shift, bool ctrl, bool alt) {
  switch (ch) {
    case 0x1B:
      return alt ? KeyWord{0x01, 0} : KeyWord{0x01, 0x1B};
    case '\r':
      return alt ? KeyWord{0x1C, 0} : ctrl ? KeyWord{0x1C, 0x0A} : KeyWord{0x1C, 0x0D};
    case '\t':
      return alt     ? KeyWord{0xA5, 0}
             : ctrl  ? KeyWord{0x94, 0}
             : shift ? KeyWord{0x0F, 0}
                     : KeyWord{0x0F, 0x09};
    case 0x7F:
    case 0x08:
      return alt ? KeyWord{0x0E, 0} : ctrl ? KeyWord{0x0E, 0x7F} : KeyWord{0x0E, 0x08};
    default:
      break;
  }
  if (ch < 0x20) {
    // A control code is what the terminal makes of Ctrl with a key.
    if (ch == 0) return alt ? kNoKey : KeyWord{0x03, 0};
    if (ch <= 26) return KeyForCharacter(U'a' + ch - 1, false, true, alt);
    constexpr char32_t kSymbols[] = {U'\\', U']', U'6', U'-'};
    return KeyForCharacter(kSymbols[ch - 0x1C], false, true, alt);
  }
  if (ch < 0x7F) {
    const uint8_t scan = AsciiScan(ch);
    if (alt) {
      // The digit row has its own Alt codes; Alt with any other key gives its scan code only.
      if (scan >= 0x02 && scan <= 0x0D) return {static_cast<uint8_t>(scan + 0x76), 0};
      return {scan, 0};
    }
    if (ctrl) {
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
        return {scan, static_cast<uint8_t>(ch & 0x1F)};
      switch (scan) {
        case 0x03:
          return {0x03, 0};  // Ctrl+2 is the PC's NUL key
        case 0x07:
          return {0x07, 0x1E};
        case 0x0C:
          return {0x0C, 0x1F};
        case 0x1A:
          return {0x1A, 0x1B};
        case 0x1B:
          return {0x1B, 0x1D};
        case 0x2B:
          return {0x2B, 0x1C};
        case 0x39:
          return {0x39, 0x20};
        default:
          return kNoKey;
      }
    }
    return {scan, static_cast<uint8_t>(ch)};
  }
  if (alt || ctrl) return kNoKey;
  const uint8_t code = UnicodeToCp437(ch);
  return code ? KeyWord{0, code} : kNoKey;
}

TerminalReplies TakeReplies(std::string& bytes) {
  TerminalReplies r;
  std::string rest;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.compare(i, 2, "\x1b[") == 0) {
      // Parameters, then the final byte: "CSI row ; col R" or "CSI ? mode ; state $ y".
      size_t j = i + 2;
      const bool private_marker = j < bytes.size() && bytes[j] == '?';
      if (private_marker) ++j;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
      const std::vector<int> p = Numbers(std::string_view(bytes).substr(
          i + 2 + (private_marker ? 1 : 0), j - i - 2 - (private_marker ? 1 : 0)));
      if (!private_marker && j < bytes.size() && bytes[j] == 'R' && p.size() == 2) {
        r.position = true;
        r.row = Param(p, 0, 1);
        r.col = Param(p, 1, 1);
        i = j + 1;
        continue;
      }
      if (private_marker && bytes.compare(j, 2, "$y") == 0 && p.size() == 2 &&
          Param(p, 0, 0) == 2026) {
        r.sync_mode = Param(p, 1, 0);
        i = j + 2;
        continue;
      }
    }
    rest += bytes[i++];
  }
  bytes = rest;
  return r;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<pc::KeyWord>& out) {
  buffer_.append(bytes);
  Decode(false, out);
}

void KeyDecoder::Expire(std::vector<pc::KeyWord>& out) {
  Decode(true, out);
  skipping_ = false;
}

void KeyDecoder::Decode(bool at_end, std::vector<pc::KeyWord>& out) {
  size_t pos = 0;
  while (pos < buffer_.size()) {
    const auto b = static_cast<uint8_t>(buffer_[pos]);
    if (skipping_) {
      if (b >= 0x20 && b <= 0x7E) ++pos;
      if (b < 0x20 || b > 0x3F) skipping_ = false;
      continue;
    }
    const std::string_view rest = std::string_view(buffer_).substr(pos);
    const Step step = b == kEsc ? ParseEsc(rest, at_end) : ParsePlain(rest, at_end);
    if (step.need_more) break;
    const KeyWord key = ToKey(step.event);
    if (!(key == kNoKey)) out.push_back(key);
    pos += step.used;
    skipping_ = step.skip;
  }
  buffer_.erase(0, pos);
}

}  // namespace nl::frontend
