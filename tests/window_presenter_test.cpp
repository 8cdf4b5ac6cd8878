// The X presenter against a real X server (Xvfb, started here): what reaches the window, read
// back pixel by pixel.
// clang-format off: gtest before Xlib, whose None macro would break gtest's own None.
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "display/scaler.h"
#include "frontend/window/monitors.h"
#include "frontend/window/window.h"
#include "frontend/window/xpresent.h"
#include "pc/machine.h"
#include "schedule/program_fibre.h"
#include "support/memory_handles.h"
#include "support/x_monitors.h"

namespace {

using nl::display::Rect;
using nl::frontend::XPresenter;

// An Xvfb of its own for the test's life, on the first free display number it finds.
class Xvfb {
 public:
  explicit Xvfb(const char* screen = "800x600x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
      name_ = ":" + number;
      display_ = XOpenDisplay(name_.c_str());
    }
  }
  ~Xvfb() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

class XPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.display()) GTEST_SKIP() << "no Xvfb to run";
    Display* d = x_.display();
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 700, 520, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapWindow(d, window_);
    XSync(d, False);
    std::string error;
    presenter_ = XPresenter::Make(d, window_, &error);
    ASSERT_TRUE(presenter_) << error;
    ASSERT_TRUE(presenter_->uses_shared_memory());
  }

  // Fills the buffer's part with colours that differ from pixel to pixel and from one call to
  // the next.
  void Paint(uint32_t* buffer, int pitch, const Rect& part) {
    for (int y = part.y; y < part.y + part.h; ++y)
      for (int x = part.x; x < part.x + part.w; ++x)
        buffer[y * (pitch / 4) + x] =
            0xFF000000u | ((seed_ * 2654435761u + x * 40503u + y * 977u) & 0xFFFFFFu);
    ++seed_;
  }

  // The window's pixels in `area` must be the picture's.
  void ExpectShown(const std::vector<uint32_t>& picture, int w, const Rect& area) {
    Display* d = x_.display();
    XSync(d, False);
    XImage* image = XGetImage(d, window_, area.x, area.y, static_cast<unsigned>(area.w),
                              static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < area.h; ++y)
      for (int x = 0; x < area.w; ++x) {
        const uint32_t want = picture[static_cast<size_t>(y) * w + x] & 0xFFFFFFu;
        const uint32_t got = XGetPixel(image, x, y) & 0xFFFFFFu;
        if (got != want && wrong++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0) << "pixels wrong, the first at " << first << " of a picture " << w
                        << " wide";
  }

  // Shows a whole picture, then paints three parts but puts only two: the window must show the
  // two new parts and the third as it was.
  void RunPictureAndParts(int w, int h) {
    const Rect area{17, 9, w, h};
    int pitch = 0;
    uint32_t* buffer = presenter_->Buffer(w, h, pitch);
    ASSERT_NE(buffer, nullptr);
    Paint(buffer, pitch, {0, 0, w, h});
    presenter_->Put(area, {0, 0, w, h});
    presenter_->Present();
    const auto copy = [&] {
      std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          picture[static_cast<size_t>(y) * w + x] = buffer[y * (pitch / 4) + x];
      return picture;
    };
    std::vector<uint32_t> shown = copy();
    ExpectShown(shown, w, area);

    buffer = presenter_->Buffer(w, h, pitch);  // waits until the server has read it
    const Rect a{0, 0, 8, 8}, b{w - 24, h / 2, 24, 3}, unsent{w / 2, 1, 40, 40};
    Paint(buffer, pitch, a);
    Paint(buffer, pitch, b);
    const std::vector<uint32_t> sent = copy();
    Paint(buffer, pitch, unsent);
    presenter_->Put(area, a);
    presenter_->Put(area, b);
    presenter_->Present();
    for (const Rect& r : {a, b})
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
          shown[static_cast<size_t>(y) * w + x] = sent[static_cast<size_t>(y) * w + x];
    ExpectShown(shown, w, area);
  }

  Xvfb x_;
  Window window_ = 0;
  std::unique_ptr<XPresenter> presenter_;
  uint32_t seed_ = 1;
};

