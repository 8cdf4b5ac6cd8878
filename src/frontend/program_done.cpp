/*
 * Signals once, across threads, that the program has ended, through three channels: an atomic
 * flag, an optional callback and an eventfd that a poll loop can wait on.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include "frontend/frontend.h"

namespace nl::frontend {

ProgramDone::ProgramDone() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProgramDone::~ProgramDone() {
  if (fd_ >= 0) close(fd_);
}

void ProgramDone::OnSet(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
  // The mutex orders this against Set(), so a callback registered late is still called. It runs
  // under the lock and must not call OnSet() or Set() itself.
  if (wake_ && set_.load(std::memory_order_acquire)) wake_();
}

void ProgramDone::Set() {
  {
    std::lock_guard lock(mutex_);
    set_.store(true, std::memory_order_release);
    if (wake_) wake_();
  }
  const uint64_t one = 1;
  if (fd_ >= 0) {
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
  }
}

}  // namespace nl::frontend
