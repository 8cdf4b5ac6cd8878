#include "frontend/headless/headless.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "display/terminal_keys.h"
#include "host/clock.h"

namespace nl::frontend {

void HeadlessFrontend::Prepare(pc::Machine& m) {
  if (m.handles().input_is_console()) terminal_.emplace(0);
}

void HeadlessFrontend::Run(pc::Machine& m, ProgramDone& done) {
  const bool read_keys = terminal_ && terminal_->active();
  display::KeyDecoder decoder;
  std::vector<pc::KeyStroke> keys;
  int64_t last_input_ns = 0;
  while (!done.IsSet()) {
    // Bytes of a sequence wait for the rest only as long as a terminal takes to send it; then a
    // lone Esc is the Esc key.
    int timeout_ms = -1;
    if (decoder.pending()) {
      const int64_t left = last_input_ns + display::kEscTimeoutNs - host::MonotonicNs();
      timeout_ms = static_cast<int>(std::max<int64_t>(0, (left + 999'999) / 1'000'000));
    }
    pollfd fds[2] = {{done.fd(), POLLIN, 0}, {0, POLLIN, 0}};
    const int r = poll(fds, read_keys ? 2 : 1, timeout_ms);
    if (r < 0 && errno != EINTR) {
      // Without the poll no key can arrive: end rather than wait for ever.
      m.RequestStop();
      break;
    }
    if (read_keys && r > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char bytes[64];
      const ssize_t n = read(0, bytes, sizeof bytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // The terminal went away: nobody can type the key that ends the program.
        m.RequestStop();
        break;
      }
      decoder.Feed(std::string_view(bytes, static_cast<size_t>(n)), keys);
      last_input_ns = host::MonotonicNs();
    }
    if (decoder.pending() && host::MonotonicNs() - last_input_ns >= display::kEscTimeoutNs)
      decoder.Expire(keys);
    // A full buffer drops the key, as the BIOS does (with a beep).
    for (const pc::KeyStroke& k : keys) pc::PressKey(m.keyboard, k);
    keys.clear();
  }
  while (!done.IsSet()) {
    pollfd p{done.fd(), POLLIN, 0};
    poll(&p, 1, -1);
  }
  if (terminal_) terminal_->Restore();
}

}  // namespace nl::frontend
