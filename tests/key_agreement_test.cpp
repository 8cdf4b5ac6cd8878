// The terminal, the window, Wayland and the page agree on every key: each key of the PC keyboard
// with every combination of Shift, Ctrl, Alt (and Caps Lock for letters) goes through every
// frontend — as the bytes xterm sends for it into the terminal's decoder, as SDL's key code and
// modifier state into the window's key map, as the key of a US keymap pressed in xkbcommon's state
// with the modifiers' own keys into the Wayland frontend's, and as a browser's KeyboardEvent code
// and key into the page's — and must come out as the same BIOS key word.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/terminal_keys.h"
#include "frontend/wayland/xkb_keys.h"
#include "frontend/web/web_keys.h"
#include "frontend/window/sdl_keys.h"
#include "pc/keyboard_layout.h"

namespace {

using nl::pc::Key;
using nl::pc::KeyWord;

// How xterm sends a key.
enum class Form {
  kChar,       // types `lower`, with Shift `upper`
  kEsc,        // Esc, Enter, Tab, Backspace: a control code of its own (`lower`)
  kFunction,   // F1 to F4 as SS3 `upper`, F5 and up as "CSI n ~" (`n`)
  kCursor,     // "CSI `upper`", "CSI 1 ; m `upper`"
  kTilde,      // "CSI n ~", "CSI n ; m ~"
  kKeypad,     // the keypad in application mode, Num Lock on: "SS3 `upper`"
  kBegin,      // the keypad's 5 without Num Lock: "CSI E", "CSI 1 ; m E"
  kNoTerminal  // no terminal sends it
};

struct TestKey {
  Key key;
  SDL_Keycode sdl;
  Form form;
  char lower = 0, upper = 0;
  int n = 0;
};

const TestKey kKeys[] = {
    {Key::kEsc, SDLK_ESCAPE, Form::kEsc, 0x1B},
    {Key::k0, SDLK_0, Form::kChar, '0', ')'},
    {Key::k1, SDLK_1, Form::kChar, '1', '!'},
    {Key::k2, SDLK_2, Form::kChar, '2', '@'},
    {Key::k3, SDLK_3, Form::kChar, '3', '#'},
    {Key::k4, SDLK_4, Form::kChar, '4', '$'},
    {Key::k5, SDLK_5, Form::kChar, '5', '%'},
    {Key::k6, SDLK_6, Form::kChar, '6', '^'},
    {Key::k7, SDLK_7, Form::kChar, '7', '&'},
    {Key::k8, SDLK_8, Form::kChar, '8', '*'},
    {Key::k9, SDLK_9, Form::kChar, '9', '('},
    {Key::kA, SDLK_a, Form::kChar, 'a', 'A'},
    {Key::kB, SDLK_b, Form::kChar, 'b', 'B'},
    {Key::kC, SDLK_c, Form::kChar, 'c', 'C'},
    {Key::kD, SDLK_d, Form::kChar, 'd', 'D'},
    {Key::kE, SDLK_e, Form::kChar, 'e', 'E'},
    {Key::kF, SDLK_f, Form::kChar, 'f', 'F'},
    {Key::kG, SDLK_g, Form::kChar, 'g', 'G'},
    {Key::kH, SDLK_h, Form::kChar, 'h', 'H'},
    {Key::kI, SDLK_i, Form::kChar, 'i', 'I'},
    {Key::kJ, SDLK_j, Form::kChar, 'j', 'J'},
    {Key::kK, SDLK_k, Form::kChar, 'k', 'K'},
    {Key::kL, SDLK_l, Form::kChar, 'l', 'L'},
    {Key::kM, SDLK_m, Form::kChar, 'm', 'M'},
    {Key::kN, SDLK_n, Form::kChar, 'n', 'N'},
    {Key::kO, SDLK_o, Form::kChar, 'o', 'O'},
    {Key::kP, SDLK_p, Form::kChar, 'p', 'P'},
    {Key::kQ, SDLK_q, Form::kChar, 'q', 'Q'},
    {Key::kR, SDLK_r, Form::kChar, 'r', 'R'},
    {Key::kS, SDLK_s, Form::kChar, 's', 'S'},
    {Key::kT, SDLK_t, Form::kChar, 't', 'T'},
    {Key::kU, SDLK_u, Form::kChar, 'u', 'U'},
    {Key::kV, SDLK_v, Form::kChar, 'v', 'V'},
    {Key::kW, SDLK_w, Form::kChar, 'w', 'W'},
    {Key::kX, SDLK_x, Form::kChar, 'x', 'X'},
    {Key::kY, SDLK_y, Form::kChar, 'y', 'Y'},
    {Key::kZ, SDLK_z, Form::kChar, 'z', 'Z'},
    {Key::kMinus, SDLK_MINUS, Form::kChar, '-', '_'},
    {Key::kEquals, SDLK_EQUALS, Form::kChar, '=', '+'},
    {Key::kBackspace, SDLK_BACKSPACE, Form::kEsc, 0x7F},
    {Key::kTab, SDLK_TAB, Form::kEsc, '\t'},
    {Key::kLeftBracket, SDLK_LEFTBRACKET, Form::kChar, '[', '{'},
    {Key::kRightBracket, SDLK_RIGHTBRACKET, Form::kChar, ']', '}'},
    {Key::kEnter, SDLK_RETURN, Form::kEsc, '\r'},
    {Key::kSemicolon, SDLK_SEMICOLON, Form::kChar, ';', ':'},
    {Key::kQuote, SDLK_QUOTE, Form::kChar, '\'', '"'},
    {Key::kBackquote, SDLK_BACKQUOTE, Form::kChar, '`', '~'},
    {Key::kBackslash, SDLK_BACKSLASH, Form::kChar, '\\', '|'},
    {Key::kComma, SDLK_COMMA, Form::kChar, ',', '<'},
    {Key::kPeriod, SDLK_PERIOD, Form::kChar, '.', '>'},
    {Key::kSlash, SDLK_SLASH, Form::kChar, '/', '?'},
    {Key::kSpace, SDLK_SPACE, Form::kChar, ' ', ' '},
    {Key::kF1, SDLK_F1, Form::kFunction, 0, 'P'},
    {Key::kF2, SDLK_F2, Form::kFunction, 0, 'Q'},
    {Key::kF3, SDLK_F3, Form::kFunction, 0, 'R'},
    {Key::kF4, SDLK_F4, Form::kFunction, 0, 'S'},
    {Key::kF5, SDLK_F5, Form::kFunction, 0, 0, 15},
    {Key::kF6, SDLK_F6, Form::kFunction, 0, 0, 17},
    {Key::kF7, SDLK_F7, Form::kFunction, 0, 0, 18},
    {Key::kF8, SDLK_F8, Form::kFunction, 0, 0, 19},
    {Key::kF9, SDLK_F9, Form::kFunction, 0, 0, 20},
    {Key::kF10, SDLK_F10, Form::kFunction, 0, 0, 21},
    {Key::kF11, SDLK_F11, Form::kFunction, 0, 0, 23},
    {Key::kF12, SDLK_F12, Form::kFunction, 0, 0, 24},
    {Key::kPrintScreen, SDLK_PRINTSCREEN, Form::kNoTerminal},
    {Key::kInsert, SDLK_INSERT, Form::kTilde, 0, 0, 2},
    {Key::kDelete, SDLK_DELETE, Form::kTilde, 0, 0, 3},
    {Key::kHome, SDLK_HOME, Form::kCursor, 0, 'H'},
    {Key::kEnd, SDLK_END, Form::kCursor, 0, 'F'},
    {Key::kPageUp, SDLK_PAGEUP, Form::kTilde, 0, 0, 5},
    {Key::kPageDown, SDLK_PAGEDOWN, Form::kTilde, 0, 0, 6},
    {Key::kUp, SDLK_UP, Form::kCursor, 0, 'A'},
    {Key::kDown, SDLK_DOWN, Form::kCursor, 0, 'B'},
    {Key::kLeft, SDLK_LEFT, Form::kCursor, 0, 'D'},
    {Key::kRight, SDLK_RIGHT, Form::kCursor, 0, 'C'},
    {Key::kKeypad0, SDLK_KP_0, Form::kKeypad, 0, 'p'},
    {Key::kKeypad1, SDLK_KP_1, Form::kKeypad, 0, 'q'},
    {Key::kKeypad2, SDLK_KP_2, Form::kKeypad, 0, 'r'},
    {Key::kKeypad3, SDLK_KP_3, Form::kKeypad, 0, 's'},
    {Key::kKeypad4, SDLK_KP_4, Form::kKeypad, 0, 't'},
    {Key::kKeypad5, SDLK_KP_5, Form::kKeypad, 0, 'u'},
    {Key::kKeypad5, SDLK_KP_5, Form::kBegin, 0, 'E'},
    {Key::kKeypad6, SDLK_KP_6, Form::kKeypad, 0, 'v'},
    {Key::kKeypad7, SDLK_KP_7, Form::kKeypad, 0, 'w'},
    {Key::kKeypad8, SDLK_KP_8, Form::kKeypad, 0, 'x'},
    {Key::kKeypad9, SDLK_KP_9, Form::kKeypad, 0, 'y'},
    {Key::kKeypadPeriod, SDLK_KP_PERIOD, Form::kKeypad, 0, 'n'},
    {Key::kKeypadSlash, SDLK_KP_DIVIDE, Form::kKeypad, 0, 'o'},
    {Key::kKeypadStar, SDLK_KP_MULTIPLY, Form::kKeypad, 0, 'j'},
    {Key::kKeypadMinus, SDLK_KP_MINUS, Form::kKeypad, 0, 'm'},
    {Key::kKeypadPlus, SDLK_KP_PLUS, Form::kKeypad, 0, 'k'},
    {Key::kKeypadEnter, SDLK_KP_ENTER, Form::kKeypad, 0, 'M'},
};

// KeyboardEvent.code of each key, as the UI Events code values name them.
struct WebCode {
  Key key;
  const char* code;
};
const WebCode kWebCodes[] = {
    {Key::kEsc, "Escape"},
    {Key::k0, "Digit0"},
    {Key::k1, "Digit1"},
    {Key::k2, "Digit2"},
    {Key::k3, "Digit3"},
    {Key::k4, "Digit4"},
    {Key::k5, "Digit5"},
    {Key::k6, "Digit6"},
    {Key::k7, "Digit7"},
    {Key::k8, "Digit8"},
    {Key::k9, "Digit9"},
    {Key::kA, "KeyA"},
    {Key::kB, "KeyB"},
    {Key::kC, "KeyC"},
    {Key::kD, "KeyD"},
    {Key::kE, "KeyE"},
    {Key::kF, "KeyF"},
    {Key::kG, "KeyG"},
    {Key::kH, "KeyH"},
    {Key::kI, "KeyI"},
    {Key::kJ, "KeyJ"},
    {Key::kK, "KeyK"},
    {Key::kL, "KeyL"},
    {Key::kM, "KeyM"},
    {Key::kN, "KeyN"},
    {Key::kO, "KeyO"},
    {Key::kP, "KeyP"},
    {Key::kQ, "KeyQ"},
    {Key::kR, "KeyR"},
    {Key::kS, "KeyS"},
    {Key::kT, "KeyT"},
    {Key::kU, "KeyU"},
    {Key::kV, "KeyV"},
    {Key::kW, "KeyW"},
    {Key::kX, "KeyX"},
    {Key::kY, "KeyY"},
    {Key::kZ, "KeyZ"},
    {Key::kMinus, "Minus"},
    {Key::kEquals, "Equal"},
    {Key::kBackspace, "Backspace"},
    {Key::kTab, "Tab"},
    {Key::kLeftBracket, "BracketLeft"},
    {Key::kRightBracket, "BracketRight"},
    {Key::kEnter, "Enter"},
    {Key::kSemicolon, "Semicolon"},
    {Key::kQuote, "Quote"},
    {Key::kBackquote, "Backquote"},
    {Key::kBackslash, "Backslash"},
    {Key::kComma, "Comma"},
    {Key::kPeriod, "Period"},
    {Key::kSlash, "Slash"},
    {Key::kSpace, "Space"},
    {Key::kF1, "F1"},
    {Key::kF2, "F2"},
    {Key::kF3, "F3"},
    {Key::kF4, "F4"},
    {Key::kF5, "F5"},
    {Key::kF6, "F6"},
    {Key::kF7, "F7"},
    {Key::kF8, "F8"},
    {Key::kF9, "F9"},
    {Key::kF10, "F10"},
    {Key::kF11, "F11"},
    {Key::kF12, "F12"},
    {Key::kPrintScreen, "PrintScreen"},
    {Key::kInsert, "Insert"},
    {Key::kDelete, "Delete"},
    {Key::kHome, "Home"},
    {Key::kEnd, "End"},
    {Key::kPageUp, "PageUp"},
    {Key::kPageDown, "PageDown"},
    {Key::kUp, "ArrowUp"},
    {Key::kDown, "ArrowDown"},
    {Key::kLeft, "ArrowLeft"},
    {Key::kRight, "ArrowRight"},
    {Key::kKeypad0, "Numpad0"},
    {Key::kKeypad1, "Numpad1"},
    {Key::kKeypad2, "Numpad2"},
    {Key::kKeypad3, "Numpad3"},
    {Key::kKeypad4, "Numpad4"},
    {Key::kKeypad5, "Numpad5"},
    {Key::kKeypad6, "Numpad6"},
    {Key::kKeypad7, "Numpad7"},
    {Key::kKeypad8, "Numpad8"},
    {Key::kKeypad9, "Numpad9"},
    {Key::kKeypadPeriod, "NumpadDecimal"},
    {Key::kKeypadSlash, "NumpadDivide"},
    {Key::kKeypadStar, "NumpadMultiply"},
    {Key::kKeypadMinus, "NumpadSubtract"},
    {Key::kKeypadPlus, "NumpadAdd"},
    {Key::kKeypadEnter, "NumpadEnter"},
};

std::string CodeOf(Key key) {
  for (const WebCode& w : kWebCodes)
    if (w.key == key) return w.code;
  ADD_FAILURE() << "no code for key " << static_cast<int>(key);
  return "";
}

struct Held {
  bool shift, ctrl, alt, caps;
  // xterm's modifier parameter; kitty adds 64 for Caps Lock.
  int Param() const { return 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0); }
  bool any() const { return shift || ctrl || alt; }
};

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Csi(const std::string& body) { return "\x1b[" + body; }

