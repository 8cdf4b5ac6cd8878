#include "pc/machine.h"

namespace nl::pc {

Machine::Machine(AdapterKind kind, std::unique_ptr<Clock> clock,
                 std::unique_ptr<StdHandles> handles)
    : adapter(kind), clock_(std::move(clock)), handles_(std::move(handles)) {}

void Machine::RequestStop() {
  stop_requested_.store(true, std::memory_order_release);
  keyboard.Interrupt();
}

}  // namespace nl::pc
