// Saver mode: one effect started at once, the program ended by the key that ends it.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/options.h"
#include "program/program.h"
#include "runtime/lifecycle.h"
#include "runtime/stats.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace {

using nl::pc::AdapterKind;
using nl::pc::FakeClock;
using nl::pc::Machine;
using nl::pc::MemoryHandles;

struct EffectCase {
  int number;
  const char* name;
  uint8_t bios_mode;
  int tones_between_key_tests;
};

constexpr EffectCase kEffects[] = {
    {1, "GradientDiscs", 0x13, 1},
    {2, "ScatterCircles", 0x12, 1},
    {3, "RippleRings", 0x12, 6},
    {4, "SpotDiscs", 0x0E, 1},
};

bool AnyPixelLit(const nl::pc::Snapshot& s) {
  return std::any_of(s.pixels.begin(), s.pixels.end(), [](uint8_t p) { return p != 0; });
}

class SaverModeTest : public ::testing::TestWithParam<EffectCase> {};

// Redirected input: the first byte ends the effect and with it the program; the byte after it
// is never read, so the end came from the key and not from the end of input.
TEST_P(SaverModeTest, FirstRedirectedByteEndsTheProgram) {
  const EffectCase& c = GetParam();
  auto handles = std::make_unique<MemoryHandles>(false, false);
  auto* h = handles.get();
  h->Feed("xy");
  h->End();
  Machine m(AdapterKind::kVga, std::make_unique<FakeClock>(), std::move(handles));

  EXPECT_EQ(nl::RunEffect(m, c.number), 0);

  ASSERT_EQ(nl::Stats(m).runs.size(), 1u);
  EXPECT_EQ(nl::Stats(m).runs[0].name, c.name);
  EXPECT_EQ(nl::Stats(m).runs[0].passes, 1);
  ASSERT_TRUE(m.final_screen);
  EXPECT_EQ(m.final_screen->mode.bios_mode, c.bios_mode);
  EXPECT_TRUE(AnyPixelLit(*m.final_screen));
  // No menu was drawn: its texts would have gone to the redirected output.
  EXPECT_EQ(h->output(), "");
  uint8_t left = 0;
  ASSERT_EQ(h->ReadByte(left), nl::pc::ReadResult::kByte);
  EXPECT_EQ(left, 'y');
  // The end actions put the start-up text mode back.
  EXPECT_EQ(m.adapter.mode().bios_mode, nl::pc::kBiosText80x25);
}

// Keyboard input: the effect runs at its pace until the key comes, then the program ends at
// once, leaving keys typed after it in the buffer.
TEST_P(SaverModeTest, KeyFromTheKeyboardEndsTheProgram) {
  const EffectCase& c = GetParam();
  auto clock = std::make_unique<FakeClock>(nl::pc::LocalTime{12, 0, 0, 0});
  auto* fake = clock.get();
  Machine m(AdapterKind::kVga, std::move(clock), std::make_unique<MemoryHandles>(true, true));
  constexpr int64_t kKeyAtNs = 500'000'000;
  fake->At(kKeyAtNs, [&m] {
    m.keyboard.Push({0x39, ' '});
    m.keyboard.Push({0x1E, 'a'});
  });

  EXPECT_EQ(nl::RunEffect(m, c.number), 0);

  ASSERT_EQ(nl::Stats(m).runs.size(), 1u);
  const auto& run = nl::Stats(m).runs[0];
  EXPECT_EQ(run.name, c.name);
  EXPECT_GT(run.passes, 1);
  // The key is found by the first key test after it: the tones between two tests, and the one
  // already queued, are the most it can wait.
  constexpr int64_t kToneNs = 3LL * 2048 * 1'000'000'000 / 1193182 + 1;
  EXPECT_GE(fake->NowNs(), kKeyAtNs);
  EXPECT_LE(fake->NowNs(), kKeyAtNs + (c.tones_between_key_tests + 1) * kToneNs);
  ASSERT_TRUE(m.final_screen);
  EXPECT_EQ(m.final_screen->mode.bios_mode, c.bios_mode);
  EXPECT_TRUE(AnyPixelLit(*m.final_screen));
  auto rest = m.keyboard.Pop();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->ch, 'a');
}