// The control code xterm sends for Ctrl with a character key, where it is the key's own.
std::optional<char> ControlCode(const TestKey& k) {
  const char c = k.lower;
  // Ctrl+H, Ctrl+I and Ctrl+M are Backspace, Tab and Enter to a terminal, Ctrl+[ is Esc.
  if (c >= 'a' && c <= 'z' && c != 'h' && c != 'i' && c != 'm') return static_cast<char>(c & 0x1F);
  switch (c) {
    case '2':
      return '\0';
    case '6':
      return '\x1e';
    case '-':
      return '\x1f';
    case '\\':
      return '\x1c';
    case ']':
      return '\x1d';
    default:
      return std::nullopt;
  }
}

// The byte a key sends without Alt in xterm's default mode, where that byte carries all of `h`
// but Alt.
std::optional<std::string> Legacy(const TestKey& k, const Held& h) {
  if (k.form == Form::kChar) {
    const bool letter = k.lower >= 'a' && k.lower <= 'z';
    if (h.ctrl) {
      const std::optional<char> code = ControlCode(k);
      if (!code) return std::nullopt;
      return std::string(1, *code);
    }
    const bool upper = h.shift != (h.caps && letter);
    return std::string(1, upper ? k.upper : k.lower);
  }
  if (k.form == Form::kEsc) {
    if (k.key == Key::kTab && h.shift && !h.ctrl) return Csi("Z");
    if (h.shift || h.ctrl) return std::nullopt;  // these are the plain key's bytes in xterm
    return std::string(1, k.lower);
  }
  return std::nullopt;
}

