#pragma once

#include <memory>
#include <optional>

#include "frontend/frontend.h"
#include "host/terminal_guard.h"

namespace nl::frontend {

// Shows nothing. When standard input is a terminal, its keys are decoded as the terminal display
// decodes them: an arrow or a function key is one key, not the bytes of its sequence.
class HeadlessFrontend final : public Frontend {
 public:
  void Prepare(pc::Machine& m) override;
  void Run(pc::Machine& m, ProgramDone& done) override;

 private:
  std::optional<host::TerminalGuard> terminal_;
};

}  // namespace nl::frontend
