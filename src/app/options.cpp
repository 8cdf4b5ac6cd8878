#include "app/options.h"

#include <string_view>

#include "program/effects.h"
#include "runtime/generator.h"

namespace nl {

using app::ParseWindowId;
namespace {

// A value as echoed in an error line: control characters shown as '?', and cut short, so that
// the line stays readable whatever was given.
std::string Shown(std::string_view text) {
  constexpr size_t kLongest = 80;
  std::string shown;
  for (char c : text.substr(0, kLongest))
    shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (text.size() > kLongest) shown += "...";
  return shown;
}

bool TakeValue(std::string_view arg, std::string_view name, std::string_view& value) {
  if (arg.size() <= name.size() + 1 || arg.substr(0, name.size()) != name ||
      arg[name.size()] != '=')
    return false;
  value = arg.substr(name.size() + 1);
  return true;
}

// The screen saver daemon's and the X toolkit's options come with one dash or two.
bool IsFlag(std::string_view arg, std::string_view name) {
  if (arg.starts_with("--")) arg.remove_prefix(1);
  return arg.size() == name.size() + 1 && arg[0] == '-' && arg.substr(1) == name;
}

// Such an option with a value, as `-name VALUE`, `--name VALUE` or `--name=VALUE`: true when
// `args[i]` is one, with `i` moved past the value. `missing` is set when the value is not there.
bool TakeToolkitValue(const std::vector<std::string>& args, size_t& i, std::string_view name,
                      std::string_view& value, bool& missing) {
  std::string_view arg = args[i];
  if (arg.starts_with("--")) arg.remove_prefix(1);
  if (arg.size() < name.size() + 1 || arg[0] != '-' || arg.substr(1, name.size()) != name)
    return false;
  const std::string_view rest = arg.substr(name.size() + 1);
  if (rest.empty()) {
    missing = i + 1 >= args.size();
    if (!missing) value = args[++i];
    return true;
  }
  if (rest[0] != '=') return false;
  value = rest.substr(1);
  missing = value.empty();
  return true;
}

// What is wrong with an option that is known but badly written; empty if it is not such a one.
std::string MalformedOption(std::string_view arg) {
  for (std::string_view name : {"--display", "--adapter", "--colors", "--screenshot", "--effect"})
    if (arg == name ||
        (arg.size() == name.size() + 1 && arg.starts_with(name) && arg.back() == '='))
      return "option '" + std::string(name) + "' needs a value: " + std::string(name) + "=...";
  for (std::string_view name : {"--help", "--version", "--stats", "--fullscreen", "--root",
                                "--window", "--fps", "--install"})
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
      return "option '" + std::string(name) + "' takes no value, in " + Shown(arg);
  return "";
}

}  // namespace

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
         "  --effect=1|2|3|4|random              run that effect without the menu (random: one\n"
         "                                       of them by the time of day); its key, or in a\n"
         "                                       window of its own the mouse, ends the program\n"
         "  --fullscreen                         open the window full screen\n"
         "\n"
         "As a screen saver's hack (one dash or two):\n"
         "  --root                               draw into the window XSCREENSAVER_WINDOW names,\n"
         "                                       else into the root window; without --effect,\n"
         "                                       a random effect\n"
         "  --window                             a window of our own (the default)\n"
         "  --window-id ID                       draw into the X window ID (0x... or decimal)\n"
         "                                       instead of opening one (also --window-id=ID)\n"
         "  --fps                                show the frame and tone rates in a corner\n"
         "  -display D                           the X display D instead of DISPLAY\n"
         "  --install, --visual V, --geometry G  accepted and ignored\n"
         "\n"
         "  --help                               show this help and exit\n"
         "  --version                            show the version and exit\n";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  bool own_window = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string_view arg = a, value;
    bool missing = false;
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (TakeValue(arg, "--display", value)) {
      if (value != "auto" && !app::FindFrontend(value))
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
      const Effect* effect = value.size() == 1 ? FindEffect(value[0]) : nullptr;
      if (value == "random")
        o.effect = kRandomEffect;
      else if (effect)
        o.effect = effect->menu_key - '0';
      else
        return {o, "unknown effect '" + Shown(value) + "' in " + Shown(a)};
    } else if (TakeValue(arg, "--colors", value)) {
      if (value == "auto")
        o.display.colors = display::ColorMode::kAuto;
      else if (value == "truecolor")
        o.display.colors = display::ColorMode::kTrueColor;
      else if (value == "256")
        o.display.colors = display::ColorMode::k256;
      else if (value == "16")
        o.display.colors = display::ColorMode::k16;
      else
        return {o, "unknown colours '" + Shown(value) + "' in " + Shown(a)};
    } else if (TakeValue(arg, "--screenshot", value)) {
      o.screenshot = value;
    } else if (arg == "--fullscreen") {
      o.display.fullscreen = true;
    } else if (IsFlag(arg, "root")) {
      o.display.root = true;
    } else if (IsFlag(arg, "window")) {
      own_window = true;
    } else if (IsFlag(arg, "fps")) {
      o.display.fps = true;
    } else if (IsFlag(arg, "install")) {
      // A colormap of its own: the picture is drawn in true colour, there is none to install.
    } else if (TakeToolkitValue(args, i, "window-id", value, missing)) {
      if (missing) return {o, "option '--window-id' needs a value: --window-id=ID"};
      if (!ParseWindowId(value, o.display.window_id))
        return {o, "not a window id '" + Shown(value) + "' in " + Shown(a) +
                       (a == args[i] ? "" : " " + Shown(args[i]))};
    } else if (TakeToolkitValue(args, i, "visual", value, missing) ||
               TakeToolkitValue(args, i, "geometry", value, missing)) {
      // The daemon's visual and the window's place are the X server's business here.
      if (missing) return {o, "option '" + Shown(a) + "' needs a value"};
    } else if (arg.starts_with("-display") && !arg.starts_with("--") &&
               TakeToolkitValue(args, i, "display", value, missing)) {
      // Only the one-dash form: --display=... chooses the frontend.
      if (missing) return {o, "option '-display' needs a value: -display HOST:N"};
      o.x_display = value;
    } else if (std::string why = MalformedOption(arg); !why.empty()) {
      return {o, why};
    } else {
      return {o, "unknown option '" + Shown(a) + "'"};
    }
  }
  const bool foreign = o.display.window_id || o.display.root;
  if (foreign && o.display.display != "auto" && o.display.display != "window")
    return {o, std::string(o.display.window_id ? "--window-id" : "--root") +
                   " needs the window display"};
  if (own_window) {
    if (foreign) return {o, "--window cannot go with --root or --window-id"};
    if (o.display.display != "auto" && o.display.display != "window")
      return {o, "--window needs the window display"};
    o.display.display = "window";
    o.display.own_window = true;
  }
  // In a screen saver daemon's window there is no menu to choose from.
  if (foreign && o.effect == 0) o.effect = kRandomEffect;
  return result;
}

int ChooseEffect(const Options& options, pc::Machine& m) {
  if (options.effect != kRandomEffect) return options.effect;
  const auto effects = Effects();
  const auto seconds = static_cast<size_t>(TimeOfDay(m));
  return effects[seconds % effects.size()].menu_key - '0';
}

}  // namespace nl