// Every form in which some terminal sends the key with all of `h`.
std::vector<std::string> TerminalForms(const TestKey& k, const Held& h) {
  std::vector<std::string> forms;
  const int m = h.Param();
  const std::string mp = std::to_string(m);
  switch (k.form) {
    case Form::kChar:
    case Form::kEsc: {
      if (std::optional<std::string> legacy = Legacy(k, h)) {
        if (!h.alt) {
          forms.push_back(*legacy);
        } else if (legacy->size() == 1) {
          // Alt as an Esc prefix (metaSendsEscape), and as bit 7 in one byte (xterm's
          // eightBitInput in a terminal of eight-bit characters; sent in UTF-8 it is a character
          // of its own, see NOT-BUGS.md). Alt+Esc as Esc Esc would be two Esc keys.
          if (k.key != Key::kEsc) forms.push_back("\x1b" + *legacy);
          forms.push_back(std::string(1, static_cast<char>(0x80 + (*legacy)[0])));
          // A control code with bit 7 is a C1 code, no character: in UTF-8 still the Alt form.
          const auto code = static_cast<unsigned char>((*legacy)[0]);
          if (code < 0x20) forms.push_back(Utf8(0x80 + code));
        }
      }
      const bool letter = k.lower >= 'a' && k.lower <= 'z';
      const char typed = (h.shift != (h.caps && letter)) ? k.upper : k.lower;
      const char code = k.form == Form::kChar ? typed : k.lower;
      // xterm's modifyOtherKeys: the character as typed, with the modifiers.
      if (h.any())
        forms.push_back(
            Csi("27;" + mp + ";" + std::to_string(static_cast<unsigned char>(code)) + "~"));
      // The fixterms form that kitty uses: the key's own character, the modifiers and locks.
      const int kitty = m + (h.caps ? 64 : 0);
      forms.push_back(Csi(std::to_string(static_cast<unsigned char>(k.lower)) +
                          (kitty > 1 ? ";" + std::to_string(kitty) : "") + "u"));
      break;
    }
    case Form::kFunction:
      if (k.upper) {
        forms.push_back(h.any() ? Csi("1;" + mp + k.upper) : std::string("\x1bO") + k.upper);
      } else {
        forms.push_back(Csi(std::to_string(k.n) + (h.any() ? ";" + mp : "") + "~"));
      }
      break;
    case Form::kBegin:
      forms.push_back(h.any() ? Csi("1;" + mp + k.upper) : Csi(std::string(1, k.upper)));
      break;
    case Form::kCursor:
      if (h.any()) {
        forms.push_back(Csi("1;" + mp + k.upper));
      } else {
        forms.push_back(Csi(std::string(1, k.upper)));
        forms.push_back(std::string("\x1bO") + k.upper);  // application cursor mode
      }
      break;
    case Form::kTilde:
      forms.push_back(Csi(std::to_string(k.n) + (h.any() ? ";" + mp : "") + "~"));
      break;
    case Form::kKeypad:
      forms.push_back(std::string("\x1bO") + (h.any() ? mp : "") + k.upper);
      break;
    case Form::kNoTerminal:
      break;
  }
  return forms;
}

