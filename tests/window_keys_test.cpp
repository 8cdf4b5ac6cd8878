// The window's key table: what each key press becomes for the PC, and what PollKey then reports.
#include <gtest/gtest.h>

#include <string>

#include "frontend/window/sdl_keys.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"

namespace {

using nl::frontend::KeyAction;
using nl::frontend::KeyActionFor;
using Kind = KeyAction::Kind;

// What the program sees of a key press: PollKey's string, or why there is none.
std::string Seen(SDL_Keycode key, uint16_t mod = KMOD_NONE) {
  const KeyAction a = KeyActionFor(key, mod);
  switch (a.kind) {
    case Kind::kNone:
      return "<none>";
    case Kind::kToggleFullscreen:
      return "<fullscreen>";
    case Kind::kScreenshot:
      return "<screenshot>";
    case Kind::kKey:
      break;
  }
  const std::string s = nl::KeyString(a.word);
  return s.empty() ? "<dropped>" : s;
}

// The form of a key without a character: a zero byte, then the scan code, so Ext(0x3B) is two
// bytes long. The braces build it from single characters; a literal passed as a C string would end
// at the zero.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
// The form of a key with a character, exactly one byte, control characters included.
std::string Ch(int ch) { return std::string(1, static_cast<char>(ch)); }

TEST(WindowKeys, FunctionKeysWithEachModifier) {
  const SDL_Keycode keys[] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4,  SDLK_F5,  SDLK_F6,
                              SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i + 1);
    // F11 and F12 don't continue the ranges of the first ten keys, hence the split at i = 10. F10
    // (i = 9) gives 0x44 plain, 0x5D with Shift, 0x67 with Ctrl and 0x71 with Alt, while F11 (i =
    // 10) starts again at 0x85, 0x87, 0x89 and 0x8B.
    const int base = i < 10 ? 0x3B + i : 0x85 + (i - 10);
    const int shift = i < 10 ? 0x54 + i : 0x87 + (i - 10);
    const int ctrl = i < 10 ? 0x5E + i : 0x89 + (i - 10);
    const int alt = i < 10 ? 0x68 + i : 0x8B + (i - 10);
    EXPECT_EQ(Seen(keys[i]), Ext(base));
    EXPECT_EQ(Seen(keys[i], KMOD_LSHIFT), Ext(shift));
    EXPECT_EQ(Seen(keys[i], KMOD_RCTRL), Ext(ctrl));
    EXPECT_EQ(Seen(keys[i], KMOD_LALT), Ext(alt));
    // Alt comes before Ctrl, Ctrl before Shift, as in the keyboard interrupt.
    EXPECT_EQ(Seen(keys[i], KMOD_LALT | KMOD_LCTRL | KMOD_LSHIFT), Ext(alt));
    EXPECT_EQ(Seen(keys[i], KMOD_LCTRL | KMOD_LSHIFT), Ext(ctrl));
  }
}

