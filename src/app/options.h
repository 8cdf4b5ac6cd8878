#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frontends.h"
#include "pc/adapter.h"
#include "pc/machine.h"

namespace nl {

using display::ColorMode;

// --effect=random: one of the effects, chosen at start.
inline constexpr int kRandomEffect = -1;

// The options choose only the platform around the program, never what it does.
struct Options {
  app::FrontendRequest display;  // which frontend and its settings
  pc::AdapterKind adapter = pc::AdapterKind::kVga;
  std::string screenshot;  // empty: none
  bool stats = false;
  // An effect's menu key ("1" to "4"): run it alone and end at its key; kRandomEffect: one of
  // them, by the time of day; 0: the menu.
  int effect = 0;
  std::string x_display;  // -display: the X display to use instead of DISPLAY; empty: DISPLAY
  bool help = false;
  bool version = false;
};

struct ParseResult {
  Options options;
  std::string error;  // one line naming the bad option; empty when the arguments are good
};

ParseResult ParseOptions(const std::vector<std::string>& args);

// The usage text for --help and after an option error.
std::string UsageText();

// The menu key of the effect to run: the one asked for, or for kRandomEffect the one that the
// time of day on `m` picks (the seconds since midnight, taken round the table of effects), or 0
// for the menu.
int ChooseEffect(const Options& options, pc::Machine& m);

}  // namespace nl
