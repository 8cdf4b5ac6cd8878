/*
 * Announces the program's end through a flag, a callback and a wake descriptor.
 */
#include "frontend/frontend.h"
#include "host/descriptors.h"

namespace nl::frontend {

ProgramDone::ProgramDone() : fd_(host::OpenWakeFd()) {}

ProgramDone::~ProgramDone() { host::CloseFd(fd_); }

void ProgramDone::OnSet(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
  if (wake_ && set_.load(std::memory_order_acquire)) wake_();
}

void ProgramDone::Set() {
  {
    // OnSet takes the same lock, so a callback registered around this moment runs here or there
    // and is not missed.
    std::lock_guard lock(mutex_);
    set_.store(true, std::memory_order_release);
    if (wake_) wake_();
  }
  host::RaiseWakeFd(fd_);
}

}  // namespace nl::frontend