INSTANTIATE_TEST_SUITE_P(Effects, SaverModeTest, ::testing::ValuesIn(kEffects),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The menu's switch to mode 12 comes first, so an adapter without it fails there with the error
// report, even for the effect whose own mode it has.
TEST(SaverMode, AdapterWithoutMode12FailsBeforeTheEffect) {
  auto handles = std::make_unique<MemoryHandles>(false, false);
  auto* h = handles.get();
  h->End();
  Machine m(AdapterKind::kEga, std::make_unique<FakeClock>(), std::move(handles));

  EXPECT_EQ(nl::RunEffect(m, 4), 0);

  EXPECT_TRUE(nl::Stats(m).runs.empty());
  EXPECT_EQ(h->output().rfind("\r\nIllegal function call in module NOCTURA  at address ", 0), 0u)
      << h->output();
}

TEST(SaverMode, NoEffectRunsTheMenu) {
  auto handles = std::make_unique<MemoryHandles>(false, false);
  auto* h = handles.get();
  h->Feed("\x1b");
  Machine m(AdapterKind::kVga, std::make_unique<FakeClock>(), std::move(handles));

  EXPECT_EQ(nl::RunEffect(m, 0), 0);

  EXPECT_NE(h->output().find("Quorbel Nightlights 5.0 - Main Menu"), std::string::npos);
}

TEST(SaverModeOptions, EffectNumbers) {
  for (int n = 1; n <= 4; ++n) {
    const auto parsed = nl::ParseOptions({"--effect=" + std::to_string(n)});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.effect, n);
  }
  EXPECT_EQ(nl::ParseOptions({}).options.effect, 0);
  for (const char* bad : {"--effect=0", "--effect=5", "--effect=12", "--effect=x", "--effect=-1",
                          "--effect=", "--effect"}) {
    const auto parsed = nl::ParseOptions({bad});
    EXPECT_NE(parsed.error, "") << bad;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << bad;
    EXPECT_NE(parsed.error.find(bad), std::string::npos) << parsed.error;
  }
}

}  // namespace

namespace {

TEST(SaverModeOptions, WindowIds) {
  struct Case {
    const char* text;
    bool ok;
    unsigned long id;
  };
  const Case cases[] = {
      {"0x1a00005", true, 0x1a00005},
      {"0X1A00005", true, 0x1a00005},
      {"27262981", true, 27262981},
      {"0xffffffff", true, 0xffffffff},
      {"0x100000000", false, 0},
      {"4294967296", false, 0},
      {"0", false, 0},
      {"0x0", false, 0},
      {"0x", false, 0},
      {"", false, 0},
      {"12ab", false, 0},
      {"0xg1", false, 0},
      {"-5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
  };
  for (const Case& c : cases) {
    unsigned long id = 7;
    EXPECT_EQ(nl::app::ParseWindowId(c.text, id), c.ok) << c.text;
    EXPECT_EQ(id, c.ok ? c.id : 7ul) << c.text;
  }
}

TEST(SaverModeOptions, WindowIdAndFullscreen) {
  auto parsed = nl::ParseOptions({"--window-id=0x400007", "--fullscreen"});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.display.window_id, 0x400007ul);
  EXPECT_TRUE(parsed.options.display.fullscreen);
  EXPECT_EQ(nl::ParseOptions({}).options.display.window_id, 0ul);
  EXPECT_FALSE(nl::ParseOptions({}).options.display.fullscreen);
  for (const char* display : {"--display=none", "--display=terminal"}) {
    parsed = nl::ParseOptions({display, "--window-id=5"});
    EXPECT_NE(parsed.error, "") << display;
  }
  EXPECT_EQ(nl::ParseOptions({"--display=window", "--window-id=5"}).error, "");
  parsed = nl::ParseOptions({"--window-id=nope"});
  EXPECT_NE(parsed.error.find("--window-id=nope"), std::string::npos) << parsed.error;
}

}  // namespace