std::vector<KeyWord> ThroughTerminal(const std::string& bytes) {
  nl::display::KeyDecoder decoder;
  std::vector<nl::pc::KeyStroke> strokes;
  decoder.Feed(bytes, strokes);
  decoder.Expire(strokes);
  std::vector<KeyWord> words;
  for (const nl::pc::KeyStroke& s : strokes)
    if (auto w = nl::pc::BiosKeyWord(s)) words.push_back(*w);
  return words;
}

std::string Show(const std::vector<KeyWord>& words) {
  std::string s;
  char buf[8];
  for (const KeyWord& w : words) {
    std::snprintf(buf, sizeof buf, "%02X%02Xh ", w.scan, w.ch);
    s += buf;
  }
  return s.empty() ? "(none)" : s;
}

std::string Name(const TestKey& k, const Held& h) {
  std::string s = h.caps ? "CapsLock " : "";
  if (h.ctrl) s += "Ctrl+";
  if (h.alt) s += "Alt+";
  if (h.shift) s += "Shift+";
  return s + SDL_GetKeyName(k.sdl);
}

TEST(KeyAgreement, EveryKeyGivesTheSameWordInTheTerminalAndInTheWindow) {
  int pairs = 0, compared = 0, window_only = 0, window_keys = 0;
  for (const TestKey& k : kKeys) {
    for (int bits = 0; bits < 16; ++bits) {
      const Held h{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
      const bool letter = k.lower >= 'a' && k.lower <= 'z';
      if (h.caps && !letter) continue;  // Caps Lock changes letters only
      ++pairs;
      uint16_t mod = (h.shift ? KMOD_LSHIFT : 0) | (h.ctrl ? KMOD_LCTRL : 0) |
                     (h.alt ? KMOD_LALT : 0) | (h.caps ? KMOD_CAPS : 0);
      // The terminal sends the application keypad's codes while the keypad types digits.
      if (k.form == Form::kKeypad) mod |= KMOD_NUM;
      const nl::frontend::KeyAction action = nl::frontend::KeyActionFor(k.sdl, mod);
      // The page: Chromium on a US keyboard names the key by its code, and a character key by
      // the character it types (a letter in its case, Shift's character with Shift).
      std::string typed;
      if (k.form == Form::kChar) {
        const bool upper = h.shift != (h.caps && letter);
        typed = std::string(1, upper ? k.upper : k.lower);
      }
      const nl::frontend::WebKeyAction web = nl::frontend::WebKeyActionFor(
          CodeOf(k.key), typed, {h.shift, h.ctrl, h.alt, h.caps, k.form == Form::kKeypad});
      EXPECT_EQ(static_cast<int>(web.kind), static_cast<int>(action.kind))
          << "page: " << Name(k, h);
      if (web.kind == nl::frontend::WebKeyAction::Kind::kKey) {
        EXPECT_EQ(Show({web.word}), Show({action.word})) << "page: " << Name(k, h);
      }
      if (action.kind == nl::frontend::KeyAction::Kind::kToggleFullscreen ||
          action.kind == nl::frontend::KeyAction::Kind::kScreenshot) {
        ++window_keys;  // the window's own, never the PC's
        continue;
      }
      std::vector<KeyWord> window;
      if (action.kind == nl::frontend::KeyAction::Kind::kKey) window.push_back(action.word);

      const std::vector<std::string> forms = TerminalForms(k, h);
      if (forms.empty()) ++window_only;
      for (const std::string& bytes : forms) {
        ++compared;
        EXPECT_EQ(Show(ThroughTerminal(bytes)), Show(window))
            << Name(k, h) << " sent as " << testing::PrintToString(bytes);
      }
      // The BIOS word comes from one table, whatever the frontend.
      if (const std::optional<nl::pc::KeyStroke> stroke = nl::frontend::PcKeyFor(k.sdl, mod)) {
        const std::optional<KeyWord> word = nl::pc::BiosKeyWord(*stroke);
        EXPECT_EQ(Show(word ? std::vector<KeyWord>{*word} : std::vector<KeyWord>{}), Show(window));
      }
    }
  }
  // Every pair but the window's own keys and PrtSc (which no terminal sends) went through both.
  EXPECT_EQ(window_keys, 10) << "Alt+Enter, Alt with the keypad's Enter, PrtSc, Shift+PrtSc";
  EXPECT_EQ(window_only, 6) << "PrtSc with Ctrl or Alt, alone, with Shift and with both";
  EXPECT_GT(compared, 2 * (pairs - window_keys - window_only));
  std::printf("%d key and modifier pairs, %d terminal forms compared\n", pairs, compared);
}

// The key symbol that names a key of the US layout, at any of its levels.
xkb_keysym_t SymbolOf(SDL_Keycode key) {
  if (key >= 0x20 && key <= 0x7E) return xkb_utf32_to_keysym(static_cast<uint32_t>(key));
  static const std::pair<SDL_Keycode, xkb_keysym_t> kNamed[] = {
      {SDLK_ESCAPE, XKB_KEY_Escape},
      {SDLK_BACKSPACE, XKB_KEY_BackSpace},
      {SDLK_TAB, XKB_KEY_Tab},
      {SDLK_RETURN, XKB_KEY_Return},
      {SDLK_F1, XKB_KEY_F1},
      {SDLK_F2, XKB_KEY_F2},
      {SDLK_F3, XKB_KEY_F3},
      {SDLK_F4, XKB_KEY_F4},
      {SDLK_F5, XKB_KEY_F5},
      {SDLK_F6, XKB_KEY_F6},
      {SDLK_F7, XKB_KEY_F7},
      {SDLK_F8, XKB_KEY_F8},
      {SDLK_F9, XKB_KEY_F9},
      {SDLK_F10, XKB_KEY_F10},
      {SDLK_F11, XKB_KEY_F11},
      {SDLK_F12, XKB_KEY_F12},
      {SDLK_PRINTSCREEN, XKB_KEY_Print},
      {SDLK_INSERT, XKB_KEY_Insert},
      {SDLK_DELETE, XKB_KEY_Delete},
      {SDLK_HOME, XKB_KEY_Home},
      {SDLK_END, XKB_KEY_End},
      {SDLK_PAGEUP, XKB_KEY_Prior},
      {SDLK_PAGEDOWN, XKB_KEY_Next},
      {SDLK_UP, XKB_KEY_Up},
      {SDLK_DOWN, XKB_KEY_Down},
      {SDLK_LEFT, XKB_KEY_Left},
      {SDLK_RIGHT, XKB_KEY_Right},
      {SDLK_KP_0, XKB_KEY_KP_0},
      {SDLK_KP_1, XKB_KEY_KP_1},
      {SDLK_KP_2, XKB_KEY_KP_2},
      {SDLK_KP_3, XKB_KEY_KP_3},
      {SDLK_KP_4, XKB_KEY_KP_4},
      {SDLK_KP_5, XKB_KEY_KP_5},
      {SDLK_KP_6, XKB_KEY_KP_6},
      {SDLK_KP_7, XKB_KEY_KP_7},
      {SDLK_KP_8, XKB_KEY_KP_8},
      {SDLK_KP_9, XKB_KEY_KP_9},
      {SDLK_KP_PERIOD, XKB_KEY_KP_Decimal},
      {SDLK_KP_DIVIDE, XKB_KEY_KP_Divide},
      {SDLK_KP_MULTIPLY, XKB_KEY_KP_Multiply},
      {SDLK_KP_MINUS, XKB_KEY_KP_Subtract},
      {SDLK_KP_PLUS, XKB_KEY_KP_Add},
      {SDLK_KP_ENTER, XKB_KEY_KP_Enter},
  };
  for (const auto& [sdl, sym] : kNamed)
    if (sdl == key) return sym;
  return XKB_KEY_NoSymbol;
}

// The key of `keymap` that has `sym` at some level of its first layout; 0 for none.
xkb_keycode_t KeyWithSymbol(xkb_keymap* keymap, xkb_keysym_t sym) {
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
       ++key) {
    for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, key, 0);
         ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == sym) return key;
    }
  }
  return 0;
}

