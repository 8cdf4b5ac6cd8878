// Bounded argument fuzzing of the built program: random command lines built from its options,
// their values and random bytes, each run in a folder of its own with Esc on standard input.
// Every run must end by itself, of no signal, with exit code 0, 1 or 2; a 2 comes with one line
// and the usage text on standard error.
//   nightlights_argv_fuzz BINARY RUNS SEED
#include <pty.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "spawn.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string binary = std::filesystem::absolute(argv[1]).string();
  const long runs = std::atol(argv[2]);
  std::mt19937 rng(static_cast<unsigned>(std::atol(argv[3])));
  static const char* kNames[] = {
      "--display", "--adapter", "--colors", "--screenshot", "--effect", "--window-id",
      "--help",    "--version", "--stats",  "--fullscreen", "-",        "--",
      "-h",        ""};
  static const char* kValues[] = {"none",     "auto",      "terminal",
                                  "window",   "vga",       "ega",
                                  "mcga",     "cga",       "mono",
                                  "16",       "256",       "truecolor",
                                  "1",        "2",         "3",
                                  "4",        "0",         "5",
                                  "0x1",      "0x",        "-1",
                                  "shot.png", "/",         ".",
                                  "..",       "/dev/full", "/proc/self/fd/1",
                                  "x/y.png",  ""};
  // A program that ended before reading its input must not end us.
  signal(SIGPIPE, SIG_IGN);
  char dir_template[] = "/tmp/nightlights-argv-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 1;
  int failures = 0;
  for (long run = 0; run < runs; ++run) {
    std::vector<std::string> args = {binary};
    const int n = static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      std::string a = kNames[rng() % std::size(kNames)];
      switch (rng() % 4) {
        case 0:
          break;
        case 1:
          a += "=";
          a += kValues[rng() % std::size(kValues)];
          break;
        case 2:
          a += "=";
          for (int k = static_cast<int>(rng() % 12); k > 0; --k)
            a += static_cast<char>(1 + rng() % 255);
          break;
        case 3:
          a += "=" + std::string(rng() % 3 ? 100 : 100000, 'v');
          break;
      }
      args.push_back(a);
    }
    // Never a window: no display to open one on.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") &&
          !v.starts_with("XSCREENSAVER_WINDOW="))
        env_strings.push_back(v);
    }
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    auto argp = fuzzrun::Pointers(args);
    auto envp = fuzzrun::Pointers(env_strings);
    std::filesystem::current_path(dir);
    fuzzrun::Run r;
    if (posix_spawn(&r.pid, binary.c_str(), &actions, &attr, argp.data(), envp.data()) != 0)
      return 1;
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // An effect started by the options ends at this key, the menu at Esc after it.
    [[maybe_unused]] ssize_t w = write(in[1], "x\x1b", 2);
    close(in[1]);
    r.out = out[0];
    r.err = err[0];
    fcntl(r.out, F_SETFL, O_NONBLOCK);
    fcntl(r.err, F_SETFL, O_NONBLOCK);
    std::string stdout_text, stderr_text;
    const int status = fuzzrun::Reap(r, std::chrono::seconds(20), &stdout_text, &stderr_text);
    close(r.out);
    close(r.err);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) <= 2;
    if (ok && WEXITSTATUS(status) == 2) {
      const size_t eol = stderr_text.find('\n');
      ok = stderr_text.starts_with("nightlights: ") && eol != std::string::npos && eol < 400 &&
           stderr_text.find("Usage: nightlights", eol) == eol + 1;
    }
    if (!ok) {
      ++failures;
      std::fprintf(stderr, "run %ld failed (status %d):", run, status);
      for (size_t i = 1; i < args.size(); ++i) std::fprintf(stderr, " '%.60s'", args[i].c_str());
      std::fprintf(stderr, "\n%.400s\n", stderr_text.c_str());
    }
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  std::printf("%ld command lines, %d failed\n", runs, failures);
  return failures ? 1 : 0;
}
