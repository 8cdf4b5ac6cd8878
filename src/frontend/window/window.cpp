#include "frontend/window/window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "display/scaler.h"
#include "frontend/screenshot.h"
#include "frontend/window/sdl_keys.h"
#include "frontend/window/wayland.h"
#include "host/clock.h"
#include "pc/font.h"

namespace nl::frontend {
namespace {

constexpr const char* kTitle = "Quorbel Nightlights 5.0";
// How far the pointer may move before a standalone saver takes it for the user's hand.
constexpr int kMouseSlackPx = 4;

// The monotonic clock that the program's clock and the frontends' waits share.
int64_t NowNs() { return host::MonotonicNs(); }

// Whether the current GL context is drawn by one of Mesa's software rasterizers.
bool OnSoftwareGl() {
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  if (!SDL_GL_GetCurrentContext()) return false;
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
  if (!name) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (renderer.find(soft) != std::string::npos) return true;
  return false;
}

// A GPU draws GL only when the kernel has a render node that we may open and the X server
// renders directly through one (DRI3 or DRI2). Xvfb, a remote server or a machine without a
// graphics driver have none, and the first GL context would load Mesa's software rasterizer:
// some 45 MiB of LLVM and a thread per core, kept until the process ends. Asked before any GL
// library is loaded.
bool HaveGpu(Display* d) {
  bool node = false;
  for (int n = 128; n < 192 && !node; ++n)
    node = access(("/dev/dri/renderD" + std::to_string(n)).c_str(), R_OK | W_OK) == 0;
  int opcode = 0, event = 0, error = 0;
  return node && (XQueryExtension(d, "DRI3", &opcode, &event, &error) ||
                  XQueryExtension(d, "DRI2", &opcode, &event, &error));
}

// Mesa's DRI driver (swrast_dri.so and the like) keeps a few allocations for the life of the
// process and is unloaded when the display closes at our end; a leak checker then finds them
// with no module to name, so no suppression can say they are Mesa's. Kept loaded instead: it
// would be unloaded only at the exit anyway.
void KeepGlDriversLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.ends_with("_dri.so"))
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        return 0;
      },
      &drivers);
  // A reference of our own, never given back; outside the iteration, which holds the loader's
  // lock.
  for (const std::string& name : drivers)
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Xlib's own handler writes a line and its exit handler ends the process; the window says once
// what happened and lets the program end through its end actions instead.
int QuietIoError(Display*) { return 0; }

void OnDisplayLost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// Xlib's default handler (and SDL's, which resets the screen modes and then calls it) ends the
// process at the first error. Errors come only about windows that someone else destroyed, our
// own or the daemon's, while drawing goes on for a moment; the destruction itself is what ends
// the program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// libdbus, which SDL's video starts for input methods, finds no session bus in a session that
// has none and then launches one (dbus-launch --autolaunch, which leaves a dbus-daemon running
// after we have gone). Where no bus can be reached, SDL is given an address that goes nowhere.
void KeepDbusFromLaunchingABus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st {};
    if (stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nightlights-no-session-bus", 1);
}

bool Intersect(const display::Rect& a, const display::Rect& b) {
  return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w &&
         a.y < b.y + b.h && b.y < a.y + a.h;
}

display::Rect Union(const display::Rect& a, const display::Rect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The graphics screen is compared in tiles of about 16x16 pixels of the window: the recoloured
// rings and thin outlines of the effects reach far fewer of them than of larger tiles, and the
// server copies less for the same frames.
// Tiles are 16, 8 or 4 pixels across, which the scan compares a word or two at a time.
display::TileSize ShownTile(const display::Rect& area, int width, int height) {
  const display::Scaling s = display::ComputeScaling(area.w, area.h, width, height);
  const auto side = [](int multiple) { return multiple >= 4 ? 4 : multiple >= 2 ? 8 : 16; };
  return {side(s.multiple_x), side(s.multiple_y)};
}

// Room for the longest readout, "999 fps 9999 tones/s", in characters.
constexpr int kReadoutChars = 20;

}  // namespace

