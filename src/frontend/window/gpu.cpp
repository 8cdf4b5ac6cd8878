#include "frontend/window/gpu.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "frontend/window/wayland.h"

namespace nl::frontend {
namespace {

int QuietIoError(Display*) { return 0; }

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool SetVideoHints(bool foreign, bool wayland_checked, std::string* error) {
  // The process's ending signals are taken by a thread of its own; SDL must not take them over.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A screen saver's window must not switch off the screen saver of the desktop it runs on.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Only the window systems that show something to someone are tried, unless SDL is told
  // otherwise (SDL_VIDEODRIVER=dummy for tests); SDL would else settle for an offscreen window.
  if (VideoDriverAsked()) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x = x && *x;
  bool has_wayland = wayland && *wayland;
  if (!has_x && !has_wayland) {
    if (error)
      *error =
          "cannot open a window: no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  // SDL's Wayland driver crashes on a compositor that lacks what it needs; it is not tried there.
  std::string why;
  if (has_wayland && !foreign && !wayland_checked && !WaylandCanShowWindows(&why)) {
    if (!has_x) {
      if (error) *error = "cannot open a window: " + why;
      return false;
    }
    has_wayland = false;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x && has_wayland ? "x11,wayland"
                                    : has_x              ? "x11"
                                                         : "wayland");
  return true;
}

bool VideoDriverAsked() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  return chosen && *chosen;
}

bool RendererAsked() {
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  return asked && *asked;
}

bool SoftwareRendererAsked() {
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  return asked && std::string_view(asked) == "software";
}

bool HaveGpu(void* x_display) {
  bool node = false;
  for (int n = 128; n < 192 && !node; ++n)
    node = access(("/dev/dri/renderD" + std::to_string(n)).c_str(), R_OK | W_OK) == 0;
  auto* d = static_cast<Display*>(x_display);
  int opcode = 0, event = 0, error = 0;
  return node && (XQueryExtension(d, "DRI3", &opcode, &event, &error) ||
                  XQueryExtension(d, "DRI2", &opcode, &event, &error));
}

bool OnSoftwareGl() {
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  if (!SDL_GL_GetCurrentContext()) return false;
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
  if (!name) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (renderer.find(soft) != std::string::npos) return true;
  return false;
}

void KeepGlDriversLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.ends_with("_dri.so"))
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        return 0;
      },
      &drivers);
  // A reference of our own, never given back; outside the iteration, which holds the loader's
  // lock.
  for (const std::string& name : drivers)
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void KeepDbusFromLaunchingABus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st {};
    if (stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nightlights-no-session-bus", 1);
}

void IgnoreXErrors() { XSetErrorHandler(IgnoreXError); }

void QuietXIoErrors() { XSetIOErrorHandler(QuietIoError); }

}  // namespace nl::frontend
