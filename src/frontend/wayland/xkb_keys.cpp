/*
 * Turns a key press, read through the xkbcommon state, into a PC keystroke with its modifiers. The
 * symbol of the key's first level is tried against a fixed table, then as a US character; failing
 * both, the character typed with the current modifiers decides. The result goes on to
 * ActionForStroke. Nothing is kept between calls, so the caller's state must already be up to date
 * when a key is looked up.
 */
#include "frontend/wayland/xkb_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "display/terminal_keys.h"

namespace nl::frontend {
namespace {

using pc::Key;

struct Named {
  xkb_keysym_t sym;
  Key key;
};

// The keys that type no printable character; the keypad by both of its levels, since the first
// one (Num Lock off) is what a keymap names first.
constexpr Named kNamed[] = {
    {XKB_KEY_Escape, Key::kEsc},
    {XKB_KEY_BackSpace, Key::kBackspace},
    {XKB_KEY_Tab, Key::kTab},
    {XKB_KEY_ISO_Left_Tab, Key::kTab},
    {XKB_KEY_Return, Key::kEnter},
    {XKB_KEY_F1, Key::kF1},
    {XKB_KEY_F2, Key::kF2},
    {XKB_KEY_F3, Key::kF3},
    {XKB_KEY_F4, Key::kF4},
    {XKB_KEY_F5, Key::kF5},
    {XKB_KEY_F6, Key::kF6},
    {XKB_KEY_F7, Key::kF7},
    {XKB_KEY_F8, Key::kF8},
    {XKB_KEY_F9, Key::kF9},
    {XKB_KEY_F10, Key::kF10},
    {XKB_KEY_F11, Key::kF11},
    {XKB_KEY_F12, Key::kF12},
    {XKB_KEY_Print, Key::kPrintScreen},
    {XKB_KEY_Insert, Key::kInsert},
    {XKB_KEY_Delete, Key::kDelete},
    {XKB_KEY_Home, Key::kHome},
    {XKB_KEY_End, Key::kEnd},
    {XKB_KEY_Prior, Key::kPageUp},
    {XKB_KEY_Next, Key::kPageDown},
    {XKB_KEY_Up, Key::kUp},
    {XKB_KEY_Down, Key::kDown},
    {XKB_KEY_Left, Key::kLeft},
    {XKB_KEY_Right, Key::kRight},
    {XKB_KEY_KP_0, Key::kKeypad0},
    {XKB_KEY_KP_Insert, Key::kKeypad0},
    {XKB_KEY_KP_1, Key::kKeypad1},
    {XKB_KEY_KP_End, Key::kKeypad1},
    {XKB_KEY_KP_2, Key::kKeypad2},
    {XKB_KEY_KP_Down, Key::kKeypad2},
    {XKB_KEY_KP_3, Key::kKeypad3},
    {XKB_KEY_KP_Next, Key::kKeypad3},
    {XKB_KEY_KP_4, Key::kKeypad4},
    {XKB_KEY_KP_Left, Key::kKeypad4},
    {XKB_KEY_KP_5, Key::kKeypad5},
    {XKB_KEY_KP_Begin, Key::kKeypad5},
    {XKB_KEY_KP_6, Key::kKeypad6},
    {XKB_KEY_KP_Right, Key::kKeypad6},
    {XKB_KEY_KP_7, Key::kKeypad7},
    {XKB_KEY_KP_Home, Key::kKeypad7},
    {XKB_KEY_KP_8, Key::kKeypad8},
    {XKB_KEY_KP_Up, Key::kKeypad8},
    {XKB_KEY_KP_9, Key::kKeypad9},
    {XKB_KEY_KP_Prior, Key::kKeypad9},
    {XKB_KEY_KP_Decimal, Key::kKeypadPeriod},
    {XKB_KEY_KP_Delete, Key::kKeypadPeriod},
    {XKB_KEY_KP_Divide, Key::kKeypadSlash},
    {XKB_KEY_KP_Multiply, Key::kKeypadStar},
    {XKB_KEY_KP_Subtract, Key::kKeypadMinus},
    {XKB_KEY_KP_Add, Key::kKeypadPlus},
    {XKB_KEY_KP_Enter, Key::kKeypadEnter},
};

bool Active(xkb_state* state, const char* name) {
  // The effective mask includes locked modifiers, so Caps Lock and Num Lock count while no key is
  // down. xkbcommon returns -1 for a modifier the keymap lacks; the comparison reads that as not
  // held.
  return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

}  // namespace

std::optional<pc::KeyStroke> PcKeyForXkb(xkb_state* state, xkb_keycode_t key) {
  if (!state) return std::nullopt;
  const pc::Modifiers mods{Active(state, XKB_MOD_NAME_SHIFT), Active(state, XKB_MOD_NAME_CTRL),
                           Active(state, XKB_MOD_NAME_ALT), Active(state, XKB_MOD_NAME_CAPS),
                           Active(state, XKB_MOD_NAME_NUM)};
  // The key's own symbol, whatever is held: the keypad's first level, a letter unshifted.
  xkb_keymap* keymap = xkb_state_get_keymap(state);
  const xkb_layout_index_t layout = xkb_state_key_get_layout(state, key);
  const xkb_keysym_t* syms = nullptr;
  const int count = layout == XKB_LAYOUT_INVALID
                        ? 0
                        : xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms);
  // A level with no symbol or several becomes NoSymbol, which matches no table entry and converts
  // to character 0, leaving the typed character to decide.
  const xkb_keysym_t base = count == 1 ? syms[0] : XKB_KEY_NoSymbol;
  // The table must come before the character test: keypad symbols convert to characters too, so
  // KP_Divide would otherwise become the main keyboard's slash.
  for (const Named& n : kNamed)
    if (n.sym == base) return pc::KeyStroke{n.key, mods};
  const auto typing_with = [&](char32_t ch) -> std::optional<pc::KeyStroke> {
    std::optional<pc::KeyStroke> typing = pc::KeyTyping(ch);
    // Shift counts if held or if the US layout needs it for the character: a first level of '&'
    // needs it even with none held.
    if (typing)
      typing->mods = {typing->mods.shift || mods.shift, mods.ctrl, mods.alt, mods.caps_lock,
                      mods.num_lock};
    return typing;
  };
  // A key of the US layout's characters, named by the character it types unshifted.
  const uint32_t base_char = xkb_keysym_to_utf32(base);
  if (base_char >= 0x20 && base_char <= 0x7E) return typing_with(base_char);
  // A key of another layout: what it types now, as the PC types it.
  const uint32_t typed = xkb_state_key_get_utf32(state, key);
  if (typed >= 0x20 && typed <= 0x7E) {
    std::optional<pc::KeyStroke> typing = pc::KeyTyping(typed);
    // The typed character already reflects Shift and Caps Lock, so only the Shift that KeyTyping
    // asks for is kept and Caps Lock is cleared. On a German layout, AltGr with the ß key types a
    // backslash (0x5C) and arrives here, since ß itself is 0xDF.
    if (typing) typing->mods = {typing->mods.shift, mods.ctrl, mods.alt, false, mods.num_lock};
    return typing;
  }
  // Control codes, below 0x20 and from 0x7F to 0x9F, fall through to no stroke.
  if (typed >= 0xA0) return display::StrokeForCharacter(typed);
  return std::nullopt;
}

KeyAction KeyActionForXkb(xkb_state* state, xkb_keycode_t key) {
  // A key without a stroke is passed on too, as an empty optional.
  return ActionForStroke(PcKeyForXkb(state, key));
}

}  // namespace nl::frontend
