#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pc/machine.h"
#include "schedule/program_fibre.h"

namespace nl::frontend {

// The title of a window of our own, on every window system.
inline constexpr const char* kWindowTitle = "Quorbel Nightlights 5.0";

// Set by the program thread when the program has ended; a frontend polls fd() to wake at once.
class ProgramDone {
 public:
  ProgramDone();
  ~ProgramDone();
  ProgramDone(const ProgramDone&) = delete;
  ProgramDone& operator=(const ProgramDone&) = delete;

  void Set();
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  // Readable once Set() has been called.
  int fd() const { return fd_; }
  // Calls `wake` at Set(), on the thread that sets it; at once when it is set already.
  void OnSet(std::function<void()> wake);

 private:
  std::atomic<bool> set_{false};
  int fd_;
  std::mutex mutex_;
  std::function<void()> wake_;
};

// A way of showing a machine: it owns the main thread while the program runs on its own.
class Frontend {
 public:
  virtual ~Frontend() = default;

  // Called on the main thread before the program thread starts; sets up the display and the
  // machine's start-up state (e.g. the handles' notion of the console).
  virtual void Prepare(pc::Machine& m) { (void)m; }

  // True when the frontend brings a keyboard of its own (a window): a standard input that is a
  // character device but no terminal, such as /dev/null from a desktop launcher, is then not
  // redirected input, and the frontend's keys are the console.
  virtual bool HasOwnKeyboard() const { return false; }

  // True when the console's output is shown as the lines of text that redirected output gets:
  // a terminal that takes no escape sequences (TERM dumb or unset) reads the menu that way.
  virtual bool ConsoleOutputAsText() const { return false; }

  // How often the frontend shows the machine at most, in nanoseconds; 0 when it shows it any
  // moment (headless: a screenshot at the end, or nothing). The program's pacing sleeps may then
  // be batched to that period (Machine::BatchSleeps).
  virtual int64_t FramePeriodNs() const { return 0; }

  // Runs on the main thread until `done` is set: shows the machine, pushes keys into
  // m.keyboard, and calls m.RequestStop() when the user closes it. Never blocks the program
  // thread.
  virtual void Run(pc::Machine& m, ProgramDone& done) = 0;

  // Whether Run() can step the program itself (see schedule::ProgramFibre), so that one wake-up a
  // frame serves both.
  virtual bool CanRunProgram() const { return false; }
  // Given before Run(): the program to step, instead of a thread of its own.
  void RunProgramHere(schedule::ProgramFibre* program) { program_ = program; }
  // Makes Run()'s loop look again at once; from any thread.
  virtual void Wake() {}

 protected:
  // Runs the program if it is due; true when it ran.
  bool StepProgram() {
    if (!program_ || !program_->Due()) return false;
    program_->Step();
    return true;
  }
  // When the program is due at the latest (kNoDeadline: when what it waits for comes).
  int64_t ProgramDueNs() const { return program_ ? program_->due_ns() : pc::kNoDeadline; }
  // The first frame after `now_ns` on the program's grid of `period_ns`, so that its steps and
  // the frames wake the loop together.
  static int64_t OnGrid(int64_t now_ns, int64_t period_ns) {
    return period_ns > 0 ? (now_ns / period_ns + 1) * period_ns : now_ns;
  }
  schedule::ProgramFibre* program_ = nullptr;
};

}  // namespace nl::frontend
