#pragma once

#include <memory>
#include <optional>

#include "frontend/frontend.h"
#include "frontend/terminal/guard.h"

namespace nl::frontend {

// The key word of a byte typed on the terminal: each byte is one key.
pc::KeyWord KeyForByte(uint8_t byte);

// Shows nothing. When standard input is a terminal, each byte typed is one key.
class HeadlessFrontend final : public Frontend {
 public:
  void Prepare(pc::Machine& m) override;
  void Run(pc::Machine& m, ProgramDone& done) override;

 private:
  std::optional<TerminalGuard> terminal_;
};

}  // namespace nl::frontend