std::unique_ptr<WindowFrontend> WindowFrontend::Open(std::string* error, const WindowSetup& setup) {
  // The process's ending signals are taken by a thread of its own; SDL must not take them over.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A screen saver's window must not switch off the screen saver of the desktop it runs on.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Only the window systems that show something to someone are tried, unless SDL is told
  // otherwise (SDL_VIDEODRIVER=dummy for tests); SDL would else settle for an offscreen window.
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (!chosen || !*chosen) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_x = x && *x;
    bool has_wayland = wayland && *wayland;
    if (!has_x && !has_wayland) {
      if (error)
        *error =
            "cannot open a window: no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)";
      return nullptr;
    }
    // SDL's Wayland driver crashes on a compositor that lacks what it needs; it is not tried
    // there.
    std::string why;
    if (has_wayland && !setup.foreign_window && !setup.root && !WaylandCanShowWindows(&why)) {
      if (!has_x) {
        if (error) *error = "cannot open a window: " + why;
        return nullptr;
      }
      has_wayland = false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x && has_wayland ? "x11,wayland"
                                      : has_x              ? "x11"
                                                           : "wayland");
  }
  // A window id names an X window, which only SDL's X11 driver can take over. It is checked
  // first: a bad one would end the process inside Xlib.
  std::unique_ptr<ForeignWindow> foreign;
  if (setup.foreign_window || setup.root) {
    foreign = ForeignWindow::Open(setup.foreign_window, error);
    if (!foreign) return nullptr;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  if (foreign && !(asked && *asked) && !HaveGpu(static_cast<Display*>(foreign->display()))) {
    // Our own pixels into someone else's window: no SDL, whose input and window handling that
    // window does not need, and whose start takes about 20 ms.
    std::unique_ptr<WindowFrontend> w(new WindowFrontend());
    w->setup_ = setup;
    w->setup_.foreign_window = foreign->id();
    w->x_display_ = foreign->display();
    w->x_window_ = foreign->id();
    w->presenter_ = XPresenter::Make(w->x_display_, w->x_window_, nullptr);
    if (w->presenter_) {
      // A lost display is told by the window's own exit handler; Xlib's handler would end us.
      XSetIOErrorHandler(QuietIoError);
      // At most at the monitor's refresh, as SDL would have told it; a rate no monitor has is
      // not believed.
      if (const int64_t period = foreign->RefreshPeriodNs();
          period >= 1'000'000'000 / 500 && period <= 1'000'000'000 / 20)
        w->frame_interval_ns_ = period;
      w->wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      w->foreign_ = std::move(foreign);
      return w;
    }
    w->x_display_ = nullptr;
  }
  KeepDbusFromLaunchingABus();
  // Before SDL's video starts as well as after: SDL keeps the handler it finds and puts it back
  // at its end, when closing its connections reads the last errors.
  XSetErrorHandler(IgnoreXError);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) {
      const char* x = std::getenv("DISPLAY");
      *error = std::string("cannot open a window") +
               (x && *x ? std::string(" on display ") + x : std::string()) + ": " + SDL_GetError();
    }
    return nullptr;
  }
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "x11") XSetErrorHandler(IgnoreXError);
  if ((!chosen || !*chosen) && driver != "x11" && driver != "wayland") {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (error) *error = "cannot open a window: no graphical display could be reached";
    return nullptr;
  }
  std::unique_ptr<WindowFrontend> w(new WindowFrontend());
  w->setup_ = setup;
  w->sdl_video_ = true;
  if (driver == "x11") w->wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (foreign) w->setup_.foreign_window = foreign->id();
  w->foreign_ = std::move(foreign);
  if (!w->CreateWindowAndRenderer(error)) return nullptr;
  return w;
}

