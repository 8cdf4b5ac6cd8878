#include "pc/bios_clock.h"

namespace nl::pc {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kHundredthsPerDay = 8'640'000;

}  // namespace

int32_t TicksSinceMidnight(int64_t ns) {
  // ns * kPitHz would overflow 64 bits late in the day: split into whole seconds and the rest.
  const int64_t seconds = ns / kNsPerSecond, rest = ns % kNsPerSecond;
  const int64_t periods = seconds * kPitHz + rest * kPitHz / kNsPerSecond;
  const int64_t ticks = periods / kTickPitPeriods;
  return ticks >= kTicksPerDay ? 0 : static_cast<int32_t>(ticks);
}

int64_t TickStartNs(int32_t ticks) {
  // The least ns with ns * kPitHz / 1e9 >= ticks * 65536.
  const int64_t periods = static_cast<int64_t>(ticks) * kTickPitPeriods;
  const int64_t seconds = periods / kPitHz, rest = periods % kPitHz;
  return seconds * kNsPerSecond + (rest * kNsPerSecond + kPitHz - 1) / kPitHz;
}

LocalTime DosTimeOfTicks(int32_t ticks) {
  const int64_t h = static_cast<int64_t>(ticks) * kHundredthsPerDay / kTicksPerDay;
  return {static_cast<int>(h / 360000), static_cast<int>(h / 6000 % 60),
          static_cast<int>(h / 100 % 60), static_cast<int>(h % 100)};
}

LocalTime DosTimeOfDay(Clock& clock) {
  return DosTimeOfTicks(TicksSinceMidnight(clock.LocalNsSinceMidnight()));
}

}  // namespace nl::pc
