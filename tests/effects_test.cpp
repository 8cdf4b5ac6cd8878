// The four effects on scripted runs, against a model of their draws, circles, palette writes,
// tones and key tests.
#include "program/effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pc/bios_clock.h"
#include "program/program.h"
#include "runtime/lifecycle.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"
#include "runtime/stats.h"
#include "saver_fixture.h"
#include "schedule/batched_clock.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace nl::saver_test {
namespace {

using pc::KeyWord;
using pc::LocalTime;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr KeyWord kKeyA{0x1E, 'a'};
constexpr KeyWord kF1{0x3B, 0};        // reported as two characters
constexpr KeyWord kAltEnter{0x1C, 0};  // removed without being reported

enum class Effect { kGradientDiscs, kScatterCircles, kRippleRings, kSpotDiscs };

const char* Name(Effect e) {
  switch (e) {
    case Effect::kGradientDiscs:
      return "GradientDiscs";
    case Effect::kScatterCircles:
      return "ScatterCircles";
    case Effect::kRippleRings:
      return "RippleRings";
    case Effect::kSpotDiscs:
      return "SpotDiscs";
  }
  return "";
}

uint8_t BiosMode(Effect e) {
  switch (e) {
    case Effect::kGradientDiscs:
      return pc::kBios320x200x256;
    case Effect::kSpotDiscs:
      return pc::kBios640x200x16;
    default:
      return pc::kBios640x480x16;
  }
}

void RunEffect(Effect e, pc::Machine& m) {
  switch (e) {
    case Effect::kGradientDiscs:
      return GradientDiscs(m);
    case Effect::kScatterCircles:
      return ScatterCircles(m);
    case Effect::kRippleRings:
      return RippleRings(m);
    case Effect::kSpotDiscs:
      return SpotDiscs(m);
  }
}

// FNV-1a, eight bytes at a time, over the pixels and the DAC: the screen as it shows.
uint64_t ScreenHash(const pc::Adapter& adapter) {
  const pc::Snapshot s = adapter.TakeSnapshot();
  uint64_t h = 14695981039346656037ULL;
  auto add = [&h](const uint8_t* bytes, size_t n) {
    for (; n >= 8; n -= 8, bytes += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes, 8);
      h = (h ^ word) * 1099511628211ULL;
    }
    for (; n > 0; --n, ++bytes) h = (h ^ *bytes) * 1099511628211ULL;
  };
  add(s.pixels.data(), s.pixels.size());
  static_assert(sizeof(pc::Rgb666) == 3);
  add(reinterpret_cast<const uint8_t*>(s.dac.data()), sizeof s.dac);
  return h;
}

// When the key of a scripted run arrives.
struct KeyPlan {
  bool before = false;  // already in the buffer when the effect starts
  int64_t at = kNever;  // pushed at this moment of the fake clock (after the start)
  KeyWord key = kKeyA;
  int dropped = 0;  // Alt+Enters in the buffer at the start, ahead of the rest: one per key test
};

// What a pass drew: centre, size (R, r or 0) and colour (the hue for GradientDiscs).
struct PassValues {
  int x, y, size, colour;
};

// The effects as their description gives them, on a second machine that draws the same circles.
class Reference {
 public:
  Reference(Effect effect, LocalTime start, const KeyPlan& plan)
      : machine_(pc::AdapterKind::kVga, std::make_unique<pc::FakeClock>(),
                 std::make_unique<pc::MemoryHandles>(true, true)),
        start_(RefWallStartNs(start)),
        plan_(plan) {
    machine_.adapter.SetMode(BiosMode(effect));
    switch (effect) {
      case Effect::kGradientDiscs:
        Gradient();
        break;
      case Effect::kScatterCircles:
        Scatter();
        break;
      case Effect::kRippleRings:
        Ripple();
        break;
      case Effect::kSpotDiscs:
        Spot();
        break;
    }
  }

  int64_t passes = 0, tones = 0, now = 0;
  std::vector<PassValues> values;
  std::vector<uint64_t> pass_start_hashes;
  std::vector<int> writes_with_63;  // DAC entries ever written with a full component

  pc::Snapshot Screen() const { return machine_.adapter.TakeSnapshot(); }

 private:
  static constexpr int kMaxPasses = 20000;  // a script without a key must not hang the test

  bool BeginPass() {
    if (passes == kMaxPasses) return false;
    ++passes;
    pass_start_hashes.push_back(ScreenHash(machine_.adapter));
    generator_.Reseed(RefTimeOfDayAt(start_ + now));
    return true;
  }
  int Below(int n) { return generator_.Below(n); }
  void Circle(int x, int y, int r, int c) {
    DrawCircle(machine_, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<float>(r),
               static_cast<int16_t>(c));
  }
  void Tone() { now = RefToneReturnNs(0, ++tones); }
  bool KeyTest() {
    if (++key_tests_ <= plan_.dropped) return false;
    return plan_.before || plan_.at <= now;
  }

