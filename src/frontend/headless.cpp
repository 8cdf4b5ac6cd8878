#include "frontend/headless.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace nl::frontend {

pc::KeyWord KeyForByte(uint8_t byte) {
  // A terminal sends NUL for Ctrl+2 (or Ctrl+Space); as a PC key word with character 0 and no scan
  // code it would vanish, so it is Ctrl+2 with its scan code.
  return byte == 0 ? pc::KeyWord{0x03, 0} : pc::KeyWord{0, byte};
}

void HeadlessFrontend::Prepare(pc::Machine& m) {
  if (m.handles().input_is_console()) terminal_.emplace(0);
}

void HeadlessFrontend::Run(pc::Machine& m, ProgramDone& done) {
  const bool read_keys = terminal_ && terminal_->active();
  while (!done.IsSet()) {
    pollfd fds[2] = {{done.fd(), POLLIN, 0}, {0, POLLIN, 0}};
    const int r = poll(fds, read_keys ? 2 : 1, -1);
    if (r < 0 && errno != EINTR) {
      // Without the poll no key can arrive: end rather than wait for ever.
      m.RequestStop();
      break;
    }
    if (read_keys && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char bytes[64];
      const ssize_t n = read(0, bytes, sizeof bytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // The terminal went away: nobody can type the key that ends the program.
        m.RequestStop();
        break;
      }
      for (ssize_t i = 0; i < n; ++i) m.keyboard.Push(KeyForByte(static_cast<uint8_t>(bytes[i])));
    }
  }
  while (!done.IsSet()) {
    pollfd p{done.fd(), POLLIN, 0};
    poll(&p, 1, -1);
  }
  if (terminal_) terminal_->Restore();
}

}  // namespace nl::frontend