// The one place where the window comes into being, so that another kind of window (one that
// exists already) can stand in for it.
bool WindowFrontend::CreateWindowAndRenderer(std::string* error) {
  if (setup_.foreign_window) {
    // Drawn into as it is: never mapped, moved or resized by us.
    window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(setup_.foreign_window));
  } else {
    SDL_Rect usable{0, 0, 640, 480};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const display::Rect size = display::InitialWindowSize(usable.w, usable.h);
    // Hidden until the way of drawing is settled: a GL renderer would make the window anew, and
    // a window mapped twice is slow to show and flickers.
    window_ =
        SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                             (setup_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  }
  if (!window_) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
    x_display_ = wm.info.x11.display;
    x_window_ = wm.info.x11.window;
    XSetIOErrorHandler(QuietIoError);
    XSetIOErrorExitHandler(wm.info.x11.display, OnDisplayLost, &display_lost_);
  }
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  if (x_display_ && !(asked && *asked) && !HaveGpu(static_cast<Display*>(x_display_)))
    presenter_ = XPresenter::Make(x_display_, x_window_, nullptr);
  if (!presenter_) {
    // SDL's software renderer draws into the window's pixels, which SDL would otherwise keep
    // in a GL texture.
    if (asked && std::string_view(asked) == "software")
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ && !(asked && *asked) && OnSoftwareGl()) {
      // GL drawn by the processor costs several times what SDL's own software renderer does for
      // the same picture.
      SDL_DestroyRenderer(renderer_);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    KeepGlDriversLoaded();
    if (!renderer_) {
      if (error) *error = std::string("cannot draw in the window: ") + SDL_GetError();
      return false;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
      vsync_ = info.flags & SDL_RENDERER_PRESENTVSYNC;
      software_ = info.flags & SDL_RENDERER_SOFTWARE;
      targets_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
      max_texture_w_ = info.max_texture_width ? info.max_texture_width : INT_MAX;
      max_texture_h_ = info.max_texture_height ? info.max_texture_height : INT_MAX;
    }
  }
  if (x_display_ && !setup_.foreign_window) {
    // A GL renderer makes the X window anew.
    if (renderer_ && SDL_GetWindowWMInfo(window_, &wm)) x_window_ = wm.info.x11.window;
    // DestroyNotify of our own window reaches us only as SDL's system event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0)
    frame_interval_ns_ = 1'000'000'000 / mode.refresh_rate;
  // Keys come as key presses; the input method's texts are not wanted.
  SDL_StopTextInput();
  if (!setup_.foreign_window) SDL_ShowWindow(window_);
  return true;
}

std::string WindowFrontend::drawing_path() const {
  if (presenter_) return presenter_->uses_shared_memory() ? "x11-shm" : "x11";
  SDL_RendererInfo info{};
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) return info.name;
  return "none";
}