  void Gradient() {
    while (BeginPass()) {
      const int x = Below(319), y = Below(199), rings = Below(50) + 5, hue = Below(6);
      values.push_back({x, y, rings, hue});
      for (int i = 1; i <= rings; ++i) {
        const int v = 63 - 63 * i / rings;
        const bool red = hue == 0 || hue == 3 || hue == 5;
        const bool green = hue == 1 || hue == 4 || hue == 5;
        const bool blue = hue == 2 || hue == 3 || hue == 4;
        if (v == 63) writes_with_63.push_back(16 + i);
        machine_.adapter.OutByte(pc::kDacWriteIndexPort, static_cast<uint8_t>(16 + i));
        for (bool on : {red, green, blue})
          machine_.adapter.OutByte(pc::kDacDataPort, static_cast<uint8_t>(on ? v : 0));
        Circle(x, y, i, 16 + i);
        Circle(x, y + 1, i, 16 + i);
        if (KeyTest()) return;
        Tone();
      }
      if (KeyTest()) return;
    }
  }
  void Scatter() {
    while (BeginPass()) {
      const int x = Below(639), y = Below(479), r = Below(150) + 10, c = Below(15) + 1;
      values.push_back({x, y, r, c});
      Circle(x, y, r, c);
      Tone();
      if (KeyTest()) return;
    }
  }
  void Ripple() {
    while (BeginPass()) {
      const int x = Below(639), y = Below(479), r = Below(150) + 10, c = Below(15) + 1;
      values.push_back({x, y, r, c});
      for (int radius = r; radius >= r - 10; radius -= 2) {
        Circle(x, y, radius, c);
        Tone();
      }
      if (KeyTest()) return;
    }
  }
  void Spot() {
    while (BeginPass()) {
      const int x = Below(639), y = Below(199), c = Below(15) + 1;
      values.push_back({x, y, 0, c});
      for (int radius = 0; radius <= 14; ++radius) Circle(x, y, radius, c);
      Tone();
      if (KeyTest()) return;
    }
  }

  pc::Machine machine_;
  int64_t start_;
  KeyPlan plan_;
  RefGenerator generator_;
  int key_tests_ = 0;
};

// Runs the effect on a fresh machine and checks it pass by pass against the reference: the
// screen and DAC at every reseed, then at the end, the tones, the passes, the time and the key.
struct Outcome {
  std::unique_ptr<Rig> rig;
  std::unique_ptr<Reference> ref;
};

// With `batch_ns`, the program's sleeps are batched as for a display of that frame period: the run
// must be the same in every respect.
// With `on_fibre`, the program runs on a fibre that a loop steps, as a display's loop does.
Outcome RunScripted(Effect effect, LocalTime start, const KeyPlan& plan, int64_t batch_ns = 0,
                    bool on_fibre = false) {
  Outcome out{std::make_unique<Rig>(start, true, on_fibre),
              std::make_unique<Reference>(effect, start, plan)};
  Rig& rig = *out.rig;
  pc::Machine& m = *rig.m;
  nl::schedule::BatchSleeps(m, batch_ns);
  const Reference& ref = *out.ref;
  for (int i = 0; i < plan.dropped; ++i) rig.Key(kAltEnter);
  if (plan.before) rig.Key(plan.key);
  if (plan.at != kNever) rig.KeyAt(plan.at, plan.key);

  size_t probes = 0;
  int64_t mismatches = 0;
  rig.clock->on_time_of_day = [&] {
    const size_t pass = probes++;
    if (pass >= ref.pass_start_hashes.size()) {
      ADD_FAILURE() << "more passes than expected";
      throw ProgramExit{};
    }
    if (ScreenHash(m.adapter) != ref.pass_start_hashes[pass] && ++mismatches <= 3)
      ADD_FAILURE() << Name(effect) << ": screen differs at the start of pass " << pass + 1;
  };
  const auto program = [&] {
    try {
      RunEffect(effect, m);
    } catch (const ProgramExit&) {
    }
  };
  if (on_fibre) {
    rig.RunStepped(program);
  } else {
    program();
  }
  rig.clock->on_time_of_day = nullptr;

  EXPECT_EQ(probes, ref.pass_start_hashes.size()) << "reseeds";
  const pc::Snapshot got = m.adapter.TakeSnapshot();
  const pc::Snapshot want = ref.Screen();
  EXPECT_EQ(got.mode.bios_mode, BiosMode(effect));
  EXPECT_TRUE(got.pixels == want.pixels) << Name(effect) << ": final pixels differ";
  EXPECT_TRUE(got.dac == want.dac) << Name(effect) << ": final DAC differs";
  EXPECT_TRUE(m.keyboard.Empty()) << "the key is consumed";
  if (!nl::Stats(m).runs.empty()) {
    const nl::EffectRun& run = nl::Stats(m).runs.back();
    EXPECT_EQ(run.name, Name(effect));
    EXPECT_EQ(run.passes, ref.passes);
    EXPECT_EQ(run.tones, ref.tones);
    EXPECT_EQ(run.end_ns - run.start_ns, ref.now);
  } else {
    ADD_FAILURE() << "no effect run recorded";
  }
  EXPECT_EQ(nl::Stats(m).active, -1);
  EXPECT_EQ(rig.now(), ref.now);
  return out;
}

