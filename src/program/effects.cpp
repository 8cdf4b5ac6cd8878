/*
 * Runs four endless drawing loops and looks them up by menu key. Each loop opens a CountedRun and
 * switches the screen mode, then repeats a pass: reseed from the clock, pick a random place, size
 * and colour, draw circles, sound the pacing tone and poll the keyboard. The tone sets the speed,
 * because Sound sleeps while earlier tones are still queued. The open run is the active one in
 * ProgramStats, which is how Sound knows where to count its tones.
 */
#include "program/effects.h"

#include "runtime/call_sites.h"
#include "runtime/generator.h"
#include "runtime/poll_key.h"
#include "runtime/screen.h"
#include "runtime/stats.h"
#include "runtime/tones.h"

namespace nl {
namespace {

// Counts one run of an effect for --stats: from its mode switch to its return.
class CountedRun {
 public:
  CountedRun(Machine& m, const char* name) : m_(m), stats_(Stats(m)) {
    stats_.runs.push_back({name, 0, 0, m.clock().NowNs(), 0});
    // An index survives when push_back moves the runs. There is one active slot, so runs must not
    // nest.
    stats_.active = static_cast<int>(stats_.runs.size()) - 1;
  }
  // Also runs while an exception such as ProgramExit from PollKey unwinds the effect.
  ~CountedRun() {
    stats_.runs[stats_.active].end_ns = m_.clock().NowNs();
    stats_.active = -1;
  }
  void Pass() { ++stats_.runs[stats_.active].passes; }

 private:
  Machine& m_;
  ProgramStats& stats_;
};

constexpr Effect kEffects[] = {
    {'1', "GradientDiscs", GradientDiscs},
    {'2', "ScatterCircles", ScatterCircles},
    {'3', "RippleRings", RippleRings},
    {'4', "SpotDiscs", SpotDiscs},
};

}  // namespace

void SetDacColor(Machine& m, const int16_t& index, const int16_t& red, const int16_t& green,
                 const int16_t& blue) {
  NoteServiceCall(m);
  // The index goes first; the three data writes then fill red, green and blue of that entry in
  // turn.
  m.adapter.OutByte(pc::kDacWriteIndexPort, static_cast<uint8_t>(index));
  m.adapter.OutByte(pc::kDacDataPort, static_cast<uint8_t>(red));
  m.adapter.OutByte(pc::kDacDataPort, static_cast<uint8_t>(green));
  m.adapter.OutByte(pc::kDacDataPort, static_cast<uint8_t>(blue));
}

void GradientDiscs(Machine& m) {
  CountedRun run(m, "GradientDiscs");
  SetScreenMode(m, 13, site::kGradientMode);
  for (;;) {
    run.Pass();
    ReseedFromClock(m);
    const int16_t x = RandomBelow(m, 319);
    const int16_t y = RandomBelow(m, 199);
    const int16_t rings = static_cast<int16_t>(RandomBelow(m, 50) + 5);
    const int16_t hue = RandomBelow(m, 6);
    // With 5 rings v runs 51, 38, 26, 13, 0, so a disc fades to black at its rim.
    for (int16_t i = 1; i <= rings; ++i) {
      // Equal to 63 - floor(63 * (i / R)) for every R from 5 to 54.
      const int16_t v = static_cast<int16_t>(63 - 63 * i / rings);
      const int16_t zero = 0;
      // Hues 0 to 2 light one component, hues 3 to 5 light two.
      const bool red = hue == 0 || hue == 3 || hue == 5;
      const bool green = hue == 1 || hue == 4 || hue == 5;
      const bool blue = hue == 2 || hue == 3 || hue == 4;
      // Entries 17 to 70 at most, so 0 to 15 keep their colours. Earlier discs still on screen
      // change colour with the entries they share.
      const int16_t index = static_cast<int16_t>(16 + i);
      SetDacColor(m, index, red ? v : zero, green ? v : zero, blue ? v : zero);
      DrawCircle(m, x, y, i, index, site::kGradientRing);
      DrawCircle(m, x, static_cast<int16_t>(y + 1), i, index, site::kGradientRingBelow);
      // Tested after each ring, so a key can leave a disc unfinished.
      if (KeyTest(m)) return;
      PacingTone(m);
    }
    if (KeyTest(m)) return;
  }
}

void ScatterCircles(Machine& m) {
  CountedRun run(m, "ScatterCircles");
  SetScreenMode(m, 12, site::kScatterMode);
  for (;;) {
    run.Pass();
    ReseedFromClock(m);
    const int16_t x = RandomBelow(m, 639);
    const int16_t y = RandomBelow(m, 479);
    const int16_t r = static_cast<int16_t>(RandomBelow(m, 150) + 10);
    const int16_t c = static_cast<int16_t>(RandomBelow(m, 15) + 1);
    DrawCircle(m, x, y, r, c, site::kScatterCircle);
    PacingTone(m);
    if (KeyTest(m)) return;
  }
}

void RippleRings(Machine& m) {
  CountedRun run(m, "RippleRings");
  SetScreenMode(m, 12, site::kRippleMode);
  for (;;) {
    run.Pass();
    ReseedFromClock(m);
    const int16_t x = RandomBelow(m, 639);
    const int16_t y = RandomBelow(m, 479);
    const int16_t outer = static_cast<int16_t>(RandomBelow(m, 150) + 10);
    const int16_t c = static_cast<int16_t>(RandomBelow(m, 15) + 1);
    // The outer radius is at least 10, so this never falls below 0, which DrawCircle would reject;
    // 10 gives radii 10, 8, 6, 4, 2, 0.
    const int16_t inner = static_cast<int16_t>(outer - 10);
    for (int16_t radius = outer; radius >= inner; radius = static_cast<int16_t>(radius - 2)) {
      DrawCircle(m, x, y, radius, c, site::kRippleRing);
      PacingTone(m);
    }
    if (KeyTest(m)) return;
  }
}

void SpotDiscs(Machine& m) {
  CountedRun run(m, "SpotDiscs");
  SetScreenMode(m, 8, site::kSpotMode);
  for (;;) {
    run.Pass();
    ReseedFromClock(m);
    const int16_t x = RandomBelow(m, 639);
    const int16_t y = RandomBelow(m, 199);
    const int16_t c = static_cast<int16_t>(RandomBelow(m, 15) + 1);
    for (int16_t radius = 0; radius <= 14; ++radius)
      DrawCircle(m, x, y, radius, c, site::kSpotCircle);
    // One tone for the whole spot of 15 circles, not one for each circle.
    PacingTone(m);
    if (KeyTest(m)) return;
  }
}

std::span<const Effect> Effects() { return kEffects; }

const Effect* FindEffect(char menu_key) {
  for (const Effect& e : kEffects)
    if (e.menu_key == menu_key) return &e;
  return nullptr;
}

}  // namespace nl