WindowFrontend::~WindowFrontend() {
  if (wake_fd_ >= 0) close(wake_fd_);
  // A lost display is closed already; SDL would only talk to it again.
  if (display_lost_) return;
  presenter_.reset();
  DropTextures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  // Errors about a window that someone else destroyed arrive while our handler still ignores
  // them: SDL puts Xlib's own back at its end, which would end the process.
  if (x_display_) XSync(static_cast<Display*>(x_display_), False);
  if (sdl_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowFrontend::DropTextures() {
  if (picture_) SDL_DestroyTexture(picture_);
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  picture_ = enlarged_ = nullptr;
  picture_w_ = picture_h_ = enlarged_w_ = enlarged_h_ = 0;
}

void WindowFrontend::Wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

void WindowFrontend::Run(pc::Machine& m, ProgramDone& done) {
  // The loop sleeps until something is to be shown: the program's drawing and its end wake it.
  // Through a descriptor of our own on X: SDL's wake-up is an event sent to the window, which
  // reaches the daemon, not us, when the window is the daemon's, and nobody once it is destroyed.
  if (sdl_video_) wake_event_ = SDL_RegisterEvents(1);
  const auto wake = [this] {
    if (wake_fd_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
    } else if (wake_event_ != static_cast<uint32_t>(-1)) {
      SDL_Event e{};
      e.type = wake_event_;
      SDL_PushEvent(&e);
    }
  };
  m.adapter.SetWake(wake);
  done.OnSet(wake);
  uint64_t shown_version = 0;
  bool shown_blink = true;
  bool told_destroyed = false;
  int64_t next_frame_ns = NowNs();
  rate_start_ns_ = next_frame_ns;
  tones_at_start_ = m.timer.channel2_loads();
  while (!done.IsSet()) {
    if (StepProgram() && done.IsSet()) break;
    // The daemon destroyed its window: as if ours had been closed.
    if (foreign_ && foreign_unread_) {
      foreign_gone_ = foreign_->Gone();
      foreign_unread_ = false;
      if (foreign_->TakeChanged()) redraw_ = true;
      if (!sdl_video_ && foreign_->Lost()) display_lost_ = true;
    }
    const bool gone = foreign_gone_ || window_destroyed_;
    if (gone) m.RequestStop();
    if (window_destroyed_ && !told_destroyed) {
      std::fputs("nightlights: the window was destroyed\n", stderr);
      told_destroyed = true;
    }
    if (display_lost_) {
      // Nobody can see the program or type the key that ends it any more.
      std::fputs("nightlights: the connection to the display was lost\n", stderr);
      m.RequestStop();
      break;
    }
    const int64_t now = NowNs();
    // The blink phase is the machine's, on its clock.
    const int64_t machine_now = m.clock().NowNs();
    const bool blink = pc::TextBlinkOn(machine_now);
    // Blinking matters only on a text screen with a blinking cell or a visible cursor; the
    // snapshot of the last frame tells.
    const bool blink_shows =
        !snapshot_.mode.graphics && (snapshot_.has_blinking_cells || snapshot_.CursorVisible());
    if (setup_.fps) UpdateRates(m, now);
    const auto due = [&] {
      return m.adapter.version() != shown_version || redraw_ ||
             (blink_shows && blink != shown_blink) || readout_changed_;
    };
    int64_t until_ns = -1;  // -1: until an event
    bool between_frames = false;
    if (due() && !gone) {
      if (now >= next_frame_ns) {
        const int64_t start = NowNs();
        Draw(m);
        const int64_t end = NowNs();
        if (frame_log_) frame_log_->push_back(end - start);
        ++frames_counted_;
        shown_version = snapshot_.version;
        shown_blink = snapshot_.blink_on;
        redraw_ = false;
        // With vsync the present waits for the blank, so the next frame starts a little before
        // the one after it; some drivers (Xvfb's) take the vsync request and never wait, and
        // this keeps them to the refresh too.
        next_frame_ns = vsync_     ? end + frame_interval_ns_ * 7 / 8
                        : program_ ? OnGrid(end, frame_interval_ns_)
                                   : std::max(next_frame_ns + frame_interval_ns_, end);
      }
      // Events are taken between any two frames, even when drawing takes longer than the
      // refresh (a slow machine, a sanitizer): keys must not wait behind the picture.
      until_ns = next_frame_ns;
      between_frames = until_ns > NowNs();
    } else {
      // Still: nothing to do until an event, the program's next change or its end, the next
      // turn of the blink or of the readout's second.
      if (blink_shows) until_ns = now + pc::kBlinkPhaseNs - machine_now % pc::kBlinkPhaseNs;
      if (setup_.fps) {
        const int64_t tick = rate_start_ns_ + 1'000'000'000;
        until_ns = until_ns < 0 ? tick : std::min(until_ns, tick);
      }
      // The daemon's window is watched on a connection of our own, which SDL does not wait on;
      // and SDL's wake-up for the end goes through the window, which may have gone.
      const int64_t watch_ns = gone || m.stop_requested() ? 5'000'000 : foreign_ ? 100'000'000 : -1;
      if (watch_ns > 0)
        until_ns = until_ns < 0 ? now + watch_ns : std::min(until_ns, now + watch_ns);
      m.adapter.ArmWake();
      // A change between the check above and the arming would wake nobody.
      if (due() && !gone) continue;
    }
    if (const int64_t program_due = ProgramDueNs(); program_due != pc::kNoDeadline) {
      until_ns = until_ns < 0 ? program_due : std::min(until_ns, program_due);
      between_frames = between_frames && until_ns > NowNs();
    }
    WaitForEvents(m, until_ns, between_frames);
  }
  m.adapter.SetWake(nullptr);
  done.OnSet(nullptr);
}

void WindowFrontend::WaitForEvents(pc::Machine& m, int64_t until_ns, bool between_frames) {
  const auto timeout_ms = [&] {
    if (until_ns < 0) return -1;
    const int64_t wait_ns = std::max<int64_t>(0, until_ns - NowNs());
    return static_cast<int>(std::clamp<int64_t>((wait_ns + 999'999) / 1'000'000, 0, 1000));
  };
  if (!sdl_video_) {
    // Only our connection to the window, where the server's answers to drawing come too:
    // between two frames it is read at the next one, as SDL's is below.
    auto* d = static_cast<Display*>(x_display_);
    if (!between_frames) XFlush(d);
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    const bool queued = !between_frames && XEventsQueued(d, QueuedAlready) > 0;
    if (!queued) poll(fds, between_frames ? 1 : 2, timeout_ms());
    foreign_unread_ = true;
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
    }
    return;
  }
  SDL_Event e;
  if (!x_display_ || wake_fd_ < 0) {
    if (until_ns < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout_ms())) {
      HandleEvent(e, m);
      while (SDL_PollEvent(&e)) HandleEvent(e, m);
    }
    return;
  }
  // SDL reads everything that is pending on its connection when it pumps (once: each poll of
  // its queue would pump again); what arrives after makes the connection readable.
  auto* d = static_cast<Display*>(x_display_);
  const auto take_events = [&] {
    SDL_PumpEvents();
    bool handled = false;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      HandleEvent(e, m);
      handled = true;
    }
    return handled;
  };
  // Between two frames of a moving picture the loop sleeps until the next one: what the server
  // sends meanwhile (the frame's completion, the pointer) is taken then, a frame later at most,
  // and the events were taken just before the frame.
  if (!between_frames && take_events()) return;
  // A frame sends its requests itself.
  if (!between_frames) XFlush(d);
  pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
  if (foreign_) fds[1].fd = foreign_->fd();
  const bool waited =
      (between_frames || XPending(d) == 0) && poll(fds, between_frames ? 2 : 3, timeout_ms()) >= 0;
  // Our connection to the daemon's window is read only when something came on it.
  foreign_unread_ = foreign_unread_ || !waited || fds[1].revents != 0;
  if (!waited || fds[0].revents != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
  }
  take_events();
}

void WindowFrontend::UpdateRates(pc::Machine& m, int64_t now_ns) {
  if (now_ns < rate_start_ns_ + 1'000'000'000 && !readout_.empty()) return;
  const double seconds = static_cast<double>(now_ns - rate_start_ns_) / 1e9;
  const uint64_t tones = m.timer.channel2_loads();
  char text[64];
  if (readout_.empty() || seconds <= 0) {
    std::snprintf(text, sizeof text, "- fps - tones/s");
  } else {
    std::snprintf(text, sizeof text, "%.0f fps %.0f tones/s",
                  static_cast<double>(frames_counted_) / seconds,
                  static_cast<double>(tones - tones_at_start_) / seconds);
  }
  if (readout_ != text) readout_changed_ = true;
  readout_ = text;
  readout_.resize(std::min<size_t>(readout_.size(), kReadoutChars));
  rate_start_ns_ = now_ns;
  frames_counted_ = 0;
  tones_at_start_ = tones;
}

display::Rect WindowFrontend::DrawReadout(uint32_t* origin, int pitch_bytes, int w, int h) {
  // White on black in the console font, whole pixels of it: one per pixel up to 960 rows, then
  // two.
  const int k = h >= 960 ? 2 : 1;
  const display::Rect box{0, 0, std::min(w, (kReadoutChars * 8 + 4) * k), std::min(h, 20 * k)};
  auto* bytes = reinterpret_cast<uint8_t*>(origin);
  for (int y = 0; y < box.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bytes + static_cast<ptrdiff_t>(y) * pitch_bytes);
    for (int x = 0; x < box.w; ++x) row[x] = 0xFF000000;
  }
  for (size_t i = 0; i < readout_.size(); ++i) {
    const auto& glyph = pc::kFont8x16[static_cast<uint8_t>(readout_[i])];
    for (int gy = 0; gy < 16; ++gy) {
      for (int gx = 0; gx < 8; ++gx) {
        if (!(glyph[gy] & (0x80 >> gx))) continue;
        for (int dy = 0; dy < k; ++dy) {
          const int y = (2 + gy) * k + dy;
          if (y >= box.h) continue;
          auto* row = reinterpret_cast<uint32_t*>(bytes + static_cast<ptrdiff_t>(y) * pitch_bytes);
          for (int dx = 0; dx < k; ++dx) {
            const int x = (2 + static_cast<int>(i) * 8 + gx) * k + dx;
            if (x < box.w) row[x] = 0xFFFFFFFF;
          }
        }
      }
    }
  }
  return box;
}

void WindowFrontend::EndByMouse(pc::Machine& m) {
  // As the key that ends an effect: a space, once.
  if (mouse_ended_) return;
  mouse_ended_ = true;
  m.keyboard.Push(pc::KeyWord{.scan = 0x39, .ch = 0x20});
}

void WindowFrontend::HandleEvent(const SDL_Event& e, pc::Machine& m) {
  switch (e.type) {
    case SDL_QUIT:
      m.RequestStop();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) m.RequestStop();
      // Moves, the pointer and the focus change nothing that is shown.
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
          e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
        redraw_ = true;
      break;
    case SDL_SYSWMEVENT:
      // Another client destroyed our window: the end, as if it had been closed.
      if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
          e.syswm.msg->msg.x11.event.type == DestroyNotify &&
          e.syswm.msg->msg.x11.event.xdestroywindow.window == x_window_)
        window_destroyed_ = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      redraw_ = true;
      break;
    case SDL_MOUSEMOTION:
      if (!setup_.mouse_ends || setup_.foreign_window) break;
      // Where the pointer first shows is where it rests; a few pixels of jitter are no move.
      if (!mouse_seen_) {
        mouse_seen_ = true;
        mouse_x_ = e.motion.x;
        mouse_y_ = e.motion.y;
      } else if (std::abs(e.motion.x - mouse_x_) > kMouseSlackPx ||
                 std::abs(e.motion.y - mouse_y_) > kMouseSlackPx) {
        EndByMouse(m);
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
      if (setup_.mouse_ends && !setup_.foreign_window) EndByMouse(m);
      break;
    case SDL_KEYDOWN: {
      // Keys in a screen saver daemon's window are the daemon's.
      if (setup_.foreign_window) break;
      const KeyAction action = KeyActionFor(e.key.keysym.sym, e.key.keysym.mod);
      switch (action.kind) {
        case KeyAction::Kind::kKey:
          // A held key repeats into the buffer, as the keyboard's typematic does.
          m.keyboard.Push(action.word);
          break;
        case KeyAction::Kind::kToggleFullscreen:
          if (!e.key.repeat) ToggleFullscreen();
          break;
        case KeyAction::Kind::kScreenshot:
          if (!e.key.repeat) SaveScreenshot(m);
          break;
        case KeyAction::Kind::kNone:
          break;
      }
      break;
    }
    default:
      break;
  }
}

bool WindowFrontend::EnsureTexture(SDL_Texture*& texture, int access, int w, int h,
                                   SDL_ScaleMode scale) {
  int tw = 0, th = 0;
  if (texture && SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th) == 0 && tw == w && th == h)
    return true;
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h);
  if (!texture) return false;
  SDL_SetTextureScaleMode(texture, scale);
  return true;
}

