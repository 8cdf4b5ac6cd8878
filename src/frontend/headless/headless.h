#pragma once

#include <memory>
#include <optional>

#include "frontend/frontend.h"
#include "host/terminal_guard.h"

namespace nl::frontend {

// Shows nothing. When standard input is a terminal, its keys are decoded as the terminal display
// decodes them: an arrow or a function key is one key, not the bytes of its sequence. With
// `text_console`, the console's output goes to standard output as text (a dumb terminal).
class HeadlessFrontend final : public Frontend {
 public:
  explicit HeadlessFrontend(bool text_console = false) : text_console_(text_console) {}
  bool ConsoleOutputAsText() const override { return text_console_; }
  void Prepare(pc::Machine& m) override;
  void Run(pc::Machine& m, ProgramDone& done) override;

 private:
  const bool text_console_;
  std::optional<host::TerminalGuard> terminal_;
};

}  // namespace nl::frontend
