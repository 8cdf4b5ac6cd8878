// Whole-process figures of build/nightlights --display=none, run as a child.
//
//   - time from the start of the process to the menu drawn (its last line on standard output),
//     and from Esc in the menu to the process's exit;
//   - CPU per wall second (all threads, from /proc/PID/task/*/schedstat) and wake-ups per second
//     (context switches) idle in the menu and during each effect, with keys from a pipe and from
//     a terminal;
//   - time from a key written to the effect's return (the menu drawn again), over several keys;
//   - peak resident memory (ru_maxrss of the child), and the --stats pace of each long run.
//
// Usage: nightlights_process [PATH-TO-NIGHTLIGHTS] [SECONDS] [KEYS] [start,idle,effects|all]
//        nightlights_process --compare-idle BEFORE AFTER [SECONDS]
//          the idle menu of two builds side by side, fresh and after an effect
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/thread_timing.h"

namespace {

constexpr std::string_view kMenuEnd = "4.  EGA 640*200, 16 colors\r\n";

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

void SleepS(double s) {
  const int64_t until = NowNs() + static_cast<int64_t>(s * 1e9);
  timespec ts{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

// Back to the kernel's default scheduling slice (see nl::host::PrepareTimingThread).
void ResetSlice() {
  struct {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
    uint32_t util_min, util_max;
  } attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != 0) return;
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime = 0;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

// CPU time and context switches of every thread of a process.
struct Usage {
  int64_t cpu_ns = 0;
  int64_t switches = 0;
};

Usage ReadUsage(pid_t pid) {
  Usage u;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return u;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream sched(dir + "/" + e->d_name + "/schedstat");
    int64_t run_ns = 0;
    if (sched >> run_ns) u.cpu_ns += run_ns;
    std::ifstream status(dir + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        u.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
  }
  closedir(d);
  return u;
}

// A running child with its standard input (a pipe or a terminal), output and error as pipes.
class Child {
 public:
  Child(const std::string& binary, bool terminal_input) {
    int out[2], err[2], in[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    int slave = -1;
    if (terminal_input) {
      if (openpty(&in_, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    } else {
      if (pipe(in) != 0) std::abort();
      in_ = in[1];
    }
    start_ns = NowNs();
    pid = fork();
    if (pid == 0) {
      // The child starts as any program does, not with this process's fine timing.
      prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
      ResetSlice();
      if (terminal_input) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
      } else {
        dup2(in[0], 0);
      }
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      execl(binary.c_str(), binary.c_str(), "--display=none", "--stats",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (terminal_input)
      close(slave);
    else
      close(in[0]);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(in_);
    close(out_);
    close(err_);
  }

  void Write(std::string_view keys) {
    if (write(in_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::abort();
  }

  // Reads standard output until the menu's last line has come (again); the moment it came.
  int64_t WaitForMenu() {
    for (;;) {
      const size_t at = output_.find(kMenuEnd, searched_);
      if (at != std::string::npos) {
        searched_ = at + kMenuEnd.size();
        return NowNs();
      }
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return -1;
      output_.append(buf, static_cast<size_t>(n));
      DrainErr();
    }
  }

  // Waits for the exit; the moment it came and the child's peak resident memory in KiB.
  int64_t WaitForExit(long* max_rss_kib) {
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const int64_t t = NowNs();
    pid = -1;
    *max_rss_kib = ru.ru_maxrss;
    DrainErr();
    return t;
  }

  const std::string& stats() const { return err_text_; }

  pid_t pid = -1;
  int64_t start_ns = 0;

 private:
  void DrainErr() {
    char buf[4096];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0) err_text_.append(buf, static_cast<size_t>(n));
  }

  int in_ = -1, out_ = -1, err_ = -1;
  std::string output_;
  size_t searched_ = 0;
  std::string err_text_;
};

struct Load {
  double cpu_percent;
  double wakeups_per_s;
};

Load MeasureLoad(pid_t pid, double seconds) {
  const Usage a = ReadUsage(pid);
  const int64_t t0 = NowNs();
  SleepS(seconds);
  const Usage b = ReadUsage(pid);
  const double wall = static_cast<double>(NowNs() - t0);
  return {100.0 * static_cast<double>(b.cpu_ns - a.cpu_ns) / wall,
          static_cast<double>(b.switches - a.switches) / (wall / 1e9)};
}

constexpr double kPeriodS = 2048.0 / 1193182.0;

// "Name: P passes, T tones in S s, R tones/s" -> the same with the wait rule's count beside it.
void PrintStats(const std::string& stats) {
  std::istringstream lines(stats);
  std::string line;
  while (std::getline(lines, line)) {
    char name[64] = {};
    long long passes = 0, tones = 0;
    double secs = 0;
    if (std::sscanf(line.c_str(), "%63[^:]: %lld passes, %lld tones in %lf s", name, &passes,
                    &tones, &secs) == 4) {
      const auto expected = static_cast<long long>(std::floor((secs / kPeriodS + 7) / 3));
      std::printf("    --stats: %s (wait rule for %.2f s: %lld, %+lld)\n", line.c_str(), secs,
                  expected, tones - expected);
    }
  }
}

// Two builds idle in the menu at the same time, so under the same load: each fresh from its start
// and each after an effect has run and its tones have played out, keys from a pipe and from a
// terminal.
int CompareIdle(const std::string& before, const std::string& after, double seconds) {
  for (bool terminal : {false, true}) {
    struct Run {
      std::string label;
      std::unique_ptr<Child> child;
    };
    std::vector<Run> runs;
    for (const auto& [name, binary] : {std::pair{"before", before}, std::pair{"after", after}}) {
      for (bool after_effect : {false, true}) {
        auto c = std::make_unique<Child>(binary, terminal);
        c->WaitForMenu();
        if (after_effect) {
          c->Write("2");
          SleepS(0.2);
          c->Write("x");
          c->WaitForMenu();
        }
        runs.push_back(
            {std::string(name) + (after_effect ? ", after an effect" : ", fresh"), std::move(c)});
      }
    }
    SleepS(0.5);  // the player of the effect has long stopped (it plays out within 12 ms)
    std::vector<Usage> a, b;
    for (const Run& r : runs) a.push_back(ReadUsage(r.child->pid));
    const int64_t t0 = NowNs();
    SleepS(seconds);
    for (const Run& r : runs) b.push_back(ReadUsage(r.child->pid));
    const double wall = static_cast<double>(NowNs() - t0);
    for (size_t i = 0; i < runs.size(); ++i) {
      std::printf("[keys from a %s] idle menu, %-24s CPU %.4f%% of a core, %.2f wake-ups/s\n",
                  terminal ? "terminal" : "pipe", (runs[i].label + ":").c_str(),
                  100.0 * static_cast<double>(b[i].cpu_ns - a[i].cpu_ns) / wall,
                  static_cast<double>(b[i].switches - a[i].switches) / (wall / 1e9));
      runs[i].child->Write("\x1b");
      long rss = 0;
      runs[i].child->WaitForExit(&rss);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--compare-idle") {
    if (argc < 4) {
      std::fprintf(stderr, "usage: nightlights_process --compare-idle BEFORE AFTER [SECONDS]\n");
      return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    nl::host::PrepareTimingThread();
    return CompareIdle(argv[2], argv[3], argc > 4 ? std::atof(argv[4]) : 10.0);
  }
  const std::string binary = argc > 1 ? argv[1] : NIGHTLIGHTS_BINARY;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int keys = argc > 3 ? std::atoi(argv[3]) : 10;
  // Which parts to run: "start", "idle", "effects" or "all".
  const std::string parts = argc > 4 ? argv[4] : "all";
  const auto part = [&](const char* name) {
    return parts == "all" || parts.find(name) != std::string::npos;
  };
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> when(0.05, 0.4);
  signal(SIGPIPE, SIG_IGN);
  // This process notes the moments output arrives: it must wake as promptly as the program.
  nl::host::PrepareTimingThread();

  // What this machine charges for waking every millisecond at all: a bare loop of 1 ms waits in
  // a thread of this process, for comparison with the resting menu.
  if (part("idle")) {
    std::thread floor([&] {
      std::ifstream before("/proc/thread-self/schedstat");
      int64_t cpu0 = 0;
      before >> cpu0;
      const int64_t t0 = NowNs();
      int64_t waits = 0;
      while (NowNs() - t0 < static_cast<int64_t>(seconds * 1e9)) {
        poll(nullptr, 0, 1);
        ++waits;
      }
      std::ifstream after("/proc/thread-self/schedstat");
      int64_t cpu1 = 0;
      after >> cpu1;
      const double wall = static_cast<double>(NowNs() - t0);
      std::printf("bare loop of 1 ms waits: CPU %.3f%% of a core, %.0f wake-ups/s\n",
                  100.0 * static_cast<double>(cpu1 - cpu0) / wall,
                  static_cast<double>(waits) / (wall / 1e9));
    });
    floor.join();
  }

  // Start to menu, Esc to exit, peak memory of a run that does nothing else.
  if (part("start")) {
    std::vector<double> start_ms, esc_ms;
    long rss = 0;
    for (int i = 0; i < keys; ++i) {
      Child c(binary, false);
      const int64_t menu = c.WaitForMenu();
      start_ms.push_back(static_cast<double>(menu - c.start_ns) / 1e6);
      SleepS(0.1);  // the menu is resting in its key wait by now
      const int64_t esc = NowNs();
      c.Write("\x1b");
      esc_ms.push_back(static_cast<double>(c.WaitForExit(&rss) - esc) / 1e6);
    }
    std::printf("start to menu drawn over %d runs: p50 %.3f ms, max %.3f ms\n", keys,
                Percentile(start_ms, 50), Percentile(start_ms, 100));
    std::printf("Esc in the resting menu to exit: p50 %.3f ms, max %.3f ms; max RSS %ld KiB\n",
                Percentile(esc_ms, 50), Percentile(esc_ms, 100), rss);
  }

  for (bool terminal : {false, true}) {
    const char* input = terminal ? "terminal" : "pipe";
    if (part("idle")) {
      Child c(binary, terminal);
      c.WaitForMenu();
      SleepS(0.5);
      const Load idle = MeasureLoad(c.pid, seconds);
      c.Write("\x1b");
      long rss = 0;
      c.WaitForExit(&rss);
      std::printf(
          "[keys from a %s] menu idle %.0f s: CPU %.3f%% of a core, %.0f wake-ups/s; "
          "max RSS %ld KiB\n",
          input, seconds, idle.cpu_percent, idle.wakeups_per_s, rss);
    }
    for (char effect = '1'; effect <= '4' && part("effects"); ++effect) {
      Child c(binary, terminal);
      c.WaitForMenu();
      c.Write(std::string(1, effect));
      SleepS(0.2);
      const Load load = MeasureLoad(c.pid, seconds - 0.2);
      std::vector<double> latency;
      int64_t key = NowNs();
      c.Write("x");
      latency.push_back(static_cast<double>(c.WaitForMenu() - key) / 1e6);
      for (int i = 0; i < keys; ++i) {
        c.Write(std::string(1, effect));
        SleepS(when(random));
        key = NowNs();
        c.Write("x");
        latency.push_back(static_cast<double>(c.WaitForMenu() - key) / 1e6);
      }
      c.Write("\x1b");
      long rss = 0;
      c.WaitForExit(&rss);
      std::printf(
          "[keys from a %s] effect %c: CPU %.3f%% of a core, %.0f wake-ups/s; key to menu "
          "drawn again over %zu keys: p50 %.3f ms, max %.3f ms; max RSS %ld KiB\n",
          input, effect, load.cpu_percent, load.wakeups_per_s, latency.size(),
          Percentile(latency, 50), Percentile(latency, 100), rss);
      PrintStats(c.stats().substr(0, c.stats().find('\n') + 1));
    }
  }
  return 0;
}
