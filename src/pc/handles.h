#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nl::pc {

enum class ReadResult { kByte, kNone, kEnd };

// Standard input and output as DOS sees them: the console or redirected.
class StdHandles {
 public:
  virtual ~StdHandles() = default;
  virtual bool input_is_console() const = 0;
  virtual bool output_is_console() const = 0;
  // Reads one byte of redirected input without blocking: kNone when none has arrived yet.
  virtual ReadResult ReadByte(uint8_t& out) = 0;
  // True when ReadByte() would give a byte or the end.
  virtual bool Readable() = 0;
  // Blocks the host thread for at most `timeout_ns` (kNoDeadline: without a limit) until the
  // input may be readable or Interrupt() is called.
  virtual void BlockReadable(int64_t timeout_ns) = 0;
  // Ends the wait of BlockReadable() now and makes every later one return at once: the program
  // has been asked to stop.
  virtual void Interrupt() = 0;
  // Writes to standard output; a closed pipe loses the bytes and nothing else.
  virtual void Write(std::string_view bytes) = 0;
  // The keys that send signals (the counterpart of DOS's Ctrl+Break checking).
  virtual bool break_checking() const = 0;
  virtual void SetBreakChecking(bool on) = 0;
};

// File descriptors 0 and 1 of the process. A terminal is the console. With
// `devices_are_console`, so is a character device that is not a terminal (/dev/null) or a closed
// descriptor: a desktop launcher leaves those, and a window then brings the console. With
// `output_is_console`, standard output is the console wherever it goes: a window started with no
// terminal at all, whose standard output is the session's log. With `output_is_text`, standard
// output is redirected wherever it goes: a terminal that takes no escape sequences gets the
// lines of text that a file would.
class FdHandles final : public StdHandles {
 public:
  explicit FdHandles(bool devices_are_console = false, bool output_is_console = false,
                     bool output_is_text = false);
  ~FdHandles() override;
  FdHandles(const FdHandles&) = delete;
  FdHandles& operator=(const FdHandles&) = delete;
  bool input_is_console() const override { return input_console_; }
  bool output_is_console() const override { return output_console_; }
  // False when its wake-up could not be made (too few descriptors): a stop could not end a wait
  // for input.
  bool ready() const { return wake_fd_ >= 0; }
  ReadResult ReadByte(uint8_t& out) override;
  bool Readable() override;
  void BlockReadable(int64_t timeout_ns) override;
  void Interrupt() override;
  void Write(std::string_view bytes) override;
  bool break_checking() const override;
  void SetBreakChecking(bool on) override;

 private:
  bool input_console_;
  bool output_console_;
  bool at_end_ = false;
  int wake_fd_;  // raised by Interrupt(), for the wait on standard input
};

}  // namespace nl::pc
