/*
 * Exports one C function that hands out a constant table's header, through which the window
 * frontend's entry points are reached.
 */
#include "frontend/window/module.h"

#include "frontend/window/wayland.h"
#include "frontend/window/window.h"

namespace nl::frontend {
namespace {

std::unique_ptr<Frontend> Open(std::string* error, const WindowSetup& setup) {
  return WindowFrontend::Open(error, setup);
}

constexpr WindowModule kWindowModule = {
    .header = {.interface = kModuleInterface,
               .table_size = sizeof(WindowModule),
               .version = NIGHTLIGHTS_VERSION},
    .open = Open,
    .wayland_can_show_windows = WaylandCanShowWindows,
};

}  // namespace
}  // namespace nl::frontend

// C linkage keeps the name unmangled, so it can be looked up by string.
extern "C" const nl::frontend::ModuleHeader* nightlights_frontend_module() {
  return &nl::frontend::kWindowModule.header;
}
