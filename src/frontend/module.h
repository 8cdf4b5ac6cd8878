#pragma once

#include <cstdint>

namespace nl::frontend {

// A frontend built as a module of its own: a shared object the program loads only when it shows
// the machine that way, so that a run that does not (headless, the terminal, --version) never
// maps the frontend's libraries. The module exports one C function of the name kModuleEntry,
// taking nothing and giving its table, whose first member is a ModuleHeader. The module's own
// code comes from the program: it is linked against the program's exported symbols, so that the
// machine, the display layer and the process-wide records of host/ exist once.
inline constexpr char kModuleEntry[] = "nightlights_frontend_module";

// Raised whenever a module's table or what it is handed changes shape.
inline constexpr uint32_t kModuleInterface = 1;

// Tells a module of another build, whose table would be read wrongly, from one of this build.
struct ModuleHeader {
  uint32_t interface;   // kModuleInterface
  uint32_t table_size;  // sizeof the frontend's table
  const char* version;  // the program's version
};

using ModuleEntry = const ModuleHeader* (*)();

}  // namespace nl::frontend
