#include "host/writes.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/ending.h"

namespace nl::host {
namespace {

// A descriptor of our own to the same pipe, FIFO or terminal, non-blocking, so that a write
// never blocks past a signal while the descriptor we were given stays as it is for whoever
// shares it; -1 when there is none to be had (a socket, a file) or none is needed.
int NonBlockingTwin(int fd, const struct stat& st) {
  if (!S_ISFIFO(st.st_mode) && !(S_ISCHR(st.st_mode) && isatty(fd))) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

ssize_t WriteSome(int fd, bool socket, std::string_view bytes) {
  if (socket) return send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(fd, bytes.data(), bytes.size());
}

}  // namespace

bool WriteUnlessEnding(int fd, std::string_view bytes) {
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  const bool socket = known && S_ISSOCK(st.st_mode);
  int out = fd;
  if (known && !socket) {
    const int twin = NonBlockingTwin(fd, st);
    if (twin >= 0) {
      out = twin;
    } else if (S_ISFIFO(st.st_mode) && errno == ENXIO) {
      errno = EPIPE;  // a FIFO that nobody reads any more
      return false;
    }
  }
  // Left with a blocking descriptor that may have to wait (a twin could not be had): it is only
  // written once it has room, and then so little that the write cannot block.
  const bool may_block =
      out == fd && known && !socket && !S_ISREG(st.st_mode) && !(fcntl(fd, F_GETFL) & O_NONBLOCK);
  const size_t piece = may_block ? (S_ISFIFO(st.st_mode) ? PIPE_BUF : 64) : bytes.size();
  const auto wait_for_room = [out] { return WaitWritableUnlessEnding(out, -1); };
  const Written written = WriteInPieces(
      bytes,
      [&](std::string_view rest) -> ssize_t {
        if (may_block && !wait_for_room()) {
          errno = EAGAIN;
          return -1;
        }
        return WriteSome(out, socket, rest.substr(0, piece));
      },
      wait_for_room);
  const int saved = errno;
  if (out != fd) close(out);
  errno = saved;
  return written.count == bytes.size();
}

}  // namespace nl::host
