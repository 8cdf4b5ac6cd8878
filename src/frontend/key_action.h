#pragma once

#include <optional>

#include "pc/keyboard.h"
#include "pc/keyboard_layout.h"

namespace nl::frontend {

// What a key press in a window means for the PC: a key word for the BIOS buffer, one of the
// window's own keys, or nothing.
struct KeyAction {
  enum class Kind { kNone, kKey, kToggleFullscreen, kScreenshot };
  Kind kind = Kind::kNone;
  pc::KeyWord word{};
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// Alt+Enter toggles full screen and PrtSc alone saves a screenshot; neither reaches the PC. Any
// other stroke is the key word the PC's keyboard interrupt stores for it, or kNone where it
// stores none (and for no stroke at all).
KeyAction ActionForStroke(const std::optional<pc::KeyStroke>& stroke);

}  // namespace nl::frontend
