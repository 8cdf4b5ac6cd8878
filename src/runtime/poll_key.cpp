#include "runtime/poll_key.h"

#include "runtime/lifecycle.h"
#include "runtime/stats.h"
#include "runtime/tones.h"

namespace nl {
namespace {

// Polls that find nothing, with no other service called between, before the poll may block.
constexpr int kIdlePollsBeforeWait = 100;

// Scan codes that the keyboard services report with character code 0; all other keys without a
// character code are dropped.
bool ReportsScanCode(uint8_t scan) {
  return scan == 0x03                       // Ctrl+2
         || scan == 0x0F                    // Shift+Tab
         || (scan >= 0x10 && scan <= 0x19)  // Alt+Q to Alt+P
         || (scan >= 0x1E && scan <= 0x26)  // Alt+A to Alt+L
         || (scan >= 0x2C && scan <= 0x32)  // Alt+Z to Alt+M
         || (scan >= 0x3B && scan <= 0x44)  // F1 to F10
         || scan == 0x47 || scan == 0x48 || scan == 0x49 || scan == 0x4B || scan == 0x4D ||
         (scan >= 0x4F && scan <= 0x53)  // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del
         || (scan >= 0x54 && scan <= 0x71)   // Shift, Ctrl and Alt with F1 to F10
         || (scan >= 0x72 && scan <= 0x77)   // Ctrl with PrtSc, Left, Right, End, PgDn, Home
         || (scan >= 0x78 && scan <= 0x83)   // Alt with 1 to 0, minus, equals
         || scan == 0x84                     // Ctrl+PgUp
         || (scan >= 0x85 && scan <= 0x8C);  // F11, F12, also with Shift, Ctrl, Alt
}

void IdleOrReturn(Machine& m) {
  IdlePoll& idle = Idle(m);
  if (idle.service_calls != idle.service_calls_at_last_poll) {
    idle.service_calls_at_last_poll = idle.service_calls;
    idle.empty_polls = 0;
  }
  // Held at the threshold: an idle menu left for weeks must not overflow the count.
  if (idle.empty_polls < kIdlePollsBeforeWait && ++idle.empty_polls < kIdlePollsBeforeWait) return;
  // A loop that only polls: rest until a key or an input byte comes, the program is asked to
  // stop, or the tone player's next period falls due (its interrupt's work is done by the poll),
  // as DOS multitaskers do for such a loop. Nothing else can change what the next poll finds.
  const int64_t deadline = m.timer.player_running()
                               ? m.timer.PeriodTimeNs(m.memory.tones.periods_done + 1)
                               : pc::kNoDeadline;
  if (m.handles().input_is_console())
    m.WaitForKeyUntilNs(deadline);
  else
    m.WaitForInputByteUntilNs(deadline);
}

}  // namespace

std::string KeyString(pc::KeyWord key) {
  // 0E0h marks the grey keys of the enhanced keyboard; the old services report them as 0.
  if (key.ch == 0xE0 && key.scan != 0) key.ch = 0;
  if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
  if (ReportsScanCode(key.scan)) return std::string{'\0', static_cast<char>(key.scan)};
  return "";
}

std::string PollKey(Machine& m) {
  if (m.stop_requested()) EndProgram(m);
  // The timer interrupt's work falls due also while the menu polls: the tones an effect left play
  // out and the player stops by itself.
  RunTonePlayer(m);
  if (!m.handles().input_is_console()) {
    uint8_t byte = 0;
    switch (m.handles().ReadByte(byte)) {
      case pc::ReadResult::kByte:
        return std::string(1, static_cast<char>(byte));
      case pc::ReadResult::kEnd:
        EndProgram(m);
      case pc::ReadResult::kNone:
        break;
    }
    IdleOrReturn(m);
    return "";
  }
  // A key the services drop is removed all the same and yields "".
  if (auto key = m.keyboard.Pop(m.clock().NowNs())) return KeyString(*key);
  IdleOrReturn(m);
  return "";
}

bool KeyTest(Machine& m) { return !PollKey(m).empty(); }

}  // namespace nl
