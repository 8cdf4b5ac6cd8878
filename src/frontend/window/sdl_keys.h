#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>

#include "pc/keyboard.h"
#include "pc/keyboard_layout.h"

namespace nl::frontend {

// The PC key of a key press in the window, for a US layout, with SDL's modifier state `mod`
// (Shift, Ctrl, Alt, Caps Lock, Num Lock). Nothing for keys the PC keyboard has no key word for
// (lone modifiers, Pause, the keys of other keyboards).
std::optional<pc::KeyStroke> PcKeyFor(SDL_Keycode key, uint16_t mod);

// What a key press in the window means for the PC: a key word for the BIOS buffer, one of the
// window's own keys, or nothing.
struct KeyAction {
  enum class Kind { kNone, kKey, kToggleFullscreen, kScreenshot };
  Kind kind = Kind::kNone;
  pc::KeyWord word{};
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// Alt+Enter toggles full screen and PrtSc alone saves a screenshot; neither reaches the PC. Any
// other key press is the key word the PC's keyboard interrupt stores for it, or kNone where it
// stores none.
KeyAction KeyActionFor(SDL_Keycode key, uint16_t mod);

}  // namespace nl::frontend
