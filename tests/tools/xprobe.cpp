// A small X client for the end-to-end tests of the window:
//   xprobe find TITLE            the id of a mapped window with that title, or exit 1
//   xprobe size WINDOW           its width and height, "W H"
//   xprobe pixel WINDOW X Y      the colour at (X, Y) inside it, "RRGGBB"
//   xprobe close WINDOW          asks it to close, as a window manager's close button does
// Exit code 3: no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Window Find(Display* d, Window w, const char* title) {
  XWindowAttributes attrs;
  char* name = nullptr;
  if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable &&
      XFetchName(d, w, &name) && name) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = Find(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

int Usage() {
  std::fputs("usage: xprobe find TITLE | size WINDOW | pixel WINDOW X Y | close WINDOW\n", stderr);
  return 2;
}

int Probe(Display* d, int argc, char** argv) {
  const std::string cmd = argv[1];
  if (cmd == "find") {
    const Window w = Find(d, DefaultRootWindow(d), argv[2]);
    if (!w) return 1;
    std::printf("%lu\n", w);
    return 0;
  }
  const Window w = std::strtoul(argv[2], nullptr, 0);
  if (cmd == "size") {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) return 1;
    std::printf("%d %d\n", attrs.width, attrs.height);
    return 0;
  }
  if (cmd == "pixel" && argc == 5) {
    XImage* image =
        XGetImage(d, w, std::atoi(argv[3]), std::atoi(argv[4]), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 1;
    std::printf("%06lx\n", XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return 0;
  }
  if (cmd == "close") {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fputs("xprobe: cannot open the display\n", stderr);
    return 3;
  }
  const int rc = Probe(d, argc, argv);
  XCloseDisplay(d);
  return rc;
}
