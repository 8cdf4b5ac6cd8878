#pragma once

#include <memory>
#include <string>

#include "frontend/frontend.h"
#include "frontend/module.h"
#include "frontend/window/setup.h"

namespace nl::frontend {

// What the window frontend's module (nightlights-window.so, with SDL, X and Wayland's client
// library) gives the program: free of their headers, so the program links none of them.
struct WindowModule {
  ModuleHeader header;
  // WindowFrontend::Open.
  std::unique_ptr<Frontend> (*open)(std::string* error, const WindowSetup& setup);
  // WaylandCanShowWindows.
  bool (*wayland_can_show_windows)(std::string* why);
};

}  // namespace nl::frontend
