#include "frontend/window/monitors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace nl::frontend {
namespace {

Atom AtomNamed(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A window property of 32-bit items; empty when it is not there (or its window has gone).
std::vector<unsigned long> Property32(Display* d, Window w, Atom property, Atom type) {
  Atom got = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &got, &format, &count, &after,
                         &data) == Success &&
      got == type && format == 32 && data) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

// A client message to the window manager about `w`, as EWMH has them sent to the root window.
void TellManager(Display* d, Window w, Atom type, long a, long b, long c, long e, long f) {
  XEvent x{};
  x.xclient.type = ClientMessage;
  x.xclient.window = w;
  x.xclient.message_type = type;
  x.xclient.format = 32;
  x.xclient.data.l[0] = a;
  x.xclient.data.l[1] = b;
  x.xclient.data.l[2] = c;
  x.xclient.data.l[3] = e;
  x.xclient.data.l[4] = f;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &x);
}

// The window's frame drawn by the window manager, or not (the Motif hints every manager reads).
void SetDecorated(Display* d, Window w, bool decorated) {
  const long hints[5] = {2 /* decorations given */, 0, decorated ? 1 : 0, 0, 0};
  const Atom motif = AtomNamed(d, "_MOTIF_WM_HINTS");
  XChangeProperty(d, w, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

// Puts the window at `r`, and tells the window manager that the place is the user's choice.
void Place(Display* d, Window w, const display::Rect& r) {
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(d, w, &hints, &supplied);
  hints.flags |= USPosition | USSize | PPosition | PSize;
  hints.x = r.x;
  hints.y = r.y;
  hints.width = r.w;
  hints.height = r.h;
  XSetWMNormalHints(d, w, &hints);
  XMoveResizeWindow(d, w, r.x, r.y, static_cast<unsigned>(std::max(1, r.w)),
                    static_cast<unsigned>(std::max(1, r.h)));
}

}  // namespace

std::vector<display::Rect> ReadMonitors(void* x_display) {
  auto* d = static_cast<Display*>(x_display);
  std::vector<display::Rect> monitors;
  int events = 0, errors = 0, major = 0, minor = 0;
  if (XRRQueryExtension(d, &events, &errors) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
    for (int i = 0; info && i < n; ++i) {
      const display::Rect r{info[i].x, info[i].y, info[i].width, info[i].height};
      if (r.w > 0 && r.h > 0 && std::find(monitors.begin(), monitors.end(), r) == monitors.end())
        monitors.push_back(r);
    }
    if (info) XRRFreeMonitors(info);
  }
  if (monitors.empty())
    monitors.push_back(
        {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))});
  return monitors;
}

display::Rect BoundsOf(const std::vector<display::Rect>& monitors) {
  if (monitors.empty()) return {};
  int x0 = monitors[0].x, y0 = monitors[0].y, x1 = x0 + monitors[0].w, y1 = y0 + monitors[0].h;
  for (const display::Rect& r : monitors) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<display::Rect> MonitorsInWindow(const std::vector<display::Rect>& monitors, int width,
                                            int height) {
  const display::Rect bounds = BoundsOf(monitors);
  if (monitors.size() < 2 || width != bounds.w || height != bounds.h)
    return {{0, 0, width, height}};
  std::vector<display::Rect> parts;
  for (const display::Rect& r : monitors)
    parts.push_back({r.x - bounds.x, r.y - bounds.y, r.w, r.h});
  return parts;
}

namespace {

// The monitor under the pointer, else the first.
display::Rect MonitorUnderPointer(Display* d, const std::vector<display::Rect>& monitors) {
  Window root = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &px, &py, &wx, &wy, &mask);
  for (const display::Rect& r : monitors)
    if (px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h) return r;
  return monitors[0];
}

}  // namespace

void PlaceOnMonitorUnderPointer(void* x_display, unsigned long window) {
  auto* d = static_cast<Display*>(x_display);
  Place(d, window, MonitorUnderPointer(d, ReadMonitors(d)));
}

void MonitorSpan::Begin(void* x_display, unsigned long window) {
  auto* d = static_cast<Display*>(x_display);
  display_ = d;
  window_ = window;
  const Window root = DefaultRootWindow(d);
  int errors = 0;
  if (!XRRQueryExtension(d, &randr_events_, &errors)) randr_events_ = -1;
  // A window manager that speaks EWMH names a window of its own, which names itself back.
  const Atom check = AtomNamed(d, "_NET_SUPPORTING_WM_CHECK");
  const std::vector<unsigned long> named = Property32(d, root, check, XA_WINDOW);
  manager_ = !named.empty() && Property32(d, named[0], check, XA_WINDOW) == named;
  if (manager_) {
    const std::vector<unsigned long> supported =
        Property32(d, root, AtomNamed(d, "_NET_SUPPORTED"), XA_ATOM);
    const Atom spans = AtomNamed(d, "_NET_WM_FULLSCREEN_MONITORS");
    manager_spans_ = std::find(supported.begin(), supported.end(), spans) != supported.end();
  }
  // Monitors that come or go: RandR's screen changes, and the root window's ConfigureNotify,
  // all that a monitor set by hand (`xrandr --setmonitor`) sends. SDL's own selections on the
  // root window (RandR's output changes, and whatever it has asked of the root) are kept.
  if (randr_events_ >= 0)
    XRRSelectInput(d, root, RRScreenChangeNotifyMask | RROutputChangeNotifyMask);
  XWindowAttributes attrs{};
  const long selected = XGetWindowAttributes(d, root, &attrs) ? attrs.your_event_mask : 0;
  XSelectInput(d, root, selected | StructureNotifyMask);
  monitors_ = ReadMonitors(d);
  Cover();
}

