#include "frontend/window/sdl_keys.h"

#include <SDL_keyboard.h>

namespace nl::frontend {
namespace {

// Key words as scan code << 8 | character code; 0 means the BIOS stores nothing.
constexpr uint16_t W(uint8_t scan, uint8_t ch = 0) { return static_cast<uint16_t>(scan << 8 | ch); }
constexpr uint16_t kFullscreen = 0xFFFF;
constexpr uint16_t kScreenshot = 0xFFFE;
// The enhanced keyboard marks the grey keys with character code 0E0h.
constexpr uint8_t kGrey = 0xE0;

struct Row {
  SDL_Keycode key;
  uint16_t normal, shift, ctrl, alt;
};

constexpr Row kRows[] = {
    {SDLK_ESCAPE, W(0x01, 0x1B), W(0x01, 0x1B), W(0x01, 0x1B), W(0x01)},
    {SDLK_1, W(0x02, '1'), W(0x02, '!'), 0, W(0x78)},
    {SDLK_2, W(0x03, '2'), W(0x03, '@'), W(0x03), W(0x79)},
    {SDLK_3, W(0x04, '3'), W(0x04, '#'), 0, W(0x7A)},
    {SDLK_4, W(0x05, '4'), W(0x05, '$'), 0, W(0x7B)},
    {SDLK_5, W(0x06, '5'), W(0x06, '%'), 0, W(0x7C)},
    {SDLK_6, W(0x07, '6'), W(0x07, '^'), W(0x07, 0x1E), W(0x7D)},
    {SDLK_7, W(0x08, '7'), W(0x08, '&'), 0, W(0x7E)},
    {SDLK_8, W(0x09, '8'), W(0x09, '*'), 0, W(0x7F)},
    {SDLK_9, W(0x0A, '9'), W(0x0A, '('), 0, W(0x80)},
    {SDLK_0, W(0x0B, '0'), W(0x0B, ')'), 0, W(0x81)},
    {SDLK_MINUS, W(0x0C, '-'), W(0x0C, '_'), W(0x0C, 0x1F), W(0x82)},
    {SDLK_EQUALS, W(0x0D, '='), W(0x0D, '+'), 0, W(0x83)},
    {SDLK_BACKSPACE, W(0x0E, 0x08), W(0x0E, 0x08), W(0x0E, 0x7F), W(0x0E)},
    {SDLK_TAB, W(0x0F, 0x09), W(0x0F), W(0x94), W(0xA5)},
    {SDLK_LEFTBRACKET, W(0x1A, '['), W(0x1A, '{'), W(0x1A, 0x1B), W(0x1A)},
    {SDLK_RIGHTBRACKET, W(0x1B, ']'), W(0x1B, '}'), W(0x1B, 0x1D), W(0x1B)},
    {SDLK_RETURN, W(0x1C, 0x0D), W(0x1C, 0x0D), W(0x1C, 0x0A), kFullscreen},
    {SDLK_SEMICOLON, W(0x27, ';'), W(0x27, ':'), 0, W(0x27)},
    {SDLK_QUOTE, W(0x28, '\''), W(0x28, '"'), 0, W(0x28)},
    {SDLK_BACKQUOTE, W(0x29, '`'), W(0x29, '~'), 0, W(0x29)},
    {SDLK_BACKSLASH, W(0x2B, '\\'), W(0x2B, '|'), W(0x2B, 0x1C), W(0x2B)},
    {SDLK_COMMA, W(0x33, ','), W(0x33, '<'), 0, W(0x33)},
    {SDLK_PERIOD, W(0x34, '.'), W(0x34, '>'), 0, W(0x34)},
    {SDLK_SLASH, W(0x35, '/'), W(0x35, '?'), 0, W(0x35)},
    {SDLK_SPACE, W(0x39, ' '), W(0x39, ' '), W(0x39, ' '), W(0x39, ' ')},
    {SDLK_F1, W(0x3B), W(0x54), W(0x5E), W(0x68)},
    {SDLK_F2, W(0x3C), W(0x55), W(0x5F), W(0x69)},
    {SDLK_F3, W(0x3D), W(0x56), W(0x60), W(0x6A)},
    {SDLK_F4, W(0x3E), W(0x57), W(0x61), W(0x6B)},
    {SDLK_F5, W(0x3F), W(0x58), W(0x62), W(0x6C)},
    {SDLK_F6, W(0x40), W(0x59), W(0x63), W(0x6D)},
    {SDLK_F7, W(0x41), W(0x5A), W(0x64), W(0x6E)},
    {SDLK_F8, W(0x42), W(0x5B), W(0x65), W(0x6F)},
    {SDLK_F9, W(0x43), W(0x5C), W(0x66), W(0x70)},
    {SDLK_F10, W(0x44), W(0x5D), W(0x67), W(0x71)},
    {SDLK_F11, W(0x85), W(0x87), W(0x89), W(0x8B)},
    {SDLK_F12, W(0x86), W(0x88), W(0x8A), W(0x8C)},
    // The grey block beside the keypad.
    {SDLK_INSERT, W(0x52, kGrey), W(0x52, kGrey), W(0x92, kGrey), W(0xA2)},
    {SDLK_DELETE, W(0x53, kGrey), W(0x53, kGrey), W(0x93, kGrey), W(0xA3)},
    {SDLK_HOME, W(0x47, kGrey), W(0x47, kGrey), W(0x77, kGrey), W(0x97)},
    {SDLK_END, W(0x4F, kGrey), W(0x4F, kGrey), W(0x75, kGrey), W(0x9F)},
    {SDLK_PAGEUP, W(0x49, kGrey), W(0x49, kGrey), W(0x84, kGrey), W(0x99)},
    {SDLK_PAGEDOWN, W(0x51, kGrey), W(0x51, kGrey), W(0x76, kGrey), W(0xA1)},
    {SDLK_UP, W(0x48, kGrey), W(0x48, kGrey), W(0x8D, kGrey), W(0x98)},
    {SDLK_DOWN, W(0x50, kGrey), W(0x50, kGrey), W(0x91, kGrey), W(0xA0)},
    {SDLK_LEFT, W(0x4B, kGrey), W(0x4B, kGrey), W(0x73, kGrey), W(0x9B)},
    {SDLK_RIGHT, W(0x4D, kGrey), W(0x4D, kGrey), W(0x74, kGrey), W(0x9D)},
    // PrtSc is the PC's print-screen key; Ctrl makes it a key, Alt makes it SysRq.
    {SDLK_PRINTSCREEN, kScreenshot, kScreenshot, W(0x72), 0},
    // The keypad keys that do not depend on Num Lock.
    {SDLK_KP_DIVIDE, W(kGrey, '/'), W(kGrey, '/'), W(0x95), W(0xA4)},
    {SDLK_KP_MULTIPLY, W(0x37, '*'), W(0x37, '*'), W(0x96), W(0x37)},
    {SDLK_KP_MINUS, W(0x4A, '-'), W(0x4A, '-'), W(0x8E), W(0x4A)},
    {SDLK_KP_PLUS, W(0x4E, '+'), W(0x4E, '+'), W(0x90), W(0x4E)},
    {SDLK_KP_ENTER, W(kGrey, 0x0D), W(kGrey, 0x0D), W(kGrey, 0x0A), kFullscreen},
};

// Keypad keys that Num Lock (or Shift against it) turns between digits and cursor keys. With
// Alt they type a character code digit by digit, which the window does not model: no word.
struct KeypadRow {
  SDL_Keycode key;
  uint16_t digit, cursor, ctrl;
};

constexpr KeypadRow kKeypad[] = {
    {SDLK_KP_0, W(0x52, '0'), W(0x52), W(0x92)},      {SDLK_KP_1, W(0x4F, '1'), W(0x4F), W(0x75)},
    {SDLK_KP_2, W(0x50, '2'), W(0x50), W(0x91)},      {SDLK_KP_3, W(0x51, '3'), W(0x51), W(0x76)},
    {SDLK_KP_4, W(0x4B, '4'), W(0x4B), W(0x73)},      {SDLK_KP_5, W(0x4C, '5'), 0, W(0x8F)},
    {SDLK_KP_6, W(0x4D, '6'), W(0x4D), W(0x74)},      {SDLK_KP_7, W(0x47, '7'), W(0x47), W(0x77)},
    {SDLK_KP_8, W(0x48, '8'), W(0x48), W(0x8D)},      {SDLK_KP_9, W(0x49, '9'), W(0x49), W(0x84)},
    {SDLK_KP_PERIOD, W(0x53, '.'), W(0x53), W(0x93)},
};

// Scan codes of the letters a to z.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

KeyAction FromWord(uint16_t word) {
  if (word == 0) return {};
  if (word == kFullscreen) return {KeyAction::Kind::kToggleFullscreen, {}};
  if (word == kScreenshot) return {KeyAction::Kind::kScreenshot, {}};
  return {KeyAction::Kind::kKey,
          {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)}};
}

}  // namespace

