#include "pc/keyboard.h"

namespace nl::pc {

bool KeyBuffer::Push(KeyWord key) {
  {
    std::lock_guard lock(mutex_);
    if (keys_.size() >= kCapacity) return false;
    keys_.push_back(key);
  }
  cv_.notify_all();
  return true;
}

std::optional<KeyWord> KeyBuffer::Pop() {
  std::lock_guard lock(mutex_);
  if (keys_.empty()) return std::nullopt;
  KeyWord k = keys_.front();
  keys_.pop_front();
  return k;
}

bool KeyBuffer::Empty() const {
  std::lock_guard lock(mutex_);
  return keys_.empty();
}

void KeyBuffer::Clear() {
  std::lock_guard lock(mutex_);
  keys_.clear();
}

bool KeyBuffer::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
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
