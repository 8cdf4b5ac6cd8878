/*
 * Hands the Wayland frontend to the program through one exported C function, which returns the
 * header at the start of a constant table whose open entry calls WaylandFrontend::Open.
 */
#include "frontend/wayland/module.h"

#include "frontend/wayland/wayland.h"

namespace nl::frontend {
namespace {

std::unique_ptr<Frontend> Open(const WaylandSetup& setup, std::string* error, bool* reached) {
  return WaylandFrontend::Open(setup, error, reached);
}

constexpr WaylandModule kWaylandModule = {
    .header = {.interface = kModuleInterface,
               .table_size = sizeof(WaylandModule),
               .version = NIGHTLIGHTS_VERSION},
    .open = Open,
};

}  // namespace
}  // namespace nl::frontend

extern "C" const nl::frontend::ModuleHeader* nightlights_frontend_module() {
  return &nl::frontend::kWaylandModule.header;
}
