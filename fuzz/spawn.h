// Starting the built program for the fuzz runs: its own session, standard handles as asked, and
// a bounded wait for its end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace fuzzrun {

struct Run {
  pid_t pid = -1;
  int in = -1;   // what the program reads (a pipe's writing end or a pty master)
  int out = -1;  // what it writes (a pipe's reading end or the same master)
  int err = -1;
};

inline void Drain(int fd, std::string* into) {
  if (fd < 0) return;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    if (into) into->append(buf, static_cast<size_t>(n));
}

// Waits for the end, reading the outputs; -1 when it had to be killed after `limit`.
inline int Reap(Run& r, std::chrono::milliseconds limit, std::string* out = nullptr,
                std::string* err = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    Drain(r.out, out);
    Drain(r.err, err);
    if (waitpid(r.pid, &status, WNOHANG) == r.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &status, 0);
      status = -1;
      break;
    }
    pollfd fds[2] = {{r.out, POLLIN, 0}, {r.err, POLLIN, 0}};
    poll(fds, 2, 5);
  }
  Drain(r.out, out);
  Drain(r.err, err);
  return status;
}

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace fuzzrun
