#pragma once

#include <atomic>
#include <cstdint>

namespace nl::pc {

// The programmable interval timer's input clock.
inline constexpr int64_t kPitHz = 1193182;
// While the tone player runs, channel 0 interrupts every 2048 input periods instead of 65536.
inline constexpr int64_t kPlayerPeriodPitTicks = 2048;

// Nanoseconds from the player's start to the end of its k-th period, rounded down.
constexpr int64_t PlayerPeriodsToNs(int64_t k) {
  const int64_t pit = k * kPlayerPeriodPitTicks;  // split so that days of periods cannot overflow
  return pit / kPitHz * 1'000'000'000 + pit % kPitHz * 1'000'000'000 / kPitHz;
}

// Timer channel 0 (the player's periodic interrupt), channel 2 and the speaker gate, as state.
// Periods are counted from the moment the player was started, so lateness never accumulates.
class Timer {
 public:
  // Reprograms channel 0 to the player rate; periods count from `now_ns`.
  void StartPlayer(int64_t now_ns);
  // Puts channel 0 back to its normal rate.
  void StopPlayer();
  bool player_running() const { return running_; }
  // Monotonic moment at which period k (1, 2, ...) of the running player falls.
  int64_t PeriodTimeNs(int64_t k) const { return start_ns_ + PlayerPeriodsToNs(k); }
  // How many periods have fallen by `now_ns`.
  int64_t PeriodsElapsed(int64_t now_ns) const;

  void LoadChannel2(uint16_t divisor) {
    channel2_divisor_ = divisor;
    channel2_loads_.fetch_add(1, std::memory_order_relaxed);
  }
  // Every load of channel 2 so far, one per tone played; any thread may read it.
  uint64_t channel2_loads() const { return channel2_loads_.load(std::memory_order_relaxed); }
  uint16_t channel2_divisor() const { return channel2_divisor_; }
  void SetSpeakerGate(bool on) { speaker_on_ = on; }
  bool speaker_on() const { return speaker_on_; }

 private:
  bool running_ = false;
  int64_t start_ns_ = 0;
  uint16_t channel2_divisor_ = 0;
  bool speaker_on_ = false;
  std::atomic<uint64_t> channel2_loads_{0};
};

}  // namespace nl::pc