void WindowFrontend::Draw(pc::Machine& m) {
  m.adapter.CopySnapshot(snapshot_, m.clock().NowNs());
  const bool graphics = snapshot_.mode.graphics;
  // The presenter keeps the picture it showed and takes from a graphics screen only the rows
  // that changed since.
  if (!presenter_ || !graphics) display::RenderScreen(snapshot_, image_, snapshot_.blink_on, true);
  if (graphics == pointer_shown_ && !setup_.foreign_window) {
    // The pointer would stand in the middle of the effect.
    SDL_ShowCursor(graphics ? SDL_DISABLE : SDL_ENABLE);
    pointer_shown_ = !graphics;
  }

  if (presenter_) {
    DrawWithPresenter();
  } else {
    DrawWithRenderer();
    SDL_RenderPresent(renderer_);
  }
}

void WindowFrontend::DrawWithPresenter() {
  int w = 0, h = 0;
  if (foreign_) {
    foreign_->Size(w, h);
  } else {
    SDL_GetWindowSize(window_, &w, &h);
  }
  if (w <= 0 || h <= 0) return;
  const display::Rect area = presenter_->AreaFor(w, h);
  std::vector<display::ChangedRows> regions;
  bool pending = false;  // rows of the snapshot that shown_image_ does not hold yet
  if (snapshot_.mode.graphics) {
    regions =
        TakeChangedRows(ShownTile(area, snapshot_.mode.width, snapshot_.mode.height), &pending);
  } else {
    regions = display::FindChangedTiles(shown_image_, image_);
    std::swap(shown_image_, image_);
    shown_stamps_.clear();
    shown_version_ = 0;
  }
  display::Scaling s =
      display::ComputeScaling(area.w, area.h, shown_image_.width, shown_image_.height);
  s.area.x += area.x;
  s.area.y += area.y;
  // A new size or layout starts from nothing; so does an exposed window.
  const bool all = (regions.size() == 1 && regions[0].all) || redraw_ || w != shown_w_ ||
                   h != shown_h_ || s.area != shown_area_;
  int pitch = 0;
  uint32_t* buffer = presenter_->Buffer(s.area.w, s.area.h, pitch);
  if (!buffer) return;  // the rows still pending are found again at the next frame
  // A changed tile is drawn only where its pixels or their colours changed: a one-pixel outline
  // across a tile changes a few of its pixels, a new colour of a ring those of the ring.
  const bool by_pixel = pending && !all;
  if (pending && !by_pixel) CommitChangedRows();
  if (all) {
    presenter_->FillBars(w, h, s.area);
    regions = {{true, 0, shown_image_.height - 1, 0, shown_image_.width - 1}};
  }
  shown_w_ = w;
  shown_h_ = h;
  shown_area_ = s.area;
  // Only what changed is scaled and goes to the display; what the readout covers goes with it,
  // once the readout is drawn over it again.
  display::Rect under_readout;
  for (const display::ChangedRows& region : regions) {
    const display::Rect done =
        by_pixel ? scaler_.ScaleChangedPixels(shown_image_, snapshot_.pixels.data(), next_palette_,
                                              s, buffer, pitch, region)
                 : scaler_.ScaleRegion(shown_image_, s, buffer, pitch, region);
    if (setup_.fps && Intersect(done, readout_box_))
      under_readout = Union(under_readout, done);
    else
      presenter_->Put(s.area, done);
  }
  if (setup_.fps && (all || readout_changed_ || under_readout.w > 0)) {
    readout_box_ = DrawReadout(buffer, pitch, s.area.w, s.area.h);
    presenter_->Put(s.area, Union(under_readout, readout_box_));
  }
  if (by_pixel) CommitChangedRows();
  readout_changed_ = false;
  presenter_->Present();
}

