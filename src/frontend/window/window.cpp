#include "frontend/window/window.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include "frontend/window/gpu.h"
#include "host/descriptors.h"

namespace nl::frontend {

std::unique_ptr<WindowFrontend> WindowFrontend::Open(std::string* error, const WindowSetup& setup) {
  const bool into_foreign = setup.foreign_window || setup.root;
  if (!SetVideoHints(into_foreign, setup.wayland_checked, error)) return nullptr;
  // A window id names an X window, which only SDL's X11 driver can take over. It is checked
  // first: a bad one would end the process inside Xlib.
  std::unique_ptr<ForeignWindow> foreign;
  if (into_foreign) {
    foreign = ForeignWindow::Open(setup.foreign_window, error);
    if (!foreign) return nullptr;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (foreign && !RendererAsked() && !HaveGpu(foreign->display())) {
    // Our own pixels into someone else's window: no SDL, whose input and window handling that
    // window does not need, and whose start takes about 20 ms.
    std::unique_ptr<WindowFrontend> w(new WindowFrontend());
    if (w->by_presenter_.Make(foreign->display(), foreign->id())) {
      w->setup_ = setup;
      w->setup_.foreign_window = foreign->id();
      w->target_.x_display = foreign->display();
      w->target_.x_window = foreign->id();
      // A lost display is told by the window's own exit handler; Xlib's handler would end us.
      QuietXIoErrors();
      // At most at the monitor's refresh, as SDL would have told it.
      w->foreign_.window = std::move(foreign);
      w->target_.frame_interval_ns = w->foreign_.FramePeriodNs(w->target_.frame_interval_ns);
      w->wake_.fd = host::OpenWakeFd();
      return w;
    }
  }
  bool x11 = false;
  if (!StartSdlVideo(&x11, error)) return nullptr;
  std::unique_ptr<WindowFrontend> w(new WindowFrontend());
  w->setup_ = setup;
  w->target_.sdl_video = true;
  if (x11) w->wake_.fd = host::OpenWakeFd();
  if (foreign) w->setup_.foreign_window = foreign->id();
  w->foreign_.window = std::move(foreign);
  if (!w->CreateWindowAndRenderer(error)) return nullptr;
  return w;
}

bool WindowFrontend::CreateWindowAndRenderer(std::string* error) {
  // The standalone saver (its mouse ends it) covers every monitor; the menu takes one.
  if (!CreateSdlWindow(setup_.foreign_window, setup_.fullscreen, setup_.mouse_ends, target_,
                       &flags_.display_lost, error))
    return false;
  if (target_.x_display && !RendererAsked() && !HaveGpu(target_.x_display))
    by_presenter_.Make(target_.x_display, target_.x_window);
  if (!by_presenter_.on() && !by_renderer_.Create(target_.window, error)) return false;
  FinishSdlWindow(setup_.foreign_window, by_renderer_.on(), target_);
  return true;
}

std::string WindowFrontend::drawing_path() const {
  if (by_presenter_.on()) return by_presenter_.uses_shared_memory() ? "x11-shm" : "x11";
  return by_renderer_.name();
}

WindowFrontend::~WindowFrontend() {
  host::CloseFd(wake_.fd);
  // A lost display is closed already; SDL would only talk to it again. A compositor may go in
  // the last turn of the loop, after an ending signal.
  if (target_.wayland_fd >= 0 && host::IsHungUp(target_.wayland_fd)) flags_.display_lost = true;
  if (flags_.display_lost) return;
  by_presenter_.Close();
  by_renderer_.Close();
  // A window that another client destroyed is not destroyed again: SDL would first hide it and
  // wait for it to be unmapped, which under a window manager never comes. Nor is SDL's video
  // ended, which destroys its windows the same way; the process ends next.
  if (flags_.window_destroyed) {
    if (target_.x_display) XSync(static_cast<Display*>(target_.x_display), False);
    return;
  }
  if (target_.window) SDL_DestroyWindow(target_.window);
  // Errors about a window that someone else destroyed arrive while our handler still ignores
  // them: SDL puts Xlib's own back at its end, which would end the process.
  if (target_.x_display) XSync(static_cast<Display*>(target_.x_display), False);
  if (target_.sdl_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowFrontend::Draw(pc::Machine& m) {
  m.adapter.CopySnapshot(snapshot_, m.clock().NowNs());
  const bool graphics = snapshot_.mode.graphics;
  // The presenter keeps the picture it showed and takes from a graphics screen only the rows
  // that changed since.
  if (!by_presenter_.on() || !graphics)
    display::RenderScreen(snapshot_, image_, snapshot_.blink_on, true);
  if (!setup_.foreign_window) ShowPointerFor(graphics, target_);
  display::RateReadout* readout = setup_.fps ? &readout_ : nullptr;
  int w = 0, h = 0;
  if (foreign_.window) {
    foreign_.window->Size(w, h);
  } else {
    SDL_GetWindowSize(target_.window, &w, &h);
  }
  // Over every monitor, a picture on each; else one in the whole window.
  std::vector<display::Rect> parts;
  if (target_.span.on()) parts = MonitorsInWindow(target_.span.monitors(), w, h);
  if (!by_presenter_.on()) {
    by_renderer_.Draw(image_, readout, parts, w, h);
    return;
  }
  by_presenter_.Draw(snapshot_, image_, w, h, parts, flags_.redraw, readout);
}

}  // namespace nl::frontend
