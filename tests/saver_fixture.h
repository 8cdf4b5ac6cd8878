#pragma once
// A machine on a fake clock for the saver cycle and the effects, and a small model of the
// generator and the pace, written out longhand so that the tests do not lean on the code they
// check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "pc/machine.h"
#include "pc/timer.h"
#include "runtime/errors.h"
#include "runtime/generator.h"
#include "runtime/poll_key.h"
#include "runtime/tones.h"
#include "schedule/program_fibre.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace nl::saver_test {

inline constexpr int64_t kHundredthNs = 10'000'000;
inline constexpr int64_t kHundredthsPerDay = 8'640'000;
inline constexpr int64_t kNsPerDay = 86'400'000'000'000;
inline constexpr int64_t kTicksPerDay = 0x1800B0;

inline int64_t Hundredths(pc::LocalTime t) {
  return ((t.hours * 60LL + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

// Wide enough for nanoseconds times timer periods.
__extension__ typedef __int128 Wide;

// The BIOS tick count at a wall time since midnight: whole ticks of 65536 / 1193182 s; from
// 1800B0h on, before the wall clock's midnight, it reads 0.
inline int64_t RefTicks(int64_t wall_ns) {
  const auto ticks = static_cast<int64_t>(static_cast<Wide>(wall_ns % kNsPerDay) * 1193182 /
                                          (static_cast<Wide>(65536) * 1'000'000'000));
  return ticks >= kTicksPerDay ? 0 : ticks;
}

// DOS's hundredths since midnight for a tick count.
inline int64_t RefDosHundredths(int64_t ticks) { return ticks * kHundredthsPerDay / kTicksPerDay; }

// The wall time at which tick `ticks` begins.
inline int64_t RefTickStartNs(int64_t ticks) {
  const Wide scaled = static_cast<Wide>(ticks) * 65536 * 1'000'000'000;
  return static_cast<int64_t>((scaled + 1193182 - 1) / 1193182);
}

// The first moment at which DOS's time of day reads `dos` or later: the start of the first tick
// whose hundredths reach it.
inline int64_t RefWallStartNs(pc::LocalTime dos) {
  const int64_t n = Hundredths(dos);
  return RefTickStartNs((n * kTicksPerDay + kHundredthsPerDay - 1) / kHundredthsPerDay);
}

// The fake clock, with a probe on each reading of the time of day. The effects read it once per
// pass, at the reseed, so the probe sees the machine between two passes.
class ProbeClock final : public pc::Clock {
 public:
  explicit ProbeClock(int64_t wall_start_ns) : fake_(wall_start_ns) {}
  int64_t NowNs() override { return fake_.NowNs(); }
  void SleepUntilNs(int64_t deadline_ns) override { fake_.SleepUntilNs(deadline_ns); }
  void WaitUntilNs(pc::Waitable& w, int64_t deadline_ns) override {
    fake_.WaitUntilNs(w, deadline_ns);
  }
  int64_t LocalNsSinceMidnight() override {
    if (on_time_of_day) on_time_of_day();
    return fake_.LocalNsSinceMidnight();
  }
  pc::FakeClock& fake() { return fake_; }

  std::function<void()> on_time_of_day;

 private:
  pc::FakeClock fake_;
};

// A VGA machine whose keys come from its keyboard buffer, on a probe clock that starts when
// DOS's time of day first reads `start`.
// With `on_fibre`, the machine's clock is a ProgramFibre over the probe clock, as when a display's
// loop runs the program: RunStepped() then runs it.
struct Rig {
  explicit Rig(pc::LocalTime start = {12, 0, 0, 0}, bool input_console = true,
               bool on_fibre = false)
      : Rig(RefWallStartNs(start), input_console, on_fibre) {}
  explicit Rig(int64_t wall_start_ns, bool input_console = true, bool on_fibre = false) {
    auto clock_owner = std::make_unique<ProbeClock>(wall_start_ns);
    clock = clock_owner.get();
    std::unique_ptr<pc::Clock> machine_clock = std::move(clock_owner);
    if (on_fibre) {
      auto fibre_owner = std::make_unique<schedule::ProgramFibre>(std::move(machine_clock));
      fibre = fibre_owner.get();
      machine_clock = std::move(fibre_owner);
    }
    auto handles_owner = std::make_unique<pc::MemoryHandles>(input_console, true);
    handles = handles_owner.get();
    m = std::make_unique<pc::Machine>(pc::AdapterKind::kVga, std::move(machine_clock),
                                      std::move(handles_owner));
  }
  // Runs `body` on the fibre as a display's loop would: a step whenever it is due, the clock
  // moved meanwhile to its deadline or to the next scheduled action, whichever comes first.
  void RunStepped(std::function<void()> body) {
    fibre->Start(std::move(body));
    while (!fibre->done()) {
      if (fibre->Due()) {
        fibre->Step();
        continue;
      }
      const int64_t next = std::min(fibre->due_ns(), fake().NextActionNs());
      if (next == pc::kNoDeadline) throw std::logic_error("a wait that nothing ends");
      fake().AdvanceTo(std::max(next, now()));
    }
  }
  pc::FakeClock& fake() { return clock->fake(); }
  int64_t now() { return clock->NowNs(); }
  void Key(pc::KeyWord key) { ASSERT_TRUE(m->keyboard.Push(key)); }
  void KeyAt(int64_t ns, pc::KeyWord key) {
    fake().At(ns, [this, key] { m->keyboard.Push(key); });
  }
  // Moves the clock, then lets the tone player catch up, as its interrupt would have.
  void AdvanceTo(int64_t ns) {
    fake().AdvanceTo(ns);
    RunTonePlayer(*m);
  }

  ProbeClock* clock;
  schedule::ProgramFibre* fibre = nullptr;
  pc::MemoryHandles* handles;
  std::unique_ptr<pc::Machine> m;
};

// The nearest float to n / 100.
inline float RefTimeOfDay(int64_t n) {
  return static_cast<float>(static_cast<double>(n % kHundredthsPerDay) / 100.0);
}

// The time of day the program reads at a wall time since midnight.
inline float RefTimeOfDayAt(int64_t wall_ns) {
  return RefTimeOfDay(RefDosHundredths(RefTicks(wall_ns)));
}

// The high 16-bit word of t widened to a double, XOR the next one, from the parts of t.
inline uint32_t RefReseedWord(float t) {
  if (t == 0) return 0;
  int e = 0;
  const double fraction = std::frexp(static_cast<double>(t), &e);  // t = fraction * 2^e
  const auto exponent_field = static_cast<uint32_t>(e - 1 + 1023);
  // Bits 51 to 32 of the mantissa; t has 23 fraction bits, so the cut is a plain floor.
  const auto top20 = static_cast<uint32_t>(std::ldexp(2 * fraction - 1, 20));
  const uint32_t high = (exponent_field << 4) | (top20 >> 16);
  return high ^ (top20 & 0xFFFF);
}

// The generator in 64-bit integers.
struct RefGenerator {
  uint32_t s = 0x050000;
  void Reseed(float t) { s = (s & 0xFF) | (RefReseedWord(t) << 8); }
  uint32_t Step() {
    s = static_cast<uint32_t>((16598013ULL * s + 12820163ULL) % 16777216ULL);
    return s;
  }
  int Below(int n) { return static_cast<int>((static_cast<uint64_t>(Step()) * n) >> 24); }
};

// The state before `s`: the step run backwards.
inline uint32_t RefPreviousState(uint32_t s) {
  uint32_t inverse = 16598013u;  // Newton's iteration for the inverse of an odd number mod 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - 16598013u * inverse;
  return ((s - 12820163u) * inverse) & 0xFFFFFFu;
}

// When the j-th pacing tone (1, 2, ...) returns, the player idle at t0 and no time spent between
// calls: the first two at once, then one every 3 player periods counted from the player's start.
inline int64_t RefToneReturnNs(int64_t t0, int64_t j) {
  return t0 + pc::PlayerPeriodsToNs(std::max<int64_t>(0, 3 * (j - 2)));
}

// Runs `f` and expects it to raise error 5.
template <typename F>
void ExpectIllegalFunctionCall(F&& f) {
  try {
    f();
    ADD_FAILURE() << "no error raised";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.number, kErrorIllegalFunctionCall);
  }
}

}  // namespace nl::saver_test
