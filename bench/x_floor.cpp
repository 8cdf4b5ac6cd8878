// The least that a client showing a moving picture at 60 frames a second costs on this machine,
// run by hand like a stock hack (see window_load.sh, HACKS "floor"):
//   nightlights_x_floor [-root] [LINES]
// Each frame sleeps to the next sixtieth of a second, reads what the server sent, writes LINES
// cache lines (default 0) of a picture the size of the screen in shared memory, and puts a
// 64x64 part of it with a completion event, as our window does. On SIGTERM or SIGINT it prints
// to stderr the mean time a frame spends in the first read of the connection, in the flush that
// sends the put and in the writes, and how long a line took to write right after the sleep
// against at once again.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 0;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') lines = std::strtol(argv[i], nullptr, 10);
  struct sigaction sa {};
  sa.sa_handler = Stop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  Display* d = XOpenDisplay(nullptr);
  if (!d || !XShmQueryExtension(d)) {
    std::fputs("nightlights_x_floor: no X display with shared memory\n", stderr);
    return 1;
  }
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, root, &attrs);
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(d, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap,
                                  nullptr, &segment, static_cast<unsigned>(attrs.width),
                                  static_cast<unsigned>(attrs.height));
  const size_t bytes =
      static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(attrs.height);
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = True;
  XShmAttach(d, &segment);
  XSync(d, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  // Grey, so that the first put shows a pixel that is not black.
  for (size_t i = 0; i < bytes; ++i) image->data[i] = 0x40;
  const GC gc = XCreateGC(d, root, 0, nullptr);

  // The lines written each frame, spread over the picture as a scattered figure's are.
  std::vector<size_t> at(static_cast<size_t>(std::max(lines, 0L)));
  uint32_t seed = 1;
  for (size_t& a : at) {
    seed = seed * 1103515245u + 12345u;
    a = (seed >> 4) % (bytes / 64) * 64;
  }
  int64_t read_ns = 0, flush_ns = 0, write_ns = 0, again_ns = 0, frames = 0;
  constexpr int64_t kFrameNs = 16'666'667;
  int64_t next = NowNs();
  while (!g_stop) {
    const int64_t now = NowNs();
    if (now < next) {
      poll(nullptr, 0, static_cast<int>((next - now + 999'999) / 1'000'000));
      continue;
    }
    next += kFrameNs;
    const int64_t t0 = NowNs();
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
    }
    const int64_t t1 = NowNs();
    for (const size_t a : at) ++image->data[a];
    const int64_t t2 = NowNs();
    for (const size_t a : at) ++image->data[a];
    const int64_t t3 = NowNs();
    const int x = static_cast<int>(frames * 37 % std::max(1, attrs.width - 64));
    const int y = static_cast<int>(frames * 53 % std::max(1, attrs.height - 64));
    XShmPutImage(d, root, gc, image, x, y, x, y, 64, 64, True);
    const int64_t t4 = NowNs();
    XFlush(d);
    const int64_t t5 = NowNs();
    read_ns += t1 - t0;
    write_ns += t2 - t1;
    again_ns += t3 - t2;
    flush_ns += t5 - t4;
    ++frames;
  }
  if (frames) {
    const double f = static_cast<double>(frames);
    std::fprintf(stderr,
                 "%lld frames: reading the connection %.1f us, the flush %.1f us, %ld lines "
                 "written %.1f us (%.1f ns a line; at once again %.1f ns)\n",
                 static_cast<long long>(frames), read_ns / f / 1e3, flush_ns / f / 1e3, lines,
                 write_ns / f / 1e3, lines ? write_ns / f / static_cast<double>(lines) : 0.0,
                 lines ? again_ns / f / static_cast<double>(lines) : 0.0);
  }
  XShmDetach(d, &segment);
  XCloseDisplay(d);
  shmdt(segment.shmaddr);
  return 0;
}
