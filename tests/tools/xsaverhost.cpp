// A stand-in for a screen saver daemon in the end-to-end tests:
//   xsaverhost window W H     makes and maps a W x H window as the daemon does, prints its id,
//                             and keeps it until standard input closes
//   xsaverhost lit WINDOW [X Y W H [RRGGBB]]
//                             the pixels of the window (or of that part of it) that are not
//                             black (or that are RRGGBB), and the box around them:
//                             "COUNT MINX MINY MAXX MAXY" (just "0" for none)
//   xsaverhost clear WINDOW   paints the window black again
//   xsaverhost expose WINDOW  paints it black and tells its clients to draw it again, as the
//                             server does when a window over it goes
//   xsaverhost viewable       the viewable top-level windows, one id a line
//   xsaverhost find TITLE     the id of a viewable top-level window with that title
//   xsaverhost wmstate WINDOW the states it asks the window manager for (_NET_WM_STATE)
//   xsaverhost wm             a window manager of the least kind, until standard input closes:
//                             maps and configures windows as asked, and makes the full screen
//                             of those that ask for it
//   xsaverhost size WINDOW    its width and height, "W H"
//   xsaverhost root           the root window's id
//   xsaverhost resize WINDOW W H   resizes someone else's window, as any client may
//   xsaverhost destroy WINDOW destroys someone else's window, as any client may
//   xsaverhost monitors [WxH+X+Y]...
//                             makes RandR's monitors those given (the first on the screen's
//                             output, the others on none, as `xrandr --setmonitor` does; none:
//                             as they are), then says the active monitors, "NAME W H X Y" a line
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/x_monitors.h"

namespace {

int Usage() {
  std::fputs(
      "usage: xsaverhost window W H | lit WINDOW [X Y W H [RRGGBB]] | clear WINDOW | expose WINDOW "
      "| viewable | "
      "find TITLE | "
      "wmstate WINDOW | wm | size WINDOW | root | resize WINDOW W H | destroy WINDOW | "
      "monitors [WxH+X+Y]...\n",
      stderr);
  return 2;
}

int MakeWindow(Display* d, int w, int h) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(d, DefaultScreen(d));
  // The daemon's window covers the screen without the window manager's say.
  attrs.override_redirect = True;
  const Window win =
      XCreateWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
  XSelectInput(d, win, StructureNotifyMask);
  XMapRaised(d, win);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  std::printf("0x%lx\n", win);
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  XDestroyWindow(d, win);
  XSync(d, False);
  return 0;
}

// The pixels that are not black (or, with `only`, that are that colour) in the part x0, y0,
// w x h of the window (w = 0: all of it), and the box around them in window coordinates.
int Lit(Display* d, Window win, int x0 = 0, int y0 = 0, int w = 0, int h = 0, long only = -1) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, win, &attrs)) return 1;
  if (w <= 0) {
    x0 = y0 = 0;
    w = attrs.width;
    h = attrs.height;
  }
  w = std::min(w, attrs.width - x0);
  h = std::min(h, attrs.height - y0);
  if (w <= 0 || h <= 0) return 1;
  XImage* image = XGetImage(d, win, x0, y0, w, h, AllPlanes, ZPixmap);
  if (!image) return 1;
  long count = 0;
  int min_x = attrs.width, min_y = attrs.height, max_x = -1, max_y = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const long pixel = static_cast<long>(XGetPixel(image, x, y) & 0xFFFFFF);
      if (only < 0 ? pixel == 0 : pixel != only) continue;
      ++count;
      min_x = std::min(min_x, x0 + x);
      max_x = std::max(max_x, x0 + x);
      min_y = std::min(min_y, y0 + y);
      max_y = std::max(max_y, y0 + y);
    }
  }
  XDestroyImage(image);
  if (count == 0)
    std::printf("0\n");
  else
    std::printf("%ld %d %d %d %d\n", count, min_x, min_y, max_x, max_y);
  return 0;
}

// The monitors set as told (none: as they are), then said.
int Monitors(Display* d, int count, char** geometries) {
  if (count > 0) {
    std::vector<nl::test::MonitorGeometry> monitors;
    for (int i = 0; i < count; ++i) {
      unsigned w = 0, h = 0;
      int x = 0, y = 0;
      if (std::sscanf(geometries[i], "%ux%u+%d+%d", &w, &h, &x, &y) != 4) return 2;
      monitors.push_back({x, y, static_cast<int>(w), static_cast<int>(h)});
    }
    if (!nl::test::SetMonitors(d, monitors)) return 1;
  }
  int n = 0;
  XRRMonitorInfo* now = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
  for (int i = 0; now && i < n; ++i) {
    char* name = XGetAtomName(d, now[i].name);
    std::printf("%s %d %d %d %d\n", name ? name : "?", now[i].width, now[i].height, now[i].x,
                now[i].y);
    if (name) XFree(name);
  }
  if (now) XRRFreeMonitors(now);
  return 0;
}

int Viewable(Display* d) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 1;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable)
      std::printf("0x%lx\n", children[i]);
  }
  if (children) XFree(children);
  return 0;
}