void MonitorSpan::SetState(bool fullscreen, bool above) {
  auto* d = static_cast<Display*>(display_);
  const Atom state = AtomNamed(d, "_NET_WM_STATE");
  const Atom full = AtomNamed(d, "_NET_WM_STATE_FULLSCREEN");
  const Atom on_top = AtomNamed(d, "_NET_WM_STATE_ABOVE");
  if (shown_ && manager_) {
    // A shown window's state is the window manager's, asked for by message.
    TellManager(d, window_, state, fullscreen ? 1 : 0, static_cast<long>(full), 0, 1, 0);
    TellManager(d, window_, state, above ? 1 : 0, static_cast<long>(on_top), 0, 1, 0);
    return;
  }
  std::vector<Atom> atoms;
  if (fullscreen) atoms.push_back(full);
  if (above) atoms.push_back(on_top);
  XChangeProperty(d, window_, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
}

void MonitorSpan::AskMonitors() {
  // The monitors by their index in Xinerama's list, which the server makes from RandR's.
  size_t top = 0, bottom = 0, left = 0, right = 0;
  for (size_t i = 0; i < monitors_.size(); ++i) {
    const display::Rect& r = monitors_[i];
    if (r.y < monitors_[top].y) top = i;
    if (r.y + r.h > monitors_[bottom].y + monitors_[bottom].h) bottom = i;
    if (r.x < monitors_[left].x) left = i;
    if (r.x + r.w > monitors_[right].x + monitors_[right].w) right = i;
  }
  auto* d = static_cast<Display*>(display_);
  TellManager(d, window_, AtomNamed(d, "_NET_WM_FULLSCREEN_MONITORS"), static_cast<long>(top),
              static_cast<long>(bottom), static_cast<long>(left), static_cast<long>(right), 1);
}

void MonitorSpan::Cover() {
  auto* d = static_cast<Display*>(display_);
  covering_ = true;
  // Full screen where the window manager can give it over every monitor, or where there is one.
  way_ = monitors_.size() > 1 && manager_ && !manager_spans_ ? Way::kAbove : Way::kFullscreen;
  SetState(way_ == Way::kFullscreen, way_ == Way::kAbove);
  SetDecorated(d, window_, false);
  // A full-screen window, once shown, is placed by its window manager.
  if (!(shown_ && manager_ && way_ == Way::kFullscreen)) Place(d, window_, BoundsOf(monitors_));
  if (shown_ && manager_spans_ && way_ == Way::kFullscreen && monitors_.size() > 1) AskMonitors();
  XFlush(d);
}

void MonitorSpan::Shown() {
  if (!on()) return;
  shown_ = true;
  if (covering_ && manager_spans_ && monitors_.size() > 1) {
    AskMonitors();
    XFlush(static_cast<Display*>(display_));
  }
}

bool MonitorSpan::Take(const _XEvent& e) {
  if (!on()) return false;
  auto* d = static_cast<Display*>(display_);
  XEvent copy = e;
  bool maybe = copy.type == ConfigureNotify && copy.xconfigure.window == DefaultRootWindow(d);
  if (randr_events_ >= 0 && copy.type == randr_events_ + RRScreenChangeNotify) {
    XRRUpdateConfiguration(&copy);
    maybe = true;
  }
  if (randr_events_ >= 0 && copy.type == randr_events_ + RRNotify) maybe = true;
  if (!maybe) return false;
  std::vector<display::Rect> now = ReadMonitors(d);
  if (now == monitors_) return false;
  monitors_ = std::move(now);
  if (covering_) Cover();
  return true;
}

void MonitorSpan::Toggle() {
  if (!on()) return;
  if (!covering_) {
    Cover();
    return;
  }
  auto* d = static_cast<Display*>(display_);
  covering_ = false;
  SetState(false, false);
  SetDecorated(d, window_, true);
  // A window of the usual size in the middle of the monitor under the pointer.
  const display::Rect monitor = MonitorUnderPointer(d, monitors_);
  display::Rect size = display::InitialWindowSize(monitor.w, monitor.h);
  size.x = monitor.x + (monitor.w - size.w) / 2;
  size.y = monitor.y + (monitor.h - size.h) / 2;
  Place(d, window_, size);
  XFlush(d);
}

}  // namespace nl::frontend
