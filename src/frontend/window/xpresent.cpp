#include "frontend/window/xpresent.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace nl::frontend {

namespace {

// X rectangles have 16-bit fields.
XRectangle XRect(int x, int y, int w, int h) {
  return {static_cast<short>(std::clamp(x, 0, 32767)), static_cast<short>(std::clamp(y, 0, 32767)),
          static_cast<unsigned short>(std::clamp(w, 0, 32767)),
          static_cast<unsigned short>(std::clamp(h, 0, 32767))};
}

}  // namespace

struct XPresenter::State {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;      // the bars
  GC put_gc = nullptr;  // a frame's parts, clipped to them
  bool shm = false;

  int screen_w = 0, screen_h = 0;
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  int w = 0, h = 0;
  // The parts put since the last Present(): source x, y, window x, y, width, height.
  std::vector<std::array<int, 6>> parts;
  std::vector<XRectangle> clip;  // Present()'s, kept so that a frame allocates nothing
  // The request whose completion frees the shared buffer; 0 when nothing is awaited.
  unsigned long awaited = 0;
};

XPresenter::XPresenter(std::unique_ptr<State> state) : s_(std::move(state)) {}

std::unique_ptr<XPresenter> XPresenter::Make(void* display, unsigned long window,
                                             std::string* error) {
  auto* d = static_cast<Display*>(display);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, window, &attrs)) {
    if (error) *error = "the window has gone";
    return nullptr;
  }
  const Visual* v = attrs.visual;
  if (attrs.depth != 24 && attrs.depth != 32) {
    if (error) *error = "the window is not 24-bit true colour";
    return nullptr;
  }
  // Xvfb's default visual is DirectColor, whose default colour map is the identity ramp.
  if ((v->c_class != TrueColor && v->c_class != DirectColor) || v->red_mask != 0xFF0000 ||
      v->green_mask != 0xFF00 || v->blue_mask != 0xFF) {
    if (error) *error = "the window's colours are not 8-bit red, green and blue";
    return nullptr;
  }
  auto s = std::make_unique<State>();
  s->display = d;
  s->window = window;
  s->visual = attrs.visual;
  s->depth = attrs.depth;
  s->gc = XCreateGC(d, window, 0, nullptr);
  XSetForeground(d, s->gc, 0);
  XSetGraphicsExposures(d, s->gc, False);
  s->put_gc = XCreateGC(d, window, 0, nullptr);
  XSetGraphicsExposures(d, s->put_gc, False);
  // Shared memory only works with a server on this machine; XShmQueryExtension says so, and an
  // attach that fails later is caught by the first XShmAttach.
  s->shm = XShmQueryExtension(d);
  s->screen_w = WidthOfScreen(attrs.screen);
  s->screen_h = HeightOfScreen(attrs.screen);
  return std::unique_ptr<XPresenter>(new XPresenter(std::move(s)));
}

XPresenter::~XPresenter() {
  DropBuffer();
  if (s_->put_gc) XFreeGC(s_->display, s_->put_gc);
  if (s_->gc) XFreeGC(s_->display, s_->gc);
}

display::Rect XPresenter::AreaFor(int width, int height) const {
  display::Rect area = display::PictureArea(width, height);
  const int max_w = std::min(kMaxBufferW, std::max(640, s_->screen_w));
  const int max_h = std::min(kMaxBufferH, std::max(480, s_->screen_h));
  if (area.w > max_w || area.h > max_h) {
    const display::Rect inner =
        display::PictureArea(std::min(area.w, max_w), std::min(area.h, max_h));
    area.x += (area.w - inner.w) / 2;
    area.y += (area.h - inner.h) / 2;
    area.w = inner.w;
    area.h = inner.h;
  }
  // X coordinates are 16-bit: in a window wider than that, the picture stays where they reach.
  area.x = std::min(area.x, 32767 - area.w);
  area.y = std::min(area.y, 32767 - area.h);
  return area;
}

void XPresenter::DropBuffer() {
  s_->parts.clear();
  s_->awaited = 0;
  if (!s_->image) return;
  if (s_->shm) {
    XShmDetach(s_->display, &s_->segment);
    XSync(s_->display, False);
    shmdt(s_->segment.shmaddr);
    s_->image->data = nullptr;
  }
  XDestroyImage(s_->image);  // frees the pixels of an image without shared memory
  s_->image = nullptr;
  s_->w = s_->h = 0;
}

void XPresenter::WaitForServer() {
  // The server reads shared memory when it gets to the request, and says so with a completion
  // event; at the next frame that event has long been read with the others. Only a server that
  // has fallen behind costs a round trip.
  if (!s_->awaited) return;
  Display* d = s_->display;
  if (LastKnownRequestProcessed(d) < s_->awaited) XEventsQueued(d, QueuedAfterReading);
  if (LastKnownRequestProcessed(d) < s_->awaited) XSync(d, False);
  s_->awaited = 0;
}