Window FindTitled(Display* d, const char* title) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    char* name = nullptr;
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable &&
        XFetchName(d, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

int WmState(Display* d, Window win) {
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, win, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success)
    return 1;
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    char* name = XGetAtomName(d, atoms[i]);
    std::printf("%s%s", i ? " " : "", name ? name : "?");
    if (name) XFree(name);
  }
  std::printf("\n");
  if (data) XFree(data);
  return 0;
}

struct Wm {
  Display* d;
  Window root;
  Atom state, fullscreen;
  int screen_w, screen_h;

  void SetFullscreen(Window w, bool on) {
    if (on) {
      XMoveResizeWindow(d, w, 0, 0, screen_w, screen_h);
      XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    } else {
      XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
    }
  }

  bool AsksFullscreen(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool asks = false;
    if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) asks = asks || atoms[i] == fullscreen;
      XFree(data);
    }
    return asks;
  }
};

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

int RunWm(Display* d) {
  Wm wm{d,
        DefaultRootWindow(d),
        XInternAtom(d, "_NET_WM_STATE", False),
        XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False),
        DisplayWidth(d, DefaultScreen(d)),
        DisplayHeight(d, DefaultScreen(d))};
  XSetErrorHandler(IgnoreXError);
  XSelectInput(d, wm.root, SubstructureRedirectMask | SubstructureNotifyMask);
  // Announced as the window manager in charge, as toolkits look for one before they ask it.
  const Window check = XCreateSimpleWindow(d, wm.root, -1, -1, 1, 1, 0, 0, 0);
  const Atom check_atom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom name_atom = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (Window w : {wm.root, check})
    XChangeProperty(d, w, check_atom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(d, check, name_atom, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("xsaverhost"), 10);
  const Atom supported[] = {wm.state, wm.fullscreen, check_atom};
  XChangeProperty(d, wm.root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(supported), 3);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapRequest) {
        if (wm.AsksFullscreen(e.xmaprequest.window)) wm.SetFullscreen(e.xmaprequest.window, true);
        XMapWindow(d, e.xmaprequest.window);
      } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(d, r.window, r.value_mask, &c);
      } else if (e.type == ClientMessage && e.xclient.message_type == wm.state) {
        const long action = e.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
        if (static_cast<Atom>(e.xclient.data.l[1]) == wm.fullscreen ||
            static_cast<Atom>(e.xclient.data.l[2]) == wm.fullscreen) {
          const bool on = action == 2 ? !wm.AsksFullscreen(e.xclient.window) : action == 1;
          wm.SetFullscreen(e.xclient.window, on);
        }
      }
    }
    XFlush(d);
    if (poll(fds, 2, -1) < 0) return 1;
    if (fds[1].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fputs("xsaverhost: cannot open the display\n", stderr);
    return 1;
  }
  // A window that goes while it is looked at is a "no", not the end of the helper.
  XSetErrorHandler(IgnoreXError);
  const std::string cmd = argv[1];
  if (cmd == "window" && argc == 4) return MakeWindow(d, std::atoi(argv[2]), std::atoi(argv[3]));
  if (cmd == "lit" && argc == 3) return Lit(d, std::strtoul(argv[2], nullptr, 0));
  if (cmd == "lit" && (argc == 7 || argc == 8))
    return Lit(d, std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]),
               std::atoi(argv[5]), std::atoi(argv[6]),
               argc == 8 ? static_cast<long>(std::strtoul(argv[7], nullptr, 16)) : -1);
  if (cmd == "clear" && argc == 3) {
    XClearWindow(d, std::strtoul(argv[2], nullptr, 0));
    XSync(d, False);
    return 0;
  }
  if (cmd == "expose" && argc == 3) {
    XClearArea(d, std::strtoul(argv[2], nullptr, 0), 0, 0, 0, 0, True);
    XSync(d, False);
    return 0;
  }
  if (cmd == "viewable") return Viewable(d);
  if (cmd == "monitors") return Monitors(d, argc - 2, argv + 2);
  if (cmd == "find" && argc == 3) {
    const Window w = FindTitled(d, argv[2]);
    if (!w) return 1;
    std::printf("0x%lx\n", w);
    return 0;
  }
  if (cmd == "wmstate" && argc == 3) return WmState(d, std::strtoul(argv[2], nullptr, 0));
  if (cmd == "wm") return RunWm(d);
  if (cmd == "size" && argc == 3) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, std::strtoul(argv[2], nullptr, 0), &attrs)) return 1;
    std::printf("%d %d\n", attrs.width, attrs.height);
    return 0;
  }
  if (cmd == "root") {
    std::printf("0x%lx\n", DefaultRootWindow(d));
    return 0;
  }
  if (cmd == "resize" && argc == 5) {
    XResizeWindow(d, std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]));
    XSync(d, False);
    return 0;
  }
  if (cmd == "destroy" && argc == 3) {
    XDestroyWindow(d, std::strtoul(argv[2], nullptr, 0));
    XSync(d, False);
    return 0;
  }
  return Usage();
}
