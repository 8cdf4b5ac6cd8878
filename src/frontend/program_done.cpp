#include <sys/eventfd.h>
#include <unistd.h>

#include "frontend/frontend.h"

namespace nl::frontend {

ProgramDone::ProgramDone() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProgramDone::~ProgramDone() {
  if (fd_ >= 0) close(fd_);
}

void ProgramDone::Set() {
  set_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  if (fd_ >= 0) {
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
  }
}

}  // namespace nl::frontend