// --- Scripted runs of every effect ---

struct Script {
  Effect effect;
  LocalTime start;
  KeyPlan plan;
  const char* label;
};

void PrintTo(const Script& s, std::ostream* os) { *os << Name(s.effect) << " " << s.label; }
void PrintTo(Effect e, std::ostream* os) { *os << Name(e); }

class ScriptedRun : public ::testing::TestWithParam<Script> {};

TEST_P(ScriptedRun, MatchesTheModelPassByPass) {
  const Script& s = GetParam();
  const Outcome out = RunScripted(s.effect, s.start, s.plan);
  EXPECT_GE(out.ref->passes, 1);
}

std::vector<Script> Scripts() {
  std::vector<Script> scripts;
  const Effect effects[] = {Effect::kGradientDiscs, Effect::kScatterCircles, Effect::kRippleRings,
                            Effect::kSpotDiscs};
  for (Effect e : effects) {
    // A key already waiting: the first key test ends the effect.
    scripts.push_back({e, {12, 0, 0, 0}, {.before = true}, "KeyWaiting"});
    scripts.push_back({e, {12, 0, 0, 0}, {.before = true, .key = kF1}, "TwoCharacterKey"});
    // Keys at odd moments, across 18:12:16 where readings collide, and across midnight.
    scripts.push_back({e, {12, 0, 0, 0}, {.at = 123'456'789}, "Noon"});
    scripts.push_back({e, {18, 12, 15, 90}, {.at = 400'000'001}, "From65536Seconds"});
    scripts.push_back({e, {23, 59, 59, 85}, {.at = 600'000'000}, "AcrossMidnight"});
    scripts.push_back({e, {9, 6, 7, 99}, {.at = 250'000'000, .key = kF1}, "F1Later"});
    // A dropped key does not end the effect; the real one later does.
    scripts.push_back({e, {7, 30, 0, 0}, {.at = 80'000'000, .dropped = 1}, "DroppedKeyFirst"});
    // Dropped keys ahead of a real one count the key tests: it ends the effect at test k + 1.
    // At noon the first disc has 9 rings, so tests 9, 10 and 11 are its last ring's, the one
    // after it and the next disc's first ring's.
    const std::pair<int, const char*> dropped[] = {
        {3, "Dropped3"}, {8, "Dropped8"}, {9, "Dropped9"}, {10, "Dropped10"}, {14, "Dropped14"}};
    for (const auto& [k, label] : dropped)
      scripts.push_back({e, {12, 0, 0, 0}, {.before = true, .dropped = k}, label});
  }
  return scripts;
}

INSTANTIATE_TEST_SUITE_P(Each, ScriptedRun, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& p) {
                           return std::string(Name(p.param.effect)) + "_" + p.param.label;
                         });

// The same scripts with the sleeps batched to a window's and a terminal's frame period: every pass
// sees the screen, the time of day and the keys it sees unbatched, and the run ends at the same
// moment of the host's clock (a key ends the rest it comes in).
class BatchedRun : public ::testing::TestWithParam<std::tuple<Script, int64_t>> {};

TEST_P(BatchedRun, MatchesTheModelPassByPass) {
  const auto& [s, period] = GetParam();
  const Outcome out = RunScripted(s.effect, s.start, s.plan, period);
  EXPECT_GE(out.ref->passes, 1);
}

// Each script at a window's and a terminal's frame period, named by both.
auto ScriptsAtFramePeriods() {
  return ::testing::Combine(::testing::ValuesIn(Scripts()),
                            ::testing::Values(int64_t{16'666'667}, int64_t{33'333'333}));
}

std::string ScriptAndPeriod(const ::testing::TestParamInfo<std::tuple<Script, int64_t>>& p) {
  const Script& s = std::get<0>(p.param);
  return std::string(Name(s.effect)) + "_" + s.label + "_" +
         std::to_string(std::get<1>(p.param) / 1'000'000) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Each, BatchedRun, ScriptsAtFramePeriods(), ScriptAndPeriod);

// The same again with the program on a fibre that a display's loop steps, batched as for a window
// and a terminal: the run is the same in every respect.
class FibreRun : public ::testing::TestWithParam<std::tuple<Script, int64_t>> {};

TEST_P(FibreRun, MatchesTheModelPassByPass) {
  const auto& [s, period] = GetParam();
  const Outcome out = RunScripted(s.effect, s.start, s.plan, period, /*on_fibre=*/true);
  EXPECT_GE(out.ref->passes, 1);
}

