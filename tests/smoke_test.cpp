/*
 * Runs the program on a machine whose only input is one Esc byte, expecting exit code 0 and
 * exactly 257 bytes of output.
 */
#include <gtest/gtest.h>

#include "program/program.h"
#include "runtime/lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_handles.h"

TEST(Smoke, EscEndsAtOnce) {
  auto handles = std::make_unique<nl::pc::MemoryHandles>(false, false);
  handles->Feed("\x1b");
  // Taken before the move below, which leaves `handles` empty.
  auto* h = handles.get();
  nl::pc::Machine m(nl::pc::AdapterKind::kVga, std::make_unique<nl::pc::FakeClock>(),
                    std::move(handles));
  EXPECT_EQ(nl::RunProgram(m), 0);
  EXPECT_EQ(h->output().size(), 80u + 2 + 2 + 29 + 2 + 2 + 45 + 2 + 3 * 31);
}