KeyAction KeyActionFor(SDL_Keycode key, uint16_t mod) {
  // The keyboard interrupt looks at Alt first, then Ctrl, then Shift.
  const bool alt = mod & KMOD_ALT, ctrl = mod & KMOD_CTRL, shift = mod & KMOD_SHIFT;
  if (key >= SDLK_a && key <= SDLK_z) {
    const int i = key - SDLK_a;
    const uint8_t scan = kLetterScan[i];
    if (alt) return FromWord(W(scan));
    if (ctrl) return FromWord(W(scan, static_cast<uint8_t>(i + 1)));
    const bool upper = shift != static_cast<bool>(mod & KMOD_CAPS);
    return FromWord(W(scan, static_cast<uint8_t>((upper ? 'A' : 'a') + i)));
  }
  for (const KeypadRow& row : kKeypad) {
    if (row.key != key) continue;
    if (alt) return {};
    if (ctrl) return FromWord(row.ctrl);
    const bool digits = shift != static_cast<bool>(mod & KMOD_NUM);
    return FromWord(digits ? row.digit : row.cursor);
  }
  for (const Row& row : kRows) {
    if (row.key != key) continue;
    return FromWord(alt ? row.alt : ctrl ? row.ctrl : shift ? row.shift : row.normal);
  }
  return {};
}

}  // namespace nl::frontend
