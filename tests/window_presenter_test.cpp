// The X presenter against a real X server (Xvfb, started here): what reaches the window, read
// back pixel by pixel.
// clang-format off: gtest before Xlib, whose None macro would break gtest's own None.
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/window/xpresent.h"

namespace {

using nl::frontend::Rect;
using nl::frontend::XPresenter;

// An Xvfb of its own for the test's life, on the first free display number it finds.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = XOpenDisplay((":" + number).c_str());
  }
  ~Xvfb() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Display* display() const { return display_; }

 private:
  pid_t pid_ = -1;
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

}  // namespace
