#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace nl::pc {

class Clock;

// A BIOS key word: the scan code in the high byte, the character code in the low byte.
struct KeyWord {
  uint8_t scan = 0;
  uint8_t ch = 0;
  friend bool operator==(const KeyWord&, const KeyWord&) = default;
};

// The BIOS type-ahead buffer: 15 key words, first in first out. A frontend pushes from its own
// thread; the program pops.
//
// When the program runs behind the host's clock (its sleeps batched, see Machine::BatchSleeps),
// each key is stamped with the moment it arrived, and the program sees it only from that moment
// of its own clock on: `now_ns` below. Unstamped keys are there from the start.
class KeyBuffer {
 public:
  static constexpr size_t kCapacity = 15;
  static constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

  // Keys pushed from now on are stamped with this clock's time (nullptr: not stamped). Set before
  // any other thread uses the buffer.
  void StampWith(Clock* clock) { stamp_clock_ = clock; }

  // False when the buffer is full: the BIOS beeps and drops the key.
  bool Push(KeyWord key);
  // The first key, if it has arrived by `now_ns`.
  std::optional<KeyWord> Pop(int64_t now_ns = kAll);
  // True when no key has arrived by `now_ns`.
  bool Empty(int64_t now_ns = kAll) const;
  // Drops the keys that have arrived by `now_ns`.
  void Clear(int64_t now_ns = kAll);
  // Waits until a key is waiting, Interrupt() has been called or the deadline passes; true if a
  // key is waiting.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  // Wakes every waiter, and every later wait returns at once: the program is asked to stop.
  void Interrupt();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  struct Stamped {
    KeyWord key;
    int64_t at_ns;
  };
  std::deque<Stamped> keys_;
  bool interrupted_ = false;
  Clock* stamp_clock_ = nullptr;
};

}  // namespace nl::pc
