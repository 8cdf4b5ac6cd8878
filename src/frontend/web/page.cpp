#include "frontend/web/page.h"

#include <algorithm>
#include <array>
#include <utility>

#include "runtime/stats.h"
#include "schedule/batched_clock.h"

namespace nl::frontend {
namespace {

// The browser's animation frames come at the display's refresh, 60 Hz on most.
constexpr int64_t kFramePeriodNs = 1'000'000'000 / 60;

// The console of the page: the keyboard and the canvas; there is no standard input to read.
class PageHandles final : public pc::StdHandles {
 public:
  bool input_is_console() const override { return true; }
  bool output_is_console() const override { return true; }
  pc::ReadResult ReadByte(uint8_t& out) override {
    (void)out;
    return pc::ReadResult::kEnd;
  }
  bool Readable() override { return true; }
  void BlockReadable(int64_t timeout_ns) override { (void)timeout_ns; }
  void Interrupt() override {}
  void Write(std::string_view bytes) override { (void)bytes; }
  bool break_checking() const override { return false; }
  void SetBreakChecking(bool on) override { (void)on; }
};

// The canvas takes its pixels as bytes R, G, B, A: the scaler's ARGB words from a palette with red
// and blue swapped are exactly those, in the wasm's little-endian memory.
void SwapRedBlue(display::IndexedImage& image) {
  for (display::Rgb888& c : image.palette) std::swap(c.r, c.b);
}

// The script reads the rectangles as four int32 each.
static_assert(sizeof(display::Rect) == 4 * sizeof(int32_t));

int64_t Area(const display::Rect& r) { return static_cast<int64_t>(r.w) * r.h; }

// The parts of the canvas to put: the rectangles drawn, those near one another as one, so that a
// frame puts what it changed and not the box around all of it, in a few calls.
std::vector<display::Rect> PutRects(const std::vector<display::Rect>& drawn) {
  // A put costs about as much as this many pixels more, and a frame makes at most so many.
  constexpr int64_t kPutPixels = 16 * 1024;
  constexpr size_t kMostPuts = 16;
  std::vector<display::Rect> puts;
  for (const display::Rect& r : drawn) {
    if (r.w <= 0 || r.h <= 0) continue;
    const auto near = std::find_if(puts.begin(), puts.end(), [&](const display::Rect& p) {
      return Area(display::Union(p, r)) <= Area(p) + Area(r) + kPutPixels;
    });
    if (near != puts.end()) {
      *near = display::Union(*near, r);
    } else {
      puts.push_back(r);
    }
  }
  // Too many: neighbours in the order drawn (top to bottom) go together.
  while (puts.size() > kMostPuts) {
    for (size_t i = 0; i < puts.size() / 2; ++i)
      puts[i] = display::Union(puts[2 * i], puts[2 * i + 1]);
    if (puts.size() % 2) puts[puts.size() / 2] = puts.back();
    puts.resize((puts.size() + 1) / 2);
  }
  return puts;
}

}  // namespace

WebPage::WebPage(Setup setup) : setup_(std::move(setup)) {
  auto clock = std::make_unique<FrameClock>();
  clock_ = clock.get();
  auto fibre = std::make_unique<schedule::ProgramFibre>(std::move(clock));
  fibre_ = fibre.get();
  machine_ = std::make_unique<pc::Machine>(setup_.adapter, std::move(fibre),
                                           std::make_unique<PageHandles>());
  schedule::BatchSleeps(*machine_, kFramePeriodNs);
  fibre_->Start([this] {
    report_.exit_code = setup_.program(*machine_);
    report_.done = 1;
  });
  readout_.Start(0, 0);
}

WebPage::~WebPage() {
  // A program still running ends through its end actions, as a closed window ends it.
  machine_->RequestStop();
  int64_t now = clock_->NowNs();
  for (int turns = 0; !fibre_->done() && turns < 1'000'000; ++turns) {
    // Its last pacing waits pass on a clock moved to their deadlines.
    if (!fibre_->Due() && fibre_->due_ns() != pc::kNoDeadline) now = fibre_->due_ns();
    clock_->Hold(now, clock_->LocalNsSinceMidnight());
    fibre_->Step();
  }
}

void WebPage::Resize(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == report_.width && height == report_.height) return;
  report_.width = width;
  report_.height = height;
  canvas_.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  report_.pixels = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(canvas_.data()));
  redraw_ = true;
}

