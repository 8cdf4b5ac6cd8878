#include "frontend/frontends.h"

#include <cstdlib>

#include "frontend/headless.h"
#include "frontend/terminal.h"
#include "frontend/window.h"

namespace nl::frontend {
namespace {

std::unique_ptr<Frontend> MakeTerminal(const Options& options, std::string* error) {
  auto terminal = std::make_unique<TerminalFrontend>(options.colors);
  if (!terminal->Open(error)) return nullptr;
  return terminal;
}

bool GraphicalDisplaySet() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

std::unique_ptr<Frontend> MakeFrontend(const Options& options, std::string* error) {
  switch (options.display) {
    case DisplayKind::kAuto:
      if (GraphicalDisplaySet()) {
        if (auto window = WindowFrontend::Open(nullptr)) return window;
      }
      if (HaveTerminal()) return MakeTerminal(options, error);
      return std::make_unique<HeadlessFrontend>();
    case DisplayKind::kNone:
      return std::make_unique<HeadlessFrontend>();
    case DisplayKind::kWindow:
      return WindowFrontend::Open(error);
    case DisplayKind::kTerminal:
      return MakeTerminal(options, error);
  }
  return nullptr;
}

}  // namespace nl::frontend
