#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "pc/adapter.h"
#include "pc/clock.h"
#include "pc/handles.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/timer.h"

namespace nl::pc {

// The whole PC the program runs on. Every procedure of the program gets it by reference; nothing
// of a run lives anywhere else, so many machines can run in one process.
class Machine {
 public:
  Machine(AdapterKind kind, std::unique_ptr<Clock> clock, std::unique_ptr<StdHandles> handles);

  Adapter adapter;
  KeyBuffer keyboard;
  Timer timer;
  ProgramMemory memory;

  // The program's clock: the host's, or one put on top of it (OverlayClock).
  Clock& clock() { return overlay_ ? *overlay_ : *clock_; }
  // The clock the machine was made with, under any overlay.
  Clock& host_clock() { return *clock_; }
  StdHandles& handles() { return *handles_; }

  // Stamps keys with their arrival on the host's clock and gives what is ready when a key was
  // pushed (seen by the program yet or not) or a stop was asked for: for a clock that runs the
  // program behind the host's (schedule::BatchSleeps). Called before the program thread starts.
  Waitable& StampKeyArrivals();
  // Puts `clock` between the program and the host's clock. Called before the program starts.
  void OverlayClock(std::unique_ptr<Clock> clock) { overlay_ = std::move(clock); }

  // Asked from outside (a signal, a closed window): the program ends through its end actions at
  // its next key poll. Ends every wait below at once, now and later.
  void RequestStop();
  // Also called at RequestStop(), from the thread that asks: for a loop that runs the program
  // itself and must look again. Set before the program starts.
  void OnStopRequest(std::function<void()> wake) { on_stop_ = std::move(wake); }
  bool stop_requested() const { return stop_requested_.load(std::memory_order_acquire); }

  // Waits until a key is in the buffer, the program is asked to stop or the deadline passes
  // (kNoDeadline: none).
  void WaitForKeyUntilNs(int64_t deadline_ns);
  // Waits until redirected standard input has a byte or its end, the program is asked to stop
  // or the deadline passes (kNoDeadline: none).
  void WaitForInputByteUntilNs(int64_t deadline_ns);

  // State that a layer above keeps with this machine (the program's statistics, say), made on
  // first use and living as long as the machine. T must be default-constructible.
  template <class T>
  T& Attached() {
    // A few kinds at most, looked up at every service call: a short list beats hashing the
    // type's name each time.
    const std::type_info& kind = typeid(T);
    for (auto& [k, slot] : attached_)
      if (*k == kind) return *static_cast<T*>(slot.get());
    attached_.emplace_back(&kind, std::make_shared<T>());
    return *static_cast<T*>(attached_.back().second.get());
  }

  // What the screen showed when the program ended, before the end actions changed it.
  std::optional<Snapshot> final_screen;

 private:
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Waitable> arrival_;
  std::unique_ptr<Clock> overlay_;
  std::unique_ptr<StdHandles> handles_;
  std::atomic<bool> stop_requested_{false};
  std::function<void()> on_stop_;
  std::vector<std::pair<const std::type_info*, std::shared_ptr<void>>> attached_;
};

}  // namespace nl::pc