TEST(WindowKeys, CursorKeysAloneAndWithCtrl) {
  struct Case {
    SDL_Keycode key;
    int scan;
    std::string ctrl;  // what Ctrl with it gives
  };
  const Case cases[] = {
      {SDLK_HOME, 0x47, Ext(0x77)},     {SDLK_UP, 0x48, "<dropped>"},
      {SDLK_PAGEUP, 0x49, Ext(0x84)},   {SDLK_LEFT, 0x4B, Ext(0x73)},
      {SDLK_RIGHT, 0x4D, Ext(0x74)},    {SDLK_END, 0x4F, Ext(0x75)},
      {SDLK_DOWN, 0x50, "<dropped>"},   {SDLK_PAGEDOWN, 0x51, Ext(0x76)},
      {SDLK_INSERT, 0x52, "<dropped>"}, {SDLK_DELETE, 0x53, "<dropped>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Seen(c.key), Ext(c.scan));
    // Shift makes no difference to a cursor key; on the keypad it does, as
    // KeypadFollowsNumLockAndShift checks.
    EXPECT_EQ(Seen(c.key, KMOD_LSHIFT), Ext(c.scan));
    EXPECT_EQ(Seen(c.key, KMOD_LCTRL), c.ctrl);
    // Alt with a cursor key is an enhanced-keyboard word that the old services drop.
    EXPECT_EQ(Seen(c.key, KMOD_LALT), "<dropped>");
  }
}

TEST(WindowKeys, LettersWithShiftCapsCtrlAndAlt) {
  // Entry i is the scan code expected for the letter 'a' + i, so the order is alphabetical, not
  // that of the keyboard.
  const std::string qwerty_scans =
      "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
      "\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";
  for (int i = 0; i < 26; ++i) {
    // SDL's letter keycodes are the lower-case ASCII values, so they can be counted up from
    // SDLK_a.
    const SDL_Keycode key = SDLK_a + i;
    SCOPED_TRACE(static_cast<char>('a' + i));
    EXPECT_EQ(Seen(key), Ch('a' + i));
    EXPECT_EQ(Seen(key, KMOD_LSHIFT), Ch('A' + i));
    EXPECT_EQ(Seen(key, KMOD_CAPS), Ch('A' + i));
    // Caps Lock and Shift cancel each other out, which gives the small letter again.
    EXPECT_EQ(Seen(key, KMOD_CAPS | KMOD_RSHIFT), Ch('a' + i));
    // Ctrl gives the letter's place in the alphabet, 1 for A up to 26 for Z, and Caps Lock doesn't
    // change that.
    EXPECT_EQ(Seen(key, KMOD_LCTRL), Ch(i + 1));
    EXPECT_EQ(Seen(key, KMOD_LCTRL | KMOD_CAPS), Ch(i + 1));
    EXPECT_EQ(Seen(key, KMOD_LALT), Ext(static_cast<uint8_t>(qwerty_scans[i])));
    // Seen shows only the character of a plain letter, so its scan code has to be checked on the
    // word itself.
    EXPECT_EQ(KeyActionFor(key, KMOD_NONE).word.scan, static_cast<uint8_t>(qwerty_scans[i]));
  }
}

TEST(WindowKeys, DigitsAndPunctuation) {
  struct Case {
    SDL_Keycode key;
    char plain, shifted;
    std::string alt;
  };
  // The Alt codes run on along the top row, from 0x78 for 1 through 0x81 for 0 to 0x83 for the
  // equals sign. Alt with the other punctuation gives a word that is dropped, and Space stays a
  // space under every modifier tried here.
  const Case cases[] = {
      {SDLK_1, '1', '!', Ext(0x78)},
      {SDLK_2, '2', '@', Ext(0x79)},
      {SDLK_3, '3', '#', Ext(0x7A)},
      {SDLK_4, '4', '$', Ext(0x7B)},
      {SDLK_5, '5', '%', Ext(0x7C)},
      {SDLK_6, '6', '^', Ext(0x7D)},
      {SDLK_7, '7', '&', Ext(0x7E)},
      {SDLK_8, '8', '*', Ext(0x7F)},
      {SDLK_9, '9', '(', Ext(0x80)},
      {SDLK_0, '0', ')', Ext(0x81)},
      {SDLK_MINUS, '-', '_', Ext(0x82)},
      {SDLK_EQUALS, '=', '+', Ext(0x83)},
      {SDLK_LEFTBRACKET, '[', '{', "<dropped>"},
      {SDLK_RIGHTBRACKET, ']', '}', "<dropped>"},
      {SDLK_SEMICOLON, ';', ':', "<dropped>"},
      {SDLK_QUOTE, '\'', '"', "<dropped>"},
      {SDLK_BACKQUOTE, '`', '~', "<dropped>"},
      {SDLK_BACKSLASH, '\\', '|', "<dropped>"},
      {SDLK_COMMA, ',', '<', "<dropped>"},
      {SDLK_PERIOD, '.', '>', "<dropped>"},
      {SDLK_SLASH, '/', '?', "<dropped>"},
      {SDLK_SPACE, ' ', ' ', " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Seen(c.key), Ch(c.plain));
    EXPECT_EQ(Seen(c.key, KMOD_LSHIFT), Ch(c.shifted));
    // Caps Lock is for letters only.
    EXPECT_EQ(Seen(c.key, KMOD_CAPS), Ch(c.plain));
    EXPECT_EQ(Seen(c.key, KMOD_RALT), c.alt);
  }
}

TEST(WindowKeys, CtrlWithDigitsAndPunctuation) {
  // Ctrl keeps the low five bits of the key's '@', '^', '_' or bracket character: '^' is 0x5E and
  // gives 0x1E, '_' is 0x5F and gives 0x1F. For 2 that character is '@', 0x40, which leaves zero,
  // so the program sees the scan code 0x03 behind a zero byte instead.
  EXPECT_EQ(Seen(SDLK_2, KMOD_LCTRL), Ext(0x03));
  EXPECT_EQ(Seen(SDLK_6, KMOD_LCTRL), Ch(0x1E));
  EXPECT_EQ(Seen(SDLK_MINUS, KMOD_LCTRL), Ch(0x1F));
  EXPECT_EQ(Seen(SDLK_LEFTBRACKET, KMOD_LCTRL), Ch(0x1B));
  EXPECT_EQ(Seen(SDLK_BACKSLASH, KMOD_LCTRL), Ch(0x1C));
  EXPECT_EQ(Seen(SDLK_RIGHTBRACKET, KMOD_LCTRL), Ch(0x1D));
  const SDL_Keycode no_word[] = {SDLK_1, SDLK_3, SDLK_9, SDLK_0, SDLK_EQUALS, SDLK_SEMICOLON};
  for (SDL_Keycode key : no_word) {
    SCOPED_TRACE(key);
    // Checked on the action itself: these combinations must give no word, not merely one that
    // KeyString drops.
    EXPECT_EQ(KeyActionFor(key, KMOD_LCTRL).kind, Kind::kNone);
  }
}

TEST(WindowKeys, ControlCharacters) {
  EXPECT_EQ(Seen(SDLK_RETURN), Ch('\r'));
  // Ctrl turns Enter's carriage return into a line feed, and below it Backspace's 8 into 0x7F.
  EXPECT_EQ(Seen(SDLK_RETURN, KMOD_LCTRL), Ch('\n'));
  EXPECT_EQ(Seen(SDLK_KP_ENTER), Ch('\r'));
  EXPECT_EQ(Seen(SDLK_BACKSPACE), Ch(8));
  EXPECT_EQ(Seen(SDLK_BACKSPACE, KMOD_LCTRL), Ch(0x7F));
  EXPECT_EQ(Seen(SDLK_TAB), Ch(9));
  // Shift+Tab has no character, so it arrives as a scan code, unlike Shift+Escape, which stays 27.
  EXPECT_EQ(Seen(SDLK_TAB, KMOD_LSHIFT), Ext(0x0F));
  EXPECT_EQ(Seen(SDLK_ESCAPE), Ch(27));
  EXPECT_EQ(Seen(SDLK_ESCAPE, KMOD_LSHIFT), Ch(27));
  EXPECT_EQ(KeyActionFor(SDLK_ESCAPE, KMOD_NONE).word, (nl::pc::KeyWord{0x01, 0x1B}));
}

TEST(WindowKeys, KeypadFollowsNumLockAndShift) {
  const SDL_Keycode digits[] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
  // Indexed by the digit on the key; the 0 at index 5 marks the key that has no cursor meaning.
  const int cursor_scans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0, 0x4D, 0x47, 0x48, 0x49};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // A keypad key is a digit when exactly one of Num Lock and Shift is on, and a cursor key when
    // both or neither are. Keypad 7 is thus "7" with either one alone, and Home, 0x47, otherwise.
    EXPECT_EQ(Seen(digits[i], KMOD_NUM), Ch('0' + i));
    // The 5 without Num Lock is stored as its scan code alone, which the old services drop.
    const std::string cursor = cursor_scans[i] ? Ext(cursor_scans[i]) : "<dropped>";
    EXPECT_EQ(Seen(digits[i]), cursor);
    EXPECT_EQ(Seen(digits[i], KMOD_NUM | KMOD_LSHIFT), cursor);
    EXPECT_EQ(Seen(digits[i], KMOD_LSHIFT), Ch('0' + i));
  }
  EXPECT_EQ(Seen(SDLK_KP_PERIOD, KMOD_NUM), ".");
  EXPECT_EQ(Seen(SDLK_KP_PERIOD), Ext(0x53));
  // The four operators give their character with Num Lock off too, unlike the period above.
  EXPECT_EQ(Seen(SDLK_KP_PLUS), "+");
  EXPECT_EQ(Seen(SDLK_KP_MINUS), "-");
  EXPECT_EQ(Seen(SDLK_KP_MULTIPLY), "*");
  EXPECT_EQ(Seen(SDLK_KP_DIVIDE), "/");
  // The same code as Ctrl+Home in the cursor key test.
  EXPECT_EQ(Seen(SDLK_KP_7, KMOD_LCTRL), Ext(0x77));
}