std::vector<display::ChangedRows> WindowFrontend::TakeChangedRows(display::TileSize tile,
                                                                  bool* pending) {
  const int w = snapshot_.mode.width, h = snapshot_.mode.height;
  const std::array<display::Rgb888, 256> palette = display::ExpandPalette(snapshot_.dac);
  *pending = false;
  if (shown_image_.width != w || shown_image_.height != h ||
      shown_image_.pixels.size() != snapshot_.pixels.size() ||
      shown_stamps_.size() != snapshot_.row_stamps.size() ||
      snapshot_.row_stamps.size() != static_cast<size_t>(h)) {
    shown_image_.width = w;
    shown_image_.height = h;
    shown_image_.pixels = snapshot_.pixels;
    shown_image_.palette = next_palette_ = palette;
    shown_stamps_ = snapshot_.row_stamps;
    shown_version_ = snapshot_.version;
    changed_rows_.clear();
    return {{true, 0, h - 1, 0, w - 1}};
  }
  // A row whose stamp stayed holds the pixels shown; only the others are compared and copied.
  changed_rows_.assign(static_cast<size_t>(h), false);
  bool any = false;
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    changed_rows_[y] = snapshot_.row_stamps[y] != shown_stamps_[y];
    any = any || changed_rows_[y];
  }
  // The snapshot's copy marked the groups of pixels it changed; when it changed the picture shown
  // here, those marks are the changes and no pixel has to be compared.
  const size_t words = snapshot_.group_words_per_row;
  const display::ChangedGroups groups{snapshot_.changed_groups.data(), words,
                                      pc::Snapshot::kGroupPixels};
  const bool marked = snapshot_.MarksSince(shown_version_);
  std::vector<display::ChangedRows> regions =
      display::FindChangedTiles(shown_image_, snapshot_.pixels.data(), palette, changed_rows_, tile,
                                marked ? &groups : nullptr);
  commit_marked_ = marked;
  // The rows and the colours wait, so that only the pixels that changed are drawn.
  next_palette_ = palette;
  *pending = any || palette != shown_image_.palette;
  return regions;
}