uint32_t* XPresenter::Buffer(int w, int h, int& pitch_bytes) {
  if (w <= 0 || h <= 0 || w > kMaxBufferW || h > kMaxBufferH) return nullptr;
  WaitForServer();
  if (s_->image && s_->w == w && s_->h == h) {
    pitch_bytes = s_->image->bytes_per_line;
    return reinterpret_cast<uint32_t*>(s_->image->data);
  }
  DropBuffer();
  Display* d = s_->display;
  if (s_->shm) {
    XImage* image = XShmCreateImage(d, s_->visual, s_->depth, ZPixmap, nullptr, &s_->segment, w, h);
    const int id = image ? shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h,
                                  IPC_CREAT | 0600)
                         : -1;
    void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    // Marked for removal at once: the segment goes when both sides have let go of it, however
    // this process ends.
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    if (image && at != reinterpret_cast<void*>(-1)) {
      s_->segment.shmid = id;
      s_->segment.shmaddr = image->data = static_cast<char*>(at);
      s_->segment.readOnly = True;
      if (XShmAttach(d, &s_->segment)) {
        XSync(d, False);
        s_->image = image;
      } else {
        shmdt(at);
      }
    }
    if (!s_->image) {
      if (image) {
        image->data = nullptr;
        XDestroyImage(image);
      }
      s_->shm = false;  // a server elsewhere: plain requests from now on
    }
  }
  if (!s_->image) {
    char* pixels = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
    if (!pixels) return nullptr;
    s_->image = XCreateImage(d, s_->visual, s_->depth, ZPixmap, 0, pixels, w, h, 32, w * 4);
    if (!s_->image) {
      std::free(pixels);
      return nullptr;
    }
  }
  s_->w = w;
  s_->h = h;
  pitch_bytes = s_->image->bytes_per_line;
  return reinterpret_cast<uint32_t*>(s_->image->data);
}

bool XPresenter::uses_shared_memory() const { return s_->shm; }

void XPresenter::FillOutside(int width, int height, const std::vector<display::Rect>& areas) {
  Display* d = s_->display;
  Region bars = XCreateRegion();
  Region picture = XCreateRegion();
  XRectangle whole = XRect(0, 0, width, height);
  XUnionRectWithRegion(&whole, bars, bars);
  for (const display::Rect& area : areas) {
    XRectangle r = XRect(area.x, area.y, area.w, area.h);
    XUnionRectWithRegion(&r, picture, picture);
  }
  XSubtractRegion(bars, picture, bars);
  if (!XEmptyRegion(bars)) {
    XSetRegion(d, s_->gc, bars);
    XFillRectangle(d, s_->window, s_->gc, 0, 0, whole.width, whole.height);
    XSetClipMask(d, s_->gc, None);
  }
  XDestroyRegion(picture);
  XDestroyRegion(bars);
}

void XPresenter::Put(const display::Rect& area, const display::Rect& part) {
  if (!s_->image || part.w <= 0 || part.h <= 0) return;
  const int x = std::clamp(part.x, 0, s_->w), y = std::clamp(part.y, 0, s_->h);
  const int w = std::min(part.w, s_->w - x), h = std::min(part.h, s_->h - y);
  if (w <= 0 || h <= 0) return;
  if (s_->shm)
    s_->parts.push_back({x, y, area.x + x, area.y + y, w, h});
  else  // the pixels are copied into the request at once
    XPutImage(s_->display, s_->window, s_->gc, s_->image, x, y, area.x + x, area.y + y, w, h);
}

void XPresenter::Present() {
  Display* d = s_->display;
  if (s_->parts.empty()) {
    XFlush(d);
    return;
  }
  // One request for all the parts that go to one place: the server's work for a request is more
  // than for the pixels of a small part. The rectangle around them goes, clipped to them. A
  // buffer shown in several places takes one request for each.
  std::vector<XRectangle>& clip = s_->clip;
  auto& parts = s_->parts;
  const auto offset = [](const std::array<int, 6>& p) {
    return std::pair{p[2] - p[0], p[3] - p[1]};
  };
  // By place; the order within one does not matter.
  std::sort(parts.begin(), parts.end(),
            [&](const auto& a, const auto& b) { return offset(a) < offset(b); });
  for (size_t first = 0; first < parts.size();) {
    const auto [dx, dy] = offset(parts[first]);  // from the buffer to the window
    int x0 = s_->w, y0 = s_->h, x1 = 0, y1 = 0;
    clip.clear();
    size_t next = first;
    for (; next < parts.size() && offset(parts[next]) == std::pair{dx, dy}; ++next) {
      const auto& [x, y, to_x, to_y, w, h] = parts[next];
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x + w);
      y1 = std::max(y1, y + h);
      clip.push_back(XRect(to_x, to_y, w, h));
    }
    const bool last = next == parts.size();
    XSetClipRectangles(d, s_->put_gc, 0, 0, clip.data(), static_cast<int>(clip.size()), Unsorted);
    // One completion event a frame, for its last request: the server has read the shared buffer
    // when it sends it.
    if (last) s_->awaited = NextRequest(d);
    XShmPutImage(d, s_->window, s_->put_gc, s_->image, x0, y0, x0 + dx, y0 + dy,
                 static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), last);
    first = next;
  }
  parts.clear();
  XFlush(d);
}

}  // namespace nl::frontend
