// An in-memory PC for the tests of the menu, the text screen and the display services: a fake
// clock, in-memory standard handles, and helpers to read the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

namespace nl::test {

inline constexpr int64_t kMs = 1'000'000;

class MenuFixture {
 public:
  explicit MenuFixture(bool input_console = true, bool output_console = true,
                       pc::AdapterKind kind = pc::AdapterKind::kVga)
      : MenuFixture(kind, std::make_unique<pc::FakeClock>(),
                    std::make_unique<pc::MemoryHandles>(input_console, output_console)) {}

  pc::Machine& m() { return *machine_; }
  pc::FakeClock& clock() { return *clock_; }
  pc::MemoryHandles& handles() { return *handles_; }

  // A key typed now (it waits in the buffer) or at a moment of the fake clock.
  void Type(uint8_t ch, uint8_t scan = 0) { machine_->keyboard.Push({scan, ch}); }
  void TypeAt(int64_t ns, uint8_t ch, uint8_t scan = 0) {
    clock_->At(ns, [this, ch, scan] { machine_->keyboard.Push({scan, ch}); });
  }
  void At(int64_t ns, std::function<void()> action) { clock_->At(ns, std::move(action)); }

  // The characters of a text row, 1-based, with trailing blanks removed.
  std::string Row(int row) {
    std::string s;
    const int columns = machine_->adapter.mode().columns;
    for (int col = 0; col < columns; ++col)
      s += static_cast<char>(machine_->adapter.ReadCell(row - 1, col).ch);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

 private:
  MenuFixture(pc::AdapterKind kind, std::unique_ptr<pc::FakeClock> clock,
              std::unique_ptr<pc::MemoryHandles> handles)
      : clock_(clock.get()), handles_(handles.get()) {
    machine_ = std::make_unique<pc::Machine>(kind, std::move(clock), std::move(handles));
  }

  pc::FakeClock* clock_;
  pc::MemoryHandles* handles_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace nl::test
