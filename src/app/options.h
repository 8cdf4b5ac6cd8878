#pragma once

#include <optional>
#include <span>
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

// How an option is written on the command line.
enum class OptionForm {
  kLong,         // --name, or --name=VALUE
  kHack,         // a screen saver daemon's or the X toolkit's: -name or --name, a value after
                 // '=' or as the next argument
  kHackOneDash,  // as kHack, with one dash only (-display, beside --display=...)
};

struct OptionsRead;  // the options read so far (options.cpp)

// One option: all that the parser, --help and the error lines know of it.
struct OptionRow {
  std::string_view name;  // without its dashes
  OptionForm form;
  // Its value as --help names it ("FILE"); empty, and no `choices`: the option takes none.
  std::string_view value = {};
  // The values it takes, as --help lists them ("vga|ega"), from the table that holds them.
  std::string (*choices)() = nullptr;
  // kHack: the hint in the error line of a missing value ("--window-id=ID"); empty: the line
  // names the option as given, without one. A kLong option's hint is always --name=...
  std::string_view missing = {};
  // The --help description, lines apart by '\n'; empty: named on the line of the row before.
  std::string_view help = {};
  // Printed in --help above the row: the start of a group.
  std::string_view heading = {};
  // Applies the option with its value (empty for one without); an error line, or empty.
  // `given` is the argument, with a separate value, as an error line shows it.
  std::string (*apply)(OptionsRead& read, std::string_view value, const std::string& given);

  bool TakesValue() const { return !value.empty() || choices; }
};

// Every option, in the order of --help.
std::span<const OptionRow> OptionTable();
// An option as written: "--name" or "-name", with dashes as --help writes it.
std::string Spelled(const OptionRow& row);

// The menu key of the effect to run: the one asked for, or for kRandomEffect the one that
// `random_word` picks round the table of effects (host::RandomWord(): instances started together,
// on several screens or by a daemon at whole seconds, differ), or 0 for the menu.
int ChooseEffect(const Options& options, uint64_t random_word);

}  // namespace nl
