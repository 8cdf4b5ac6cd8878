/*
 * Turns a browser key press into a PC key stroke and then into a BIOS key word or an action of the
 * page; by a separate path it turns a tap on a text row into a key stroke. For a press,
 * WebKeyActionFor() has WebPcKeyFor() find the stroke, by a table of codes first and by the typed
 * character after that, and then sorts out what the stroke means. TapKey() works from the screen
 * snapshot instead of an event. Nothing is kept between calls, so their order does not matter.
 */
#include "frontend/web/web_keys.h"

#include <string>

namespace nl::frontend {
namespace {

using pc::Key;

struct Named {
  std::string_view code;
  Key key;
};

// The keys that type no printable character, and the keypad, whose character depends on Num Lock.
constexpr Named kNamed[] = {
    {"Escape", Key::kEsc},
    {"Backspace", Key::kBackspace},
    {"Tab", Key::kTab},
    {"Enter", Key::kEnter},
    {"F1", Key::kF1},
    {"F2", Key::kF2},
    {"F3", Key::kF3},
    {"F4", Key::kF4},
    {"F5", Key::kF5},
    {"F6", Key::kF6},
    {"F7", Key::kF7},
    {"F8", Key::kF8},
    {"F9", Key::kF9},
    {"F10", Key::kF10},
    {"F11", Key::kF11},
    {"F12", Key::kF12},
    {"PrintScreen", Key::kPrintScreen},
    {"Insert", Key::kInsert},
    {"Delete", Key::kDelete},
    {"Home", Key::kHome},
    {"End", Key::kEnd},
    {"PageUp", Key::kPageUp},
    {"PageDown", Key::kPageDown},
    {"ArrowUp", Key::kUp},
    {"ArrowDown", Key::kDown},
    {"ArrowLeft", Key::kLeft},
    {"ArrowRight", Key::kRight},
    {"Numpad0", Key::kKeypad0},
    {"Numpad1", Key::kKeypad1},
    {"Numpad2", Key::kKeypad2},
    {"Numpad3", Key::kKeypad3},
    {"Numpad4", Key::kKeypad4},
    {"Numpad5", Key::kKeypad5},
    {"Numpad6", Key::kKeypad6},
    {"Numpad7", Key::kKeypad7},
    {"Numpad8", Key::kKeypad8},
    {"Numpad9", Key::kKeypad9},
    {"NumpadDecimal", Key::kKeypadPeriod},
    {"NumpadDivide", Key::kKeypadSlash},
    {"NumpadMultiply", Key::kKeypadStar},
    {"NumpadSubtract", Key::kKeypadMinus},
    {"NumpadAdd", Key::kKeypadPlus},
    {"NumpadEnter", Key::kKeypadEnter},
};

// The character a key of the main block types unshifted on a US keyboard, by its code.
char UsCharacter(std::string_view code) {
  // The length is tested first, so that code[3] exists: "KeyQ" gives 'Q' - 'A' + 'a' = 'q'.
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<char>(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
    return code[5];
  static constexpr struct {
    std::string_view code;
    char ch;
  } kPunctuation[] = {
      {"Minus", '-'},          {"Equal", '='},  {"BracketLeft", '['}, {"BracketRight", ']'},
      {"Semicolon", ';'},      {"Quote", '\''}, {"Backquote", '`'},   {"Backslash", '\\'},
      {"Comma", ','},          {"Period", '.'}, {"Slash", '/'},       {"Space", ' '},
      {"IntlBackslash", '\\'},
  };
  for (const auto& p : kPunctuation)
    if (p.code == code) return p.ch;
  // 0 stands for no character, which WebPcKeyFor() turns into no stroke.
  return 0;
}

}  // namespace

std::optional<pc::KeyStroke> WebPcKeyFor(std::string_view code, std::string_view key,
                                         const WebModifiers& mods) {
  const pc::Modifiers pc_mods{mods.shift, mods.ctrl, mods.alt, mods.caps_lock, mods.num_lock};
  // Searched before the character is looked at: the keypad's 7 may also report "7" as its key and
  // would otherwise count as the 7 of the main block.
  for (const Named& n : kNamed)
    if (n.code == code) return pc::KeyStroke{n.key, pc_mods};
  // The character typed, where it is ASCII; a letter counts by its key, Shift and Caps Lock
  // decide its case as on the PC.
  char ch = 0;
  // A longer `key` is a name or a character of several bytes, so the code decides: "Dead" on
  // "Quote" gives the apostrophe.
  if (key.size() == 1 && key[0] >= 0x20 && key[0] <= 0x7E) {
    ch = key[0];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  } else {
    ch = UsCharacter(code);
  }
  if (ch == 0) return std::nullopt;
  std::optional<pc::KeyStroke> typing = pc::KeyTyping(static_cast<char32_t>(ch));
  if (!typing) return std::nullopt;
  // Shift is part of the character typed ('!') or held (Shift with a letter).
  typing->mods = {typing->mods.shift || mods.shift, mods.ctrl, mods.alt, mods.caps_lock,
                  mods.num_lock};
  return typing;
}

WebKeyAction WebKeyActionFor(std::string_view code, std::string_view key,
                             const WebModifiers& mods) {
  const std::optional<pc::KeyStroke> stroke = WebPcKeyFor(code, key, mods);
  if (!stroke) return {};
  // The page's own keys, as the window's, come before the PC's.
  const pc::Modifiers& m = stroke->mods;
  const bool enter = stroke->key == Key::kEnter || stroke->key == Key::kKeypadEnter;
  // Tested before the key word is made, so Alt+Enter on either Enter key is not passed on as a
  // key.
  if (enter && m.alt) return {WebKeyAction::Kind::kToggleFullscreen, {}};
  // Shift does not matter here; with Ctrl or Alt held the key goes on to BiosKeyWord().
  if (stroke->key == Key::kPrintScreen && !m.ctrl && !m.alt)
    return {WebKeyAction::Kind::kScreenshot, {}};
  if (const std::optional<pc::KeyWord> word = pc::BiosKeyWord(*stroke))
    return {WebKeyAction::Kind::kKey, *word};
  return {};
}

std::optional<pc::KeyStroke> TapKey(const pc::Snapshot& screen, int row) {
  const pc::KeyStroke space{Key::kSpace, {}, 0};
  // Comes before the check of the row, so on a graphics screen even row -1 gives a space.
  if (screen.mode.graphics) return space;
  const int columns = screen.mode.columns, rows = screen.mode.rows;
  // Keeps the index below inside `cells`: on 80 columns row 2 reads cells 160 to 239.
  if (row < 0 || row >= rows || columns <= 0 ||
      screen.cells.size() < static_cast<size_t>(rows) * columns)
    return std::nullopt;
  std::string text;
  for (int c = 0; c < columns; ++c) text += static_cast<char>(screen.cells[row * columns + c].ch);
  const size_t first = text.find_first_not_of(' ');
  // Exactly one digit from 1 to 9 right before the point counts: "  3. Run" types 3, while "10.
  // Run" does not match, as a 0 follows the 1.
  if (first != std::string::npos && first + 1 < text.size() && text[first] >= '1' &&
      text[first] <= '9' && text[first + 1] == '.')
    return pc::KeyTyping(static_cast<char32_t>(text[first]));
  // Looked for anywhere in the row, in capitals only, and after the menu line, whose digit wins.
  if (text.find("ESC") != std::string::npos) return pc::KeyStroke{Key::kEsc, {}, 0};
  return space;
}

}  // namespace nl::frontend
