/*
 * Turns the command line into one set of options, driven by a single table whose rows hold a name,
 * its spelling form, its help text and a function that stores the value or returns an error line.
 * ParseOptions tries the rows in order on an argument, lets the first that matches apply itself,
 * and checks which options go together only after the last argument, so their order on the command
 * line does not matter there. UsageText walks the same table, so the help and the parser cannot
 * drift apart. A request for a random effect stays a marker in the options until ChooseEffect is
 * given a random word.
 */
#include "app/options.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "display/printable.h"
#include "program/effects.h"

namespace nl {

using app::ParseWindowId;
namespace {

// A value as echoed in an error line: control characters shown as '?', and cut short, so that
// the line stays readable whatever was given.
std::string Shown(std::string_view text) {
  // The cut comes before the control characters are replaced, so at most 80 bytes of the input are
  // looked at; the length test uses the uncut text, so exactly 80 bytes get no dots.
  constexpr size_t kLongest = 80;
  std::string shown = display::Printable(text.substr(0, kLongest));
  if (text.size() > kLongest) shown += "...";
  return shown;
}

bool TakeValue(std::string_view arg, std::string_view name, std::string_view& value) {
  // Here `name` includes its dashes. For `--effect=3` and `--effect`, index 8 holds the '=' and
  // the value is `3`. The size test refuses both `--effect` and `--effect=`, so an empty value
  // never gets through, and it also keeps the index below in range.
  if (arg.size() <= name.size() + 1 || arg.substr(0, name.size()) != name ||
      arg[name.size()] != '=')
    return false;
  value = arg.substr(name.size() + 1);
  return true;
}

// The screen saver daemon's and the X toolkit's options come with one dash or two.
bool IsFlag(std::string_view arg, std::string_view name) {
  // With one of two dashes gone, `--root` and `-root` compare the same. The exact length in the
  // next test keeps `-window` from matching `-window-id`.
  if (arg.starts_with("--")) arg.remove_prefix(1);
  return arg.size() == name.size() + 1 && arg[0] == '-' && arg.substr(1) == name;
}

// Such an option with a value, as `-name VALUE`, `--name VALUE` or `--name=VALUE`: true when
// `args[i]` is one, with `i` moved past the value. `missing` is set when the value is not there.
bool TakeToolkitValue(const std::vector<std::string>& args, size_t& i, std::string_view name,
                      std::string_view& value, bool& missing) {
  // A local view loses the extra dash, while `args[i]` stays as typed for the error lines.
  std::string_view arg = args[i];
  if (arg.starts_with("--")) arg.remove_prefix(1);
  if (arg.size() < name.size() + 1 || arg[0] != '-' || arg.substr(1, name.size()) != name)
    return false;
  const std::string_view rest = arg.substr(name.size() + 1);
  // Nothing after the name means that the value is the next argument, taken whatever it looks
  // like, even with a leading dash. `i` moves only when that argument exists; at the end of the
  // list the option still counts as recognised, with `missing` set.
  if (rest.empty()) {
    missing = i + 1 >= args.size();
    if (!missing) value = args[++i];
    return true;
  }
  // More text without '=' belongs to a longer name: `-displays` is not `-display`.
  if (rest[0] != '=') return false;
  value = rest.substr(1);
  // `--window-id=` is reported as lacking its value rather than handing an empty one to the
  // option.
  missing = value.empty();
  return true;
}

// A value chosen by name, from a table of the option's own.
template <typename T>
struct Choice {
  std::string_view name;
  T value;
};

// The order here is the order in the help and in the error for nothing else: lookups go by name.
constexpr Choice<pc::AdapterKind> kAdapters[] = {
    {"vga", pc::AdapterKind::kVga},   {"ega", pc::AdapterKind::kEga},
    {"mcga", pc::AdapterKind::kMcga}, {"cga", pc::AdapterKind::kCga},
    {"mono", pc::AdapterKind::kMono},
};

constexpr Choice<ColorMode> kColorModes[] = {
    {"auto", ColorMode::kAuto},
    {"truecolor", ColorMode::kTrueColor},
    {"256", ColorMode::k256},
    {"16", ColorMode::k16},
};

constexpr std::string_view kRandom = "random";

template <typename T, size_t N>
std::string Names(const Choice<T> (&choices)[N]) {
  // Joins the names in table order, as in `vga|ega|mcga|cga|mono`; the separator is left out
  // before the first.
  std::string names;
  for (const Choice<T>& c : choices) names += (names.empty() ? "" : "|") + std::string(c.name);
  return names;
}

template <typename T, size_t N>
const T* Find(const Choice<T> (&choices)[N], std::string_view name) {
  // The match is exact, including case. The pointer goes into the constant table, so it stays
  // valid after the call; nullptr means that no such name exists.
  for (const Choice<T>& c : choices)
    if (c.name == name) return &c.value;
  return nullptr;
}

// `given` arrives already made printable by ParseOptions, so only `value` passes through Shown
// here. `--adapter=x` gives: unknown adapter 'x' in --adapter=x.
std::string Unknown(std::string_view what, std::string_view value, const std::string& given) {
  return "unknown " + std::string(what) + " '" + Shown(value) + "' in " + given;
}

}  // namespace

// The options read so far, and what is checked once all are.
struct OptionsRead {
  // Filled by the rows' apply functions while arguments are still being read; the flag below is
  // kept apart until the conflicts with other options can be checked.
  Options options;
  bool own_window = false;  // --window
};

namespace {

using Read = OptionsRead;
using Given = const std::string&;

// Order matters twice: the first matching row wins, and the help lists the rows as they stand. A
// row without help text is printed on the line of the row before it, so moving such a row changes
// which description it shares. An apply function returns an empty string on success.
constexpr OptionRow kOptions[] = {
    {.name = "display",
     .form = OptionForm::kLong,
     .choices =
         [] {
           // Built from the list of frontends at the time of the call, so a new one shows up in
           // the help without a change here.
           std::string names = "auto";
           for (const app::FrontendKind& kind : app::Frontends())
             names += "|" + std::string(kind.name);
           return names;
         },
     .help = "where to show the screen (default auto)",
     .apply = [](Read& r, std::string_view value, Given given) -> std::string {
       // `auto` is accepted without a lookup, as it is added by hand to the names above too.
       if (value != "auto" && !app::FindFrontend(value)) return Unknown("display", value, given);
       r.options.display.display = value;
       return "";
     }},
    {.name = "adapter",
     .form = OptionForm::kLong,
     .choices = [] { return Names(kAdapters); },
     .help = "display adapter of the modelled PC (default vga)",
     .apply = [](Read& r, std::string_view value, Given given) -> std::string {
       const pc::AdapterKind* kind = Find(kAdapters, value);
       if (!kind) return Unknown("adapter", value, given);
       r.options.adapter = *kind;
       return "";
     }},
    {.name = "colors",
     .form = OptionForm::kLong,
     .choices = [] { return Names(kColorModes); },
     .help = "colours of the terminal display (default auto)",
     .apply = [](Read& r, std::string_view value, Given given) -> std::string {
       const ColorMode* mode = Find(kColorModes, value);
       if (!mode) return Unknown("colours", value, given);
       r.options.display.colors = *mode;
       return "";
     }},
    {.name = "screenshot",
     .form = OptionForm::kLong,
     .value = "FILE",
     .help = "at the end, save the screen as a PNG",
     .apply = [](Read& r, std::string_view value, Given) -> std::string {
       r.options.screenshot = value;
       return "";
     }},
    {.name = "stats",
     .form = OptionForm::kLong,
     .help = "at the end, one line per effect run on stderr",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.stats = true;
       return "";
     }},
    {.name = "effect",
     .form = OptionForm::kLong,
     .choices =
         [] {
           // Each key brings its own bar, and the final word closes the list: keys 1 to 4 give
           // `1|2|3|4|random`.
           std::string names;
           for (const Effect& effect : Effects()) names += std::string(1, effect.menu_key) + "|";
           return names + std::string(kRandom);
         },
     .help = "run that effect without the menu (random: one\n"
             "of them, picked anew at each start); its key, or\n"
             "in a window of its own the mouse, ends the program",
     .apply = [](Read& r, std::string_view value, Given given) -> std::string {
       // Only a single character can be a menu key, so `12` is refused instead of being read as
       // effect 1. The number stored is the key's digit, '3' becoming 3; 0 is left to mean that no
       // effect was asked for.
       const Effect* effect = value.size() == 1 ? FindEffect(value[0]) : nullptr;
       if (value == kRandom)
         r.options.effect = kRandomEffect;
       else if (effect)
         r.options.effect = effect->menu_key - '0';
       else
         return Unknown("effect", value, given);
       return "";
     }},
    {.name = "fullscreen",
     .form = OptionForm::kLong,
     .help = "open the window full screen",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.display.fullscreen = true;
       return "";
     }},
    {.name = "overlay",
     .form = OptionForm::kLong,
     .help = "on Wayland, over everything on every output (the\n"
             "layer shell), which a key or the mouse ends; without\n"
             "--effect, a random effect",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.display.overlay = true;
       return "";
     }},
    {.name = "background",
     .form = OptionForm::kLong,
     .help = "on Wayland, on every output's background, under a\n"
             "lock screen, taking no input; without --effect,\n"
             "a random effect",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.display.background = true;
       return "";
     }},
    {.name = "root",
     .form = OptionForm::kHack,
     .help = "draw into the window XSCREENSAVER_WINDOW names,\n"
             "else into the root window; without --effect,\n"
             "a random effect",
     .heading = "\nAs a screen saver's hack (one dash or two):\n",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.display.root = true;
       return "";
     }},
    {.name = "window",
     .form = OptionForm::kHack,
     .help = "a window of our own (the default)",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.own_window = true;
       return "";
     }},
    {.name = "window-id",
     .form = OptionForm::kHack,
     .value = "ID",
     .missing = "--window-id=ID",
     .help = "draw into the X window ID (0x... or decimal)\n"
             "instead of opening one (also --window-id=ID)",
     .apply = [](Read& r, std::string_view value, Given given) -> std::string {
       if (!ParseWindowId(value, r.options.display.window_id))
         return "not a window id '" + Shown(value) + "' in " + given;
       return "";
     }},
    {.name = "fps",
     .form = OptionForm::kHack,
     .help = "show the frame and tone rates in a corner",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.display.fps = true;
       return "";
     }},
    // Only the one-dash form: --display=... chooses the frontend.
    {.name = "display",
     .form = OptionForm::kHackOneDash,
     .value = "D",
     .missing = "-display HOST:N",
     .help = "the X display D instead of DISPLAY",
     .apply = [](Read& r, std::string_view value, Given) -> std::string {
       // Only stored here; the program puts it into DISPLAY before it makes the frontend, and an
       // empty value leaves DISPLAY as it was.
       r.options.x_display = value;
       return "";
     }},
    // A colormap of its own: the picture is drawn in true colour, there is none to install.
    {.name = "install",
     .form = OptionForm::kHack,
     .help = "accepted and ignored",
     .apply = [](Read&, std::string_view, Given) -> std::string { return ""; }},
    // The daemon's visual and the window's place are the X server's business here.
    {.name = "visual",
     .form = OptionForm::kHack,
     .value = "V",
     .apply = [](Read&, std::string_view, Given) -> std::string { return ""; }},
    {.name = "geometry",
     .form = OptionForm::kHack,
     .value = "G",
     .apply = [](Read&, std::string_view, Given) -> std::string { return ""; }},
    {.name = "help",
     .form = OptionForm::kLong,
     .help = "show this help and exit",
     .heading = "\n",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.help = true;
       return "";
     }},
    {.name = "version",
     .form = OptionForm::kLong,
     .help = "show the version and exit",
     .apply = [](Read& r, std::string_view, Given) -> std::string {
       r.options.version = true;
       return "";
     }},
};

