#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

// Writes of many bytes that a descriptor may take in pieces: one loop for all of them.
namespace nl::host {

// How far a write in pieces got.
struct Written {
  size_t count = 0;     // the bytes taken
  bool failed = false;  // stopped by an error (errno), not by a descriptor without room
};

// Writes `bytes` with `write_some(rest)`, which writes what it can as write() does: the count,
// or -1 with errno. An interrupted write is tried again; when there is no room (EAGAIN) the loop
// goes on only while `wait_for_room()` returns true, having waited for some.
template <class WriteSome, class WaitForRoom>
Written WriteInPieces(std::string_view bytes, WriteSome&& write_some, WaitForRoom&& wait_for_room) {
  Written w;
  while (w.count < bytes.size()) {
    const ssize_t n = write_some(bytes.substr(w.count));
    if (n > 0) {
      w.count += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_for_room()) continue;
      errno = EAGAIN;
      return w;
    }
    w.failed = true;  // the reader is gone, or a write took nothing
    return w;
  }
  return w;
}

// Writes what the descriptor behind `write_some` takes now of `bytes`, never waiting.
template <class WriteSome>
Written WriteWhatItTakes(std::string_view bytes, WriteSome&& write_some) {
  return WriteInPieces(bytes, write_some, [] { return false; });
}

// Writes all of `bytes` to `fd`, waiting for room as a blocking write would, on a blocking
// descriptor or not, until an ending signal comes: from then on what cannot be written at once
// is dropped. False when not everything was written (dropped, or the reader is gone).
bool WriteUnlessEnding(int fd, std::string_view bytes);

}  // namespace nl::host
