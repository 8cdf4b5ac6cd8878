/*
 * A byte queue under one mutex: Feed(), End() and Interrupt() change the state, then wake
 * BlockReadable(), which takes no bytes; ReadByte() takes them and never waits.
 */
#include "support/memory_handles.h"

#include <chrono>

#include "pc/clock.h"

namespace nl::pc {

ReadResult MemoryHandles::ReadByte(uint8_t& out) {
  std::lock_guard lock(mutex_);
  // Bytes fed before End() are still read first; kEnd comes once the queue is empty.
  if (input_.empty()) return ended_ ? ReadResult::kEnd : ReadResult::kNone;
  out = static_cast<uint8_t>(input_.front());
  input_.pop_front();
  return ReadResult::kByte;
}

bool MemoryHandles::Readable() {
  std::lock_guard lock(mutex_);
  return !input_.empty() || ended_;
}

void MemoryHandles::BlockReadable(int64_t timeout_ns) {
  std::unique_lock lock(mutex_);
  // Nothing here clears interrupted_, so after one Interrupt() later calls return at once, even
  // with no input.
  const auto ready = [&] { return !input_.empty() || ended_ || interrupted_; };
  if (timeout_ns == kNoDeadline)
    cv_.wait(lock, ready);
  else
    cv_.wait_for(lock, std::chrono::nanoseconds(timeout_ns), ready);
}

void MemoryHandles::Interrupt() {
  {
    // Set under the lock, or a waiter between its check and its sleep could miss the notify.
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

void MemoryHandles::Feed(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
  }
  cv_.notify_all();
}

void MemoryHandles::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  cv_.notify_all();
}

size_t MemoryHandles::unread() const {
  std::lock_guard lock(mutex_);
  return input_.size();
}

}  // namespace nl::pc
