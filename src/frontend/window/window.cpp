#include "frontend/window/window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "frontend/screenshot.h"
#include "frontend/window/layout.h"
#include "frontend/window/sdl_keys.h"

namespace nl::frontend {
namespace {

constexpr const char* kTitle = "Quorbel Nightlights 5.0";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

// Xlib's own handler writes a line and its exit handler ends the process; the window says once
// what happened and lets the program end through its end actions instead.
int QuietIoError(Display*) { return 0; }

void OnDisplayLost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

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
    const bool has_x = x && *x, has_wayland = wayland && *wayland;
    if (!has_x && !has_wayland) {
      if (error)
        *error =
            "cannot open a window: no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)";
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x && has_wayland ? "x11,wayland"
                                      : has_x              ? "x11"
                                                           : "wayland");
  }
  // A window id names an X window, which only SDL's X11 driver can take over. It is checked
  // first: a bad one would end the process inside Xlib.
  std::unique_ptr<ForeignWindow> foreign;
  if (setup.foreign_window) {
    foreign = ForeignWindow::Open(setup.foreign_window, error);
    if (!foreign) return nullptr;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) {
      const char* x = std::getenv("DISPLAY");
      *error = std::string("cannot open a window") +
               (x && *x ? std::string(" on display ") + x : std::string()) + ": " + SDL_GetError();
    }
    return nullptr;
  }
  // SDL's own X error handler, put in at its start, would end the process (after a costly reset
  // of the screen modes) at the first error about the window once the daemon has destroyed it.
  if (foreign) foreign->IgnoreXErrors();
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((!chosen || !*chosen) && driver != "x11" && driver != "wayland") {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (error) *error = "cannot open a window: no graphical display could be reached";
    return nullptr;
  }
  std::unique_ptr<WindowFrontend> w(new WindowFrontend());
  w->setup_ = setup;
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
    const Rect size = InitialWindowSize(usable.w, usable.h);
    window_ =
        SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                             (setup_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  }
  if (!window_) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
    XSetIOErrorHandler(QuietIoError);
    XSetIOErrorExitHandler(wm.info.x11.display, OnDisplayLost, &display_lost_);
  }
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  if (renderer_ && !(asked && *asked) && OnSoftwareGl()) {
    // GL drawn by the processor (a virtual display, a machine without a graphics driver) costs
    // several times what SDL's own software renderer does for the same picture.
    // Best of all is drawing straight into the window's own pixels, where only the rows that
    // changed need drawing and sending.
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    surface_ = surface && surface->format->BytesPerPixel == 4 &&
               surface->format->Rmask == 0xFF0000 && surface->format->Gmask == 0xFF00 &&
               surface->format->Bmask == 0xFF;
    if (!surface_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (surface_) {
    // No vsync: the loop keeps to the display's refresh itself.
  } else if (!renderer_) {
    if (error) *error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
    vsync_ = info.flags & SDL_RENDERER_PRESENTVSYNC;
    software_ = info.flags & SDL_RENDERER_SOFTWARE;
    targets_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
    max_texture_w_ = info.max_texture_width ? info.max_texture_width : INT_MAX;
    max_texture_h_ = info.max_texture_height ? info.max_texture_height : INT_MAX;
  }
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0)
    frame_interval_ns_ = 1'000'000'000 / mode.refresh_rate;
  // Keys come as key presses; the input method's texts are not wanted.
  SDL_StopTextInput();
  return true;
}

