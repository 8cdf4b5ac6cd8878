#pragma once

#include <cstdint>
#include <optional>

#include "pc/keyboard.h"

namespace nl::pc {

// The keys of the US PC keyboard (the 101-key enhanced layout) that can store a key word. The
// modifier and lock keys themselves, Pause and Scroll Lock store none and are not here.
// clang-format off
enum class Key : uint8_t {
  // The main block.
  kEsc,
  k0, k1, k2, k3, k4, k5, k6, k7, k8, k9,
  kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
  kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
  kMinus, kEquals, kBackspace, kTab, kLeftBracket, kRightBracket, kEnter, kSemicolon, kQuote,
  kBackquote, kBackslash, kComma, kPeriod, kSlash, kSpace,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  // The grey block between the main block and the keypad.
  kPrintScreen, kInsert, kDelete, kHome, kEnd, kPageUp, kPageDown, kUp, kDown, kLeft, kRight,
  // The keypad.
  kKeypad0, kKeypad1, kKeypad2, kKeypad3, kKeypad4,
  kKeypad5, kKeypad6, kKeypad7, kKeypad8, kKeypad9,
  kKeypadPeriod, kKeypadSlash, kKeypadStar, kKeypadMinus, kKeypadPlus, kKeypadEnter,
  // Not a key: a character code typed as Alt with keypad digits, stored when Alt is let go.
  kAltCode,
};
// clang-format on

inline constexpr int kKeyCount = static_cast<int>(Key::kAltCode);

// What is held down or locked when a key goes down. Caps Lock turns Shift round for letters,
// Num Lock for the keypad's digits and point; nothing else looks at them.
struct Modifiers {
  bool shift = false, ctrl = false, alt = false;
  bool caps_lock = false, num_lock = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// One key press as the keyboard interrupt sees it.
struct KeyStroke {
  Key key = Key::kEsc;
  Modifiers mods;
  uint8_t code = 0;  // the character code of Key::kAltCode

  static constexpr KeyStroke AltCode(uint8_t code) { return {Key::kAltCode, {}, code}; }
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The key word the keyboard interrupt stores for a stroke, or nothing where it stores none
// (Ctrl with most digits, Alt with the keypad's digits, PrtSc, which prints the screen, ...).
// Alt is looked at first, then Ctrl, then Shift.
std::optional<KeyWord> BiosKeyWord(const KeyStroke& stroke);

// The key of the main block that types a printable ASCII character (20h to 7Eh), with Shift
// set if the character is that key's upper one; nothing for other characters.
std::optional<KeyStroke> KeyTyping(char32_t ch);

// The keyboard interrupt: stores the stroke's key word in the buffer. False when the stroke has
// none, or the buffer is full (the BIOS beeps and drops the key).
bool PressKey(KeyBuffer& buffer, const KeyStroke& stroke);

}  // namespace nl::pc
