/*
 * Sorts a key stroke into a window action, a PC key word or nothing, testing the window's own keys
 * first.
 */
#include "frontend/key_action.h"

namespace nl::frontend {

KeyAction ActionForStroke(const std::optional<pc::KeyStroke>& stroke) {
  if (!stroke) return {};
  // A window's own keys come before the PC's.
  const pc::Modifiers& m = stroke->mods;
  const bool enter = stroke->key == pc::Key::kEnter || stroke->key == pc::Key::kKeypadEnter;
  if (enter && m.alt) return {KeyAction::Kind::kToggleFullscreen, {}};
  // With Ctrl or Alt held, the stroke goes on to the BIOS lookup instead.
  if (stroke->key == pc::Key::kPrintScreen && !m.ctrl && !m.alt)
    return {KeyAction::Kind::kScreenshot, {}};
  if (const std::optional<pc::KeyWord> word = pc::BiosKeyWord(*stroke))
    return {KeyAction::Kind::kKey, *word};
  return {};
}

}  // namespace nl::frontend
