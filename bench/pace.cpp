// Pace of the effects on the real clock, run in this process on a machine of its own.
//
// For each effect: a run of N seconds (default 10) ended by a key, with
//   - the tones it queued against the wait rule (after the first two, one tone every 3 player
//     periods, so n tones take 3n - 7 periods),
//   - how late each pacing sleep woke (the actual wake-up minus its deadline), p50, p99 and max,
//   - the time from the key's arrival in the keyboard buffer to the effect's return, over the long
//     run and over short runs ended at random moments.
// Then the idle menu: the time from a key to the start of the effect it chooses.
//
// Usage: nightlights_pace [SECONDS] [TRIALS]
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/thread_timing.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "program/effects.h"
#include "program/program.h"
#include "runtime/lifecycle.h"
#include "runtime/stats.h"
#include "support/memory_handles.h"

namespace {

using nl::pc::Machine;

constexpr double kPeriodS = static_cast<double>(nl::pc::kPlayerPeriodPitTicks) / nl::pc::kPitHz;

// The real clock, noting how late each sleep to a future deadline woke. Sleeps whose deadline had
// already passed (the drawing took longer than the pace) are counted apart: they do not sleep.
class RecordingClock final : public nl::pc::Clock {
 public:
  RecordingClock() { late_ns.reserve(1 << 16); }
  int64_t NowNs() override { return real_.NowNs(); }
  void SleepUntilNs(int64_t deadline_ns) override {
    if (real_.NowNs() >= deadline_ns) {
      ++already_due;
      return;
    }
    real_.SleepUntilNs(deadline_ns);
    late_ns.push_back(real_.NowNs() - deadline_ns);
  }
  void WaitUntilNs(nl::pc::Waitable& w, int64_t deadline_ns) override {
    real_.WaitUntilNs(w, deadline_ns);
  }
  int64_t LocalNsSinceMidnight() override { return real_.LocalNsSinceMidnight(); }

  std::vector<int64_t> late_ns;
  int64_t already_due = 0;

 private:
  nl::pc::RealClock real_;
};

struct Fixture {
  Fixture() {
    auto c = std::make_unique<RecordingClock>();
    clock = c.get();
    m = std::make_unique<Machine>(nl::pc::AdapterKind::kVga, std::move(c),
                                  std::make_unique<nl::pc::MemoryHandles>(true, true));
    nl::StartProgram(*m);
  }
  RecordingClock* clock;
  std::unique_ptr<Machine> m;
};

double Percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
  return static_cast<double>(v[std::min(i, v.size() - 1)]);
}

// The program thread as the program runs it; NIGHTLIGHTS_PLAIN_THREAD=1 leaves it as it is, for
// comparison.
void FineSlack() {
  const char* plain = std::getenv("NIGHTLIGHTS_PLAIN_THREAD");
  if (!plain || std::string(plain) != "1") nl::host::PrepareTimingThread();
}

struct EffectCase {
  const char* name;
  void (*run)(Machine&);
  int tones_between_key_tests;
};

constexpr EffectCase kEffects[] = {
    {"GradientDiscs", nl::GradientDiscs, 1},
    {"ScatterCircles", nl::ScatterCircles, 1},
    {"RippleRings", nl::RippleRings, 6},
    {"SpotDiscs", nl::SpotDiscs, 1},
};

struct RunResult {
  nl::EffectRun run;
  int64_t key_ns = 0;
  double cpu_s = 0;
  int64_t run_queue_ns = 0;  // time the thread was ready to run but waited for a CPU
};

struct ThreadSched {
  int64_t on_cpu_ns = 0, run_queue_ns = 0;
};

ThreadSched ReadThreadSched() {
  ThreadSched t;
  std::ifstream f("/proc/thread-self/schedstat");
  f >> t.on_cpu_ns >> t.run_queue_ns;
  return t;
}

