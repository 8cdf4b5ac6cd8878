#pragma once

#include <xkbcommon/xkbcommon.h>

#include <optional>

#include "frontend/key_action.h"
#include "pc/keyboard_layout.h"

namespace nl::frontend {

// The PC key of a key press on a Wayland keyboard, as xkbcommon's `state` (the compositor's
// keymap, its modifiers and locks) reads the key `key` (an XKB key code, evdev's plus 8): a key
// that types no character by its key symbol, a character key of the US layout by the character
// of its first level, and a character no such key types as Alt with its code on the keypad.
// Nothing for keys the PC keyboard has no key word for (lone modifiers, Pause, media keys).
std::optional<pc::KeyStroke> PcKeyForXkb(xkb_state* state, xkb_keycode_t key);

// What the press means for the PC (ActionForStroke of its stroke).
KeyAction KeyActionForXkb(xkb_state* state, xkb_keycode_t key);

}  // namespace nl::frontend
