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

// The X window a screen saver daemon hands over: --window-id, else XSCREENSAVER_WINDOW when a
// window may be shown. 0 for none; false, with the reason, for a variable that names no window.
bool ForeignWindowId(const Options& options, unsigned long& id, std::string* error) {
  id = options.window_id;
  if (id || options.display == DisplayKind::kNone || options.display == DisplayKind::kTerminal)
    return true;
  const char* named = std::getenv("XSCREENSAVER_WINDOW");
  if (!named || !*named) return true;
  if (ParseWindowId(named, id)) return true;
  if (error) *error = std::string("XSCREENSAVER_WINDOW is not a window id: '") + named + "'";
  return false;
}

}  // namespace

std::unique_ptr<Frontend> MakeFrontend(const Options& options, std::string* error) {
  unsigned long foreign = 0;
  if (!ForeignWindowId(options, foreign, error)) return nullptr;
  // Asked to draw into a window, there is no other place to show the screen.
  if (foreign) return WindowFrontend::Open(error, {.fullscreen = false, .foreign_window = foreign});
  const WindowSetup own{.fullscreen = options.fullscreen, .foreign_window = 0};
  switch (options.display) {
    case DisplayKind::kAuto:
      if (GraphicalDisplaySet()) {
        if (auto window = WindowFrontend::Open(nullptr, own)) return window;
      }
      if (HaveTerminal()) return MakeTerminal(options, error);
      return std::make_unique<HeadlessFrontend>();
    case DisplayKind::kNone:
      return std::make_unique<HeadlessFrontend>();
    case DisplayKind::kWindow:
      return WindowFrontend::Open(error, own);
    case DisplayKind::kTerminal:
      return MakeTerminal(options, error);
  }
  return nullptr;
}

}  // namespace nl::frontend
