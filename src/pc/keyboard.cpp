/*
 * Passes keys between threads through one locked queue. Push() stamps and wakes; Pop(), Empty()
 * and Clear() compare the stamps with the caller's own time, so a key can be queued and still
 * unseen.
 */
#include "pc/keyboard.h"

#include "pc/clock.h"

namespace nl::pc {

bool KeyBuffer::Push(KeyWord key) {
  {
    std::lock_guard lock(mutex_);
    if (keys_.size() >= kCapacity) return false;
    // Stamped under the lock, so the stamps rise in the buffer's order.
    keys_.push_back({key, stamp_clock_ ? stamp_clock_->NowNs() : 0});
  }
  cv_.notify_all();
  return true;
}

std::optional<KeyWord> KeyBuffer::Pop(int64_t now_ns) {
  std::lock_guard lock(mutex_);
  // Looking at the front is enough: if it has not arrived yet, neither have the later ones.
  if (keys_.empty() || keys_.front().at_ns > now_ns) return std::nullopt;
  KeyWord k = keys_.front().key;
  keys_.pop_front();
  return k;
}

bool KeyBuffer::Empty(int64_t now_ns) const {
  std::lock_guard lock(mutex_);
  return keys_.empty() || keys_.front().at_ns > now_ns;
}

void KeyBuffer::Clear(int64_t now_ns) {
  std::lock_guard lock(mutex_);
  while (!keys_.empty() && keys_.front().at_ns <= now_ns) keys_.pop_front();
}

bool KeyBuffer::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Stamps are not looked at here: any queued key ends the wait.
  cv_.wait_until(lock, deadline, [&] { return !keys_.empty() || interrupted_; });
  return !keys_.empty();
}

void KeyBuffer::Interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

}  // namespace nl::pc
