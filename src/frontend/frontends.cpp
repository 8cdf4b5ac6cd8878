#include "frontend/frontends.h"

#include "frontend/headless.h"
#include "frontend/terminal.h"

namespace nl::frontend {
namespace {

std::unique_ptr<Frontend> MakeTerminal(const Options& options, std::string* error) {
  auto terminal = std::make_unique<TerminalFrontend>(options.colors);
  if (!terminal->Open(error)) return nullptr;
  return terminal;
}

}  // namespace

std::unique_ptr<Frontend> MakeFrontend(const Options& options, std::string* error) {
  switch (options.display) {
    case DisplayKind::kAuto:
      if (HaveTerminal()) return MakeTerminal(options, error);
      return std::make_unique<HeadlessFrontend>();
    case DisplayKind::kNone:
      return std::make_unique<HeadlessFrontend>();
    case DisplayKind::kWindow:
      if (error) *error = "the window display is not built into this program";
      return nullptr;
    case DisplayKind::kTerminal:
      return MakeTerminal(options, error);
  }
  return nullptr;
}

}  // namespace nl::frontend
