// How long a program takes to start, by hand (bench/startup.sh runs it):
//   nightlights_startup exit RUNS INPUT COMMAND [ARG]...
//     the start of COMMAND to its exit, whatever its exit code, with INPUT (C escapes: \e, \n)
//     on a pipe as its standard input, closed after it;
//   nightlights_startup pty RUNS TEXT COMMAND [ARG]...
//     the start of COMMAND on a pseudo-terminal of 80x25 to TEXT in what it writes there (escape
//     sequences left out), answering the terminal queries a terminal emulator answers; then it is
//     ended with SIGTERM.
// Prints one line: the median and the least of RUNS runs in milliseconds.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::string Unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\' || !p[1]) {
      out += *p;
      continue;
    }
    ++p;
    out += *p == 'e' ? '\x1b' : *p == 'n' ? '\n' : *p;
  }
  return out;
}

[[noreturn]] void Exec(char** command) {
  execvp(command[0], command);
  std::perror(command[0]);
  _exit(127);
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Start to exit; -1 when it could not be run or was killed.
double TimeToExit(const std::string& input, char** command) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const int64_t start = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    Exec(command);
  }
  close(pipe_fds[0]);
  WriteAll(pipe_fds[1], input);
  close(pipe_fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  const int64_t end = NowNs();
  // Any exit counts (a hack given an option it does not know exits 1 once connected).
  return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? static_cast<double>(end - start) / 1e6
                                                         : -1;
}

// What a terminal shows of `bytes`: escape sequences (CSI and the two-byte ones) left out.
void TakeText(const std::string& bytes, std::string& text, int& state) {
  for (unsigned char c : bytes) {
    if (state == 0) {
      if (c == 0x1b)
        state = 1;
      else if (c >= 0x20)
        text += static_cast<char>(c);
    } else if (state == 1) {
      state = c == '[' ? 2 : 0;
    } else if (c >= 0x40 && c <= 0x7e) {
      state = 0;
    }
  }
}

// Start to `wanted` on the terminal; -1 when it never came within 10 s.
double TimeToText(const std::string& wanted, char** command) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const int64_t start = NowNs();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    Exec(command);
  }
  std::string text, queries;
  int state = 0;
  double took = -1;
  while (NowNs() - start < 10'000'000'000) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    const std::string bytes(buf, static_cast<size_t>(n));
    // The status and position queries, as any terminal answers them.
    queries += bytes;
    for (size_t at; (at = queries.find("\x1b[5n")) != std::string::npos;) {
      WriteAll(master, "\x1b[0n");
      queries.erase(0, at + 4);
    }
    for (size_t at; (at = queries.find("\x1b[6n")) != std::string::npos;) {
      WriteAll(master, "\x1b[1;1R");
      queries.erase(0, at + 4);
    }
    if (queries.size() > 8) queries.erase(0, queries.size() - 8);
    TakeText(bytes, text, state);
    if (text.find(wanted) != std::string::npos) {
      took = static_cast<double>(NowNs() - start) / 1e6;
      break;
    }
  }
  kill(pid, SIGTERM);
  // Its last output is read, so that it never waits on a full terminal to end.
  for (int status = 0; waitpid(pid, &status, WNOHANG) == 0;) {
    pollfd p{master, POLLIN, 0};
    char buf[65536];
    if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0) {
      waitpid(pid, &status, 0);
      break;
    }
  }
  close(master);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::strcmp(argv[1], "exit") != 0 && std::strcmp(argv[1], "pty") != 0)) {
    std::fputs(
        "usage: nightlights_startup exit RUNS INPUT COMMAND [ARG]...\n"
        "       nightlights_startup pty RUNS TEXT COMMAND [ARG]...\n",
        stderr);
    return 2;
  }
  const bool pty = std::strcmp(argv[1], "pty") == 0;
  const int runs = std::max(1, std::atoi(argv[2]));
  const std::string text = Unescape(argv[3]);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double ms = pty ? TimeToText(text, argv + 4) : TimeToExit(text, argv + 4);
    if (ms < 0) {
      std::fprintf(stderr, "nightlights_startup: %s failed\n", argv[4]);
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("median %7.2f ms  least %7.2f ms  (%d runs)\n", times[times.size() / 2], times[0],
              runs);
  return 0;
}
