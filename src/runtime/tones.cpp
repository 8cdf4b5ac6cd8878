#include "runtime/tones.h"

#include <algorithm>
#include <cmath>

#include "runtime/call_sites.h"
#include "runtime/errors.h"
#include "runtime/stats.h"

namespace nl {
namespace {

// One player period of the tone player, the work of its timer interrupt.
void PlayerPeriod(Machine& m) {
  pc::ToneQueue& q = m.memory.tones;
  if (q.periods_left > 0 && --q.periods_left > 0) return;
  if (q.waiting == 0) {
    StopTonePlayer(m);
    return;
  }
  const pc::Tone& tone = q.slots[q.head];
  q.head = (q.head + 1) % pc::kToneQueueSlots;
  --q.waiting;
  q.periods_left = tone.length;
  // Tones that follow each other sound as one: the speaker stays on between them.
  m.timer.LoadChannel2(tone.divisor);
  m.timer.SetSpeakerGate(true);
}

bool MustWait(int waiting, int periods_left) { return waiting > 1 || periods_left > 1; }

// The first period at which the wait of a new tone ends, if nothing is queued meanwhile.
int64_t ReleasePeriod(const pc::ToneQueue& q) {
  int waiting = q.waiting, left = q.periods_left, next = q.head;
  for (int64_t k = q.periods_done + 1;; ++k) {
    if (left > 0 && --left > 0) {
    } else if (waiting > 0) {
      --waiting;
      left = q.slots[next].length;
      next = (next + 1) % pc::kToneQueueSlots;
    }
    if (!MustWait(waiting, left)) return k;
  }
}

}  // namespace

void RunTonePlayer(Machine& m) {
  if (!m.timer.player_running()) return;
  const int64_t due = m.timer.PeriodsElapsed(m.clock().NowNs());
  pc::ToneQueue& q = m.memory.tones;
  while (m.timer.player_running() && q.periods_done < due) {
    ++q.periods_done;
    PlayerPeriod(m);
  }
}

void StopTonePlayer(Machine& m) {
  m.timer.SetSpeakerGate(false);
  m.timer.StopPlayer();
  m.memory.tones.waiting = 0;
  m.memory.tones.periods_left = 0;
}

void Sound(Machine& m, int16_t frequency, float duration_ticks, const CallSite& where) {
  NoteServiceCall(m);
  const long double d = duration_ticks;
  if (!(d >= 0) || std::nearbyint(d) > 65535) Raise(kErrorIllegalFunctionCall, where);
  // 22 player-period pairs per clock tick: q is the length in units of 1.5 periods.
  const long double q_exact = std::nearbyint(22 * d);  // ties to even in the default mode
  const int64_t q = q_exact > 65535 ? 65535 : static_cast<int64_t>(q_exact);
  if (q == 0) return;
  const int64_t length = std::min<int64_t>(q + q / 2, 65535);

  pc::ToneQueue& tones = m.memory.tones;
  RunTonePlayer(m);
  while (m.timer.player_running() && MustWait(tones.waiting, tones.periods_left)) {
    const int64_t k = ReleasePeriod(tones);
    m.clock().SleepUntilNs(m.timer.PeriodTimeNs(k));
    RunTonePlayer(m);
  }

  if (frequency < 0 || (frequency >= 1 && frequency <= 36)) Raise(kErrorIllegalFunctionCall, where);
  const uint16_t divisor = frequency == 0 ? 0 : static_cast<uint16_t>(1193180 / frequency);
  const int tail = (tones.head + tones.waiting) % pc::kToneQueueSlots;
  tones.slots[tail] = {divisor, static_cast<uint16_t>(length)};
  ++tones.waiting;
  if (!m.timer.player_running()) {
    tones.periods_done = 0;
    tones.periods_left = 0;
    m.timer.StartPlayer(m.clock().NowNs());
  }
  if (ProgramStats& stats = Stats(m); stats.active >= 0) ++stats.runs[stats.active].tones;
}

void PacingTone(Machine& m) { Sound(m, 30000, 0.1f, site::kPacingToneSound); }

}  // namespace nl
