// The clock, the generator, the tone queue and its player.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/bios_clock.h"
#include "program/program.h"
#include "runtime/generator.h"
#include "runtime/lifecycle.h"
#include "runtime/poll_key.h"
#include "runtime/tones.h"
#include "saver_fixture.h"

namespace nl::saver_test {
namespace {

using pc::LocalTime;
using pc::PlayerPeriodsToNs;

// --- Time of day ---

// The worked readings start from DOS's time of day in hours, minutes, seconds and hundredths.
TEST(TimeOfDay, WorkedReadings) {
  struct Case {
    LocalTime at;
    float seconds;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0.0f},     {{0, 0, 1, 0}, 1.0f},        {{12, 0, 0, 0}, 43200.0f},
      {{9, 6, 8, 0}, 32768.0f}, {{18, 12, 16, 0}, 65536.0f}, {{23, 59, 59, 99}, 86399.9921875f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SecondsOfDay(c.at), c.seconds) << c.at.hours << ":" << c.at.minutes;
  // Noon is a tick's reading (786520 * 8640000 / 1573040 is 4320000 exactly).
  Rig rig({12, 0, 0, 0});
  EXPECT_EQ(TimeOfDay(*rig.m), 43200.0f);
  EXPECT_EQ(rig.fake().LocalNsSinceMidnight(), RefTickStartNs(786520));
}

// A tick is 65536 periods of the 1193182 Hz timer clock: every tick of the day starts where the
// timer says, and the count reads it from that nanosecond to the next tick's.
TEST(BiosClock, EveryTickOfTheDayStartsAfter65536TimerPeriods) {
  int64_t bad = 0;
  for (int64_t k = 1; k < kTicksPerDay; ++k) {
    const int64_t start = RefTickStartNs(k);
    if ((pc::TickStartNs(static_cast<int32_t>(k)) != start || pc::TicksSinceMidnight(start) != k ||
         pc::TicksSinceMidnight(start - 1) != k - 1) &&
        ++bad <= 5)
      ADD_FAILURE() << "tick " << k;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(pc::TicksSinceMidnight(0), 0);
  // 18.2 ticks a second: tick 18 starts 988.657 ms after midnight, tick 19 1043.582 ms.
  EXPECT_EQ(pc::TickStartNs(18), 988'657'221);
  EXPECT_EQ(pc::TickStartNs(19), 1'043'582'622);
  EXPECT_EQ(pc::TicksSinceMidnight(1'000'000'000), 18);
}

// 1800B0h ticks make the BIOS's day; the timer's own day is 1573042.68 ticks, so the count reaches
// 1800B0h 146.97 ms before the wall clock's midnight and reads 0 from there, through midnight,
// until the new day's first tick.
TEST(BiosClock, TheDayWrapsAt1800B0hTicks) {
  const int64_t wrap = RefTickStartNs(kTicksPerDay);
  EXPECT_EQ(wrap, 86'399'853'031'642);
  EXPECT_EQ(pc::TicksSinceMidnight(wrap - 1), kTicksPerDay - 1);
  EXPECT_EQ(pc::TicksSinceMidnight(wrap), 0);
  EXPECT_EQ(pc::TicksSinceMidnight(kNsPerDay - 1), 0);
  EXPECT_EQ(pc::DosTimeOfTicks(kTicksPerDay - 1), (LocalTime{23, 59, 59, 94}));
  EXPECT_EQ(pc::DosTimeOfTicks(0), (LocalTime{0, 0, 0, 0}));

  // On the fake clock, from the last tick of the day over midnight.
  Rig rig(RefTickStartNs(kTicksPerDay - 1));
  EXPECT_EQ(TimeOfDay(*rig.m), 86399.9375f);  // 23:59:59.94, nearest float
  rig.fake().Advance(wrap - RefTickStartNs(kTicksPerDay - 1) - 1);
  EXPECT_EQ(TimeOfDay(*rig.m), 86399.9375f);
  rig.fake().Advance(1);
  EXPECT_EQ(TimeOfDay(*rig.m), 0.0f);
  rig.fake().AdvanceTo(kNsPerDay - wrap + RefTickStartNs(1) - 1 +
                       (wrap - RefTickStartNs(kTicksPerDay - 1)));
  EXPECT_EQ(rig.fake().LocalNsSinceMidnight(), RefTickStartNs(1) - 1);
  EXPECT_EQ(TimeOfDay(*rig.m), 0.0f);
  rig.fake().Advance(1);
  EXPECT_EQ(TimeOfDay(*rig.m), 0.05f);  // tick 1: 5.49 hundredths, rounded down
}

// DOS's conversion: hundredths = ticks * 8640000 / 1573040, rounded down, then split. Readings
// grow by 5 or 6 hundredths a tick, so no two ticks read alike.
TEST(BiosClock, DosTimeOfEveryTick) {
  int64_t bad = 0, previous = -1;
  for (int64_t k = 0; k < kTicksPerDay; ++k) {
    const LocalTime t = pc::DosTimeOfTicks(static_cast<int32_t>(k));
    const int64_t n = Hundredths(t);
    const bool fields =
        t.hundredths >= 0 && t.hundredths < 100 && t.seconds < 60 && t.minutes < 60 && t.hours < 24;
    const bool step = previous < 0 || n - previous == 5 || n - previous == 6;
    if ((n != RefDosHundredths(k) || !fields || !step) && ++bad <= 5) ADD_FAILURE() << "tick " << k;
    previous = n;
  }
  EXPECT_EQ(bad, 0);
}

// On the fake clock the reading changes exactly at the ticks, whatever the clock's steps.
TEST(TimeOfDay, StepsOnceATick) {
  const int64_t start = RefWallStartNs({9, 6, 0, 0}) + 12'345;
  Rig rig(start);
  float last = TimeOfDay(*rig.m);
  int changes = 0;
  for (int64_t t = 0; t < 2'000'000'000; t += 1'000'000) {
    rig.fake().AdvanceTo(t);
    const float now = TimeOfDay(*rig.m);
    const bool new_tick = RefTicks(start + t) != RefTicks(start + t - 1'000'000);
    if (t > 0) {
      EXPECT_EQ(now != last, new_tick) << "at " << t;
    }
    changes += now != last;
    last = now;
  }
  // 2 s hold 36 or 37 tick starts.
  EXPECT_EQ(changes, RefTicks(start + 1'999'000'000) - RefTicks(start));
  EXPECT_GE(changes, 36);
}

// Every hundredth of the day reads as the float nearest to it (ties to the even one), checked
// with exact products: a float times 100 needs at most 31 bits.
TEST(TimeOfDay, NearestFloatForEveryHundredthOfTheDay) {
  int64_t bad = 0;
  for (int64_t n = 0; n < kHundredthsPerDay; ++n) {
    const LocalTime at{static_cast<int>(n / 360000), static_cast<int>(n / 6000 % 60),
                       static_cast<int>(n / 100 % 60), static_cast<int>(n % 100)};
    const float t = SecondsOfDay(at);
    const double here = std::fabs(static_cast<double>(t) * 100 - static_cast<double>(n));
    const float up = std::nextafter(t, 1e9f);
    const float down = std::nextafter(t, -1e9f);
    const double above = std::fabs(static_cast<double>(up) * 100 - static_cast<double>(n));
    const double below = std::fabs(static_cast<double>(down) * 100 - static_cast<double>(n));
    uint32_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    const bool nearest = here <= above && here <= below;
    const bool tie = here == above || here == below;
    if (!(nearest && (!tie || (bits & 1) == 0)) && ++bad <= 5)
      ADD_FAILURE() << "N = " << n << " reads " << t;
  }
  EXPECT_EQ(bad, 0);
}

// --- Reseed ---

TEST(ReseedFromClock, ReplacesBitsEightToTwentyThreeWithTheTimeWord) {
  struct Case {
    LocalTime at;
    uint32_t word;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0x0000},  {{0, 0, 1, 0}, 0x3FF0},    {{12, 0, 0, 0}, 0x58E5},
      {{12, 0, 0, 5}, 0x58E4}, {{18, 12, 16, 0}, 0x40F0}, {{18, 12, 16, 5}, 0x40F0},
      {{9, 6, 8, 0}, 0x40E0},  {{9, 6, 8, 5}, 0x40E1},
  };
  for (const Case& c : cases) {
    // The tests' own model gives the worked words, so the effect runs below can trust it.
    EXPECT_EQ(RefReseedWord(SecondsOfDay(c.at)), c.word) << std::hex << c.word;
    // The reseed takes the word of what the clock reads at the first tick that reads c.at or
    // later (12:00:00.00 and 12:00:00.05 are ticks' readings, 09:06:08.00 is not).
    Rig rig(c.at);
    rig.m->memory.generator = 0xFFFFAB;
    ReseedFromClock(*rig.m);
    const uint32_t word = RefReseedWord(RefTimeOfDayAt(RefWallStartNs(c.at)));
    EXPECT_EQ(rig.m->memory.generator, (word << 8) | 0xAB) << std::hex << c.word;
  }
  EXPECT_EQ(RefReseedWord(RefTimeOfDayAt(RefWallStartNs({12, 0, 0, 0}))), 0x58E5u);
  EXPECT_EQ(RefReseedWord(RefTimeOfDayAt(RefWallStartNs({12, 0, 0, 5}))), 0x58E4u);
}

// --- Generator ---

TEST(Generator, NoonGradientPassesDrawTheWorkedValues) {
  Rig rig({12, 0, 0, 0});
  pc::Machine& m = *rig.m;
  ASSERT_EQ(m.memory.generator, 0x050000u);
  ReseedFromClock(m);
  EXPECT_EQ(m.memory.generator, 0x58E500u);
  EXPECT_EQ(RandomBelow(m, 319), 175);
  EXPECT_EQ(RandomBelow(m, 199), 102);
  EXPECT_EQ(RandomBelow(m, 50) + 5, 9);
  EXPECT_EQ(RandomBelow(m, 6), 2);
  EXPECT_EQ(m.memory.generator & 0xFF, 0xC4u);

  ReseedFromClock(m);  // the same time value: only the low bits differ
  EXPECT_EQ(m.memory.generator, 0x58E5C4u);
  EXPECT_EQ(RandomBelow(m, 319), 145);
  EXPECT_EQ(RandomBelow(m, 199), 64);
  EXPECT_EQ(RandomBelow(m, 50) + 5, 20);
  EXPECT_EQ(RandomBelow(m, 6), 5);
}

TEST(Generator, MidnightReseedWithLowBitsZero) {
  Rig rig({0, 0, 0, 0});
  pc::Machine& m = *rig.m;
  ReseedFromClock(m);
  ASSERT_EQ(m.memory.generator, 0u);
  EXPECT_EQ(RandomUnit(m), 12820163.0f / 16777216.0f);
  EXPECT_NEAR(12820163.0 / 16777216.0, 0.76414, 1e-5);

  m.memory.generator = 0;
  EXPECT_EQ(RandomBelow(m, 319), 243);
  EXPECT_EQ(m.memory.generator, 12820163u);
}

TEST(Generator, UnitIsTheStateOverTwoToThe24) {
  Rig rig;
  pc::Machine& m = *rig.m;
  for (uint32_t target : {0u, 1u, 0x800000u, 0xFFFFFFu}) {
    m.memory.generator = RefPreviousState(target);
    const float u = RandomUnit(m);
    EXPECT_EQ(m.memory.generator, target);
    EXPECT_EQ(static_cast<double>(u), target / 16777216.0);
  }
  EXPECT_LT(static_cast<double>(RandomUnit(m)), 1.0);
}

TEST(RandomBelow, ExactProductAtTheEdges) {
  Rig rig;
  pc::Machine& m = *rig.m;
  // 13981013 * 6 / 2^24 = 4.99999988; a product rounded to a float would be 5.
  m.memory.generator = RefPreviousState(13981013);
  EXPECT_EQ(RandomBelow(m, 6), 4);
  ASSERT_EQ(m.memory.generator, 13981013u);
  ASSERT_EQ(13981013.0f / 16777216.0f * 6.0f, 5.0f);  // the trap the exact product avoids

  for (int n : {6, 15, 50, 150, 199, 319, 479, 639}) {
    m.memory.generator = RefPreviousState(0xFFFFFF);
    EXPECT_EQ(RandomBelow(m, static_cast<float>(n)), n - 1) << n;
    m.memory.generator = RefPreviousState(0);
    EXPECT_EQ(RandomBelow(m, static_cast<float>(n)), 0) << n;
  }
}

// Over the whole period every state occurs once, so this checks every state for every factor.
TEST(RandomBelow, EqualsTheIntegerQuotientForEveryStateAndFactor) {
  Rig rig;
  pc::Machine& m = *rig.m;
  for (int n : {6, 15, 50, 150, 199, 319, 479, 639}) {
    int64_t bad = 0;
    for (uint32_t i = 0; i < (1u << 24); ++i) {
      const int r = RandomBelow(m, static_cast<float>(n));
      const auto want = static_cast<int>((static_cast<uint64_t>(m.memory.generator) * n) >> 24);
      if (r != want && ++bad <= 3)
        ADD_FAILURE() << "n " << n << " state " << m.memory.generator << ": " << r;
    }
    EXPECT_EQ(bad, 0) << n;
  }
}

TEST(Generator, FullPeriodAndTheLowByteRule) {
  Rig rig;
  pc::Machine& m = *rig.m;
  const uint32_t start = m.memory.generator;
  std::vector<bool> seen(1u << 24);
  uint32_t low = start & 0xFF;
  int64_t repeats = 0, low_rule_broken = 0;
  for (uint32_t i = 0; i < (1u << 24); ++i) {
    RandomUnit(m);
    const uint32_t s = m.memory.generator;
    ASSERT_LT(s, 1u << 24);
    if (seen[s]) ++repeats;
    seen[s] = true;
    low = (253 * low + 195) % 256;
    if ((s & 0xFF) != low) ++low_rule_broken;
  }
  EXPECT_EQ(repeats, 0);
  EXPECT_EQ(low_rule_broken, 0);
  EXPECT_EQ(m.memory.generator, start);
  // The low byte alone repeats every 256 steps.
  const uint32_t low_start = m.memory.generator & 0xFF;
  for (int i = 1; i <= 256; ++i) {
    RandomUnit(m);
    if (i < 256) {
      EXPECT_NE(m.memory.generator & 0xFF, low_start) << i;
    }
  }
  EXPECT_EQ(m.memory.generator & 0xFF, low_start);
}

TEST(Generator, SameTimeValueRepeatsDrawsOnlyAfterMultiplesOf256) {
  Rig rig({12, 0, 0, 0});
  pc::Machine& m = *rig.m;
  auto draws = [&m](int count) {
    ReseedFromClock(m);
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(RandomBelow(m, 639));
    return out;
  };
  const std::vector<int> first = draws(256);
  EXPECT_EQ(draws(4), std::vector<int>(first.begin(), first.begin() + 4));
  const std::vector<int> third = draws(4);  // 4 draws since the last reseed: the low bits moved
  EXPECT_NE(third, std::vector<int>(first.begin(), first.begin() + 4));
}

// --- The timer ---

// The periods the player counts are whole numbers of 2048 timer counts from its start, also
// after days of running.
TEST(Timer, PeriodsElapsedInvertsPeriodTime) {
  pc::Timer timer;
  const int64_t start = 987'654'321;
  timer.StartPlayer(start);
  EXPECT_EQ(timer.PeriodsElapsed(start), 0);
  EXPECT_EQ(timer.PeriodTimeNs(3) - start, 5'149'256);  // 6144 / 1193182 s, rounded down
  for (int64_t base : {int64_t{0}, int64_t{50'000'000}, int64_t{2'000'000'000}}) {
    for (int64_t k = std::max<int64_t>(1, base); k < base + 20000; ++k) {
      ASSERT_EQ(timer.PeriodsElapsed(timer.PeriodTimeNs(k)), k);
      ASSERT_EQ(timer.PeriodsElapsed(timer.PeriodTimeNs(k) - 1), k - 1);
    }
  }
  timer.StopPlayer();
  EXPECT_EQ(timer.PeriodsElapsed(start + 1'000'000'000), 0);
}

// --- The pacing tone ---

class PacingToneTest : public ::testing::Test {
 protected:
  // An odd moment, so that periods must be counted from the player's start.
  static constexpr int64_t kStart = 1'234'567'891;

  void SetUp() override { rig.fake().AdvanceTo(kStart); }
  int64_t Period(int64_t k) { return kStart + PlayerPeriodsToNs(k); }
  const pc::ToneQueue& queue() { return rig.m->memory.tones; }

  Rig rig{{12, 0, 0, 0}};
};

TEST_F(PacingToneTest, TwoAtOnceThenOneEveryThreePeriodsWithoutABreak) {
  pc::Machine& m = *rig.m;
  constexpr int kCalls = 60;
  int speaker_breaks = 0;
  // Probe the speaker at each period of the run.
  for (int k = 1; k <= 3 * (kCalls - 2); ++k)
    rig.fake().At(Period(k), [&] {
      RunTonePlayer(m);  // the period's interrupt
      speaker_breaks += !m.timer.speaker_on();
    });
  for (int j = 1; j <= kCalls; ++j) {
    PacingTone(m);
    ASSERT_EQ(rig.now(), RefToneReturnNs(kStart, j)) << "call " << j;
    EXPECT_LE(queue().waiting, 2) << "call " << j;
    EXPECT_TRUE(m.timer.player_running());
    if (j >= 3) {
      EXPECT_TRUE(m.timer.speaker_on()) << "call " << j;
      EXPECT_EQ(m.timer.channel2_divisor(), 39) << "call " << j;
      EXPECT_EQ(queue().periods_left, 1) << "call " << j;  // released with one period left
    }
  }
  EXPECT_EQ(speaker_breaks, 0);
  EXPECT_EQ(rig.fake().slept_ns(), PlayerPeriodsToNs(3 * (kCalls - 2)));
}

TEST_F(PacingToneTest, ThirdCallReturnsWhenTheFirstToneHasOnePeriodLeft) {
  pc::Machine& m = *rig.m;
  PacingTone(m);
  PacingTone(m);
  EXPECT_EQ(rig.now(), kStart);
  EXPECT_EQ(queue().waiting, 2);
  EXPECT_FALSE(m.timer.speaker_on());  // no period has fallen yet
  rig.AdvanceTo(Period(1));
  EXPECT_TRUE(m.timer.speaker_on());
  EXPECT_EQ(m.timer.channel2_divisor(), 39);
  EXPECT_EQ(queue().waiting, 1);
  EXPECT_EQ(queue().periods_left, 3);
  PacingTone(m);
  EXPECT_EQ(rig.now(), Period(3));
  EXPECT_EQ(queue().waiting, 2);
}

TEST_F(PacingToneTest, PlayerStopsSevenPeriodsAfterTheLastCallAndStartsAgain) {
  pc::Machine& m = *rig.m;
  for (int j = 0; j < 4; ++j) PacingTone(m);
  ASSERT_EQ(rig.now(), Period(6));
  rig.AdvanceTo(Period(13) - 1);
  EXPECT_TRUE(m.timer.player_running());
  EXPECT_TRUE(m.timer.speaker_on());
  rig.AdvanceTo(Period(13));
  EXPECT_FALSE(m.timer.player_running());
  EXPECT_FALSE(m.timer.speaker_on());
  EXPECT_EQ(queue().waiting, 0);
  EXPECT_EQ(queue().periods_left, 0);

  // Long after: the player starts again, and the pace counts from the new start.
  const int64_t restart = kStart + 5'000'000'000;
  rig.AdvanceTo(restart);
  EXPECT_FALSE(m.timer.player_running());
  for (int j = 1; j <= 6; ++j) {
    PacingTone(m);
    EXPECT_EQ(rig.now(), RefToneReturnNs(restart, j)) << j;
  }
  EXPECT_TRUE(m.timer.player_running());
}

// After a call released at period 6 the queue holds 7 periods of sound; a call that comes W
// periods later waits by the rule: while more than one tone waits or the sounding one has more
// than one period left.
TEST_F(PacingToneTest, SlowWorkBetweenCallsWaitsOnlyAsTheRuleSays) {
  struct Case {
    double work_periods;
    int64_t release_period;  // -1: at once
    bool restarted;
  };
  const Case cases[] = {
      {0, 9, false},    {1, 9, false},  {2.5, 9, false},  {3, -1, false},
      {3.5, -1, false}, {4, 12, false}, {5.5, 12, false}, {6, -1, false},
      {6.5, -1, false}, {7, -1, true},  {40, -1, true},
  };
  for (const Case& c : cases) {
    Rig r({12, 0, 0, 0});
    r.fake().AdvanceTo(kStart);
    pc::Machine& m = *r.m;
    for (int j = 0; j < 4; ++j) PacingTone(m);
    ASSERT_EQ(r.now(), Period(6));
    const auto whole = static_cast<int64_t>(c.work_periods);
    int64_t arrive = Period(6 + whole);
    if (c.work_periods != static_cast<double>(whole))
      arrive = (Period(6 + whole) + Period(7 + whole)) / 2;
    r.fake().AdvanceTo(arrive);
    PacingTone(m);
    EXPECT_EQ(r.now(), c.release_period < 0 ? arrive : Period(c.release_period))
        << "work " << c.work_periods;
    EXPECT_LE(m.memory.tones.waiting, 2);
    if (c.restarted) {
      // A fresh start: this tone and the next go at once, the third waits 3 periods.
      EXPECT_EQ(m.memory.tones.waiting, 1) << "work " << c.work_periods;
      PacingTone(m);
      EXPECT_EQ(r.now(), arrive);
      PacingTone(m);
      EXPECT_EQ(r.now(), arrive + PlayerPeriodsToNs(3));
    }
  }
}

TEST_F(PacingToneTest, KeyPressedDuringTheWaitStaysInTheBuffer) {
  pc::Machine& m = *rig.m;
  PacingTone(m);
  PacingTone(m);
  bool seen_later = false;
  rig.KeyAt(Period(1), {0x1E, 'a'});
  rig.fake().At(Period(2), [&] { seen_later = !m.keyboard.Empty(); });
  PacingTone(m);
  EXPECT_EQ(rig.now(), Period(3));
  EXPECT_TRUE(seen_later);
  EXPECT_EQ(m.keyboard.Pop(), (pc::KeyWord{0x1E, 'a'}));
}

TEST_F(PacingToneTest, SoundRejectsBadValues) {
  pc::Machine& m = *rig.m;
  struct Case {
    int16_t frequency;
    float ticks;
  };
  const Case rejected[] = {
      {30000, -0.1f}, {30000, -1e-30f}, {30000, 65535.5f}, {30000, 1e9f},  {1, 0.1f},
      {36, 0.1f},     {20, 0.1f},       {-1, 0.1f},        {-32768, 0.1f},
  };
  for (const Case& c : rejected) {
    ExpectIllegalFunctionCall([&] { Sound(m, c.frequency, c.ticks); });
    EXPECT_EQ(queue().waiting, 0) << c.frequency << " Hz " << c.ticks;
  }
  const Case accepted[] = {{37, 0.1f}, {0, 0.1f}, {32767, 0.1f}};
  for (const Case& c : accepted) {
    StopTonePlayer(m);
    Sound(m, c.frequency, c.ticks);
    EXPECT_EQ(queue().waiting, 1) << c.frequency;
  }
  // The longest duration passes and is capped.
  StopTonePlayer(m);
  Sound(m, 30000, 65535.4f);
  EXPECT_EQ(queue().waiting, 1);
  EXPECT_EQ(queue().slots[(queue().head) % pc::kToneQueueSlots].length, 65535);
  StopTonePlayer(m);
}

TEST_F(PacingToneTest, FrequencyIsTestedAfterTheWaitAndDurationBefore) {
  pc::Machine& m = *rig.m;
  PacingTone(m);
  PacingTone(m);
  ExpectIllegalFunctionCall([&] { Sound(m, 30000, -1.0f); });
  EXPECT_EQ(rig.now(), kStart);  // refused before any wait
  ExpectIllegalFunctionCall([&] { Sound(m, 36, 0.1f); });
  EXPECT_EQ(rig.now(), Period(3));  // refused only once the wait was over
  EXPECT_EQ(queue().waiting, 1);    // and nothing appended
}

TEST_F(PacingToneTest, ToneLengths) {
  pc::Machine& m = *rig.m;
  struct Case {
    float ticks;
    int length;  // 0: nothing queued
  };
  // q = 22 d rounded (ties to even), length q + q div 2.
  const Case cases[] = {
      {0.1f, 3},    {0.0f, 0},        {0.015625f, 0},   {0.03125f, 1},
      {0.0625f, 1}, {0.125f, 4},      {0.75f, 24},  // 16.5 goes to 16
      {1.0f, 33},   {2978.0f, 65535}, {3000.0f, 65535},
  };
  for (const Case& c : cases) {
    StopTonePlayer(m);
    Sound(m, 30000, c.ticks);
    EXPECT_EQ(queue().waiting, c.length == 0 ? 0 : 1) << c.ticks;
    if (c.length) {
      EXPECT_EQ(queue().slots[queue().head].length, c.length) << c.ticks;
    }
  }
  StopTonePlayer(m);
}

TEST_F(PacingToneTest, EndingTheProgramSilencesASoundingTone) {
  pc::Machine& m = *rig.m;
  StartProgram(m);
  for (int j = 0; j < 3; ++j) PacingTone(m);
  ASSERT_TRUE(m.timer.speaker_on());
  ASSERT_TRUE(m.timer.player_running());
  EXPECT_THROW(EndProgram(m), ProgramExit);
  EXPECT_FALSE(m.timer.speaker_on());
  EXPECT_FALSE(m.timer.player_running());
  EXPECT_EQ(queue().waiting, 0);
  // Nothing plays on afterwards.
  rig.AdvanceTo(Period(100));
  EXPECT_FALSE(m.timer.speaker_on());
}

}  // namespace
}  // namespace nl::saver_test
