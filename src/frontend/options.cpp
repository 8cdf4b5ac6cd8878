/*
 * Turns command line arguments into an Options value, or into one line of error text. ParseOptions
 * tries each argument in turn: exact flags by comparison, valued options through TakeValue, and
 * whatever neither accepts through MalformedOption, which separates a badly written known option
 * from an unknown one. The first bad argument ends the parse, and a check across options runs only
 * after the whole list was read.
 */
#include "frontend/options.h"

#include <string_view>

namespace nl::frontend {
namespace {

// Matches "--effect=3" against the name "--effect" and yields "3". An empty value does not match:
// "--effect=" is no longer than the name plus one, so it goes on to MalformedOption. The value is
// a view into the argument, which must outlive it, and is left alone on false.
bool TakeValue(std::string_view arg, std::string_view name, std::string_view& value) {
  if (arg.size() <= name.size() + 1 || arg.substr(0, name.size()) != name ||
      arg[name.size()] != '=')
    return false;
  value = arg.substr(name.size() + 1);
  return true;
}

// What is wrong with an option that is known but badly written; empty if it is not such a one.
std::string MalformedOption(std::string_view arg) {
  // Catches both "--display" and "--display=". An option that ParseOptions reads with TakeValue
  // has to be listed here too, or leaving out its value is reported as an unknown option.
  for (std::string_view name :
       {"--display", "--adapter", "--colors", "--screenshot", "--effect", "--window-id"})
    if (arg == name ||
        (arg.size() == name.size() + 1 && arg.starts_with(name) && arg.back() == '='))
      return "option '" + std::string(name) + "' needs a value: " + std::string(name) + "=...";
  // "--stats=1" is reported as taking no value, while "--statsx" has no '=' after the name and
  // stays unknown.
  for (std::string_view name : {"--help", "--version", "--stats", "--fullscreen"})
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
      return "option '" + std::string(name) + "' takes no value, in " + std::string(arg);
  return "";
}

}  // namespace

bool ParseWindowId(std::string_view text, unsigned long& id) {
  int base = 10;
  // A bare "0x" is too short for this branch, so it is read as decimal and refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  // X resource ids have 29 bits; anything past 32 is not a window.
  constexpr unsigned long kMax = 0xFFFFFFFFul;
  unsigned long value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    // "0x1a" gives 1, then 1 * 16 + 10 = 26.
    value = value * base + digit;
    // Tested after every digit, so that a long run of digits is refused early instead of wrapping
    // round to a small number that looks valid.
    if (value > kMax) return false;
  }
  // Options::window_id uses 0 for no window, so 0 cannot be accepted as an id.
  if (value == 0) return false;
  id = value;
  return true;
}

// The values listed here are written out by hand and must be kept in step with the comparisons in
// ParseOptions.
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

// An option given twice keeps its last value. On an error the result still carries the options
// read up to then, so the caller has to look at the error first. The help and version flags are
// only recorded: a bad argument after them is still an error.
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
      if (value == "auto")
        o.display = DisplayKind::kAuto;
      else if (value == "window")
        o.display = DisplayKind::kWindow;
      else if (value == "terminal")
        o.display = DisplayKind::kTerminal;
      else if (value == "none")
        o.display = DisplayKind::kNone;
      else
        return {o, "unknown display '" + std::string(value) + "' in " + a};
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
        return {o, "unknown adapter '" + std::string(value) + "' in " + a};
    } else if (TakeValue(arg, "--effect", value)) {
      // Exactly one character from '1' to '4' passes; "0", "5" and "12" are all refused, so the
      // subtraction below gives 1 to 4.
      if (value.size() != 1 || value[0] < '1' || value[0] > '4')
        return {o, "unknown effect '" + std::string(value) + "' in " + a};
      o.effect = value[0] - '0';
    } else if (TakeValue(arg, "--colors", value)) {
      if (value == "auto")
        o.colors = ColorMode::kAuto;
      else if (value == "truecolor")
        o.colors = ColorMode::kTrueColor;
      else if (value == "256")
        o.colors = ColorMode::k256;
      else if (value == "16")
        o.colors = ColorMode::k16;
      else
        return {o, "unknown colours '" + std::string(value) + "' in " + a};
    } else if (TakeValue(arg, "--screenshot", value)) {
      o.screenshot = value;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (TakeValue(arg, "--window-id", value)) {
      if (!ParseWindowId(value, o.window_id))
        return {o, "not a window id '" + std::string(value) + "' in " + a};
    } else if (std::string why = MalformedOption(arg); !why.empty()) {
      return {o, why};
    } else {
      return {o, "unknown option '" + a + "'"};
    }
  }
  // Checked after the loop so that the order of the two options does not matter. The auto display
  // passes, as it is not yet known here which display it becomes.
  if (o.window_id && (o.display == DisplayKind::kTerminal || o.display == DisplayKind::kNone))
    return {o, "--window-id needs the window display"};
  return result;
}

}  // namespace nl::frontend
