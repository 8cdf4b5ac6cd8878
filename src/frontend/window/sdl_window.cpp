#include "frontend/window/sdl_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "display/scaler.h"
#include "frontend/frontend.h"
#include "frontend/window/gpu.h"
#include "host/descriptors.h"

namespace nl::frontend {
namespace {

constexpr const char* kTitle = kWindowTitle;

void OnDisplayLost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// The monitor the user is looking at, as far as the pointer tells: the one it is on, else the
// first.
int MonitorUnderPointer() {
  int px = 0, py = 0;
  SDL_GetGlobalMouseState(&px, &py);
  const SDL_Point at{px, py};
  for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&at, &bounds)) return i;
  }
  return 0;
}

}  // namespace

bool StartSdlVideo(bool* x11, std::string* error) {
  KeepDbusFromLaunchingABus();
  IgnoreXErrors();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) {
      const char* x = std::getenv("DISPLAY");
      // SDL says "x11 not available" when too few descriptors were left for its connections.
      const int shortage = host::DescriptorShortage(4);
      *error = std::string("cannot open a window") +
               (x && *x ? std::string(" on display ") + x : std::string()) + ": " +
               (shortage ? std::strerror(shortage) : SDL_GetError());
    }
    return false;
  }
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "x11") IgnoreXErrors();
  if (!VideoDriverAsked() && driver != "x11" && driver != "wayland") {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (error) *error = "cannot open a window: no graphical display could be reached";
    return false;
  }
  *x11 = driver == "x11";
  return true;
}

// The one place where the window comes into being, so that another kind of window (one that
// exists already) can stand in for it.
bool CreateSdlWindow(unsigned long foreign, bool fullscreen, bool every_monitor,
                     WindowTarget& target, std::atomic<bool>* display_lost, std::string* error) {
  // Over every monitor the window's state is ours to ask for, not SDL's, whose full screen is
  // that of one of its displays; the monitors are RandR's, once the X display is known.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool span =
      fullscreen && every_monitor && !foreign && driver && std::string_view(driver) == "x11";
  if (span) {
    SDL_Rect all{}, bounds{};
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i)
      if (SDL_GetDisplayBounds(i, &bounds) == 0) SDL_UnionRect(&all, &bounds, &all);
    if (all.w <= 0 || all.h <= 0) all = {0, 0, 640, 480};
    target.window =
        SDL_CreateWindow(kTitle, all.x, all.y, all.w, all.h,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  } else if (foreign) {
    // Drawn into as it is: never mapped, moved or resized by us.
    target.window = SDL_CreateWindowFrom(reinterpret_cast<void*>(foreign));
  } else {
    const int monitor = MonitorUnderPointer();
    SDL_Rect usable{0, 0, 640, 480};
    if (SDL_GetDisplayUsableBounds(monitor, &usable) != 0) SDL_GetDisplayBounds(monitor, &usable);
    const display::Rect size = display::InitialWindowSize(usable.w, usable.h);
    int x = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(monitor)), y = x, w = size.w,
        h = size.h;
    // Full screen is the window manager's to give; without one the window must cover the
    // monitor by itself, so it is made at the monitor's place and size.
    SDL_Rect whole{};
    if (fullscreen && SDL_GetDisplayBounds(monitor, &whole) == 0) {
      x = whole.x;
      y = whole.y;
      w = whole.w;
      h = whole.h;
    }
    // Hidden until the way of drawing is settled: a GL renderer would make the window anew, and
    // a window mapped twice is slow to show and flickers.
    target.window =
        SDL_CreateWindow(kTitle, x, y, w, h,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                             (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  }
  if (!target.window) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  const bool known = SDL_GetWindowWMInfo(target.window, &wm);
  // A compositor that goes away hangs up SDL's connection, on which SDL may then spin: the
  // loop watches it and ends first.
  if (known && wm.subsystem == SDL_SYSWM_WAYLAND)
    target.wayland_fd = wl_display_get_fd(wm.info.wl.display);
  if (known && wm.subsystem == SDL_SYSWM_X11) {
    target.x_display = wm.info.x11.display;
    target.x_window = wm.info.x11.window;
    QuietXIoErrors();
    XSetIOErrorExitHandler(wm.info.x11.display, OnDisplayLost, display_lost);
    if (span)
      target.span.Begin(target.x_display, target.x_window);
    else if (fullscreen && !foreign)
      PlaceOnMonitorUnderPointer(target.x_display, target.x_window);
  }
  // No X window to be had after all: SDL's full screen, on one monitor.
  if (span && !target.span.on())
    SDL_SetWindowFullscreen(target.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  return true;
}

void FinishSdlWindow(bool foreign, bool renderer, WindowTarget& target) {
  if (target.x_display && !foreign) {
    // A GL renderer makes the X window anew.
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (renderer && SDL_GetWindowWMInfo(target.window, &wm) &&
        target.x_window != wm.info.x11.window) {
      target.x_window = wm.info.x11.window;
      if (target.span.on()) target.span.Begin(target.x_display, target.x_window);
    }
    // DestroyNotify of our own window reaches us only as SDL's system event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(target.window), &mode) == 0 &&
      mode.refresh_rate > 0)
    target.frame_interval_ns = 1'000'000'000 / mode.refresh_rate;
  // Keys come as key presses; the input method's texts are not wanted.
  SDL_StopTextInput();
  if (!foreign) SDL_ShowWindow(target.window);
  target.span.Shown();
}

void ToggleFullscreen(WindowTarget& target) {
  if (target.span.on()) {
    target.span.Toggle();
    return;
  }
  const bool full = SDL_GetWindowFlags(target.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(target.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void ShowPointerFor(bool graphics, WindowTarget& target) {
  if (graphics != target.pointer_shown) return;
  SDL_ShowCursor(graphics ? SDL_DISABLE : SDL_ENABLE);
  target.pointer_shown = !graphics;
}

}  // namespace nl::frontend
