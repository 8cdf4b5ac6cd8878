#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/frontends.h"
#include "pc/adapter.h"

namespace nl {

using frontend::ColorMode;

// The options choose only the platform around the program, never what it does.
struct Options {
  frontend::FrontendRequest display;  // which frontend and its settings
  pc::AdapterKind adapter = pc::AdapterKind::kVga;
  std::string screenshot;  // empty: none
  bool stats = false;
  int effect =
      0;  // an effect's menu key ("1" to "4"): run it alone and end at its key; 0: the menu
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

}  // namespace nl