// The start of a description in --help.
constexpr size_t kHelpColumn = 39;

// The option and its value as --help shows them.
std::string Term(const OptionRow& row) {
  // Gives `--screenshot=FILE` for a long option but `--window-id ID` for a toolkit one. A list of
  // choices takes precedence over a placeholder value.
  std::string term = Spelled(row);
  if (!row.TakesValue()) return term;
  term += row.form == OptionForm::kLong ? "=" : " ";
  return term + (row.choices ? row.choices() : std::string(row.value));
}

// A missing value is a match of its own kind: the search through the table ends there, and the
// error can name the row.
enum class Match { kNo, kYes, kMissingValue };

// Whether `args[i]` is the option of `row`, with its value; `i` moved past a separate value.
Match Matches(const OptionRow& row, const std::vector<std::string>& args, size_t& i,
              std::string_view& value) {
  std::string_view arg = args[i];
  if (row.form == OptionForm::kLong) {
    // Long options need both dashes and an attached value. One written without its value is no
    // match here; Malformed recognises it later and explains it.
    const std::string name = Spelled(row);
    if (!row.TakesValue()) return arg == name ? Match::kYes : Match::kNo;
    return TakeValue(arg, name, value) ? Match::kYes : Match::kNo;
  }
  // TakeToolkitValue drops one of two dashes, so without this test `--display window` would be
  // taken as the X display named `window`.
  if (row.form == OptionForm::kHackOneDash && arg.starts_with("--")) return Match::kNo;
  if (!row.TakesValue()) return IsFlag(arg, row.name) ? Match::kYes : Match::kNo;
  bool missing = false;
  // `i` moves only on a match with a separate value, so after kNo the next row looks at the same
  // argument.
  if (!TakeToolkitValue(args, i, row.name, value, missing)) return Match::kNo;
  return missing ? Match::kMissingValue : Match::kYes;
}

