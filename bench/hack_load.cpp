// The load of one screen saver hack drawing into the root window, run by hand under an X server
// of its own (see window_load.sh), so that ours and the stock hacks are measured alike:
//   nightlights_hack_load SECONDS X_SERVER_PID COMMAND [ARG]...
// Prints one line: the first pixel drawn (from the start of the command to the first drawing
// that leaves a pixel not black, on the X server's clock), then over SECONDS after one second of
// settling the CPU of the command (all its threads) and of the X server, each per wall second,
// the command's resident memory and its threads at the end. The CPU of the command's main thread
// is shown apart: ours draws there, and runs the program in the others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Time on the processor of a process (all its threads), or of one of its threads, in seconds:
// from the scheduler's count in nanoseconds, where the kernel keeps it, else from the
// user and system time in clock ticks (10 ms on most kernels, too coarse for a load of 1%).
double CpuSeconds(pid_t pid, pid_t tid = 0) {
  const std::string dir =
      "/proc/" + std::to_string(pid) + (tid ? "/task/" + std::to_string(tid) : std::string());
  if (tid) {
    std::ifstream sched(dir + "/schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) return static_cast<double>(ns) / 1e9;
  } else if (std::filesystem::exists(dir + "/task/" + std::to_string(pid) + "/schedstat")) {
    double sum = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(dir + "/task", ec))
      sum += CpuSeconds(pid, static_cast<pid_t>(std::stol(task.path().filename().string())));
    return sum;
  }
  std::ifstream in(dir + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string ProcStatus(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream s(line.substr(key.size() + 1));
      std::string value;
      s >> value;
      return value;
    }
  return "?";
}

// Whether any pixel of the window is not black. Read straight from the image's rows: going
// through XGetPixel for each pixel of a large screen took tens of milliseconds.
bool AnyLit(Display* d, Window root, int w, int h) {
  XImage* image = XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return false;
  bool lit = false;
  if (image->bits_per_pixel == 32) {
    for (int y = 0; y < h && !lit; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
      for (int x = 0; x < w && !lit; ++x) lit = (row[x] & 0xFFFFFF) != 0;
    }
  } else {
    for (int y = 0; y < h && !lit; ++y)
      for (int x = 0; x < w && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
  }
  XDestroyImage(image);
  return lit;
}

// The server's time now, in its milliseconds, from a property change on the root window.
Time ServerTime(Display* d, Window root) {
  const Atom atom = XInternAtom(d, "NIGHTLIGHTS_HACK_LOAD", False);
  XSelectInput(d, root, PropertyChangeMask);
  XChangeProperty(d, root, atom, XA_STRING, 8, PropModeReplace, nullptr, 0);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == PropertyNotify && e.xproperty.atom == atom) {
      XSelectInput(d, root, NoEventMask);
      return e.xproperty.time;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: nightlights_hack_load SECONDS X_SERVER_PID COMMAND [ARG]...\n", stderr);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const pid_t server = static_cast<pid_t>(std::atoi(argv[2]));
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) return 1;
  const Window root = DefaultRootWindow(d);
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  XSetWindowBackground(d, root, BlackPixel(d, DefaultScreen(d)));
  XClearWindow(d, root);
  XSync(d, False);
  const Damage damage = XDamageCreate(d, root, XDamageReportRawRectangles);
  XSync(d, False);

  // The first pixel is timed by the server's clock: each drawing that the server reports as
  // damage carries the time it was done, so the time this tool takes to look at the screen does
  // not count. A pixel found lit was drawn at the latest by the last drawing reported before the
  // image was read (the server sends events before the reply that follows them).
  const Time server_start = ServerTime(d, root);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  double first_ms = -1;
  Time last_damage = 0;
  while (first_ms < 0 && Clock::now() - start < std::chrono::seconds(10)) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (!XPending(d)) poll(&p, 1, 100);
    bool damaged = false;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != damage_event + XDamageNotify) continue;
      last_damage = reinterpret_cast<XDamageNotifyEvent*>(&e)->timestamp;
      damaged = true;
    }
    if (!damaged) continue;
    if (AnyLit(d, root, w, h)) {
      for (int queued = XEventsQueued(d, QueuedAlready); queued > 0; --queued) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == damage_event + XDamageNotify)
          last_damage = reinterpret_cast<XDamageNotifyEvent*>(&e)->timestamp;
      }
      first_ms = static_cast<double>(last_damage - server_start);
    }
  }
  XDamageDestroy(d, damage);
  XSync(d, False);

  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The main thread draws (the window's loop runs there); the others are the program's.
  const double own0 = CpuSeconds(child), server0 = CpuSeconds(server);
  const double main0 = CpuSeconds(child, child);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double own = CpuSeconds(child) - own0, x = CpuSeconds(server) - server0;
  const double main_thread = CpuSeconds(child, child) - main0;
  const std::string rss = ProcStatus(child, "VmRSS"), threads = ProcStatus(child, "Threads");
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  std::string command = argv[3];
  if (const auto slash = command.rfind('/'); slash != std::string::npos)
    command.erase(0, slash + 1);
  for (int i = 4; i < argc; ++i) command += std::string(" ") + argv[i];
  std::printf(
      "%-34s first pixel %6.1f ms  own CPU %5.2f%% (main thread %5.2f%%)  X server %5.2f%%  RSS "
      "%6.1f MiB  %s threads\n",
      command.c_str(), first_ms, 100 * own / wall, 100 * main_thread / wall, 100 * x / wall,
      rss == "?" ? -1.0 : std::atof(rss.c_str()) / 1024.0, threads.c_str());
  XCloseDisplay(d);
  return 0;
}
