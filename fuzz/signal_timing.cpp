// Every signal at varied moments of a run in a terminal (a pseudo-terminal of its own): early in
// the start, in the menu, in an effect and while it ends. Every run must end by itself; the
// terminal's settings are as they were, its modes given back after anything was drawn; an ending
// signal ends with exit code 0 (or of the signal, when it came before the program could take it
// in hand), any other signal whose default ends the process ends it of that signal.
//   nightlights_signal_timing BINARY
#include <pty.h>
#include <string.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "spawn.h"

extern char** environ;

namespace {

enum class Moment { kStart, kMenu, kEffect, kEnd };

struct Outcome {
  bool ok;
  std::string why;
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

Outcome RunOnce(const std::string& binary, int sig, Moment moment, int delay_us) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return {false, "openpty"};
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, O_NONBLOCK);
  termios before{};
  tcgetattr(slave, &before);
  const std::string name = ttyname(slave);
  std::vector<std::string> args = {binary, "--display=terminal", "--colors=16"};
  // A sanitizer build must let the crash signals do what they do by default, as they would
  // without it.
  std::vector<std::string> env = {
      "TERM=xterm-256color", "PATH=/usr/bin:/bin",
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0",
      "TSAN_OPTIONS=halt_on_error=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "handle_abort=0"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "UBSAN_", 6) == 0 || std::strncmp(*e, "LSAN_", 5) == 0) env.push_back(*e);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, name.c_str(), O_RDWR, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  auto argp = fuzzrun::Pointers(args);
  auto envp = fuzzrun::Pointers(env);
  fuzzrun::Run r;
  if (posix_spawn(&r.pid, binary.c_str(), &actions, &attr, argp.data(), envp.data()) != 0)
    return {false, "spawn"};
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  r.out = master;
  std::string out;
  const auto wait_out = [&](const char* text) {
    for (int i = 0; i < 20000 && out.find(text) == std::string::npos; ++i) {
      fuzzrun::Drain(master, &out);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };
  const auto wait_read = [&] {
    for (int i = 0, waiting = 1; i < 20000 && waiting; ++i) {
      fuzzrun::Drain(master, &out);
      if (ioctl(slave, FIONREAD, &waiting) != 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };
  if (moment != Moment::kStart) wait_out("Main Menu");
  if (moment == Moment::kEffect) {
    [[maybe_unused]] ssize_t n = write(master, "2", 1);
    wait_read();
  }
  if (moment == Moment::kEnd) {
    [[maybe_unused]] ssize_t n = write(master, "\x1b", 1);
  }
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  kill(r.pid, sig);
  // The Esc that ends a run that the signal did not end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  for (bool sent_esc = false;;) {
    fuzzrun::Drain(master, &out);
    if (waitpid(r.pid, &status, WNOHANG) == r.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &status, 0);
      close(master);
      close(slave);
      return {false, "did not end"};
    }
    if (!sent_esc && std::chrono::steady_clock::now() > deadline - std::chrono::seconds(15)) {
      [[maybe_unused]] ssize_t n = write(master, "\x1b", 1);
      sent_esc = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fuzzrun::Drain(master, &out);
  termios after{};
  tcgetattr(slave, &after);
  close(master);
  close(slave);
  if (!SameSettings(before, after)) return {false, "terminal settings not given back"};
  const size_t off = out.rfind("\x1b[?7l"), on = out.rfind("\x1b[?7h");
  if (off != std::string::npos && (on == std::string::npos || on < off))
    return {false, "autowrap left off"};
  const size_t hidden = out.rfind("\x1b[?25l"), shown = out.rfind("\x1b[?25h");
  if (hidden != std::string::npos && (shown == std::string::npos || shown < hidden))
    return {false, "cursor left hidden"};
  const bool ending = sig == SIGTERM || sig == SIGINT || sig == SIGHUP;
  const bool early = moment == Moment::kStart;
  if (WIFEXITED(status)) {
    // Any signal may come too late to matter, once the program is on its way out.
    if (WEXITSTATUS(status) != 0)
      return {false, "exit code " + std::to_string(WEXITSTATUS(status))};
    if (!ending && moment != Moment::kEnd) return {false, "exit code 0 instead of the signal"};
    return {true, ""};
  }
  if (!WIFSIGNALED(status) || WTERMSIG(status) != sig)
    return {false, "ended of signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
  if (ending && !early) return {false, "an ending signal killed the program"};
  return {true, ""};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string binary = argv[1];
  const int signals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                         SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,
                         SIGIO,   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT};
  struct {
    Moment moment;
    int delay_us;
    const char* name;
  } const moments[] = {{Moment::kStart, 0, "start"},
                       {Moment::kStart, 3000, "start+3ms"},
                       {Moment::kStart, 30000, "start+30ms"},
                       {Moment::kMenu, 0, "menu"},
                       {Moment::kEffect, 0, "effect"},
                       {Moment::kEffect, 20000, "effect+20ms"},
                       {Moment::kEnd, 0, "end"},
                       {Moment::kEnd, 2000, "end+2ms"}};
  int runs = 0, failures = 0;
  for (int sig : signals) {
    for (const auto& m : moments) {
      ++runs;
      const auto t0 = std::chrono::steady_clock::now();
      const Outcome o = RunOnce(binary, sig, m.moment, m.delay_us);
      if (std::getenv("SIGNAL_TIMING_VERBOSE"))
        std::fprintf(stderr, "%s at %s: %lld ms\n", strsignal(sig), m.name,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - t0)
                                                .count()));
      if (!o.ok) {
        ++failures;
        std::fprintf(stderr, "%s at %s: %s\n", strsignal(sig), m.name, o.why.c_str());
      }
    }
  }
  std::printf("%d runs, %d failed\n", runs, failures);
  return failures ? 1 : 0;
}
