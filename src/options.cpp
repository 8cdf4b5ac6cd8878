/*
 * Turns the command-line arguments into a set of options or a one-line error, and holds the help
 * text. Each argument is tried against the known spellings in turn; one that fits none is checked
 * for a missing or unwanted value before it is called unknown. The first bad argument ends the
 * parse. The options read so far come back with the error, so a caller has to look at the error
 * first.
 */
#include "options.h"

#include <string_view>

#include "program/effects.h"

namespace nl {

using frontend::ParseWindowId;
namespace {

// A value as echoed in an error line: control characters shown as '?', and cut short, so that
// the line stays readable whatever was given.
std::string Shown(std::string_view text) {
  constexpr size_t kLongest = 80;
  std::string shown;
  // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
  // 0x20 and turn every UTF-8 letter into question marks.
  for (char c : text.substr(0, kLongest))
    shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (text.size() > kLongest) shown += "...";
  return shown;
}

// Matches "name=value" with at least one character of value. The size test comes first, so that
// indexing the '=' stays in range; it also turns away "--effect" and "--effect=", which
// MalformedOption reports later. On success `value` points into the text behind `arg`; on failure
// it is left as it was.
bool TakeValue(std::string_view arg, std::string_view name, std::string_view& value) {
  if (arg.size() <= name.size() + 1 || arg.substr(0, name.size()) != name ||
      arg[name.size()] != '=')
    return false;
  value = arg.substr(name.size() + 1);
  return true;
}

// What is wrong with an option that is known but badly written; empty if it is not such a one.
std::string MalformedOption(std::string_view arg) {
  for (std::string_view name :
       {"--display", "--adapter", "--colors", "--screenshot", "--effect", "--window-id"})
    if (arg == name ||
        (arg.size() == name.size() + 1 && arg.starts_with(name) && arg.back() == '='))
      return "option '" + std::string(name) + "' needs a value: " + std::string(name) + "=...";
  // An '=' right after the name is enough, so "--stats=" is caught as well as "--stats=1", while
  // "--statsx" stays an unknown option.
  for (std::string_view name : {"--help", "--version", "--stats", "--fullscreen"})
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
      return "option '" + std::string(name) + "' takes no value, in " + Shown(arg);
  return "";
}

}  // namespace

// A new option has to be added here, in ParseOptions and in the lists of MalformedOption; nothing
// ties the three together.
std::string UsageText() {
  return "Usage: nightlights [OPTION]...\n"
         "Four animated circle effects from a text menu; keys 1 to 4 start one, any key returns,\n"
         "Esc quits.\n"
         "\n"
         "  --display=auto|window|terminal|none  where to show the screen (default auto)\n"
         "  --adapter=vga|ega|mcga|cga|mono      display adapter of the modelled PC (default vga)\n"
         "  --colors=auto|truecolor|256|16       colours of the terminal display (default auto)\n"
         "  --screenshot=FILE                    at the end, save the screen as a PNG\n"
         "  --stats                              at the end, one line per effect run on stderr\n"
         "  --effect=1|2|3|4                     run that effect without the menu; its key ends\n"
         "                                       the program\n"
         "  --fullscreen                         open the window full screen\n"
         "  --window-id=ID                       draw into the X window ID (0x... or decimal)\n"
         "                                       instead of opening one, as XSCREENSAVER_WINDOW "
         "asks\n"
         "  --help                               show this help and exit\n"
         "  --version                            show the version and exit\n";
}

// A repeated option overwrites the earlier one, so the last wins. --help does not cut the parse
// short: a bad argument after it is still an error.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  for (const std::string& a : args) {
    std::string_view arg = a, value;
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (TakeValue(arg, "--display", value)) {
      if (value != "auto" && !frontend::FindFrontend(value))
        return {o, "unknown display '" + Shown(value) + "' in " + Shown(a)};
      o.display.display = value;
    } else if (TakeValue(arg, "--adapter", value)) {
      if (value == "vga")
        o.adapter = pc::AdapterKind::kVga;
      else if (value == "ega")
        o.adapter = pc::AdapterKind::kEga;
      else if (value == "mcga")
        o.adapter = pc::AdapterKind::kMcga;
      else if (value == "cga")
        o.adapter = pc::AdapterKind::kCga;
      else if (value == "mono")
        o.adapter = pc::AdapterKind::kMono;
      else
        return {o, "unknown adapter '" + Shown(value) + "' in " + Shown(a)};
    } else if (TakeValue(arg, "--effect", value)) {
      // The length test keeps "12" from being taken as effect 1. The key is a digit character, so
      // '3' - '0' stores 3; main reads 0 as no effect chosen.
      const Effect* effect = value.size() == 1 ? FindEffect(value[0]) : nullptr;
      if (!effect) return {o, "unknown effect '" + Shown(value) + "' in " + Shown(a)};
      o.effect = effect->menu_key - '0';
    } else if (TakeValue(arg, "--colors", value)) {
      if (value == "auto")
        o.display.colors = ColorMode::kAuto;
      else if (value == "truecolor")
        o.display.colors = ColorMode::kTrueColor;
      else if (value == "256")
        o.display.colors = ColorMode::k256;
      else if (value == "16")
        o.display.colors = ColorMode::k16;
      else
        return {o, "unknown colours '" + Shown(value) + "' in " + Shown(a)};
    } else if (TakeValue(arg, "--screenshot", value)) {
      o.screenshot = value;
    } else if (arg == "--fullscreen") {
      o.display.fullscreen = true;
    } else if (TakeValue(arg, "--window-id", value)) {
      if (!ParseWindowId(value, o.display.window_id))
        return {o, "not a window id '" + Shown(value) + "' in " + Shown(a)};
    } else if (std::string why = MalformedOption(arg); !why.empty()) {
      return {o, why};
    } else {
      // Plain words and an empty argument end here too, as no positional arguments are taken.
      return {o, "unknown option '" + Shown(a) + "'"};
    }
  }
  // Checked after the loop, so that the order of the two options does not matter.
  if (o.display.window_id && o.display.display != "auto" && o.display.display != "window")
    return {o, "--window-id needs the window display"};
  return result;
}

}  // namespace nl
