/*
 * Opens a connection of its own to the X display and follows a window that another client made.
 * Gone() reads the waiting events and turns them into state, from which Size() and TakeChanged()
 * answer without asking the server. They are therefore only as fresh as the last Gone(), and
 * ForeignWatch::Read() calls it before TakeChanged(). A broken connection arrives by another way,
 * Xlib's exit handler, which writes to the same state.
 */
#include "frontend/window/xwindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstring>

#include "host/descriptors.h"

namespace nl::frontend {
namespace {

// Xlib's own handler ends the process at the first error. Drawing goes on for a moment after the
// daemon destroys its window, and errors about it are expected then.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

std::string Hex(unsigned long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}

}  // namespace

// Open() fills this by position, so the order of the fields matters; `changed` is left at its
// default.
struct ForeignWindow::State {
  Display* display = nullptr;
  Window window = 0;
  bool gone = false;
  bool lost = false;  // the connection to the display broke
  int width = 0, height = 0;
  bool changed = false;  // exposed or resized since it was last asked
};

namespace {

// Instead of Xlib's exit: a display that went away takes the window with it.
void OnDisplayLost(Display*, void* state) {
  auto* s = static_cast<ForeignWindow::State*>(state);
  // `gone` keeps Gone() from reading the dead connection again, and `lost` keeps the destructor
  // from closing it.
  s->lost = s->gone = true;
}

}  // namespace

std::unique_ptr<ForeignWindow> ForeignWindow::Open(unsigned long id, std::string* error) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const int shortage = host::DescriptorShortage(1);
    if (error)
      *error = "cannot reach the X display to draw into window " + Hex(id) +
               (shortage ? std::string(": ") + std::strerror(shortage) : std::string());
    return nullptr;
  }
  // Set before the first request that names `id`: with a bad id XGetWindowAttributes then returns
  // 0 instead of ending the process. The handler holds for the whole process, not just this
  // connection.
  XSetErrorHandler(IgnoreError);
  if (id == 0) id = DefaultRootWindow(d);
  XWindowAttributes attrs{};
  const bool found = XGetWindowAttributes(d, id, &attrs) != 0;
  // An InputOnly window exists but has no pixels, hence the two different messages below.
  if (found && attrs.c_class == InputOutput) {
    // Our own connection's interest; the daemon's selection on the window is left alone.
    XSelectInput(d, id, StructureNotifyMask | ExposureMask);
    XSync(d, False);
    std::unique_ptr<ForeignWindow> w(new ForeignWindow());
    w->state_ = std::make_unique<State>(State{d, id, false, false, attrs.width, attrs.height});
    // The handler keeps this raw pointer. State lives on the heap and is freed only after the
    // destructor's body has closed the display.
    XSetIOErrorExitHandler(d, OnDisplayLost, w->state_.get());
    return w;
  }
  XCloseDisplay(d);
  if (error)
    *error = found ? "the X window " + Hex(id) + " cannot be drawn into"
                   : "there is no X window " + Hex(id) + " to draw into";
  return nullptr;
}

ForeignWindow::~ForeignWindow() {
  if (state_ && state_->display && !state_->lost) XCloseDisplay(state_->display);
}

unsigned long ForeignWindow::id() const { return state_->window; }

void* ForeignWindow::display() const { return state_->display; }

bool ForeignWindow::Lost() const { return state_->lost; }

// Finds the CRTC that shows the window's centre and computes the period from its mode's timings; 0
// when that cannot be told.
int64_t ForeignWindow::RefreshPeriodNs() const {
  Display* d = state_->display;
  int event = 0, error = 0, major = 0, minor = 0;
  if (state_->lost || !XRRQueryExtension(d, &event, &error) ||
      !XRRQueryVersion(d, &major, &minor) || (major == 1 && minor < 2))
    return 0;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, state_->window, &attrs)) return 0;
  int x = 0, y = 0;
  Window child = 0;
  // CRTC positions are in root coordinates, so the centre is translated to them.
  XTranslateCoordinates(d, state_->window, attrs.root, attrs.width / 2, attrs.height / 2, &x, &y,
                        &child);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, attrs.root);
  if (!res) return 0;
  int64_t period = 0;
  for (int i = 0; i < res->ncrtc && !period; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, res->crtcs[i]);
    if (!crtc) continue;
    const bool shows = crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                       x < crtc->x + static_cast<int>(crtc->width) &&
                       y < crtc->y + static_cast<int>(crtc->height);
    for (int m = 0; shows && m < res->nmode; ++m) {
      const XRRModeInfo& mode = res->modes[m];
      if (mode.id != crtc->mode || !mode.dotClock || !mode.hTotal || !mode.vTotal) continue;
      // A frame is hTotal x vTotal dots, doubled when scanned twice, halved when interlaced.
      double dots = static_cast<double>(mode.hTotal) * mode.vTotal;
      if (mode.modeFlags & RR_DoubleScan) dots *= 2;
      if (mode.modeFlags & RR_Interlace) dots /= 2;
      // For example 2200 x 1125 dots at 148,500,000 a second give 16,666,667 ns, the 0.5 rounding
      // to the nearest.
      period = static_cast<int64_t>(dots * 1e9 / static_cast<double>(mode.dotClock) + 0.5);
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(res);
  return period;
}

bool ForeignWindow::TakeChanged() {
  const bool changed = state_->changed;
  state_->changed = false;
  return changed;
}

int ForeignWindow::fd() const { return ConnectionNumber(state_->display); }

bool ForeignWindow::Gone() {
  Display* d = state_->display;
  while (!state_->gone && XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == DestroyNotify && e.xdestroywindow.window == state_->window) state_->gone = true;
    // A mere move also sends ConfigureNotify; only a new size calls for a redraw.
    if (e.type == ConfigureNotify && e.xconfigure.window == state_->window &&
        (e.xconfigure.width != state_->width || e.xconfigure.height != state_->height)) {
      state_->width = e.xconfigure.width;
      state_->height = e.xconfigure.height;
      state_->changed = true;
    }
    if (e.type == Expose && e.xexpose.window == state_->window) state_->changed = true;
  }
  return state_->gone;
}

void ForeignWindow::Size(int& width, int& height) const {
  width = state_->width;
  height = state_->height;
}

bool ForeignWatch::Read() {
  gone = window->Gone();
  unread = false;
  return window->TakeChanged();
}

int64_t ForeignWatch::FramePeriodNs(int64_t fallback) const {
  const int64_t period = window->RefreshPeriodNs();
  // Accepts 2,000,000 to 50,000,000 ns, that is 500 down to 20 Hz. The 0 of an unknown rate falls
  // outside and so gives `fallback`.
  return period >= 1'000'000'000 / 500 && period <= 1'000'000'000 / 20 ? period : fallback;
}

}  // namespace nl::frontend
