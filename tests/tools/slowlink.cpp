// A terminal link of a fixed byte rate, for the tests of a slow terminal: runs a command on a
// pseudo-terminal of its own and passes what the command writes on to our standard output at
// RATE bytes a second, reading no faster, so that the command's output backs up in the pty as on
// a slow serial or network link. What we are typed passes the other way at once. LOG.count
// always holds how many bytes it has passed on; at the end it writes to LOG how many it had
// passed when the first key came in and when MARK first went through after it.
//   nightlights_slowlink RATE LOG MARK command [args...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s RATE LOG MARK command [args...]\n", argv[0]);
    return 2;
  }
  const long rate = std::atol(argv[1]);
  const std::string log = argv[2], mark = argv[3];
  winsize ws{};
  ioctl(0, TIOCGWINSZ, &ws);
  termios outer{};
  const bool tty = tcgetattr(0, &outer) == 0;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, tty ? &outer : nullptr, &ws) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  // Our own hold on the slave side: the master then never reads as hung up, and what the
  // command wrote just before it ended is still passed on whole.
  if (tty) {
    termios raw = outer;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  long long passed = 0, key_at = -1, mark_at = -1;
  std::string window;  // the end of what was passed, to find MARK across reads
  const int count_fd =
      open((log + ".count").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool open = true;
  int status = 0;
  bool exited = false;
  while (open) {
    if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
    if (exited) {
      int waiting = 0;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0 && ioctl(master, FIONREAD, &waiting) == 0 && waiting == 0) break;
    }
    // Bytes we may pass on by now at the rate.
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long long allowed = static_cast<long long>(elapsed * rate) - passed;
    pollfd fds[2] = {{0, POLLIN, 0}, {master, static_cast<short>(allowed > 0 ? POLLIN : 0), 0}};
    poll(fds, 2, allowed > 0 && !exited ? 50 : 10);
    if (fds[0].revents & POLLIN) {
      char buf[256];
      const ssize_t n = read(0, buf, sizeof buf);
      if (n > 0) {
        if (key_at < 0) {
          key_at = passed;
          window.clear();
        }
        [[maybe_unused]] ssize_t w = write(master, buf, static_cast<size_t>(n));
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      const ssize_t n =
          read(master, buf, static_cast<size_t>(std::min<long long>(allowed, sizeof buf)));
      if (n <= 0) {
        open = false;
        break;
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(1, buf + done, static_cast<size_t>(n - done));
        if (w <= 0) break;
        done += w;
      }
      window.append(buf, static_cast<size_t>(n));
      if (key_at >= 0 && mark_at < 0) {
        const size_t at = window.find(mark);
        if (at != std::string::npos)
          mark_at = passed + static_cast<long long>(at) - static_cast<long long>(window.size() - n);
      }
      passed += n;
      if (count_fd >= 0) {
        char line[32];
        const int len = std::snprintf(line, sizeof line, "%20lld\n", passed);
        [[maybe_unused]] ssize_t c = pwrite(count_fd, line, static_cast<size_t>(len), 0);
      }
      if (window.size() > 4 * mark.size() + 4096) window.erase(0, window.size() - mark.size());
    }
  }
  if (!exited) waitpid(child, &status, 0);
  close(slave);
  if (tty) tcsetattr(0, TCSANOW, &outer);
  if (FILE* f = std::fopen(log.c_str(), "w")) {
    std::fprintf(f, "%lld %lld\n", key_at, mark_at);
    std::fclose(f);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