namespace {

// What a screen saver daemon, its settings dialog and the X toolkit pass, one dash or two.
TEST(SaverModeOptions, HackConventions) {
  struct Case {
    std::vector<std::string> args;
    bool root, own_window, fps;
    unsigned long window_id;
    int effect;
    std::string x_display;
  };
  const Case cases[] = {
      {{"--effect=1", "--root"}, true, false, false, 0, 1, ""},
      {{"-root", "--effect=3"}, true, false, false, 0, 3, ""},
      // The preview of the settings dialog, the id as a separate argument; no effect given is
      // a random one in someone else's window.
      {{"--root", "--window-id", "0xA04DD8"}, true, false, false, 0xA04DD8, nl::kRandomEffect, ""},
      {{"-root", "-window-id", "27262981"}, true, false, false, 27262981, nl::kRandomEffect, ""},
      {{"--window-id=0x400007", "--effect=2"}, false, false, false, 0x400007, 2, ""},
      {{"-window-id=0x400007"}, false, false, false, 0x400007, nl::kRandomEffect, ""},
      {{"-window"}, false, true, false, 0, 0, ""},
      {{"--window", "--effect=4"}, false, true, false, 0, 4, ""},
      {{"-fps", "--effect=1"}, false, false, true, 0, 1, ""},
      {{"--fps"}, false, false, true, 0, 0, ""},
      {{"-install", "-visual", "TrueColor", "-geometry", "640x480+0+0"},
       false,
       false,
       false,
       0,
       0,
       ""},
      {{"--install", "--visual=default", "--geometry", "1x1"}, false, false, false, 0, 0, ""},
      {{"-display", ":7", "--effect=2"}, false, false, false, 0, 2, ":7"},
      {{"-display=host:1.0"}, false, false, false, 0, 0, "host:1.0"},
      {{"--effect=random"}, false, false, false, 0, nl::kRandomEffect, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    const auto parsed = nl::ParseOptions(c.args);
    EXPECT_EQ(parsed.error, "") << joined;
    EXPECT_EQ(parsed.options.display.root, c.root) << joined;
    EXPECT_EQ(parsed.options.display.own_window, c.own_window) << joined;
    EXPECT_EQ(parsed.options.display.fps, c.fps) << joined;
    EXPECT_EQ(parsed.options.display.window_id, c.window_id) << joined;
    EXPECT_EQ(parsed.options.effect, c.effect) << joined;
    EXPECT_EQ(parsed.options.x_display, c.x_display) << joined;
  }
  // --window is a window of our own: the display it chooses, whatever XSCREENSAVER_WINDOW says.
  EXPECT_EQ(nl::ParseOptions({"--window"}).options.display.display, "window");
  // --display=... stays the choice of frontend.
  EXPECT_EQ(nl::ParseOptions({"--display=none"}).options.x_display, "");
  EXPECT_EQ(nl::ParseOptions({"--display=none"}).options.display.display, "none");
}

// Everything else is still one line naming what is wrong, so a daemon's log says why.
TEST(SaverModeOptions, HackConventionErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"--window-id"},
      {"-window-id"},
      {"--window-id", "nope"},
      {"-window-id", "0"},
      {"-visual"},
      {"--geometry"},
      {"-display"},
      {"---root"},
      {"-roots"},
      {"-r"},
      {"--root=1"},
      {"--fps=yes"},
      {"-effect=2"},
      {"--effect=randomly"},
      {"--window", "--root"},
      {"--window", "--window-id=5"},
      {"--root", "--display=terminal"},
      {"--window", "--display=none"},
      {"-install=1"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    const auto parsed = nl::ParseOptions(args);
    EXPECT_NE(parsed.error, "") << joined;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << joined;
  }
  // A bad value names itself, also as a separate argument.
  EXPECT_NE(nl::ParseOptions({"--window-id", "nope"}).error.find("nope"), std::string::npos);
}

// --effect=random: the random word taken round the table of effects.
TEST(SaverModeOptions, RandomEffectIsTheWordRoundTheTable) {
  nl::Options o;
  o.effect = nl::kRandomEffect;
  const struct {
    uint64_t word;
    int effect;
  } cases[] = {{0, 1},
               {1, 2},
               {2, 3},
               {3, 4},
               {4, 1},
               {0xFFFFFFFFFFFFFFFFull, 4},
               {0x8000000000000001ull, 2}};
  for (const auto& c : cases) EXPECT_EQ(nl::ChooseEffect(o, c.word), c.effect) << c.word;
  // A chosen effect or the menu is left as it is.
  for (int effect : {0, 1, 3, 4}) {
    o.effect = effect;
    EXPECT_EQ(nl::ChooseEffect(o, 1), effect);
  }
}

}  // namespace
