#include "pc/machine.h"

#include <chrono>

namespace nl::pc {
namespace {

class KeyWait final : public Waitable {
 public:
  explicit KeyWait(Machine& m) : m_(m) {}
  bool Ready() override { return m_.stop_requested() || !m_.keyboard.Empty(); }
  void Block(int64_t timeout_ns) override {
    using std::chrono::steady_clock;
    m_.keyboard.WaitUntil(timeout_ns == kNoDeadline
                              ? steady_clock::time_point::max()
                              : steady_clock::now() + std::chrono::nanoseconds(timeout_ns));
  }

 private:
  Machine& m_;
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

void Machine::RequestStop() {
  stop_requested_.store(true, std::memory_order_release);
  keyboard.Interrupt();
  handles_->Interrupt();
}

void Machine::WaitForKeyUntilNs(int64_t deadline_ns) {
  KeyWait wait(*this);
  clock_->WaitUntilNs(wait, deadline_ns);
}

void Machine::WaitForInputByteUntilNs(int64_t deadline_ns) {
  InputByteWait wait(*this);
  clock_->WaitUntilNs(wait, deadline_ns);
}

}  // namespace nl::pc