struct XkbFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

TEST(KeyAgreement, EveryKeyGivesTheSameWordOnWaylandAsInTheWindow) {
  std::unique_ptr<xkb_context, XkbFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  ASSERT_TRUE(context);
  const xkb_rule_names us = {"evdev", "pc105", "us", "", ""};
  std::unique_ptr<xkb_keymap, XkbFree> keymap(
      xkb_keymap_new_from_names(context.get(), &us, XKB_KEYMAP_COMPILE_NO_FLAGS));
  ASSERT_TRUE(keymap) << "no US keymap (xkb-data)";
  // The modifiers' own keys, as evdev numbers them and XKB counts them (evdev's plus 8).
  constexpr xkb_keycode_t kShift = 50, kCtrl = 37, kAlt = 64, kCaps = 66, kNumLock = 77;
  int pairs = 0, window_keys = 0;
  for (const TestKey& k : kKeys) {
    if (k.form == Form::kBegin) continue;  // the keypad's 5 again, as a terminal sends it
    const xkb_keycode_t code = KeyWithSymbol(keymap.get(), SymbolOf(k.sdl));
    ASSERT_NE(code, 0u) << SDL_GetKeyName(k.sdl) << " is on no key of the US keymap";
    for (int bits = 0; bits < 16; ++bits) {
      const Held h{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
      const bool letter = k.lower >= 'a' && k.lower <= 'z';
      if (h.caps && !letter) continue;
      ++pairs;
      const bool keypad = k.form == Form::kKeypad;
      uint16_t mod = (h.shift ? KMOD_LSHIFT : 0) | (h.ctrl ? KMOD_LCTRL : 0) |
                     (h.alt ? KMOD_LALT : 0) | (h.caps ? KMOD_CAPS : 0) | (keypad ? KMOD_NUM : 0);
      const nl::frontend::KeyAction window = nl::frontend::KeyActionFor(k.sdl, mod);
      std::unique_ptr<xkb_state, XkbFree> state(xkb_state_new(keymap.get()));
      const auto tap = [&](xkb_keycode_t key) {
        xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
        xkb_state_update_key(state.get(), key, XKB_KEY_UP);
      };
      if (h.caps) tap(kCaps);
      if (keypad) tap(kNumLock);
      if (h.shift) xkb_state_update_key(state.get(), kShift, XKB_KEY_DOWN);
      if (h.ctrl) xkb_state_update_key(state.get(), kCtrl, XKB_KEY_DOWN);
      if (h.alt) xkb_state_update_key(state.get(), kAlt, XKB_KEY_DOWN);
      const nl::frontend::KeyAction wayland = nl::frontend::KeyActionForXkb(state.get(), code);
      EXPECT_EQ(wayland.kind, window.kind) << Name(k, h);
      EXPECT_EQ(Show(wayland.kind == nl::frontend::KeyAction::Kind::kKey
                         ? std::vector<KeyWord>{wayland.word}
                         : std::vector<KeyWord>{}),
                Show(window.kind == nl::frontend::KeyAction::Kind::kKey
                         ? std::vector<KeyWord>{window.word}
                         : std::vector<KeyWord>{}))
          << Name(k, h);
      if (window.kind == nl::frontend::KeyAction::Kind::kToggleFullscreen ||
          window.kind == nl::frontend::KeyAction::Kind::kScreenshot)
        ++window_keys;
    }
  }
  EXPECT_EQ(window_keys, 10) << "Alt+Enter, Alt with the keypad's Enter, PrtSc, Shift+PrtSc";
  EXPECT_GT(pairs, 600);
}

// A character that no key of the US layout types reaches the PC as Alt with its code on the
// keypad, as a terminal's does: a German keymap's ä is code page 437's 84h.
TEST(KeyAgreement, AWaylandCharacterOfAnotherLayoutIsItsAltCode) {
  std::unique_ptr<xkb_context, XkbFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  const xkb_rule_names de = {"evdev", "pc105", "de", "", ""};
  std::unique_ptr<xkb_keymap, XkbFree> keymap(
      xkb_keymap_new_from_names(context.get(), &de, XKB_KEYMAP_COMPILE_NO_FLAGS));
  ASSERT_TRUE(keymap) << "no German keymap (xkb-data)";
  std::unique_ptr<xkb_state, XkbFree> state(xkb_state_new(keymap.get()));
  const xkb_keycode_t a_umlaut = KeyWithSymbol(keymap.get(), XKB_KEY_adiaeresis);
  ASSERT_NE(a_umlaut, 0u);
  const nl::frontend::KeyAction action = nl::frontend::KeyActionForXkb(state.get(), a_umlaut);
  ASSERT_EQ(action.kind, nl::frontend::KeyAction::Kind::kKey);
  EXPECT_EQ(Show({action.word}), Show(ThroughTerminal("\xc3\xa4")));
  EXPECT_EQ(action.word.ch, 0x84);
  // Its z is where the US layout has y: the character counts, not the place.
  const xkb_keycode_t z = KeyWithSymbol(keymap.get(), XKB_KEY_z);
  EXPECT_EQ(Show({nl::frontend::KeyActionForXkb(state.get(), z).word}), Show(ThroughTerminal("z")));
}

// The pair the two maps once disagreed on, spelled out: Alt+Space keeps its character on the PC,
// so it ends an effect in every frontend.
TEST(KeyAgreement, AltSpaceIsASpaceWithItsScanCode) {
  const nl::frontend::KeyAction window = nl::frontend::KeyActionFor(SDLK_SPACE, KMOD_LALT);
  EXPECT_EQ(Show({window.word}), "3920h ");
  EXPECT_EQ(Show(ThroughTerminal("\x1b ")), "3920h ");
  EXPECT_EQ(Show(ThroughTerminal("\xa0")), "3920h ");  // xterm's eight-bit Alt
}

// Another layout's keys count by what they type: on a French keyboard the key where a US one has
// Q types an A, and the one where it has 1 types an ampersand.
TEST(KeyAgreement, ThePageTakesCharactersFromTheLayout) {
  const struct {
    const char *code, *key;
    SDL_Keycode sdl;
    uint16_t mod;
  } kCases[] = {
      {"KeyQ", "a", SDLK_a, 0},
      {"KeyQ", "A", SDLK_a, KMOD_LSHIFT},
      {"Digit1", "&", SDLK_7, KMOD_LSHIFT},
      {"Semicolon", "m", SDLK_m, 0},
      // A key that types no ASCII character counts by its place.
      {"BracketLeft", "Dead", SDLK_LEFTBRACKET, 0},
  };
  for (const auto& c : kCases) {
    const nl::frontend::WebKeyAction web = nl::frontend::WebKeyActionFor(
        c.code, c.key, {(c.mod & KMOD_SHIFT) != 0, false, false, false, false});
    const nl::frontend::KeyAction window = nl::frontend::KeyActionFor(c.sdl, c.mod);
    ASSERT_EQ(web.kind, nl::frontend::WebKeyAction::Kind::kKey) << c.code << " " << c.key;
    EXPECT_EQ(Show({web.word}), Show({window.word})) << c.code << " " << c.key;
  }
}

}  // namespace