void WebPage::Frame(int64_t mono_ns, int64_t local_ns) {
  clock_->Hold(mono_ns, local_ns);
  report_.dirty_w = report_.dirty_h = report_.puts = 0;
  if (readout_.text().empty()) readout_.Start(mono_ns, machine_->timer.channel2_loads());
  while (fibre_->Due()) fibre_->Step();

  const int64_t machine_now = machine_->clock().NowNs();
  const pc::Snapshot& screen = ShownScreen();
  const bool blink_shows = !report_.done && !screen.mode.graphics &&
                           (screen.has_blinking_cells || screen.CursorVisible());
  const bool blink = pc::TextBlinkOn(machine_now);
  if (setup_.fps) readout_.Update(mono_ns, machine_->timer.channel2_loads());
  const bool changed = report_.done ? !final_shown_ : machine_->adapter.version() != shown_version_;
  if (report_.width > 0 &&
      (changed || redraw_ || (blink_shows && blink != shown_blink_) || readout_.changed())) {
    Draw(screen, blink);
    final_shown_ = report_.done != 0;
  }

  int64_t next = report_.done ? pc::kNoDeadline : fibre_->due_ns();
  if (blink_shows)
    next = std::min(next, mono_ns + pc::kBlinkPhaseNs - machine_now % pc::kBlinkPhaseNs);
  if (setup_.fps && !report_.done) next = std::min(next, readout_.NextTurnNs());
  report_.wake_ms = next == pc::kNoDeadline
                        ? -1
                        : static_cast<int32_t>(std::clamp<int64_t>(
                              (next - mono_ns + 999'999) / 1'000'000, 0, 1'000'000));
}

const pc::Snapshot& WebPage::ShownScreen() {
  if (report_.done && machine_->final_screen) return *machine_->final_screen;
  if (!report_.done) machine_->adapter.CopySnapshot(snapshot_, machine_->clock().NowNs());
  return snapshot_;
}

void WebPage::Draw(const pc::Snapshot& screen, bool blink_on) {
  const uint64_t version = screen.version;
  const int w = report_.width, h = report_.height;
  const int pitch = w * 4;
  drawn_.clear();
  // A graphics screen of the size shown is compared with the picture shown as it stands: only
  // the output pixels that mix a source pixel whose index or colour changed are scaled again, so
  // a recoloured ring costs its own pixels and not the tiles it crosses. Under the readout the
  // canvas does not hold the picture shown, so with the readout on the regions are scaled whole.
  if (screen.mode.graphics && !redraw_ && !setup_.fps && shown_.width == screen.mode.width &&
      shown_.height == screen.mode.height && shown_.pixels.size() == screen.pixels.size()) {
    std::array<display::Rgb888, 256> palette = display::ExpandPalette(screen.dac);
    for (display::Rgb888& c : palette) std::swap(c.r, c.b);
    const display::Scaling s = display::ComputeScaling(w, h, shown_.width, shown_.height);
    uint32_t* origin = canvas_.data() + static_cast<size_t>(s.area.y) * w + s.area.x;
    for (const display::ChangedRect& r :
         display::FindChangedTiles(shown_, screen.pixels.data(), palette, {})) {
      display::Rect out =
          scaler_.ScaleChangedPixels(shown_, screen.pixels.data(), palette, s, origin, pitch, r);
      drawn_.push_back({out.x + s.area.x, out.y + s.area.y, out.w, out.h});
    }
    std::copy(screen.pixels.begin(), screen.pixels.end(), shown_.pixels.begin());
    shown_.palette = palette;
    Drawn(version, blink_on);
    return;
  }
  display::RenderScreen(screen, image_, screen.mode.graphics ? true : blink_on,
                        !report_.done && !screen.mode.graphics);
  SwapRedBlue(image_);
  const display::Scaling s = display::ComputeScaling(w, h, image_.width, image_.height);
  uint32_t* origin = canvas_.data() + static_cast<size_t>(s.area.y) * w + s.area.x;
  const std::vector<display::ChangedRect> regions =
      redraw_ ? std::vector<display::ChangedRect>{} : display::FindChangedTiles(shown_, image_);
  const bool whole = redraw_ || std::any_of(regions.begin(), regions.end(),
                                            [](const display::ChangedRect& r) { return r.all; });
  if (whole) {
    std::fill(canvas_.begin(), canvas_.end(), 0xFF000000u);
    scaler_.Scale(image_, s, origin, pitch);
    drawn_.push_back({0, 0, w, h});
  } else {
    for (const display::ChangedRect& r : regions) {
      display::Rect out = scaler_.ScaleRegion(image_, s, origin, pitch, r);
      drawn_.push_back({out.x + s.area.x, out.y + s.area.y, out.w, out.h});
    }
  }
  if (setup_.fps) {
    display::Rect box = readout_.Draw(origin, pitch, s.area.w, s.area.h);
    drawn_.push_back({box.x + s.area.x, box.y + s.area.y, box.w, box.h});
    readout_.MarkShown();
    readout_.CountFrame();
  }
  std::swap(shown_, image_);
  Drawn(version, blink_on);
}

void WebPage::Drawn(uint64_t version, bool blink_on) {
  shown_version_ = report_.done ? shown_version_ : version;
  shown_blink_ = blink_on;
  redraw_ = false;
  display::Rect dirty;
  for (const display::Rect& r : drawn_) dirty = display::Union(dirty, r);
  puts_ = PutRects(drawn_);
  report_.puts = static_cast<int32_t>(puts_.size());
  report_.put_rects = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(puts_.data()));
  report_.dirty_x = dirty.x;
  report_.dirty_y = dirty.y;
  report_.dirty_w = dirty.w;
  report_.dirty_h = dirty.h;
}

WebKeyAction::Kind WebPage::Key(std::string_view code, std::string_view key,
                                const WebModifiers& mods) {
  const WebKeyAction action = WebKeyActionFor(code, key, mods);
  // A held key repeats into the buffer, as the keyboard's typematic does.
  if (action.kind == WebKeyAction::Kind::kKey && !report_.done)
    machine_->keyboard.Push(action.word);
  return action.kind;
}

void WebPage::Tap(int x, int y) {
  if (report_.done || report_.width <= 0) return;
  const pc::Snapshot& screen = ShownScreen();
  const display::Rect area = display::PictureArea(report_.width, report_.height);
  int row = -1;
  if (x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h &&
      screen.mode.rows > 0)
    row = static_cast<int>(static_cast<int64_t>(y - area.y) * screen.mode.rows / area.h);
  if (const std::optional<pc::KeyStroke> stroke = TapKey(screen, row))
    pc::PressKey(machine_->keyboard, *stroke);
}

void WebPage::Capture() {
  display::IndexedImage image;
  if (report_.done && machine_->final_screen) {
    display::RenderScreen(*machine_->final_screen, image);
  } else {
    display::RenderScreen(machine_->adapter.TakeSnapshot(), image);
  }
  capture_.resize(static_cast<size_t>(image.width) * image.height * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const display::Rgb888 c = image.palette[image.pixels[i]];
    capture_[i * 4] = c.r;
    capture_[i * 4 + 1] = c.g;
    capture_[i * 4 + 2] = c.b;
    capture_[i * 4 + 3] = 0xFF;
  }
  report_.capture_width = image.width;
  report_.capture_height = image.height;
  report_.capture_pixels = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(capture_.data()));
}

const std::string& WebPage::ScreenText() {
  const pc::Snapshot& screen = ShownScreen();
  text_.clear();
  if (screen.mode.graphics) return text_;
  for (int r = 0; r < screen.mode.rows; ++r) {
    for (int c = 0; c < screen.mode.columns; ++c) {
      const size_t i = static_cast<size_t>(r) * screen.mode.columns + c;
      const uint8_t ch = i < screen.cells.size() ? screen.cells[i].ch : ' ';
      text_ += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ';
    }
    text_ += '\n';
  }
  return text_;
}

int64_t WebPage::RunTones() {
  const auto& runs = Stats(*machine_).runs;
  return runs.empty() ? 0 : runs.back().tones;
}

double WebPage::RunSeconds() {
  const auto& runs = Stats(*machine_).runs;
  if (runs.empty()) return 0;
  const EffectRun& run = runs.back();
  const int64_t end = run.end_ns > 0 ? run.end_ns : machine_->clock().NowNs();
  return static_cast<double>(end - run.start_ns) / 1e9;
}

}  // namespace nl::frontend
