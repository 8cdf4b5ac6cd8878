#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/adapter.h"
#include "pc/clock.h"
#include "pc/handles.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/timer.h"

namespace nl::pc {

// One run of an effect, for --stats.
struct EffectRun {
  std::string name;
  int64_t passes = 0;
  int64_t tones = 0;
  int64_t start_ns = 0, end_ns = 0;
};

// The whole PC the program runs on. Every procedure of the program gets it by reference; nothing
// of a run lives anywhere else, so many machines can run in one process.
class Machine {
 public:
  Machine(AdapterKind kind, std::unique_ptr<Clock> clock, std::unique_ptr<StdHandles> handles);

  Adapter adapter;
  KeyBuffer keyboard;
  Timer timer;
  ProgramMemory memory;

  Clock& clock() { return *clock_; }
  StdHandles& handles() { return *handles_; }

  // Asked from outside (a signal, a closed window): the program ends through its end actions at
  // its next key poll.
  void RequestStop();
  bool stop_requested() const { return stop_requested_.load(std::memory_order_acquire); }

  // Counts calls of the display, text and tone services, so that the key poll can tell a loop
  // that does nothing but poll.
  void NoteServiceCall() { ++service_calls_; }
  uint64_t service_calls() const { return service_calls_; }
  int empty_polls = 0;
  uint64_t service_calls_at_last_poll = 0;

  std::vector<EffectRun> effect_runs;
  int active_run = -1;  // index into effect_runs while an effect runs
  // What the screen showed when the program ended, before the end actions changed it.
  std::optional<Snapshot> final_screen;
  int exit_code = 0;

 private:
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<StdHandles> handles_;
  std::atomic<bool> stop_requested_{false};
  uint64_t service_calls_ = 0;
};

}  // namespace nl::pc