TEST_F(XPresenterTest, PicturesAndPartsReachTheWindowAsTheyAre) {
  RunPictureAndParts(640, 480);
  RunPictureAndParts(320, 200);
}

// The daemon's window drawn through the presenter while a program draws in bursts of scattered
// pixels, some over pixels of the same colour, some with the palette changing: once the program
// rests, the window must show the screen as one full scaling of it does, pixel for pixel. The
// program runs on a thread of its own and on the window's thread, stepped by its loop as the
// program of the binary is.
TEST(DaemonWindowTest, WhatTheWindowShowsCatchesUpWithEveryChange) {
  Xvfb x("1280x960x24");
  if (!x.display()) GTEST_SKIP() << "no Xvfb to run";
  Display* d = x.display();
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  setenv("DISPLAY", x.name().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_RENDER_DRIVER");
  // At twice the picture each way, at four times across with rows mixed down, and at sizes that
  // are no whole multiple either way, columns and rows mixed: everywhere only the changed pixels
  // are drawn.
  for (const bool here : {false, true})
    for (const auto& [mode, width, height] :
         {std::tuple{0x12, 1280, 960}, std::tuple{0x12, 1000, 700}, std::tuple{0x13, 1280, 960},
          std::tuple{0x13, 1000, 700}}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " in " + std::to_string(width) + "x" +
                   std::to_string(height) +
                   (here ? " on the window's thread" : " on a thread of its own"));
      XSetWindowAttributes attrs{};
      attrs.override_redirect = True;
      const Window window =
          XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWOverrideRedirect, &attrs);
      XMapWindow(d, window);
      XSync(d, False);
      std::string error;
      auto frontend = nl::frontend::WindowFrontend::Open(&error, {.foreign_window = window});
      ASSERT_TRUE(frontend) << error;
      ASSERT_EQ(frontend->drawing_path(), "x11-shm");

      auto clock =
          std::make_unique<nl::schedule::ProgramFibre>(std::make_unique<nl::pc::RealClock>());
      nl::schedule::ProgramFibre* fibre = clock.get();
      nl::pc::Machine m(nl::pc::AdapterKind::kVga, std::move(clock),
                        std::make_unique<nl::pc::MemoryHandles>(true, true));
      // On the window's thread a wait hands it back to the window's loop.
      const auto rest = [&](int ms) {
        if (here)
          m.clock().SleepUntilNs(m.clock().NowNs() + int64_t{ms} * 1'000'000);
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      };
      nl::frontend::ProgramDone done;
      // The screen as a full scaling shows it, compared with the window's area.
      const auto wrong_pixels = [&] {
        nl::display::IndexedImage picture;
        nl::display::RenderScreen(m.adapter.TakeSnapshot(), picture);
        const nl::display::Scaling s =
            nl::display::ComputeScaling(width, height, picture.width, picture.height);
        std::vector<uint32_t> want(static_cast<size_t>(s.area.w) * s.area.h);
        nl::display::CrispScaler scaler;
        scaler.Scale(picture, s, want.data(), s.area.w * 4);
        XImage* image = XGetImage(d, window, s.area.x, s.area.y, static_cast<unsigned>(s.area.w),
                                  static_cast<unsigned>(s.area.h), AllPlanes, ZPixmap);
        if (!image) return -1;
        int wrong = 0;
        for (int y = 0; y < s.area.h; ++y)
          for (int x0 = 0; x0 < s.area.w; ++x0)
            wrong += (XGetPixel(image, x0, y) & 0xFFFFFFu) !=
                     (want[static_cast<size_t>(y) * s.area.w + x0] & 0xFFFFFFu);
        XDestroyImage(image);
        return wrong;
      };
      int wrong = -1;
      const auto program = [&] {
        m.adapter.SetMode(static_cast<uint8_t>(mode));
        const int mode_w = m.adapter.mode().width, mode_h = m.adapter.mode().height;
        std::mt19937 random(7);
        for (int burst = 0; burst < 60; ++burst) {
          std::vector<nl::pc::Point> points;
          for (int i = 0; i < 150; ++i)
            points.push_back(
                {static_cast<int>(random() % mode_w), static_cast<int>(random() % mode_h)});
          m.adapter.PutPixels(points, static_cast<uint8_t>(random() % 64));
          // Again in the colour it has: a row written, nothing changed.
          m.adapter.PutPixels(std::span(points).first(10),
                              m.adapter.ReadPixel(points[0].x, points[0].y));
          if (burst % 9 == 4) {
            m.adapter.OutByte(nl::pc::kDacWriteIndexPort, static_cast<uint8_t>(random() % 64));
            for (int c = 0; c < 3; ++c)
              m.adapter.OutByte(nl::pc::kDacDataPort, static_cast<uint8_t>(random() % 64));
          }
          rest(static_cast<int>(random() % 12));
        }
        // Caught up when the window matches; a change it missed would never show.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
          rest(20);
          wrong = wrong_pixels();
        } while (wrong != 0 && std::chrono::steady_clock::now() < until);
        done.Set();
      };
      std::thread elsewhere;
      if (here) {
        fibre->Start(program);
        frontend->RunProgramHere(fibre);
      } else {
        elsewhere = std::thread(program);
      }
      frontend->Run(m, done);
      if (elsewhere.joinable()) elsewhere.join();
      EXPECT_TRUE(!here || fibre->done());
      EXPECT_EQ(wrong, 0) << "pixels of the window differ from the screen";
      frontend.reset();
      XDestroyWindow(d, window);
      XSync(d, False);
    }
  if (display)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

