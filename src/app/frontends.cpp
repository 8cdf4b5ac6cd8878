#include "app/frontends.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/modules.h"
#include "display/printable.h"
#include "frontend/headless/headless.h"
#include "frontend/terminal/terminal.h"
#include "frontend/wayland/module.h"
#include "frontend/window/module.h"
#include "host/descriptors.h"

namespace nl::app {
namespace {

bool Set(const char* name);

bool GraphicalDisplaySet(const FrontendRequest&) {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

bool TerminalThere(const FrontendRequest&) { return frontend::HaveTerminal(); }

bool Always(const FrontendRequest&) { return true; }

frontend::WindowSetup SetupFor(const FrontendRequest& request, unsigned long foreign) {
  return {.fullscreen = request.fullscreen,
          .foreign_window = foreign,
          .root = request.root,
          .fps = request.fps,
          .mouse_ends = request.mouse_ends};
}

std::unique_ptr<frontend::Frontend> MakeTerminal(const FrontendRequest& request,
                                                 std::string* error);
std::unique_ptr<frontend::Frontend> MakeHeadless(const FrontendRequest&, std::string*);

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The window, with SDL, X and Wayland's libraries, is a module loaded only when a window is to be
// opened: a run without one maps none of them.
std::unique_ptr<frontend::Frontend> OpenWindow(const frontend::WindowSetup& setup,
                                               std::string* error) {
  const auto* window = LoadFrontendModule<frontend::WindowModule>("window", error);
  return window ? window->open(error, setup) : nullptr;
}

frontend::WaylandSetup WaylandSetupFor(const FrontendRequest& request) {
  return {.place = request.overlay      ? frontend::WaylandPlace::kOverlay
                   : request.background ? frontend::WaylandPlace::kBackground
                                        : frontend::WaylandPlace::kWindow,
          .fullscreen = request.fullscreen,
          .fps = request.fps,
          .mouse_ends = request.mouse_ends};
}

// Our own surfaces on Wayland, with libwayland-client and xkbcommon, are a module of their own
// too, loaded only in a Wayland session.
std::unique_ptr<frontend::Frontend> OpenWayland(const FrontendRequest& request, std::string* why,
                                                bool* reached) {
  const auto* wayland = LoadFrontendModule<frontend::WaylandModule>("wayland", why);
  return wayland ? wayland->open(WaylandSetupFor(request), why, reached) : nullptr;
}

std::unique_ptr<frontend::Frontend> MakeWindow(const FrontendRequest& request, std::string* error) {
  // A Wayland session gets surfaces of our own in shared memory, unless SDL's way is asked for
  // by name: SDL's Wayland driver has no window without GL, and GL without a GPU costs many
  // times the picture's own work.
  const bool only_wayland = !Set("DISPLAY") && Set("WAYLAND_DISPLAY") && !Set("SDL_VIDEODRIVER");
  std::string why;
  bool reached = false;
  if (Set("WAYLAND_DISPLAY") && !Set("SDL_VIDEODRIVER") && !Set("SDL_RENDER_DRIVER")) {
    if (auto wayland = OpenWayland(request, &why, &reached)) return wayland;
  }
  // A Wayland compositor that cannot show our window (a headless one has no seat) is no reason
  // to give up: the screen goes where it can, and one line says why. The window is told, and
  // does not ask the compositor again.
  const frontend::WindowModule* window = nullptr;
  if (only_wayland && !reached) {
    window = LoadFrontendModule<frontend::WindowModule>("window", error);
    if (!window) return nullptr;
  }
  if (only_wayland && (reached || !window->wayland_can_show_windows(&why))) {
    std::unique_ptr<frontend::Frontend> instead;
    const char* instead_of = "showing the screen in the terminal instead";
    if (frontend::HaveTerminal()) instead = MakeTerminal(request, nullptr);
    if (!instead) {
      instead = MakeHeadless(request, nullptr);
      instead_of = "running without a display instead";
    }
    std::fprintf(stderr, "nightlights: cannot open a window: %s; %s\n",
                 display::Printable(why).c_str(), instead_of);
    return instead;
  }
  frontend::WindowSetup setup = SetupFor(request, 0);
  if (request.overlay || request.background) {
    // Covering every output over everything is the layer shell's; the nearest thing here is
    // the full-screen window.
    std::fprintf(stderr,
                 "nightlights: %s needs a Wayland compositor with the layer shell; "
                 "showing the effect in a full-screen window instead\n",
                 request.overlay ? "--overlay" : "--background");
    setup.fullscreen = true;
  }
  setup.wayland_checked = only_wayland;
  return OpenWindow(setup, error);
}

std::unique_ptr<frontend::Frontend> MakeTerminal(const FrontendRequest& request,
                                                 std::string* error) {
  auto terminal = std::make_unique<frontend::TerminalFrontend>(request.colors);
  if (!terminal->Open(error)) return nullptr;
  return terminal;
}

// A terminal that takes no escape sequences (TERM dumb or unset), left to auto: it cannot show
// the screen, but it reads the menu's texts as lines, as a file would get them.
bool DumbTerminalOnOutput(const FrontendRequest& request) {
  const char* term = std::getenv("TERM");
  return request.display == "auto" && host::IsTerminal(1) &&
         (!term || !*term || std::string_view(term) == "dumb");
}

std::unique_ptr<frontend::Frontend> MakeHeadless(const FrontendRequest& request, std::string*) {
  return std::make_unique<frontend::HeadlessFrontend>(DumbTerminalOnOutput(request));
}

// Every frontend, in the order auto tries them.
constexpr FrontendKind kFrontends[] = {
    {"window", GraphicalDisplaySet, MakeWindow},
    {"terminal", TerminalThere, MakeTerminal},
    {"none", Always, MakeHeadless},
};

// The X window a screen saver daemon hands over: --window-id, else XSCREENSAVER_WINDOW when a
// window may be shown and none of our own is asked for. 0 for none (with --root: the root
// window); false, with the reason, for a variable that names no window.
bool ForeignWindowId(const FrontendRequest& request, unsigned long& id, std::string* error) {
  id = request.window_id;
  if (id || request.own_window || (request.display != "auto" && request.display != "window"))
    return true;
  const char* named = std::getenv("XSCREENSAVER_WINDOW");
  if (!named || !*named) return true;
  if (ParseWindowId(named, id)) return true;
  if (error) *error = std::string("XSCREENSAVER_WINDOW is not a window id: '") + named + "'";
  return false;
}

}  // namespace

std::span<const FrontendKind> Frontends() { return kFrontends; }

const FrontendKind* FindFrontend(std::string_view name) {
  for (const FrontendKind& kind : kFrontends)
    if (kind.name == name) return &kind;
  return nullptr;
}

std::unique_ptr<frontend::Frontend> MakeFrontend(const FrontendRequest& request,
                                                 std::string* error) {
  unsigned long foreign = 0;
  if (!ForeignWindowId(request, foreign, error)) return nullptr;
  // Asked to draw into a window, there is no other place to show the screen.
  if (foreign || request.root) {
    frontend::WindowSetup setup = SetupFor(request, foreign);
    setup.fullscreen = false;
    return OpenWindow(setup, error);
  }
  if (request.display == "auto") {
    // A display that is named but cannot be drawn on is said in one line, with where the screen
    // goes instead: a saver never "starts" unseen without a word.
    std::string window_failed;
    for (const FrontendKind& kind : kFrontends) {
      if (!kind.probe(request)) continue;
      // A frontend that probes well but fails to open leaves the choice to the next one.
      std::string why;
      auto frontend = kind.make(request, &why);
      if (!frontend) {
        if (kind.name == "window") window_failed = why.empty() ? "cannot open a window" : why;
        continue;
      }
      if (!window_failed.empty())
        std::fprintf(stderr, "nightlights: %s; %s\n", display::Printable(window_failed).c_str(),
                     kind.name == "terminal" ? "showing the screen in the terminal instead"
                                             : "running without a display instead");
      return frontend;
    }
    return nullptr;
  }
  const FrontendKind* kind = FindFrontend(request.display);
  if (!kind) {
    if (error) *error = "unknown display '" + request.display + "'";
    return nullptr;
  }
  return kind->make(request, error);
}

bool ParseWindowId(std::string_view text, unsigned long& id) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  // X resource ids have 29 bits; anything past 32 is not a window.
  constexpr unsigned long kMax = 0xFFFFFFFFul;
  unsigned long value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * base + digit;
    if (value > kMax) return false;
  }
  if (value == 0) return false;
  id = value;
  return true;
}

}  // namespace nl::app