std::string MissingValue(const OptionRow& row, std::string_view arg) {
  if (row.form == OptionForm::kLong)
    return "option '" + Spelled(row) + "' needs a value: " + Spelled(row) + "=...";
  // Rows with no example of their own, such as `visual`, echo the option as it was typed, with one
  // dash or two.
  if (row.missing.empty()) return "option '" + Shown(arg) + "' needs a value";
  return "option '" + Spelled(row) + "' needs a value: " + std::string(row.missing);
}

// What is wrong with `arg` if it is the option of `row` badly written; empty if it is not.
std::string Malformed(const OptionRow& row, std::string_view arg) {
  // Its two-dash spelling belongs to the long option of the same name, whose row explains the
  // mistakes.
  if (row.form == OptionForm::kHackOneDash) return "";
  // A flag's two-dash form with a value; a kLong option without one. A kHack option's missing
  // value is found as it is read.
  const std::string name = Spelled(row);
  // `--stats=1` is told that it takes no value. The '=' must follow the name directly, so
  // `--statsx` stays an unknown option.
  if (!row.TakesValue())
    return arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '='
               ? "option '" + name + "' takes no value, in " + Shown(arg)
               : "";
  if (row.form == OptionForm::kLong && (arg == name || arg == name + "="))
    return MissingValue(row, arg);
  return "";
}