INSTANTIATE_TEST_SUITE_P(Each, FibreRun, ScriptsAtFramePeriods(), ScriptAndPeriod);

// --- GradientDiscs in detail ---

TEST(GradientDiscs, NoonKeyWaitingEndsAfterTheFirstRingsOutlines) {
  Rig rig({12, 0, 0, 0});
  pc::Machine& m = *rig.m;
  rig.Key(kKeyA);
  GradientDiscs(m);
  // Centre (175, 102), R = 9, hue 2 (blue): ring 1 at brightness 63 - 63 div 9 = 56.
  EXPECT_EQ(m.adapter.Dac(17), (pc::Rgb666{0, 0, 56}));
  for (int i = 18; i < 256; ++i)
    ASSERT_EQ(m.adapter.Dac(i), pc::DefaultVgaPalette()[i]) << "entry " << i;
  EXPECT_EQ(m.adapter.ReadPixel(174, 102), 17);  // ring 1, left of the centre
  EXPECT_EQ(m.adapter.ReadPixel(176, 103), 17);  // the lower copy, right of its centre
  EXPECT_EQ(m.adapter.ReadPixel(175, 102), 17);  // the lower copy's top passes the centre
  EXPECT_EQ(m.adapter.ReadPixel(178, 102), 0);
  EXPECT_EQ(m.memory.generator & 0xFF, 0xC4u);
  EXPECT_EQ(nl::Stats(m).runs.back().tones, 0);
  EXPECT_FALSE(m.timer.player_running());  // no tone was queued
  EXPECT_TRUE(m.keyboard.Empty());
}

// Noon: disc 1 has R = 9 and is blue; disc 2 starts after 9 tones.
TEST(GradientDiscs, KeyDuringARingsWaitEndsAfterTheNextRingsOutlines) {
  const LocalTime noon{12, 0, 0, 0};
  RefGenerator gen;
  gen.Reseed(43200.0f);
  ASSERT_EQ(gen.Below(319), 175);
  gen.Below(199);
  ASSERT_EQ(gen.Below(50) + 5, 9);
  ASSERT_EQ(gen.Below(6), 2);
  gen.Reseed(RefTimeOfDayAt(RefWallStartNs(noon) + RefToneReturnNs(0, 9)));
  gen.Below(319);
  gen.Below(199);
  const int rings2 = gen.Below(50) + 5;
  const int hue2 = gen.Below(6);
  ASSERT_GE(rings2, 4);

  // The key comes while the tone of disc 2's second ring waits: ring 3 is drawn, no tone after.
  const KeyPlan plan{.at = RefToneReturnNs(0, 11) - 1};
  const Outcome out = RunScripted(Effect::kGradientDiscs, noon, plan);
  pc::Machine& m = *out.rig->m;
  EXPECT_EQ(nl::Stats(m).runs.back().passes, 2);
  EXPECT_EQ(nl::Stats(m).runs.back().tones, 11);
  auto entry = [](int hue, int v) {
    const auto u = static_cast<uint8_t>(v);
    const uint8_t r = (hue == 0 || hue == 3 || hue == 5) ? u : 0;
    const uint8_t g = (hue == 1 || hue == 4 || hue == 5) ? u : 0;
    const uint8_t b = (hue == 2 || hue == 3 || hue == 4) ? u : 0;
    return pc::Rgb666{r, g, b};
  };
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(m.adapter.Dac(16 + i), entry(hue2, 63 - 63 * i / rings2)) << "ring " << i;
  for (int i = 4; i <= 9; ++i)  // not reached by disc 2: still disc 1's blue
    EXPECT_EQ(m.adapter.Dac(16 + i), entry(2, 63 - 63 * i / 9)) << "ring " << i;
  EXPECT_EQ(m.adapter.Dac(16 + 9), (pc::Rgb666{0, 0, 0}));
  for (int i = 10; i <= 54; ++i)
    EXPECT_EQ(m.adapter.Dac(16 + i), pc::DefaultVgaPalette()[16 + i]) << "ring " << i;
}

TEST(GradientDiscs, KeyDuringTheLastRingsWaitEndsTheDisc) {
  const KeyPlan plan{.at = RefToneReturnNs(0, 9)};  // while disc 1's ninth tone waits
  const Outcome out = RunScripted(Effect::kGradientDiscs, {12, 0, 0, 0}, plan);
  pc::Machine& m = *out.rig->m;
  EXPECT_EQ(nl::Stats(m).runs.back().passes, 1);
  EXPECT_EQ(nl::Stats(m).runs.back().tones, 9);
  EXPECT_EQ(m.adapter.Dac(16 + 9), (pc::Rgb666{0, 0, 0}));
}

