#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>

#include "frontend/key_action.h"
#include "pc/keyboard.h"
#include "pc/keyboard_layout.h"

namespace nl::frontend {

// The PC key of a key press in the window, for a US layout, with SDL's modifier state `mod`
// (Shift, Ctrl, Alt, Caps Lock, Num Lock). Nothing for keys the PC keyboard has no key word for
// (lone modifiers, Pause, the keys of other keyboards).
std::optional<pc::KeyStroke> PcKeyFor(SDL_Keycode key, uint16_t mod);

// What a key press in the window means for the PC (ActionForStroke of its stroke).
KeyAction KeyActionFor(SDL_Keycode key, uint16_t mod);

}  // namespace nl::frontend