// The error line of an argument that is no option: one known but badly written, or unknown.
std::string Malformation(std::string_view arg) {
  // Runs only after no row matched, and the first row with a reason decides the message.
  for (const OptionRow& row : kOptions)
    if (std::string why = Malformed(row, arg); !why.empty()) return why;
  return "unknown option '" + Shown(arg) + "'";
}

// "Four animated circle effects ... keys 1 to 4": as many as the table of effects holds.
std::string Summary() {
  // Indexed by the number of effects, so the word for 4 sits at index 4; from 11 on, digits are
  // used.
  constexpr std::string_view kCounts[] = {"No",  "One",   "Two",   "Three", "Four", "Five",
                                          "Six", "Seven", "Eight", "Nine",  "Ten"};
  const auto effects = Effects();
  const std::string count = effects.size() < std::size(kCounts)
                                ? std::string(kCounts[effects.size()])
                                : std::to_string(effects.size());
  // Takes the keys of the first and last effect as the range, so the table of effects must not be
  // empty and has to be in key order without gaps for this sentence to be true.
  return count + " animated circle effects from a text menu; keys " + effects.front().menu_key +
         " to " + effects.back().menu_key + " start one, any key returns,\nEsc quits.\n";
}

}  // namespace

std::span<const OptionRow> OptionTable() { return kOptions; }

std::string Spelled(const OptionRow& row) {
  return (row.form == OptionForm::kHackOneDash ? "-" : "--") + std::string(row.name);
}

