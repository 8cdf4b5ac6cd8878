#pragma once
// Monitors of an X screen set by hand, as `xrandr --setmonitor` splits one screen into several:
// for the tests of the window over every monitor and their helper xsaverhost.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <string>
#include <vector>

namespace nl::test {

struct MonitorGeometry {
  int x = 0, y = 0, w = 0, h = 0;
};

// Makes RandR's monitors of the screen those given, named "nl0", "nl1" and so on, the first on
// the screen's first output and the others on none; those set so before go. False when the
// server has no output to give.
inline bool SetMonitors(Display* d, const std::vector<MonitorGeometry>& monitors) {
  const Window root = DefaultRootWindow(d);
  int n = 0;
  XRRMonitorInfo* old = XRRGetMonitors(d, root, False, &n);
  for (int i = 0; old && i < n; ++i) {
    char* name = XGetAtomName(d, old[i].name);
    if (name && std::string(name).starts_with("nl")) XRRDeleteMonitor(d, root, old[i].name);
    if (name) XFree(name);
  }
  if (old) XRRFreeMonitors(old);
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  if (!res || res->noutput < 1) {
    if (res) XRRFreeScreenResources(res);
    return false;
  }
  RROutput output = res->outputs[0];
  for (size_t i = 0; i < monitors.size(); ++i) {
    XRRMonitorInfo m{};
    m.name = XInternAtom(d, ("nl" + std::to_string(i)).c_str(), False);
    m.x = monitors[i].x;
    m.y = monitors[i].y;
    m.width = monitors[i].w;
    m.height = monitors[i].h;
    m.mwidth = m.width / 4;  // millimetres of a monitor of about 100 dots an inch
    m.mheight = m.height / 4;
    m.noutput = i == 0 ? 1 : 0;
    m.outputs = i == 0 ? &output : nullptr;
    XRRSetMonitor(d, root, &m);
  }
  XRRFreeScreenResources(res);
  XSync(d, False);
  return true;
}

}  // namespace nl::test