// The screen split into `monitors`.
void SetMonitors(Display* d, const std::vector<Rect>& monitors) {
  std::vector<nl::test::MonitorGeometry> geometries;
  for (const Rect& r : monitors) geometries.push_back({r.x, r.y, r.w, r.h});
  ASSERT_TRUE(nl::test::SetMonitors(d, geometries));
}

TEST(MonitorsInWindow, EachMonitorIsAPartOfAWindowThatCoversThemAll) {
  using nl::frontend::MonitorsInWindow;
  const std::vector<Rect> two{{1920, 0, 1280, 1024}, {0, 56, 1920, 1080}};
  // Placed over the monitors: each one, from the window's corner at their bounds' corner.
  EXPECT_EQ(MonitorsInWindow(two, 3200, 1136),
            (std::vector<Rect>{{1920, 0, 1280, 1024}, {0, 56, 1920, 1080}}));
  const std::vector<Rect> apart{{100, 200, 800, 600}, {900, 200, 800, 600}};
  EXPECT_EQ(MonitorsInWindow(apart, 1600, 600),
            (std::vector<Rect>{{0, 0, 800, 600}, {800, 0, 800, 600}}));
  // A window of another size (its window manager gave it one monitor, or the user resized it)
  // shows one picture, as any window does; so does a window over a single monitor.
  EXPECT_EQ(MonitorsInWindow(two, 1920, 1080), (std::vector<Rect>{{0, 0, 1920, 1080}}));
  EXPECT_EQ(MonitorsInWindow(apart, 1600, 601), (std::vector<Rect>{{0, 0, 1600, 601}}));
  EXPECT_EQ(MonitorsInWindow({{0, 0, 1024, 768}}, 1024, 768),
            (std::vector<Rect>{{0, 0, 1024, 768}}));
}

