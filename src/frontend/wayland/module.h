#pragma once

#include <memory>
#include <string>

#include "frontend/frontend.h"
#include "frontend/module.h"
#include "frontend/wayland/setup.h"

namespace nl::frontend {

// What the Wayland frontend's module (nightlights-wayland.so, with libwayland-client and
// xkbcommon) gives the program: free of their headers, so the program links neither.
struct WaylandModule {
  ModuleHeader header;
  // WaylandFrontend::Open.
  std::unique_ptr<Frontend> (*open)(const WaylandSetup& setup, std::string* error, bool* reached);
};

}  // namespace nl::frontend
