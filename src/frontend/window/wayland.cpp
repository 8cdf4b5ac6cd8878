/*
 * Probes the Wayland compositor over a short connection of its own: the registry listener ticks
 * off the announced interfaces in a Globals, one round trip waits for them, and the first one
 * lacking becomes the reason.
 */
#include "frontend/window/wayland.h"

#include <wayland-client.h>

#include <cstring>

namespace nl::frontend {
namespace {

struct Globals {
  bool compositor = false, shm = false, shell = false, seat = false;
};

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, "wl_compositor") == 0) g->compositor = true;
  if (std::strcmp(interface, "wl_shm") == 0) g->shm = true;
  if (std::strcmp(interface, "xdg_wm_base") == 0) g->shell = true;
  if (std::strcmp(interface, "wl_seat") == 0) g->seat = true;
}

// Needed though empty: libwayland aborts when an event arrives for a null listener entry.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

bool WaylandCanShowWindows(std::string* why) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    if (why) *why = "the Wayland display cannot be reached";
    return false;
  }
  Globals g;
  static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &g);
  // The round trip returns once the compositor has handled the registry request, so OnGlobal has
  // seen its globals by then; -1 means the connection failed.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  // A failed round trip is tested first, since it can leave the flags false as well.
  const char* missing = !answered       ? "does not answer"
                        : !g.compositor ? "has no compositor"
                        : !g.shm        ? "has no shared memory"
                        : !g.shell      ? "has no desktop shell (xdg_wm_base)"
                        : !g.seat       ? "has no seat, no keyboard or pointer"
                                        : nullptr;
  if (missing && why) *why = std::string("the Wayland compositor ") + missing;
  return !missing;
}

}  // namespace nl::frontend