std::string UsageText() {
  std::string text = "Usage: nightlights [OPTION]...\n" + Summary() + "\n";
  // Builds one entry per row that has help text, padding the terms so that the descriptions line
  // up in one column.
  for (size_t k = 0; k < std::size(kOptions); ++k) {
    const OptionRow& row = kOptions[k];
    if (row.help.empty()) continue;
    text += row.heading;
    std::string line = "  " + Term(row);
    // Collects the rows without help that follow directly. `install`, `visual` and `geometry`
    // become `  --install, --visual V, --geometry G`, 37 characters, which with two spaces just
    // reaches column 39.
    for (size_t next = k + 1; next < std::size(kOptions) && kOptions[next].help.empty(); ++next)
      line += ", " + Term(kOptions[next]);
    std::string_view help = row.help;
    for (bool first = true; !help.empty() || first; first = false) {
      const size_t end = std::min(help.find('\n'), help.size());
      // A term too long for the column pushes its first description line right, keeping two spaces
      // between them; later lines start at the column again, since `line` is empty by then.
      line.resize(first ? std::max(kHelpColumn, line.size() + 2) : kHelpColumn, ' ');
      text += line + std::string(help.substr(0, end)) + "\n";
      // Steps over the newline as well; the cap matters on the last line, which has none.
      help.remove_prefix(std::min(end + 1, help.size()));
      line.clear();
    }
  }
  return text;
}

// Stops at the first error and returns it with the options read so far; an empty error means
// success. A repeated option simply applies again, so the last `--effect` wins. Since `--help`
// does not end the loop, a bad argument after it is still an error.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  OptionsRead read;
  Options& o = read.options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const size_t first = i;  // a separate value moves i on
    std::string_view value;
    Match match = Match::kNo;
    const OptionRow* row = kOptions;
    // `row` is valid after the loop only if `match` is not kNo, because otherwise it points past
    // the table; the branches below use it only in that case.
    for (; row != std::end(kOptions); ++row)
      if ((match = Matches(*row, args, i, value)) != Match::kNo) break;
    std::string error;
    // `a` still refers to the option itself although `i` may have moved to its value, so the
    // message can quote both: `-window-id zz`.
    if (match == Match::kYes)
      error = row->apply(read, value, Shown(a) + (i == first ? "" : " " + Shown(args[i])));
    else if (match == Match::kMissingValue)
      error = MissingValue(*row, a);
    else
      error = Malformation(a);
    if (!error.empty()) return {o, error};
  }
  // True when the picture goes into an X window that is not ours; only the window display can do
  // that, so a terminal display chosen by name is refused.
  const bool foreign = o.display.window_id || o.display.root;
  if (foreign && o.display.display != "auto" && o.display.display != "window")
    return {o, std::string(o.display.window_id ? "--window-id" : "--root") +
                   " needs the window display"};
  if (read.own_window) {
    if (foreign) return {o, "--window cannot go with --root or --window-id"};
    if (o.display.display != "auto" && o.display.display != "window")
      return {o, "--window needs the window display"};
    // Replaces `auto`, so that asking for a window settles the choice of display. The layer check
    // below then sees `window` and accepts it.
    o.display.display = "window";
    o.display.own_window = true;
  }
  const bool layered = o.display.overlay || o.display.background;
  if (o.display.overlay && o.display.background)
    return {o, "--overlay cannot go with --background"};
  if (layered) {
    const char* name = o.display.overlay ? "--overlay" : "--background";
    if (foreign) return {o, std::string(name) + " cannot go with --root or --window-id"};
    if (o.display.display != "auto" && o.display.display != "window")
      return {o, std::string(name) + " needs the window display"};
  }
  // In a screen saver daemon's window, and over or under everything, there is no menu to
  // choose from.
  if ((foreign || layered) && o.effect == 0) o.effect = kRandomEffect;
  return {o, ""};
}

// Returns 0 unchanged when no effect was chosen, which leads to the menu. Otherwise the remainder
// picks a row: with keys 1 to 4, the word 10 gives index 2, key '3' and so effect 3. The table
// must not be empty, or the remainder would divide by zero.
int ChooseEffect(const Options& options, uint64_t random_word) {
  if (options.effect != kRandomEffect) return options.effect;
  const auto effects = Effects();
  return effects[random_word % effects.size()].menu_key - '0';
}

}  // namespace nl
