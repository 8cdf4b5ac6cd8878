// The table of options makes the parser, --help and the error lines: every row is in all three,
// and nothing is in --help that the table lacks.
#include "app/options.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program/effects.h"

namespace {

using nl::OptionForm;
using nl::OptionRow;
using nl::OptionTable;
using nl::ParseOptions;

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += (joined.empty() ? "" : " ") + a;
  return joined;
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Every way the row's option may be written, with `value` where it takes one.
std::vector<std::vector<std::string>> Spellings(const OptionRow& row, const std::string& value) {
  const std::string name(row.name);
  const std::vector<std::string> dashes =
      row.form == OptionForm::kHack   ? std::vector<std::string>{"-", "--"}
      : row.form == OptionForm::kLong ? std::vector<std::string>{"--"}
                                      : std::vector<std::string>{"-"};
  std::vector<std::vector<std::string>> forms;
  for (const std::string& d : dashes) {
    if (!row.TakesValue()) {
      forms.push_back({d + name});
      continue;
    }
    forms.push_back({d + name + "=" + value});
    if (row.form != OptionForm::kLong) forms.push_back({d + name, value});
  }
  return forms;
}

// The option names of the help's option lines, read as the README and manual page checks read
// them: each line's first term, and further terms after ", ".
std::set<std::string> NamesInHelp(const std::string& help) {
  std::set<std::string> names;
  const std::regex term("(^ +|, )(-{1,2}[a-z][-a-z]*)");
  for (const std::string& line : Split(help, '\n'))
    for (auto it = std::sregex_iterator(line.begin(), line.end(), term);
         it != std::sregex_iterator(); ++it)
      names.insert((*it)[2]);
  return names;
}

TEST(OptionTable, HelpNamesEveryRowAndNothingElse) {
  const std::string help = nl::UsageText();
  std::set<std::string> spelled;
  for (const OptionRow& row : OptionTable()) {
    EXPECT_TRUE(spelled.insert(nl::Spelled(row)).second) << "twice: " << nl::Spelled(row);
    // The term shows the value the option takes, after '=' for a long option, else a space.
    std::string term = nl::Spelled(row);
    if (row.TakesValue())
      term += (row.form == OptionForm::kLong ? "=" : " ") +
              (row.choices ? row.choices() : std::string(row.value));
    bool found = false;
    for (const char* before : {"\n  ", ", "})
      for (const char* after : {"  ", ","})
        found = found || help.find(before + term + after) != std::string::npos;
    EXPECT_TRUE(found) << term;
  }
  EXPECT_EQ(NamesInHelp(help), spelled);
}

TEST(OptionTable, EveryRowIsReadInEachOfItsForms) {
  for (const OptionRow& row : OptionTable()) {
    // A value from the list --help gives must be taken; any other value is the option's to
    // judge, not an unknown option.
    const std::vector<std::string> values =
        row.choices ? Split(row.choices(), '|') : std::vector<std::string>{"x"};
    for (const std::string& value : values) {
      for (const std::vector<std::string>& args : Spellings(row, value)) {
        const std::string error = ParseOptions(args).error;
        if (row.choices || !row.TakesValue()) {
          EXPECT_EQ(error, "") << Joined(args);
        } else if (!error.empty()) {
          EXPECT_TRUE(error.ends_with("'" + value + "' in " + Joined(args))) << error;
        }
      }
    }
  }
}

// A separate value is the option's, not another argument, whatever it looks like.
TEST(OptionTable, SeparateValueIsTaken) {
  for (const OptionRow& row : OptionTable()) {
    if (row.form == OptionForm::kLong || !row.TakesValue()) continue;
    const std::vector<std::string> args = {nl::Spelled(row), "--bogus"};
    EXPECT_EQ(ParseOptions(args).error.find("unknown option"), std::string::npos) << Joined(args);
  }
}

TEST(OptionTable, MalformedFormsNameTheOption) {
  for (const OptionRow& row : OptionTable()) {
    const std::string name = nl::Spelled(row);
    if (!row.TakesValue()) {
      if (row.form == OptionForm::kHackOneDash) continue;
      EXPECT_EQ(ParseOptions({name + "=x"}).error,
                "option '" + name + "' takes no value, in " + name + "=x");
      continue;
    }
    for (const std::string& arg : {name, name + "="}) {
      const std::string error = ParseOptions({arg}).error;
      EXPECT_TRUE(error.starts_with(
          "option '" + (row.missing.empty() && row.form != OptionForm::kLong ? arg : name) +
          "' needs a value"))
          << arg << ": " << error;
    }
  }
}

// Today's error lines, written out: the table must make exactly these.
TEST(OptionTable, ErrorLines) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } const cases[] = {
      {{"--display"}, "option '--display' needs a value: --display=..."},
      {{"--effect="}, "option '--effect' needs a value: --effect=..."},
      {{"--screenshot"}, "option '--screenshot' needs a value: --screenshot=..."},
      {{"--stats=1"}, "option '--stats' takes no value, in --stats=1"},
      {{"--help="}, "option '--help' takes no value, in --help="},
      {{"--root=\x01"}, "option '--root' takes no value, in --root=?"},
      {{"-root=1"}, "unknown option '-root=1'"},
      {{"-help"}, "unknown option '-help'"},
      {{"---fps"}, "unknown option '---fps'"},
      {{"--display=x"}, "unknown display 'x' in --display=x"},
      {{"--adapter=VGA"}, "unknown adapter 'VGA' in --adapter=VGA"},
      {{"--colors=8"}, "unknown colours '8' in --colors=8"},
      {{"--effect=12"}, "unknown effect '12' in --effect=12"},
      {{"--window-id"}, "option '--window-id' needs a value: --window-id=ID"},
      {{"-window-id="}, "option '--window-id' needs a value: --window-id=ID"},
      {{"-window-id", "nope"}, "not a window id 'nope' in -window-id nope"},
      {{"--window-id=0"}, "not a window id '0' in --window-id=0"},
      {{"--window-id", "--window-id"}, "not a window id '--window-id' in --window-id --window-id"},
      {{"-display"}, "option '-display' needs a value: -display HOST:N"},
      {{"-display="}, "option '-display' needs a value: -display HOST:N"},
      {{"-visual"}, "option '-visual' needs a value"},
      {{"--geometry="}, "option '--geometry=' needs a value"},
      {{"--window", "--root"}, "--window cannot go with --root or --window-id"},
      {{"--root", "--display=none"}, "--root needs the window display"},
      {{"--window-id=5", "--display=terminal"}, "--window-id needs the window display"},
      {{"--window", "--display=none"}, "--window needs the window display"},
      {{"--adapter=" + std::string(81, 'v')},
       "unknown adapter '" + std::string(80, 'v') + "...' in --adapter=" + std::string(70, 'v') +
           "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseOptions(c.args).error, c.line) << Joined(c.args);
}

// --effect and the summary come from the table of effects: another row there is in both.
TEST(OptionTable, EffectsFromTheirTable) {
  const std::string help = nl::UsageText();
  std::string choices;
  for (const nl::Effect& effect : nl::Effects()) {
    choices += std::string(1, effect.menu_key) + "|";
    EXPECT_EQ(ParseOptions({"--effect=" + std::string(1, effect.menu_key)}).options.effect,
              effect.menu_key - '0');
  }
  EXPECT_NE(help.find("  --effect=" + choices + "random  "), std::string::npos) << help;
  const std::string keys = std::string("keys ") + nl::Effects().front().menu_key + " to " +
                           nl::Effects().back().menu_key + " start one";
  EXPECT_NE(help.find(keys), std::string::npos) << help;
}

}  // namespace
