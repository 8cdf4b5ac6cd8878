#include "runtime/lifecycle.h"

#include <string_view>

#include "runtime/tones.h"

namespace nl {
namespace {

constexpr std::string_view kModuleField = "NOCTURA ";  // the module name in a field of 8
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The PC idles 200 x 1000 turns before it waits for the key; a moment that a user can see.
constexpr int64_t kPauseBeforeKeyWaitNs = 50'000'000;

// DOS console output: to standard output, which is the screen unless it is redirected.
void ConsoleOut(Machine& m, std::string_view text) {
  if (!m.memory.startup.output_console) {
    m.handles().Write(text);
    return;
  }
  for (char ch : text) m.adapter.Teletype(static_cast<uint8_t>(ch), 0x07);
}

// DOS function 0Ch with 07h: the keys typed ahead go, then one new key, not echoed.
void WaitForNewKey(Machine& m) {
  m.keyboard.Clear(m.clock().NowNs());
  while (!m.stop_requested()) {
    if (m.keyboard.Pop(m.clock().NowNs())) return;
    m.WaitForKeyUntilNs(pc::kNoDeadline);
  }
}

void EndActions(Machine& m, bool after_error) {
  if (!m.final_screen) m.final_screen = m.adapter.TakeSnapshot();
  StopTonePlayer(m);
  m.memory.tones.reserved = false;
  const pc::StartupRecord& start = m.memory.startup;
  if (after_error && start.input_console && start.output_console) {
    ConsoleOut(m, "\r\n");
    ConsoleOut(m, kHitAnyKey);
    m.clock().SleepUntilNs(m.clock().NowNs() + kPauseBeforeKeyWaitNs);
    WaitForNewKey(m);
    ConsoleOut(m, "\r\n");
  }
  const pc::ModeInfo now = m.adapter.mode();
  if (now.graphics != start.graphics || now.columns != start.columns || now.rows != start.rows)
    m.adapter.SetMode(start.bios_mode);
  // A hidden start-up cursor is not put back hidden: the user gets a cursor after the end.
  uint16_t shape = start.cursor_shape;
  if ((shape >> 8) > (shape & 0xFF)) shape = 0x0707;
  m.adapter.SetCursorShape(shape);
  m.handles().SetBreakChecking(start.break_checking);
}

}  // namespace

const char* ErrorMessage(int16_t number) {
  switch (number) {
    case kErrorIllegalFunctionCall:
      return "Illegal function call";
    case kErrorOutOfMemory:
      return "Out of memory";
    default:
      return "Unprintable error";
  }
}

void StartProgram(Machine& m) {
  pc::StartupRecord& start = m.memory.startup;
  start.input_console = m.handles().input_is_console();
  start.output_console = m.handles().output_is_console();
  const pc::ModeInfo mode = m.adapter.mode();
  start.bios_mode = mode.bios_mode;
  start.graphics = mode.graphics;
  start.columns = mode.columns;
  start.rows = mode.rows;
  start.page = 0;
  start.cursor_shape = m.adapter.cursor_shape();
  start.break_checking = m.handles().break_checking();
  m.handles().SetBreakChecking(false);
  // The 256 bytes of the tone queue are part of the machine's memory; taking them cannot fail.
  m.memory.tones = {};
  m.memory.tones.reserved = true;
}

void EndProgram(Machine& m) {
  EndActions(m, false);
  throw ProgramExit{0};
}

void ReportFatalError(Machine& m, const ServiceError& error) {
  std::string line = "\r\n";
  line += ErrorMessage(error.number);
  line += " in module ";
  line += kModuleField;
  line += " at address ";
  line += error.site.ToString();
  line += "\r\n";
  ConsoleOut(m, line);
  EndActions(m, true);
  throw ProgramExit{0};
}

}  // namespace nl
