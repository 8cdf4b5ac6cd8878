#pragma once

// For tests and benchmarks: the program itself never links it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "pc/handles.h"

namespace nl::pc {

// In-memory handles for tests: input bytes arrive when Feed() is called, End() closes it. Feed()
// and End() may come from another thread.
class MemoryHandles final : public StdHandles {
 public:
  MemoryHandles(bool input_console, bool output_console)
      : input_console_(input_console), output_console_(output_console) {}
  bool input_is_console() const override { return input_console_; }
  bool output_is_console() const override { return output_console_; }
  ReadResult ReadByte(uint8_t& out) override;
  bool Readable() override;
  void BlockReadable(int64_t timeout_ns) override;
  void Interrupt() override;
  void Write(std::string_view bytes) override { output_ += bytes; }
  bool break_checking() const override { return break_checking_; }
  void SetBreakChecking(bool on) override { break_checking_ = on; }

  void Feed(std::string_view bytes);
  void End();
  const std::string& output() const { return output_; }
  // Bytes fed and not yet read.
  size_t unread() const;

 private:
  bool input_console_, output_console_;
  bool break_checking_ = true;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
  bool interrupted_ = false;
  std::deque<char> input_;
  std::string output_;
};

}  // namespace nl::pc
