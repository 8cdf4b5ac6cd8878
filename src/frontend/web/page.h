#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/readout.h"
#include "display/render.h"
#include "display/scaler.h"
#include "frontend/web/web_keys.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "schedule/program_fibre.h"

namespace nl::frontend {

// The host's clocks as one animation frame sampled them: the browser's monotonic reading moves in
// steps of 0.1 ms and its wall clock in whole ms, so two readings of their own would now and then
// straddle a step and the batched clock would take the wall clock for one held still. Both are
// taken from one sample and held while the frame steps the program.
class FrameClock final : public pc::Clock {
 public:
  void Hold(int64_t mono_ns, int64_t local_ns) {
    mono_ns_ = mono_ns;
    local_ns_ = local_ns;
  }
  int64_t NowNs() override { return mono_ns_; }
  // The program's waits are handed back to the frame by its fibre; outside it nothing waits.
  void SleepUntilNs(int64_t deadline_ns) override { (void)deadline_ns; }
  void WaitUntilNs(pc::Waitable& w, int64_t deadline_ns) override {
    (void)w;
    (void)deadline_ns;
  }
  int64_t LocalNsSinceMidnight() override { return local_ns_; }

 private:
  int64_t mono_ns_ = 0, local_ns_ = 0;
};

// What the page's script reads after each call, where the wasm keeps it.
struct PageReport {
  // The part of the canvas that the last frame changed (w 0: none).
  int32_t dirty_x = 0, dirty_y = 0, dirty_w = 0, dirty_h = 0;
  // When the next frame is wanted: -1 only after an event (a key, a resize), else after at
  // least so many ms (0: the next animation frame).
  int32_t wake_ms = 0;
  int32_t done = 0, exit_code = 0;
  // The canvas' RGBA pixels, width x height, in device pixels.
  int32_t width = 0, height = 0;
  uint32_t pixels = 0;
  // The screen at the mode's own resolution as PrtSc saves it (Capture()), RGBA.
  int32_t capture_width = 0, capture_height = 0;
  uint32_t capture_pixels = 0;
  // The dirty part as `puts` rectangles x, y, w, h (int32 each) at `put_rects`, to put one by one.
  int32_t puts = 0;
  uint32_t put_rects = 0;
};

// The program in a browser tab: each animation frame holds the clocks, steps the program on its
// fibre until it waits past the frame, and draws into the canvas' pixels only what changed, at
// the crisp 4:3 scaling of the window with its black bars. Nothing is drawn while the screen is
// still, and no frame is asked for while the program waits for a key alone.
class WebPage {
 public:
  struct Setup {
    pc::AdapterKind adapter = pc::AdapterKind::kVga;
    bool fps = false;
    std::function<int(pc::Machine&)> program;  // gives the exit code
  };
  explicit WebPage(Setup setup);
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  // The canvas is now `width` x `height` device pixels: redrawn whole at the next frame.
  void Resize(int width, int height);
  // One animation frame at the host's moment `mono_ns`, the local time of day being `local_ns`.
  void Frame(int64_t mono_ns, int64_t local_ns);
  // A key press; the page's own keys are left to the script.
  WebKeyAction::Kind Key(std::string_view code, std::string_view key, const WebModifiers& mods);
  // A tap at (x, y) of the canvas, in device pixels (TapKey).
  void Tap(int x, int y);
  // Renders the screen shown, without blink phase or cursor, into the report's capture.
  void Capture();
  // The characters of the text screen shown, a line per row; empty on a graphics screen.
  const std::string& ScreenText();
  // The last effect run's tones and its length in seconds of the program's clock (0 for none).
  int64_t RunTones();
  double RunSeconds();

  const PageReport& report() const { return report_; }
  pc::Machine& machine() { return *machine_; }

 private:
  // The screen the page shows: the machine's, or its final one once the program has ended.
  const pc::Snapshot& ShownScreen();
  void Draw(const pc::Snapshot& screen, bool blink_on);
  // What a draw leaves: the screen shown and the part of the canvas to put.
  void Drawn(uint64_t version, bool blink_on);

  Setup setup_;
  FrameClock* clock_ = nullptr;              // the machine's, under its fibre
  schedule::ProgramFibre* fibre_ = nullptr;  // the machine's clock
  std::unique_ptr<pc::Machine> machine_;
  PageReport report_;
  pc::Snapshot snapshot_;
  uint64_t shown_version_ = 0;
  bool shown_blink_ = true, redraw_ = true, final_shown_ = false;
  display::IndexedImage image_, shown_;
  std::vector<display::Rect> drawn_, puts_;  // what a draw changed, and the puts it makes
  std::vector<uint32_t> canvas_;
  display::CrispScaler scaler_;
  display::RateReadout readout_;
  std::vector<uint8_t> capture_;
  std::string text_;
};

}  // namespace nl::frontend
