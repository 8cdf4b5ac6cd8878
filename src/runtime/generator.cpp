#include "runtime/generator.h"

#include <bit>
#include <cmath>

#include "pc/bios_clock.h"

namespace nl {
namespace {

constexpr uint32_t kMultiplier = 0xFD43FD;
constexpr uint32_t kIncrement = 0xC39EC3;
constexpr uint32_t kStateMask = 0xFFFFFF;

}  // namespace

float TimeOfDay(Machine& m) { return SecondsOfDay(pc::DosTimeOfDay(m.clock())); }

float SecondsOfDay(const pc::LocalTime& t) {
  const int32_t n = ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  // Dividing in double and rounding once to float gives the nearest float for every N.
  return static_cast<float>(static_cast<double>(n) / 100.0);
}

void ReseedFromClock(Machine& m) {
  const auto bits = std::bit_cast<uint64_t>(static_cast<double>(TimeOfDay(m)));
  const uint32_t w = static_cast<uint32_t>((bits >> 48) ^ ((bits >> 32) & 0xFFFF));
  m.memory.generator = (m.memory.generator & 0xFF) | (w << 8);
}

float RandomUnit(Machine& m) {
  m.memory.generator = (kMultiplier * m.memory.generator + kIncrement) & kStateMask;
  return static_cast<float>(m.memory.generator) / 16777216.0f;  // exact: at most 24 bits
}

int16_t RandomBelow(Machine& m, float n) {
  const float u = RandomUnit(m);
  // The product needs up to 34 significant bits: a float product could round up to n.
  return static_cast<int16_t>(std::floor(static_cast<double>(u) * static_cast<double>(n)));
}

}  // namespace nl
