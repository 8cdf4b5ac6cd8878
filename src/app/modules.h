#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/module.h"

namespace nl::app {

// The table of the frontend module `name` ("window": nightlights-window.so), loaded from the
// program's own folders only: the private library folder of an installed program
// (<bindir>/NIGHTLIGHTS_MODULE_DIR), else the binary's own folder, as in the build tree. Never
// from the current directory or a path the environment names. Loaded at the first call and kept
// to the end of the process; nullptr with a one-line reason when it is not there, cannot be
// loaded, or is of another build.
const frontend::ModuleHeader* LoadFrontendModule(std::string_view name, uint32_t table_size,
                                                 std::string* error);

template <class Table>
const Table* LoadFrontendModule(std::string_view name, std::string* error) {
  return reinterpret_cast<const Table*>(LoadFrontendModule(name, sizeof(Table), error));
}

}  // namespace nl::app
