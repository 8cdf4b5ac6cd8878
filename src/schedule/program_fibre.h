#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/fibre.h"
#include "pc/clock.h"

namespace nl::schedule {

// The program run on the display's thread instead of one of its own: the machine's clock, whose
// waits inside the program hand the thread back to the display's loop until they are over. The
// loop steps the program when Due() and wakes for due_ns(), so one wake-up a frame serves both
// (on this kind of machine a wake-up costs about as much as a frame of a small effect). Outside
// the program a wait blocks on the host's clock as usual.
class ProgramFibre final : public pc::Clock {
 public:
  explicit ProgramFibre(std::unique_ptr<pc::Clock> host);

  // The program; it runs at the first Step().
  void Start(std::function<void()> body);
  // Whether Step() would run it: not started yet, or its deadline passed, or what it waits for
  // is ready.
  bool Due();
  // When it is due at the latest (kNoDeadline: only what it waits for ends its wait).
  int64_t due_ns() const { return due_ns_; }
  // Runs the program until it waits again or ends; what it throws comes out here.
  void Step();
  bool done() const;

  int64_t NowNs() override { return host_->NowNs(); }
  void SleepUntilNs(int64_t deadline_ns) override;
  void WaitUntilNs(pc::Waitable& w, int64_t deadline_ns) override;
  int64_t LocalNsSinceMidnight() override { return host_->LocalNsSinceMidnight(); }

 private:
  std::unique_ptr<pc::Clock> host_;
  std::unique_ptr<host::Fibre> fibre_;
  bool started_ = false;
  pc::Waitable* waiting_ = nullptr;  // on the program's stack while it waits
  int64_t due_ns_ = pc::kNoDeadline;
};

}  // namespace nl::schedule