void WindowFrontend::CommitChangedRows() {
  const size_t row = static_cast<size_t>(shown_image_.width);
  const size_t words = snapshot_.group_words_per_row;
  for (size_t y = 0; y < changed_rows_.size(); ++y) {
    if (!changed_rows_[y]) continue;
    shown_stamps_[y] = snapshot_.row_stamps[y];
    const auto from = snapshot_.pixels.begin() + static_cast<long>(y * row);
    const auto to = shown_image_.pixels.begin() + static_cast<long>(y * row);
    if (!commit_marked_) {
      std::copy_n(from, row, to);
      continue;
    }
    // The copy marked what differs from what is shown: only those groups.
    pc::ForEachMarkedGroup(&snapshot_.changed_groups[y * words], words, shown_image_.width,
                           pc::Snapshot::kGroupPixels, [&](size_t at, size_t n) {
                             std::copy_n(from + static_cast<long>(at), n,
                                         to + static_cast<long>(at));
                           });
  }
  changed_rows_.clear();
  commit_marked_ = false;
  shown_image_.palette = next_palette_;
  shown_version_ = snapshot_.version;
}

void WindowFrontend::DrawWithRenderer() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const display::Scaling s = display::ComputeScaling(out_w, out_h, image_.width, image_.height);
  const SDL_Rect area{s.area.x, s.area.y, s.area.w, s.area.h};
  SDL_SetRenderTarget(renderer_, nullptr);
  FillBars(area, out_w, out_h);

  if (software_) {
    // Drawn by the processor anyway: both steps in one pass, straight at the window's size.
    if (!EnsureTexture(picture_, SDL_TEXTUREACCESS_STREAMING, area.w, area.h, SDL_ScaleModeNearest))
      return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
    scaler_.Scale(image_, s, static_cast<uint32_t*>(pixels), pitch);
    if (setup_.fps) DrawReadout(static_cast<uint32_t*>(pixels), pitch, area.w, area.h);
    readout_changed_ = false;
    SDL_UnlockTexture(picture_);
    SDL_RenderCopy(renderer_, picture_, nullptr, &area);
    return;
  }

  if (!EnsureTexture(picture_, SDL_TEXTUREACCESS_STREAMING, image_.width, image_.height,
                     SDL_ScaleModeNearest))
    return;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  display::ExpandToArgb(image_, static_cast<uint32_t*>(pixels), pitch);
  if (setup_.fps) DrawReadout(static_cast<uint32_t*>(pixels), pitch, image_.width, image_.height);
  readout_changed_ = false;
  SDL_UnlockTexture(picture_);

  const int big_w = image_.width * s.multiple_x, big_h = image_.height * s.multiple_y;
  const bool exact = big_w == s.area.w && big_h == s.area.h;
  if (exact || !targets_ || big_w > max_texture_w_ || big_h > max_texture_h_ ||
      !EnsureTexture(enlarged_, SDL_TEXTUREACCESS_TARGET, big_w, big_h, SDL_ScaleModeLinear)) {
    // Whole multiples need no second step; without render targets the picture is reduced at once.
    SDL_SetTextureScaleMode(picture_, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_RenderCopy(renderer_, picture_, nullptr, &area);
    return;
  }
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  SDL_SetRenderTarget(renderer_, enlarged_);
  SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderCopy(renderer_, enlarged_, nullptr, &area);
}

void WindowFrontend::FillBars(const SDL_Rect& area, int out_w, int out_h) {
  // Only the bars around the picture: clearing the whole window first would write every pixel
  // twice.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  const SDL_Rect bars[] = {{0, 0, out_w, area.y},
                           {0, area.y + area.h, out_w, out_h - area.y - area.h},
                           {0, area.y, area.x, area.h},
                           {area.x + area.w, area.y, out_w - area.x - area.w, area.h}};
  for (const SDL_Rect& bar : bars)
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
}

void WindowFrontend::ToggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_ = true;
}

void WindowFrontend::SaveScreenshot(pc::Machine& m) {
  // The screen as --screenshot writes it: no blink phase, no cursor.
  display::IndexedImage image;
  display::RenderScreen(m.adapter.TakeSnapshot(), image);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string error;
  const std::string path = SaveNewScreenshot(image, "", local, &error);
  if (path.empty()) {
    std::fprintf(stderr, "nightlights: cannot save the screenshot: %s\n", error.c_str());
    return;
  }
  char cwd[4096];
  const std::string where = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
  std::fprintf(stderr, "nightlights: screenshot saved to %s\n", where.c_str());
}

}  // namespace nl::frontend
