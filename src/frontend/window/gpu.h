#pragma once

#include <string>

namespace nl::frontend {

// What is settled before SDL's video starts, and what keeps Mesa and Xlib from ending the process
// or leaking where nobody can name it.

// The SDL hints that every window needs, and the window systems to try unless SDL_VIDEODRIVER
// names one: X, and Wayland where its compositor can show SDL's windows (never for `foreign`, an
// X window; not asked again when `wayland_checked`, the chooser found it can). False with a
// one-line reason when no graphical display is there.
bool SetVideoHints(bool foreign, bool wayland_checked, std::string* error);
// Whether SDL_VIDEODRIVER names the video driver: SDL then may settle for any.
bool VideoDriverAsked();
// Whether SDL_RENDER_DRIVER names the renderer: it is then used whatever the machine has.
bool RendererAsked();
// Whether SDL_RENDER_DRIVER asks for SDL's software renderer.
bool SoftwareRendererAsked();

// A GPU draws GL only when the kernel has a render node that we may open and the X server at
// `x_display` (an Xlib Display*) renders directly through one (DRI3 or DRI2). Xvfb, a remote
// server or a machine without a graphics driver have none, and the first GL context would load
// Mesa's software rasterizer: some 45 MiB of LLVM and a thread per core, kept until the process
// ends. Asked before any GL library is loaded.
bool HaveGpu(void* x_display);
// Whether the current GL context is drawn by one of Mesa's software rasterizers.
bool OnSoftwareGl();
// Mesa's DRI driver (swrast_dri.so and the like) keeps a few allocations for the life of the
// process and is unloaded when the display closes at our end; a leak checker then finds them
// with no module to name, so no suppression can say they are Mesa's. Kept loaded instead: it
// would be unloaded only at the exit anyway.
void KeepGlDriversLoaded();

// libdbus, which SDL's video starts for input methods, finds no session bus in a session that
// has none and then launches one (dbus-launch --autolaunch, which leaves a dbus-daemon running
// after we have gone). Where no bus can be reached, SDL is given an address that goes nowhere.
void KeepDbusFromLaunchingABus();

// Xlib's default handler (and SDL's, which resets the screen modes and then calls it) ends the
// process at the first error. Errors come only about windows that someone else destroyed, our
// own or the daemon's, while drawing goes on for a moment; the destruction itself is what ends
// the program. Set before SDL's video starts as well as after: SDL keeps the handler it finds
// and puts it back at its end, when closing its connections reads the last errors.
void IgnoreXErrors();
// Xlib's own handler for a lost display writes a line and its exit handler ends the process; the
// window says once what happened and lets the program end through its end actions instead.
void QuietXIoErrors();

}  // namespace nl::frontend
