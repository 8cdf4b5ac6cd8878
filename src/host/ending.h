#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace nl::host {

// The ending signals (SIGTERM, SIGINT, SIGHUP) and the waits they cut short. Signal dispositions
// belong to the process, so this is the process's one record of them; nothing here is needed
// by a machine in a test, where no call blocks the signals.

// Whether `sig` is ignored as the process found it. Whoever started us ignores it on purpose
// (nohup, a shell's background job), and POSIX keeps it so for a process that is not
// interactive: such a signal is neither blocked nor taken.
bool IgnoredOnEntry(int sig);

// Blocks the ending signals in the calling thread, and so in every thread it starts later; call
// it first in main. From then on a pending one makes every wait below return.
void BlockEndingSignals();
// Takes a pending ending signal, if any, and remembers that one came; its number or 0.
int TakeEndingSignal();
// Readable while an ending signal is pending; -1 before BlockEndingSignals.
int EndingSignalFd();
// True once an ending signal has come, taken or still pending.
bool Ending();

// Waits until `fd` has room for output, an ending signal comes or `timeout_ms` passes (-1: no
// limit). True when there is room.
bool WaitWritableUnlessEnding(int fd, int timeout_ms);

// Bounds the last of a run once an ending signal has come, before it began or while it lasts:
// `bound_ms` after that, unless Finish() came first, the process ends with `*exit_code` as it
// is then, the terminal given back. A display that went away or stopped answering can leave its
// library waiting or spinning, and a signal must still end us. Without a descriptor or a thread
// to be had it bounds nothing.
class EndingBound {
 public:
  EndingBound(int bound_ms, const std::atomic<int>* exit_code);
  ~EndingBound() { Finish(); }
  EndingBound(const EndingBound&) = delete;
  EndingBound& operator=(const EndingBound&) = delete;
  void Finish();

 private:
  void Watch();

  const int bound_ms_;
  const std::atomic<int>* const exit_code_;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace nl::host
