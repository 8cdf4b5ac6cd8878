#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/adapter.h"

namespace nl::frontend {

enum class DisplayKind { kAuto, kWindow, kTerminal, kNone };

// Colours of the terminal display: auto takes them from COLORTERM and TERM.
enum class ColorMode { kAuto, kTrueColor, k256, k16 };

// The options choose only the platform around the program, never what it does.
struct Options {
  DisplayKind display = DisplayKind::kAuto;
  pc::AdapterKind adapter = pc::AdapterKind::kVga;
  ColorMode colors = ColorMode::kAuto;
  std::string screenshot;  // empty: none
  bool stats = false;
  int effect = 0;  // 1 to 4: run that effect alone and end at its key; 0: the menu
  bool fullscreen = false;
  unsigned long window_id = 0;  // an X window to draw into instead of a window of our own; 0: none
  bool help = false;
  bool version = false;
};

struct ParseResult {
  Options options;
  std::string error;  // one line naming the bad option; empty when the arguments are good
};

ParseResult ParseOptions(const std::vector<std::string>& args);

// An X window id as --window-id and XSCREENSAVER_WINDOW give it: "0x" and hexadecimal digits, or
// decimal digits. False for anything else, 0 included.
bool ParseWindowId(std::string_view text, unsigned long& id);

// The usage text for --help and after an option error.
std::string UsageText();

}  // namespace nl::frontend
