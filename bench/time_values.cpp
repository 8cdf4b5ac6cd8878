// How often the time of day that the passes reseed from changes, for each effect at four times of
// day: values a second and passes per value, with the time read in whole hundredths of the wall
// clock (as before the BIOS tick count) and in whole clock ticks (as now).
//
// On the fake clock, so drawing takes no time and the pace is the tones' alone. Each model is
// simulated pass by pass (its draws decide how many tones a GradientDiscs disc takes); the tick
// model is also run through the program itself, and both counts are printed.
//
// Usage: nightlights_time_values [SECONDS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pc/bios_clock.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "program/effects.h"
#include "runtime/generator.h"
#include "runtime/stats.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// The time value read at a wall time since midnight.
float HundredthsReading(int64_t wall_ns) {
  const int64_t n = wall_ns / 10'000'000 % 8'640'000;
  return static_cast<float>(static_cast<double>(n) / 100.0);
}
float TickReading(int64_t wall_ns) {
  return nl::SecondsOfDay(nl::pc::DosTimeOfTicks(nl::pc::TicksSinceMidnight(wall_ns)));
}

// When the j-th tone (1, 2, ...) returns: the first two at once, then one every 3 periods.
int64_t ToneReturnNs(int64_t j) { return nl::pc::PlayerPeriodsToNs(j <= 2 ? 0 : 3 * (j - 2)); }

struct Count {
  int64_t passes = 0, values = 0, words = 0;  // words: reseed words W, which drop 3 bits of t
};

// Passes of `effect` (its menu key) for `seconds` from `wall_start_ns`, counting the changes of
// the time value between successive reseeds.
Count Simulate(char effect, int64_t wall_start_ns, double seconds, float (*reading)(int64_t)) {
  uint32_t s = 0x050000;
  const auto below = [&s](int n) {
    s = (0xFD43FDu * s + 0xC39EC3u) & 0xFFFFFFu;
    return static_cast<int>((static_cast<uint64_t>(s) * static_cast<uint64_t>(n)) >> 24);
  };
  Count c;
  int64_t tones = 0, now = 0;
  float last = -1;
  uint32_t last_word = 0x10000;
  while (now < static_cast<int64_t>(seconds * kNsPerSecond)) {
    const float t = reading((wall_start_ns + now) % (86'400 * kNsPerSecond));
    ++c.passes;
    if (t != last) ++c.values;
    last = t;
    const double d = t;
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof d);
    __builtin_memcpy(&bits, &d, sizeof bits);
    const auto word = static_cast<uint32_t>(((bits >> 48) ^ (bits >> 32)) & 0xFFFF);
    if (word != last_word) ++c.words;
    last_word = word;
    s = (s & 0xFF) | (word << 8);
    switch (effect) {
      case '1':
        below(319), below(199);
        tones += below(50) + 5;
        below(6);
        break;
      case '2':
        below(639), below(479), below(150), below(15);
        tones += 1;
        break;
      case '3':
        below(639), below(479), below(150), below(15);
        tones += 6;
        break;
      case '4':
        below(639), below(199), below(15);
        tones += 1;
        break;
    }
    now = ToneReturnNs(tones);
  }
  return c;
}

// A fake clock that counts the changes of the time value the program reads.
class CountingClock final : public nl::pc::Clock {
 public:
  explicit CountingClock(int64_t wall_start_ns) : fake_(wall_start_ns) {}
  int64_t NowNs() override { return fake_.NowNs(); }
  void SleepUntilNs(int64_t deadline_ns) override { fake_.SleepUntilNs(deadline_ns); }
  void WaitUntilNs(nl::pc::Waitable& w, int64_t deadline_ns) override {
    fake_.WaitUntilNs(w, deadline_ns);
  }
  int64_t LocalNsSinceMidnight() override {
    const int64_t wall = fake_.LocalNsSinceMidnight();
    const float t = TickReading(wall);
    if (t != last_) ++values;
    last_ = t;
    return wall;
  }
  nl::pc::FakeClock& fake() { return fake_; }
  int64_t values = 0;

 private:
  nl::pc::FakeClock fake_;
  float last_ = -1;
};

Count RunProgram(const nl::Effect& effect, int64_t wall_start_ns, double seconds) {
  auto clock = std::make_unique<CountingClock>(wall_start_ns);
  CountingClock* c = clock.get();
  nl::pc::Machine m(nl::pc::AdapterKind::kVga, std::move(clock),
                    std::make_unique<nl::pc::MemoryHandles>(true, true));
  // The key comes just before the first pass that would start after `seconds`.
  c->fake().At(static_cast<int64_t>(seconds * kNsPerSecond) - 1, [&m] {
    m.keyboard.Push({0x1E, 'a'});
  });
  effect.run(m);
  return {nl::Stats(m).runs.back().passes, c->values, 0};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  struct When {
    const char* label;
    int64_t wall_ns;
  };
  const When times[] = {
      {"00:10:00", 600 * kNsPerSecond},
      {"09:30:00", (9 * 3600 + 30 * 60) * kNsPerSecond},
      {"12:00:00", 12 * 3600 * kNsPerSecond},
      {"20:00:00", 20 * 3600 * kNsPerSecond},
  };
  std::printf("%.0f s of each effect on the fake clock, from each wall time\n", seconds);
  std::printf("%-15s %-9s | %-41s | %-41s | %s\n", "effect", "start",
              "hundredths: values/s, passes/value, W/s", "ticks: values/s, passes/value, W/s",
              "ticks through the program");
  for (const nl::Effect& effect : nl::Effects()) {
    for (const When& w : times) {
      const Count before = Simulate(effect.menu_key, w.wall_ns, seconds, HundredthsReading);
      const Count after = Simulate(effect.menu_key, w.wall_ns, seconds, TickReading);
      const Count program = RunProgram(effect, w.wall_ns, seconds);
      const auto figures = [seconds](const Count& c) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%6.2f/s, %5.2f passes/value, %6.2f W/s",
                      static_cast<double>(c.values) / seconds,
                      static_cast<double>(c.passes) / static_cast<double>(c.values),
                      static_cast<double>(c.words) / seconds);
        return std::string(buf);
      };
      std::printf("%-15s %-9s | %-41s | %-41s | %lld passes, %lld values%s\n",
                  std::string(effect.name).c_str(), w.label, figures(before).c_str(),
                  figures(after).c_str(), static_cast<long long>(program.passes),
                  static_cast<long long>(program.values),
                  program.passes == after.passes && program.values == after.values
                      ? " (= the simulation)"
                      : " (differs from the simulation!)");
    }
  }
  return 0;
}
