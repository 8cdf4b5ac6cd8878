#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace nl::pc {

// A BIOS key word: the scan code in the high byte, the character code in the low byte.
struct KeyWord {
  uint8_t scan = 0;
  uint8_t ch = 0;
  friend bool operator==(const KeyWord&, const KeyWord&) = default;
};

// The BIOS type-ahead buffer: 15 key words, first in first out. A frontend pushes from its own
// thread; the program pops.
class KeyBuffer {
 public:
  static constexpr size_t kCapacity = 15;

  // False when the buffer is full: the BIOS beeps and drops the key.
  bool Push(KeyWord key);
  std::optional<KeyWord> Pop();
  bool Empty() const;
  void Clear();
  // Waits until a key is waiting, Interrupt() has been called or the deadline passes; true if a
  // key is waiting.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  // Wakes every waiter, and every later wait returns at once: the program is asked to stop.
  void Interrupt();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<KeyWord> keys_;
  bool interrupted_ = false;
};

}  // namespace nl::pc