// The standalone saver's full screen over a screen split into monitors, with no window manager:
// once the program rests, each monitor shows the screen as one full scaling at its own size
// does, 4:3 in its middle, and everything else the window covers is black. Then the monitors
// change while it runs (three now, two of one size, which share a buffer, and one shown twice,
// a mirror), and the window follows.
TEST(SpanningWindowTest, EveryMonitorShowsTheScreenAndTheLayoutFollowsTheMonitors) {
  Xvfb x("2080x960x24");
  if (!x.display()) GTEST_SKIP() << "no Xvfb to run";
  Display* d = x.display();
  int events = 0, errors = 0;
  if (!XRRQueryExtension(d, &events, &errors)) GTEST_SKIP() << "no RandR";
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  setenv("DISPLAY", x.name().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_RENDER_DRIVER");
  const std::vector<Rect> first{{0, 0, 1280, 960}, {1280, 0, 800, 500}};
  const std::vector<Rect> then{
      {0, 0, 640, 480}, {640, 0, 640, 480}, {1280, 0, 800, 600}, {640, 0, 640, 480}};
  SetMonitors(d, first);
  std::string error;
  auto frontend =
      nl::frontend::WindowFrontend::Open(&error, {.fullscreen = true, .mouse_ends = true});
  ASSERT_TRUE(frontend) << error;
  ASSERT_EQ(frontend->drawing_path(), "x11-shm");
  nl::pc::Machine m(nl::pc::AdapterKind::kVga, std::make_unique<nl::pc::RealClock>(),
                    std::make_unique<nl::pc::MemoryHandles>(true, true));
  nl::frontend::ProgramDone done;
  // Pixels of the screen that differ from what they should be: in each monitor's picture area
  // those of a full scaling of the screen, and black everywhere else in `covered`.
  const auto wrong_pixels = [&](const std::vector<Rect>& monitors, const Rect& covered) {
    nl::display::IndexedImage picture;
    nl::display::RenderScreen(m.adapter.TakeSnapshot(), picture);
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), covered.x, covered.y, static_cast<unsigned>(covered.w),
                  static_cast<unsigned>(covered.h), AllPlanes, ZPixmap);
    if (!image) return -1;
    std::vector<uint32_t> want(static_cast<size_t>(covered.w) * covered.h, 0);
    for (const Rect& monitor : monitors) {
      nl::display::Scaling s =
          nl::display::ComputeScaling(monitor.w, monitor.h, picture.width, picture.height);
      std::vector<uint32_t> scaled(static_cast<size_t>(s.area.w) * s.area.h);
      nl::display::CrispScaler scaler;
      scaler.Scale(picture, s, scaled.data(), s.area.w * 4);
      for (int y = 0; y < s.area.h; ++y)
        for (int x0 = 0; x0 < s.area.w; ++x0)
          want[static_cast<size_t>(monitor.y + s.area.y + y - covered.y) * covered.w +
               static_cast<size_t>(monitor.x + s.area.x + x0 - covered.x)] =
              scaled[static_cast<size_t>(y) * s.area.w + x0];
    }
    int wrong = 0;
    for (int y = 0; y < covered.h; ++y)
      for (int x0 = 0; x0 < covered.w; ++x0)
        wrong += (XGetPixel(image, x0, y) & 0xFFFFFFu) !=
                 (want[static_cast<size_t>(y) * covered.w + x0] & 0xFFFFFFu);
    XDestroyImage(image);
    return wrong;
  };
  int wrong_first = -1, wrong_then = -1;
  std::thread program([&] {
    std::mt19937 random(11);
    const auto bursts = [&](int count) {
      const int mode_w = m.adapter.mode().width, mode_h = m.adapter.mode().height;
      for (int burst = 0; burst < count; ++burst) {
        std::vector<nl::pc::Point> points;
        for (int i = 0; i < 150; ++i)
          points.push_back(
              {static_cast<int>(random() % mode_w), static_cast<int>(random() % mode_h)});
        m.adapter.PutPixels(points, static_cast<uint8_t>(random() % 64));
        if (burst % 7 == 3) {
          m.adapter.OutByte(nl::pc::kDacWriteIndexPort, static_cast<uint8_t>(random() % 64));
          for (int c = 0; c < 3; ++c)
            m.adapter.OutByte(nl::pc::kDacDataPort, static_cast<uint8_t>(random() % 64));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 12));
      }
    };
    // Caught up when the screen shows it; a change it missed would never show.
    const auto settle = [&](const std::vector<Rect>& monitors, const Rect& covered) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int wrong = -1;
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wrong = wrong_pixels(monitors, covered);
      } while (wrong != 0 && std::chrono::steady_clock::now() < until);
      return wrong;
    };
    m.adapter.SetMode(0x12);
    bursts(40);
    wrong_first = settle(first, {0, 0, 2080, 960});
    SetMonitors(d, then);
    m.adapter.SetMode(0x13);
    bursts(40);
    wrong_then = settle(then, {0, 0, 2080, 600});
    done.Set();
  });
  frontend->Run(m, done);
  program.join();
  EXPECT_EQ(wrong_first, 0) << "pixels differ over two monitors of two sizes";
  EXPECT_EQ(wrong_then, 0) << "pixels differ once the monitors changed";
  frontend.reset();
  if (display)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
