#pragma once

#include <optional>
#include <string_view>

#include "pc/adapter.h"
#include "pc/keyboard.h"
#include "pc/keyboard_layout.h"

// The page's keys: a browser names a key by KeyboardEvent.code (its place on a US keyboard) and
// KeyboardEvent.key (what it types in the user's layout). Free of the browser, so that the
// native key agreement test runs it beside the window's and the terminal's.
namespace nl::frontend {

// What is held or locked, from the event's modifier flags and getModifierState().
struct WebModifiers {
  bool shift = false, ctrl = false, alt = false, caps_lock = false, num_lock = false;
};

// The PC key of a key press on the page; nothing for keys the PC keyboard has no key word for.
// Keys that type no character are found by their code; character keys by the character they type
// (so a French keyboard's A types an A), or by their code when it is none of ASCII.
std::optional<pc::KeyStroke> WebPcKeyFor(std::string_view code, std::string_view key,
                                         const WebModifiers& mods);

// What a key press on the page means, as the window's KeyAction: a key word, Alt+Enter for full
// screen, PrtSc for a screenshot, or nothing.
struct WebKeyAction {
  enum class Kind { kNone, kKey, kToggleFullscreen, kScreenshot };
  Kind kind = Kind::kNone;
  pc::KeyWord word{};
};
WebKeyAction WebKeyActionFor(std::string_view code, std::string_view key, const WebModifiers& mods);

// The page's addition for a screen without a keyboard: the key a tap on text row `row` types
// (rows counted from 0 at the top; -1 outside the picture). On a graphics screen any tap types a
// space, as the window's mouse ends an effect. On a text screen a row that starts with a digit
// and a point (a menu line) types that digit, a row that names ESC types Esc, and any other row a
// space (which ends "Hit any key", and which the menu passes over).
std::optional<pc::KeyStroke> TapKey(const pc::Snapshot& screen, int row);

}  // namespace nl::frontend
