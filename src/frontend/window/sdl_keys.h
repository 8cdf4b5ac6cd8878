#pragma once

#include <SDL_keycode.h>

#include <cstdint>

#include "pc/keyboard.h"

namespace nl::frontend {

// What a key press in the window means for the PC: a key word for the BIOS buffer, one of the
// window's own keys, or nothing.
struct KeyAction {
  enum class Kind { kNone, kKey, kToggleFullscreen, kScreenshot };
  Kind kind = Kind::kNone;
  pc::KeyWord word{};
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// The BIOS key word of a key press, as the PC's keyboard interrupt stores it for a US layout.
// `mod` is SDL's modifier state (Shift, Ctrl, Alt, Caps Lock, Num Lock). Keys the BIOS gives no
// word, and lone modifiers, are kNone. Alt+Enter toggles full screen and PrtSc alone saves a
// screenshot; neither reaches the PC.
KeyAction KeyActionFor(SDL_Keycode key, uint16_t mod);

}  // namespace nl::frontend