TEST(WindowKeys, WindowKeysAndKeysWithoutAWord) {
  // Alt with either Enter key belongs to the window, even with Shift held, so the program never
  // gets a key for it.
  EXPECT_EQ(Seen(SDLK_RETURN, KMOD_LALT), "<fullscreen>");
  EXPECT_EQ(Seen(SDLK_RETURN, KMOD_RALT | KMOD_LSHIFT), "<fullscreen>");
  EXPECT_EQ(Seen(SDLK_KP_ENTER, KMOD_LALT), "<fullscreen>");
  EXPECT_EQ(Seen(SDLK_PRINTSCREEN), "<screenshot>");
  EXPECT_EQ(Seen(SDLK_PRINTSCREEN, KMOD_LSHIFT), "<screenshot>");
  // Ctrl makes Print Screen a key for the program; alone or with Shift it is the window's
  // screenshot key.
  EXPECT_EQ(Seen(SDLK_PRINTSCREEN, KMOD_LCTRL), Ext(0x72));
  EXPECT_EQ(Seen(SDLK_PRINTSCREEN, KMOD_LALT), "<none>");
  const SDL_Keycode no_word[] = {
      SDLK_LSHIFT,       SDLK_RSHIFT,     SDLK_LCTRL,   SDLK_RCTRL,
      SDLK_LALT,         SDLK_RALT,       SDLK_LGUI,    SDLK_CAPSLOCK,
      SDLK_NUMLOCKCLEAR, SDLK_SCROLLLOCK, SDLK_PAUSE,   SDLK_MENU,
      SDLK_F13,          SDLK_VOLUMEUP,   SDLK_UNKNOWN, 0xE4 /* a-umlaut */};
  for (SDL_Keycode key : no_word) {
    SCOPED_TRACE(key);
    // Shift is tried as well, so that a modifier can't turn one of these into a word.
    EXPECT_EQ(KeyActionFor(key, KMOD_NONE).kind, Kind::kNone);
    EXPECT_EQ(KeyActionFor(key, KMOD_LSHIFT).kind, Kind::kNone);
  }
}

// The window's keys end an effect exactly when the PC's would: every word it pushes is one the
// BIOS stores, grey keys marked with 0E0h.
TEST(WindowKeys, GreyKeysCarryTheEnhancedMark) {
  // Compared as words because Seen can't tell the first two apart: Left and keypad 4 both read as
  // Ext(0x4B). The grey key has 0xE0 in its character half, the keypad key 0. Keypad Enter needs
  // that half for its 0x0D, so its mark stands in the scan code half.
  EXPECT_EQ(KeyActionFor(SDLK_LEFT, KMOD_NONE).word, (nl::pc::KeyWord{0x4B, 0xE0}));
  EXPECT_EQ(KeyActionFor(SDLK_KP_4, KMOD_NONE).word, (nl::pc::KeyWord{0x4B, 0x00}));
  EXPECT_EQ(KeyActionFor(SDLK_KP_ENTER, KMOD_NONE).word, (nl::pc::KeyWord{0xE0, 0x0D}));
}

}  // namespace