// The key tests of a disc, counted by dropped keys ahead of a real one: one in each of the 9
// rings of the noon disc, before the ring's tone, then one after the disc.
TEST(GradientDiscs, KeyTestsOfTheNoonDisc) {
  struct Case {
    int dropped;
    int64_t passes, tones;
  };
  const Case cases[] = {{0, 1, 0}, {1, 1, 1}, {8, 1, 8}, {9, 1, 9}, {10, 2, 9}, {11, 2, 10}};
  for (const Case& c : cases) {
    Rig rig({12, 0, 0, 0});
    for (int i = 0; i < c.dropped; ++i) rig.Key(kAltEnter);
    rig.Key(kKeyA);
    GradientDiscs(*rig.m);
    EXPECT_EQ(nl::Stats(*rig.m).runs.back().passes, c.passes) << c.dropped;
    EXPECT_EQ(nl::Stats(*rig.m).runs.back().tones, c.tones) << c.dropped;
  }
}

// DOS's time of day at the first tick from `from` on whose first disc has `rings` rings.
LocalTime FirstStartWithRings(int64_t from, int rings) {
  for (int64_t tick = from;; ++tick) {
    const int64_t n = RefDosHundredths(tick);
    RefGenerator gen;
    gen.Reseed(RefTimeOfDay(n));
    gen.Below(319);
    gen.Below(199);
    if (gen.Below(50) + 5 == rings)
      return {static_cast<int>(n / 360000), static_cast<int>(n / 6000 % 60),
              static_cast<int>(n / 100 % 60), static_cast<int>(n % 100)};
  }
}