WindowFrontend::~WindowFrontend() {
  // A lost display is closed already; SDL would only talk to it again.
  if (display_lost_) return;
  DropTextures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowFrontend::DropTextures() {
  if (picture_) SDL_DestroyTexture(picture_);
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  picture_ = enlarged_ = nullptr;
  picture_w_ = picture_h_ = enlarged_w_ = enlarged_h_ = 0;
}

void WindowFrontend::Run(pc::Machine& m, ProgramDone& done) {
  uint64_t shown_version = 0;
  bool shown_blink = true;
  int64_t next_frame_ns = NowNs();
  while (!done.IsSet()) {
    // The daemon destroyed its window: as if ours had been closed.
    if (foreign_ && foreign_->Gone()) m.RequestStop();
    // Without vsync the loop keeps to the display's refresh itself.
    const int64_t wait_ns = std::max<int64_t>(0, next_frame_ns - NowNs());
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e,
                             static_cast<int>(std::min<int64_t>((wait_ns + 999'999) / 1'000'000,
                                                                frame_interval_ns_ / 1'000'000)))) {
      HandleEvent(e, m);
      while (SDL_PollEvent(&e)) HandleEvent(e, m);
    }
    if (display_lost_) {
      // Nobody can see the program or type the key that ends it any more.
      std::fputs("nightlights: the connection to the display was lost\n", stderr);
      m.RequestStop();
      break;
    }
    const int64_t now = NowNs();
    if (now < next_frame_ns) continue;
    // Blinking matters only on a text screen with a blinking cell or a visible cursor; the
    // snapshot of the last frame tells.
    const bool blink_shows = !snapshot_.mode.graphics &&
                             pc::TextBlinkOn(m.clock().NowNs()) != shown_blink &&
                             (snapshot_.has_blinking_cells || snapshot_.CursorVisible());
    const uint64_t version = m.adapter.version();
    if (version == shown_version && !redraw_ && !blink_shows) {
      next_frame_ns = now + frame_interval_ns_;
      continue;
    }
    // A window gone during the wait above must not be drawn into: SDL would take its size from a
    // failed query.
    if (foreign_ && foreign_->Gone()) {
      m.RequestStop();
      next_frame_ns = now + frame_interval_ns_;
      continue;
    }
    const int64_t start = NowNs();
    Draw(m);
    const int64_t end = NowNs();
    if (frame_log_) frame_log_->push_back(end - start);
    shown_version = snapshot_.version;
    shown_blink = snapshot_.blink_on;
    redraw_ = false;
    // With vsync the present waits for the blank, so the next frame starts a little before the
    // one after it; some drivers (Xvfb's) take the vsync request and never wait, and this keeps
    // them to the refresh too.
    next_frame_ns = vsync_ ? end + frame_interval_ns_ * 7 / 8
                           : std::max(next_frame_ns + frame_interval_ns_, end);
  }
}

void WindowFrontend::HandleEvent(const SDL_Event& e, pc::Machine& m) {
  switch (e.type) {
    case SDL_QUIT:
      m.RequestStop();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) m.RequestStop();
      redraw_ = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      DropTextures();
      redraw_ = true;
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
  RenderScreen(snapshot_, image_, snapshot_.blink_on, true);
  const bool graphics = snapshot_.mode.graphics;
  if (graphics == pointer_shown_) {
    // The pointer would stand in the middle of the effect.
    SDL_ShowCursor(graphics ? SDL_DISABLE : SDL_ENABLE);
    pointer_shown_ = !graphics;
  }

  if (surface_) {
    DrawOnSurface();
  } else {
    DrawWithRenderer();
    SDL_RenderPresent(renderer_);
  }
}

void WindowFrontend::DrawOnSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  const Scaling s = ComputeScaling(surface->w, surface->h, image_.width, image_.height);
  ChangedRows rows = FindChangedRows(shown_image_, image_);
  // A new surface (after a resize) or a new layout starts from nothing; so does an exposed window.
  const bool all = rows.all || redraw_ || surface != shown_surface_ || s.area != shown_area_;
  if (all) {
    // The bars only: the picture covers the rest.
    const SDL_Rect bars[] = {
        {0, 0, surface->w, s.area.y},
        {0, s.area.y + s.area.h, surface->w, surface->h - s.area.y - s.area.h},
        {0, s.area.y, s.area.x, s.area.h},
        {s.area.x + s.area.w, s.area.y, surface->w - s.area.x - s.area.w, s.area.h}};
    for (const SDL_Rect& bar : bars)
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, 0);
    rows = {true, 0, image_.height - 1, 0, image_.width - 1};
  }
  std::swap(shown_image_, image_);
  shown_surface_ = surface;
  shown_area_ = s.area;
  if (rows.first > rows.last) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* origin = static_cast<uint8_t*>(surface->pixels) +
                 static_cast<ptrdiff_t>(s.area.y) * surface->pitch + s.area.x * 4;
  const Rect done = scaler_.ScaleRegion(shown_image_, s, reinterpret_cast<uint32_t*>(origin),
                                        surface->pitch, rows);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (all) {
    SDL_UpdateWindowSurface(window_);
  } else if (done.w > 0 && done.h > 0) {
    // Only what changed goes to the display.
    const SDL_Rect part{s.area.x + done.x, s.area.y + done.y, done.w, done.h};
    SDL_UpdateWindowSurfaceRects(window_, &part, 1);
  }
}

void WindowFrontend::DrawWithRenderer() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const Scaling s = ComputeScaling(out_w, out_h, image_.width, image_.height);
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
  ExpandToArgb(image_, static_cast<uint32_t*>(pixels), pitch);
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
  IndexedImage image;
  RenderScreen(m.adapter.TakeSnapshot(), image);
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
