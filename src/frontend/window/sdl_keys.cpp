/*
 * Turns an SDL keycode and modifier mask into a PC key stroke, and that stroke into an action. A
 * fixed table is searched first, then printable ASCII goes through pc::KeyTyping; a key that
 * neither knows gives no stroke. No state is kept between calls.
 */
#include "frontend/window/sdl_keys.h"

#include <SDL_keyboard.h>

namespace nl::frontend {
namespace {

using pc::Key;

struct Named {
  SDL_Keycode sdl;
  Key key;
};

// The keys that type no printable character; the others are found by their character.
constexpr Named kNamed[] = {
    {SDLK_ESCAPE, Key::kEsc},
    {SDLK_BACKSPACE, Key::kBackspace},
    {SDLK_TAB, Key::kTab},
    {SDLK_RETURN, Key::kEnter},
    {SDLK_F1, Key::kF1},
    {SDLK_F2, Key::kF2},
    {SDLK_F3, Key::kF3},
    {SDLK_F4, Key::kF4},
    {SDLK_F5, Key::kF5},
    {SDLK_F6, Key::kF6},
    {SDLK_F7, Key::kF7},
    {SDLK_F8, Key::kF8},
    {SDLK_F9, Key::kF9},
    {SDLK_F10, Key::kF10},
    {SDLK_F11, Key::kF11},
    {SDLK_F12, Key::kF12},
    {SDLK_PRINTSCREEN, Key::kPrintScreen},
    {SDLK_INSERT, Key::kInsert},
    {SDLK_DELETE, Key::kDelete},
    {SDLK_HOME, Key::kHome},
    {SDLK_END, Key::kEnd},
    {SDLK_PAGEUP, Key::kPageUp},
    {SDLK_PAGEDOWN, Key::kPageDown},
    {SDLK_UP, Key::kUp},
    {SDLK_DOWN, Key::kDown},
    {SDLK_LEFT, Key::kLeft},
    {SDLK_RIGHT, Key::kRight},
    {SDLK_KP_0, Key::kKeypad0},
    {SDLK_KP_1, Key::kKeypad1},
    {SDLK_KP_2, Key::kKeypad2},
    {SDLK_KP_3, Key::kKeypad3},
    {SDLK_KP_4, Key::kKeypad4},
    {SDLK_KP_5, Key::kKeypad5},
    {SDLK_KP_6, Key::kKeypad6},
    {SDLK_KP_7, Key::kKeypad7},
    {SDLK_KP_8, Key::kKeypad8},
    {SDLK_KP_9, Key::kKeypad9},
    {SDLK_KP_PERIOD, Key::kKeypadPeriod},
    {SDLK_KP_DIVIDE, Key::kKeypadSlash},
    {SDLK_KP_MULTIPLY, Key::kKeypadStar},
    {SDLK_KP_MINUS, Key::kKeypadMinus},
    {SDLK_KP_PLUS, Key::kKeypadPlus},
    {SDLK_KP_ENTER, Key::kKeypadEnter},
};

}  // namespace

std::optional<pc::KeyStroke> PcKeyFor(SDL_Keycode key, uint16_t mod) {
  // Each KMOD mask joins the left and right bits where there are two, so either side's key counts.
  const pc::Modifiers mods{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
                           (mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0};
  for (const Named& n : kNamed)
    if (n.sdl == key) return pc::KeyStroke{n.key, mods};
  // SDL names a character key by the character it types unshifted.
  if (key >= 0x20 && key <= 0x7E) {
    // A printable character may still have no stroke; the result is then empty, as for keys
    // outside the range.
    if (std::optional<pc::KeyStroke> typing = pc::KeyTyping(static_cast<char32_t>(key))) {
      // Shift is merged, since KeyTyping may need it for the character itself; the other modifiers
      // come from the event alone. Shift+1 arrives as '1' (0x31) with a Shift bit, and leaves as
      // the stroke for '1' with shift true.
      typing->mods = {typing->mods.shift || mods.shift, mods.ctrl, mods.alt, mods.caps_lock,
                      mods.num_lock};
      return typing;
    }
  }
  return std::nullopt;
}

// An empty stroke is passed on too, so ActionForStroke decides what an unknown key means.
KeyAction KeyActionFor(SDL_Keycode key, uint16_t mod) {
  return ActionForStroke(PcKeyFor(key, mod));
}

}  // namespace nl::frontend