TEST(GradientDiscs, BrightnessFallsToBlackAndNeverReachesFull) {
  struct Case {
    int rings;
    std::vector<int> levels;  // ring 1 first; empty: only the ends are checked
  };
  const Case cases[] = {
      {5, {51, 38, 26, 13, 0}},
      {6, {53, 42, 32, 21, 11, 0}},
      {10, {57, 51, 45, 38, 32, 26, 19, 13, 7, 0}},
      {32, {}},
      {54, {}},
  };
  for (const Case& c : cases) {
    const LocalTime start = FirstStartWithRings(RefTicks(8 * 3600 * 1'000'000'000LL), c.rings);
    // The key comes while the last ring's tone waits: the first disc is drawn whole.
    const Outcome out =
        RunScripted(Effect::kGradientDiscs, start, {.at = RefToneReturnNs(0, c.rings)});
    pc::Machine& m = *out.rig->m;
    ASSERT_EQ(out.ref->values.size(), 1u);
    std::vector<int> levels;
    for (int i = 1; i <= c.rings; ++i) {
      const pc::Rgb666 e = m.adapter.Dac(16 + i);
      levels.push_back(std::max({e.r, e.g, e.b}));
      EXPECT_LT(levels.back(), 63) << "R " << c.rings << " ring " << i;
    }
    if (!c.levels.empty()) {
      EXPECT_EQ(levels, c.levels) << "R " << c.rings;
    }
    EXPECT_EQ(levels.front(), 63 - 63 / c.rings) << "R " << c.rings;
    EXPECT_EQ(levels.back(), 0) << "R " << c.rings;
    if (c.rings >= 32) {
      EXPECT_EQ(levels.front(), 62);
    }
  }
}

// The integer shortcut for 63 - floor(63 * (i / R)) holds in extended precision for every disc.
TEST(GradientDiscs, BrightnessShortcutMatchesTheFloatingFormula) {
  for (int r = 5; r <= 54; ++r) {
    for (int i = 1; i <= r; ++i) {
      const long double quotient = static_cast<long double>(i) / static_cast<long double>(r);
      const auto floating = static_cast<int>(63 - std::floor(quotient * 63));
      ASSERT_EQ(floating, 63 - 63 * i / r) << "R " << r << " i " << i;
    }
  }
}

// The port protocol: the index first, then three data bytes of which the DAC keeps 6 bits.
TEST(SetDacColor, WritesOneEntryThroughThePorts) {
  Rig rig;
  pc::Machine& m = *rig.m;
  SetScreenMode(m, 13);
  const int16_t index = 300, red = 65, green = 130, blue = 255;
  SetDacColor(m, index, red, green, blue);
  EXPECT_EQ(m.adapter.Dac(44), (pc::Rgb666{1, 2, 63}));  // low 8 bits of the index
  EXPECT_EQ(index, 300);                                 // the arguments are left as they were
  for (int i = 0; i < 256; ++i) {
    if (i != 44) {
      ASSERT_EQ(m.adapter.Dac(i), pc::DefaultVgaPalette()[i]) << i;
    }
  }
  // Each call sets the index first, so a second call changes only the entry it names.
  SetDacColor(m, int16_t{17}, int16_t{10}, int16_t{20}, int16_t{30});
  EXPECT_EQ(m.adapter.Dac(17), (pc::Rgb666{10, 20, 30}));
  EXPECT_EQ(m.adapter.Dac(45), pc::DefaultVgaPalette()[45]);
}

// --- Many passes: ranges and what every finished disc leaves ---

class LongRun : public ::testing::TestWithParam<Effect> {};

TEST_P(LongRun, ValuesStayInTheirRanges) {
  const Effect e = GetParam();
  // Long enough for hundreds of figures of every effect.
  const int64_t key_at = e == Effect::kGradientDiscs ? 20'000'000'000 : 4'000'000'000;
  const Outcome out = RunScripted(e, {16, 45, 30, 7}, {.at = key_at});
  const std::vector<PassValues>& v = out.ref->values;
  ASSERT_GT(v.size(), 100u);
  const int columns = e == Effect::kGradientDiscs ? 320 : 640;
  const int rows = e == Effect::kRippleRings || e == Effect::kScatterCircles ? 480 : 200;
  int min_x = 1 << 20, max_x = -1, min_y = 1 << 20, max_y = -1, min_size = 1 << 20, max_size = -1;
  int min_colour = 1 << 20, max_colour = -1;
  for (const PassValues& p : v) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
    min_size = std::min(min_size, p.size);
    max_size = std::max(max_size, p.size);
    min_colour = std::min(min_colour, p.colour);
    max_colour = std::max(max_colour, p.colour);
  }
  EXPECT_GE(min_x, 0);
  EXPECT_LE(max_x, columns - 2) << "a centre in the last column";
  EXPECT_GE(min_y, 0);
  EXPECT_LE(max_y, rows - 2) << "a centre in the last row";
  switch (e) {
    case Effect::kGradientDiscs:
      EXPECT_GE(min_size, 5);
      EXPECT_LE(max_size, 54);
      EXPECT_EQ(min_colour, 0);  // hues 0 to 5
      EXPECT_EQ(max_colour, 5);
      EXPECT_TRUE(out.ref->writes_with_63.empty());
      break;
    case Effect::kScatterCircles:
    case Effect::kRippleRings:
      EXPECT_GE(min_size, 10);
      EXPECT_LE(max_size, 159);
      [[fallthrough]];
    case Effect::kSpotDiscs:
      EXPECT_EQ(min_colour, 1);  // never the background
      EXPECT_EQ(max_colour, 15);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Each, LongRun,
                         ::testing::Values(Effect::kGradientDiscs, Effect::kScatterCircles,
                                           Effect::kRippleRings, Effect::kSpotDiscs),
                         [](const ::testing::TestParamInfo<Effect>& p) {
                           return std::string(Name(p.param));
                         });

// Seen on the machine itself between discs: the last disc's outer ring is black, and no entry
// this run has written holds a full component.
TEST(GradientDiscs, BetweenDiscsTheOuterRingIsBlack) {
  Rig rig({21, 0, 0, 0});
  pc::Machine& m = *rig.m;
  rig.KeyAt(15'000'000'000, kKeyA);
  int discs = 0, max_rings = 0;
  int64_t tones_before = 0;
  rig.clock->on_time_of_day = [&] {
    if (discs++ > 0) {
      const int64_t rings = nl::Stats(m).runs.back().tones - tones_before;
      ASSERT_GE(rings, 5);
      ASSERT_LE(rings, 54);
      EXPECT_EQ(m.adapter.Dac(16 + static_cast<int>(rings)), (pc::Rgb666{0, 0, 0}));
      max_rings = std::max(max_rings, static_cast<int>(rings));
      for (int i = 17; i <= 16 + max_rings; ++i) {
        const pc::Rgb666 c = m.adapter.Dac(i);
        EXPECT_TRUE(c.r < 63 && c.g < 63 && c.b < 63) << "entry " << i;
      }
    }
    tones_before = nl::Stats(m).runs.back().tones;
  };
  GradientDiscs(m);
  EXPECT_GT(discs, 50);
}

// --- The time of day the passes read ---

// The reseeds of a run read DOS's clock, which steps once a tick: a new value exactly when a new
// tick has begun, so about 10.7 ScatterCircles or SpotDiscs passes (5.149 ms each) share one
// value, and 1 or 2 RippleRings passes (30.9 ms each).
TEST(EffectClock, PassesSeeTheTimeStepOnceATick) {
  struct Case {
    Effect effect;
    LocalTime start;
    int min_per_value, max_per_value;  // passes per value, between the first and the last
  };
  const Case cases[] = {
      {Effect::kScatterCircles, {9, 30, 0, 0}, 10, 11},
      {Effect::kSpotDiscs, {20, 0, 0, 0}, 10, 11},
      {Effect::kRippleRings, {1, 2, 3, 4}, 1, 2},
      {Effect::kGradientDiscs, {12, 0, 0, 0}, 1, 2},  // a disc lasts 5 to 54 tones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.effect));
    Rig rig(c.start);
    rig.KeyAt(2'000'000'000, kKeyA);
    std::vector<std::pair<int64_t, float>> readings;  // wall time and value at each reseed
    rig.clock->on_time_of_day = [&] {
      const int64_t wall = rig.fake().LocalNsSinceMidnight();
      readings.emplace_back(wall, SecondsOfDay(pc::DosTimeOfDay(rig.fake())));
    };
    RunEffect(c.effect, *rig.m);
    rig.clock->on_time_of_day = nullptr;
    ASSERT_GT(readings.size(), 10u);
    std::vector<int> per_value{1};
    for (size_t i = 1; i < readings.size(); ++i) {
      const bool new_tick = RefTicks(readings[i].first) != RefTicks(readings[i - 1].first);
      const bool new_value = readings[i].second != readings[i - 1].second;
      ASSERT_EQ(new_value, new_tick) << "reseed " << i;
      ASSERT_EQ(readings[i].second, RefTimeOfDayAt(readings[i].first)) << "reseed " << i;
      if (new_value)
        per_value.push_back(1);
      else
        ++per_value.back();
    }
    for (size_t i = 1; i + 1 < per_value.size(); ++i) {
      EXPECT_GE(per_value[i], std::max(1, c.min_per_value)) << "value " << i;
      EXPECT_LE(per_value[i], c.max_per_value) << "value " << i;
    }
    if (c.effect != Effect::kGradientDiscs) {
      // Every tick of the run has its reading: 2 s hold 36 or 37 of them.
      EXPECT_EQ(static_cast<int64_t>(per_value.size()),
                RefTicks(readings.back().first) - RefTicks(readings.front().first) + 1);
    }
  }
}

// --- Keys ---

// Every effect, a key already waiting: it ends at the first key test.
TEST(EffectKeys, FirstKeyTestEndsEachEffect) {
  struct Case {
    Effect effect;
    int64_t tones;
  };
  const Case cases[] = {{Effect::kGradientDiscs, 0},
                        {Effect::kScatterCircles, 1},
                        {Effect::kRippleRings, 6},
                        {Effect::kSpotDiscs, 1}};
  for (const Case& c : cases) {
    for (KeyWord key : {kKeyA, kF1, KeyWord{0x01, 0x1B}, KeyWord{0x48, 0xE0}}) {
      Rig rig;
      rig.Key(key);
      RunEffect(c.effect, *rig.m);
      EXPECT_EQ(nl::Stats(*rig.m).runs.back().passes, 1) << Name(c.effect);
      EXPECT_EQ(nl::Stats(*rig.m).runs.back().tones, c.tones) << Name(c.effect);
      EXPECT_TRUE(rig.m->keyboard.Empty());
    }
  }
}

TEST(EffectKeys, DroppedKeysDoNotEndAnEffect) {
  for (Effect e : {Effect::kGradientDiscs, Effect::kScatterCircles, Effect::kRippleRings,
                   Effect::kSpotDiscs}) {
    Rig rig;
    for (int i = 0; i < 5; ++i) rig.Key(kAltEnter);
    rig.KeyAt(50'000'000, kKeyA);
    RunEffect(e, *rig.m);
    EXPECT_GE(rig.now(), 50'000'000) << Name(e);
    EXPECT_GT(nl::Stats(*rig.m).runs.back().tones, 5) << Name(e);
  }
}

// Typed ahead: the first key ends the effect, the menu sees the second. Were the effect's key
// left for the menu, "3" would start RippleRings.
TEST(EffectKeys, TypeAheadGoesToTheMenuAfterTheEffectsKey) {
  Rig rig;
  pc::Machine& m = *rig.m;
  for (uint8_t ch : {'2', '3', '4', '1'}) rig.Key({0, ch});
  rig.Key({0x01, 0x1B});
  EXPECT_EQ(RunProgram(m), 0);
  ASSERT_EQ(nl::Stats(m).runs.size(), 2u);
  EXPECT_EQ(nl::Stats(m).runs[0].name, "ScatterCircles");
  EXPECT_EQ(nl::Stats(m).runs[0].passes, 1);
  EXPECT_EQ(nl::Stats(m).runs[1].name, "SpotDiscs");
  EXPECT_EQ(nl::Stats(m).runs[1].passes, 1);
  EXPECT_TRUE(m.keyboard.Empty());
  EXPECT_FALSE(m.timer.player_running());
  EXPECT_FALSE(m.timer.speaker_on());
}

// The tones queued when an effect returns play out while the menu waits, then the player stops
// by itself: 7 periods after the last tone's call.
TEST(EffectKeys, PlayerStopsByItselfWhileTheMenuWaits) {
  Rig rig;
  pc::Machine& m = *rig.m;
  rig.Key({0, '2'});
  rig.KeyAt(30'000'000, kKeyA);
  const int64_t last_call = RefToneReturnNs(0, 8);  // the first tone return after 30 ms
  ASSERT_GE(last_call, 30'000'000);
  ASSERT_LT(RefToneReturnNs(0, 7), 30'000'000);
  const int64_t stop = pc::PlayerPeriodsToNs(3 * 6 + 7);
  bool sounding_before_stop = false, stopped_after = false, speaker_off_after = false;
  rig.fake().At(stop - 1'000'000, [&] { sounding_before_stop = m.timer.speaker_on(); });
  rig.fake().At(stop + 2'000'000, [&] {
    stopped_after = !m.timer.player_running();
    speaker_off_after = !m.timer.speaker_on();
  });
  rig.KeyAt(100'000'000, {0x01, 0x1B});
  EXPECT_EQ(RunProgram(m), 0);
  ASSERT_EQ(nl::Stats(m).runs.size(), 1u);
  EXPECT_EQ(nl::Stats(m).runs[0].tones, 8);
  EXPECT_TRUE(sounding_before_stop);
  EXPECT_TRUE(stopped_after);
  EXPECT_TRUE(speaker_off_after);
}

// Each call starts from a blank screen in the mode's default colours, whatever the last left.
TEST(EffectKeys, EachCallStartsFromABlankDefaultScreen) {
  for (Effect e : {Effect::kGradientDiscs, Effect::kScatterCircles, Effect::kRippleRings,
                   Effect::kSpotDiscs}) {
    Rig rig;
    pc::Machine& m = *rig.m;
    const char digit = static_cast<char>('1' + static_cast<int>(e));
    rig.Key({0, static_cast<uint8_t>(digit)});
    rig.KeyAt(30'000'000, kKeyA);
    rig.KeyAt(60'000'000, {0, static_cast<uint8_t>(digit)});
    rig.KeyAt(90'000'000, kKeyA);
    rig.KeyAt(120'000'000, {0x01, 0x1B});
    int passes = 0;
    bool blank_at_second_start = false;
    rig.clock->on_time_of_day = [&] {
      if (nl::Stats(m).runs.size() == 2 && nl::Stats(m).runs[1].passes == 1 &&
          !blank_at_second_start) {
        const pc::Snapshot s = m.adapter.TakeSnapshot();
        blank_at_second_start =
            std::all_of(s.pixels.begin(), s.pixels.end(), [](uint8_t p) { return p == 0; });
        const auto& palette = pc::DefaultVgaPalette();
        const size_t entries = e == Effect::kGradientDiscs ? 256 : 16;
        EXPECT_TRUE(std::equal(palette.begin(), palette.begin() + entries, s.dac.begin()))
            << Name(e);
      }
      ++passes;
    };
    EXPECT_EQ(RunProgram(m), 0);
    ASSERT_EQ(nl::Stats(m).runs.size(), 2u) << Name(e);
    EXPECT_TRUE(blank_at_second_start) << Name(e);
    EXPECT_GE(passes, 2);
  }
}

// --- --stats data ---

TEST(EffectStats, EndOfRedirectedInputInsideAnEffectStillRecordsTheRun) {
  Rig rig({12, 0, 0, 0}, /*input_console=*/false);
  pc::Machine& m = *rig.m;
  rig.handles->Feed("2");
  rig.handles->End();
  EXPECT_EQ(RunProgram(m), 0);
  ASSERT_EQ(nl::Stats(m).runs.size(), 1u);
  EXPECT_EQ(nl::Stats(m).runs[0].name, "ScatterCircles");
  EXPECT_EQ(nl::Stats(m).runs[0].passes, 1);
  EXPECT_EQ(nl::Stats(m).runs[0].tones, 1);
  EXPECT_EQ(nl::Stats(m).runs[0].end_ns, nl::Stats(m).runs[0].start_ns);
  EXPECT_EQ(nl::Stats(m).active, -1);
  EXPECT_FALSE(m.timer.player_running());
}

TEST(EffectStats, SecondsRunFromTheModeSwitchToTheReturn) {
  Rig rig({12, 0, 0, 0});
  pc::Machine& m = *rig.m;
  const int64_t start = 3'000'000'000;
  rig.fake().AdvanceTo(start);
  rig.KeyAt(start + 1'000'000'000, kKeyA);
  ScatterCircles(m);
  const nl::EffectRun& run = nl::Stats(m).runs.back();
  EXPECT_EQ(run.start_ns, start);
  // One tone every 3 periods after the first two: the key's moment falls in the wait of tone n,
  // the first with 3 (n - 2) periods of 2048 timer counts past one second, since
  // 194 * 6144 = 1191936 < 1193182 <= 195 * 6144.
  const int64_t n = 197;
  EXPECT_EQ(run.tones, n);
  EXPECT_EQ(run.passes, n);
  EXPECT_EQ(run.end_ns - run.start_ns, pc::PlayerPeriodsToNs(3 * (n - 2)));
  EXPECT_LT(pc::PlayerPeriodsToNs(3 * (n - 3)), 1'000'000'000);
}

}  // namespace
}  // namespace nl::saver_test