// Runs one effect until a key is pushed `seconds` after its start.
RunResult RunEffect(Fixture& f, const EffectCase& effect, double seconds) {
  RunResult result;
  rusage usage{};
  std::thread program([&] {
    FineSlack();
    const ThreadSched before = ReadThreadSched();
    effect.run(*f.m);
    getrusage(RUSAGE_THREAD, &usage);
    const ThreadSched after = ReadThreadSched();
    result.run_queue_ns = after.run_queue_ns - before.run_queue_ns;
  });
  // This thread sleeps on a clock of its own: the machine's records only the program's sleeps.
  nl::pc::RealClock host;
  host.SleepUntilNs(host.NowNs() + static_cast<int64_t>(seconds * 1e9));
  result.key_ns = host.NowNs();
  f.m->keyboard.Push({0x2D, 'x'});
  program.join();
  result.run = nl::Stats(*f.m).runs.back();
  result.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int trials = argc > 2 ? std::atoi(argv[2]) : 20;
  std::mt19937 random(12345);

  std::printf("Player period %.4f ms; steady pace %.3f tones/s\n", kPeriodS * 1e3,
              1.0 / (3 * kPeriodS));
  for (const EffectCase& effect : kEffects) {
    Fixture f;
    const RunResult r = RunEffect(f, effect, seconds);
    const std::vector<int64_t> late = f.clock->late_ns;
    const double run_s = static_cast<double>(r.run.end_ns - r.run.start_ns) / 1e9;
    const auto expected = static_cast<int64_t>(std::floor((run_s / kPeriodS + 7) / 3));
    std::printf(
        "%-14s %.3f s: %lld tones, wait rule %lld (%+lld); %lld passes; program thread CPU "
        "%.3f s (%.2f%% of a core)\n",
        effect.name, run_s, static_cast<long long>(r.run.tones), static_cast<long long>(expected),
        static_cast<long long>(r.run.tones - expected), static_cast<long long>(r.run.passes),
        r.cpu_s, 100 * r.cpu_s / run_s);
    std::printf(
        "%-14s late wake-ups over %zu sleeps (%lld not needed): p50 %.1f us, p99 %.1f us, max "
        "%.1f us; waited for a CPU %.1f ms in all\n",
        "", late.size(), static_cast<long long>(f.clock->already_due), Percentile(late, 50) / 1e3,
        Percentile(late, 99) / 1e3, Percentile(late, 100) / 1e3,
        static_cast<double>(r.run_queue_ns) / 1e6);

    // Short runs ended at random moments: key to return, against the time between key tests.
    std::vector<int64_t> latency{r.run.end_ns - r.key_ns};
    std::uniform_real_distribution<double> when(0.05, 0.4);
    for (int i = 0; i < trials; ++i) {
      const RunResult t = RunEffect(f, effect, when(random));
      latency.push_back(t.run.end_ns - t.key_ns);
    }
    const double bound_ms = effect.tones_between_key_tests * 3 * kPeriodS * 1e3;
    std::printf(
        "%-14s key to return over %zu keys: p50 %.3f ms, max %.3f ms (key tests every %d tone%s "
        "= %.3f ms; max - that = %.3f ms)\n",
        "", latency.size(), Percentile(latency, 50) / 1e6, Percentile(latency, 100) / 1e6,
        effect.tones_between_key_tests, effect.tones_between_key_tests > 1 ? "s" : "", bound_ms,
        Percentile(latency, 100) / 1e6 - bound_ms);
  }

  // The idle menu: it rests in its key wait; a key must wake it at once.
  {
    Fixture f;
    std::thread program([&] {
      FineSlack();
      nl::RunProgram(*f.m);
    });
    nl::pc::RealClock host;
    std::vector<int64_t> keys;
    for (int i = 0; i < trials; ++i) {
      host.SleepUntilNs(host.NowNs() + 200'000'000);  // long enough to be resting
      keys.push_back(host.NowNs());
      f.m->keyboard.Push({0x03, '2'});
      host.SleepUntilNs(host.NowNs() + 30'000'000);
      f.m->keyboard.Push({0x2D, 'x'});
    }
    host.SleepUntilNs(host.NowNs() + 100'000'000);
    f.m->keyboard.Push({0x01, 0x1B});
    program.join();
    std::vector<int64_t> wake;
    for (size_t i = 0; i < keys.size() && i < nl::Stats(*f.m).runs.size(); ++i)
      wake.push_back(nl::Stats(*f.m).runs[i].start_ns - keys[i]);
    std::printf("Idle menu, key to the effect's start over %zu keys: p50 %.1f us, max %.1f us\n",
                wake.size(), Percentile(wake, 50) / 1e3, Percentile(wake, 100) / 1e3);
  }
  return 0;
}
