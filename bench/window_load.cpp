// Load of the window frontend while an effect runs, run by hand under a display (see
// window_load.sh): CPU of the whole process per wall second, the time to draw and present a
// frame, and the delay from a key event to the effect's return.
//   nightlights_window_load EFFECT [SECONDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "frontend/window/window.h"
#include "program/program.h"
#include "runtime/lifecycle.h"
#include "support/memory_handles.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))]) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int effect = argc > 1 ? std::atoi(argv[1]) : 2;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
  std::string error;
  auto window = nl::frontend::WindowFrontend::Open(&error);
  if (!window) {
    std::fprintf(stderr, "window_load: %s\n", error.c_str());
    return 1;
  }
  nl::pc::Machine m(nl::pc::AdapterKind::kVga, std::make_unique<nl::pc::RealClock>(),
                    std::make_unique<nl::pc::MemoryHandles>(true, true));
  nl::frontend::ProgramDone done;
  std::vector<int64_t> frames;
  window->set_frame_log(&frames);

  using Clock = std::chrono::steady_clock;
  Clock::time_point key_sent, returned;
  double cpu = 0, wall = 0;
  size_t frames_measured = 0;
  std::thread program([&] {
    nl::RunEffect(m, effect);
    returned = Clock::now();
    done.Set();
  });
  std::thread driver([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the effect settles in
    const size_t first_frame = frames.size();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    cpu = CpuSeconds() - cpu0;
    wall = Seconds(Clock::now() - t0);
    frames_measured = frames.size() - first_frame;
    // A key as the window system delivers it; the window turns it into a key word.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_SPACE;
    e.key.keysym.scancode = SDL_SCANCODE_SPACE;
    key_sent = Clock::now();
    SDL_PushEvent(&e);
  });
  window->Run(m, done);
  program.join();
  driver.join();

  const std::string path = window->drawing_path();
  std::printf(
      "effect %d, renderer %s: CPU %.1f%% of one core, %.1f frames/s, "
      "frame p50 %.2f ms p99 %.2f ms, key to return %.2f ms\n",
      effect, path.c_str(), 100 * cpu / wall, static_cast<double>(frames_measured) / wall,
      Percentile(frames, 0.5), Percentile(frames, 0.99), Seconds(returned - key_sent) * 1e3);
  return 0;
}
