/*
 * Joins the clock, keyboard and handles into waits that a stop request can end. Each wait wraps
 * its condition in a Waitable, whose Ready() also checks the stop flag, and hands it to the
 * program's clock. RequestStop() sets that flag, then wakes both sources.
 */
#include "pc/machine.h"

#include <chrono>

namespace nl::pc {
namespace {

// A key or a stop. `seen_now`: a key the program can see at its moment; otherwise any key pushed,
// seen by the program yet or not.
class KeyWait final : public Waitable {
 public:
  KeyWait(Machine& m, bool seen_now) : m_(m), seen_now_(seen_now) {}
  bool Ready() override {
    // With seen_now_, a key stamped later than the program's clock does not count yet: stamped
    // 500, it is hidden at 400.
    return m_.stop_requested() ||
           !m_.keyboard.Empty(seen_now_ ? m_.clock().NowNs() : KeyBuffer::kAll);
  }
  void Block(int64_t timeout_ns) override {
    using std::chrono::steady_clock;
    m_.keyboard.WaitUntil(timeout_ns == kNoDeadline
                              ? steady_clock::time_point::max()
                              : steady_clock::now() + std::chrono::nanoseconds(timeout_ns));
  }

 private:
  Machine& m_;
  const bool seen_now_;
};

class InputByteWait final : public Waitable {
 public:
  explicit InputByteWait(Machine& m) : m_(m) {}
  bool Ready() override { return m_.stop_requested() || m_.handles().Readable(); }
  void Block(int64_t timeout_ns) override { m_.handles().BlockReadable(timeout_ns); }

 private:
  Machine& m_;
};

}  // namespace

Machine::Machine(AdapterKind kind, std::unique_ptr<Clock> clock,
                 std::unique_ptr<StdHandles> handles)
    : adapter(kind), clock_(std::move(clock)), handles_(std::move(handles)) {}

Waitable& Machine::StampKeyArrivals() {
  keyboard.StampWith(clock_.get());
  // Made once and kept, so references handed out earlier stay valid.
  if (!arrival_) arrival_ = std::make_unique<KeyWait>(*this, /*seen_now=*/false);
  return *arrival_;
}

void Machine::RequestStop() {
  // The flag goes first: a waiter woken by the interrupts below must find Ready() true, or it
  // would go round again.
  stop_requested_.store(true, std::memory_order_release);
  keyboard.Interrupt();
  handles_->Interrupt();
  if (on_stop_) on_stop_();
}

void Machine::WaitForKeyUntilNs(int64_t deadline_ns) {
  KeyWait wait(*this, /*seen_now=*/true);
  clock().WaitUntilNs(wait, deadline_ns);
}

void Machine::WaitForInputByteUntilNs(int64_t deadline_ns) {
  InputByteWait wait(*this);
  clock().WaitUntilNs(wait, deadline_ns);
}

}  // namespace nl::pc
