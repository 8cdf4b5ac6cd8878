#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/terminal/guard.h"
#include "frontend/terminal/keys.h"
#include "frontend/terminal/screen.h"

namespace nl::frontend {

// Colours of the terminal display: auto takes them from COLORTERM and TERM.
enum class ColorMode { kAuto, kTrueColor, k256, k16 };

// Whether this process has a controlling terminal to draw in that takes escape sequences (TERM
// is set and not "dumb").
bool HaveTerminal();

// Shows the machine in the controlling terminal (/dev/tty, so that standard output can stay
// redirected) and, when standard input is that terminal, takes its keys.
class TerminalFrontend final : public Frontend {
 public:
  explicit TerminalFrontend(ColorMode colors);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  // Opens the controlling terminal; false with a one-line reason when there is none.
  bool Open(std::string* error);
  // Draws on a terminal already open, e.g. a pseudo-terminal in a test; takes `fd` over.
  void Adopt(int fd);
  void Prepare(pc::Machine& m) override;
  void Run(pc::Machine& m, ProgramDone& done) override;

 private:
  void Query();
  void UpdateSize();
  bool NeedsFrame(pc::Machine& m) const;
  void DrawFrame(pc::Machine& m, int64_t now_ns);
  // Writes what it can of the pending output without blocking.
  void Flush();
  void ReadInput(pc::Machine& m, int64_t now_ns);
  void PushKeys(pc::Machine& m);
  void Lost(pc::Machine& m);

  ColorMode colors_;
  ColorDepth depth_ = ColorDepth::k16;
  int fd_ = -1;
  int winch_fd_ = -1;  // SIGWINCH as a descriptor
  bool alive_ = true;
  bool read_keys_ = false;
  bool synchronized_ = false;
  int start_row_ = 0;  // the cursor's row at the start, 1-based; 0: not known
  std::optional<TerminalGuard> guard_;

  int cols_ = 80, rows_ = 24;
  CellShape cell_;
  bool resized_ = true;

  KeyDecoder decoder_;
  std::string typed_ahead_;
  std::vector<pc::KeyStroke> keys_;
  int64_t last_input_ns_ = 0;

  pc::Snapshot snapshot_;
  uint64_t start_mode_sets_ = 0;
  bool taken_over_ = false;
  uint64_t drawn_version_ = 0;
  bool drawn_blink_on_ = true;
  bool has_blink_ = false;
  int64_t start_ns_ = 0;
  int64_t last_draw_ns_ = 0;
  ScreenComposer composer_;
  TermGrid grid_;
  GridWriter grid_writer_;
  InlineWriter inline_writer_;
  std::string pending_;
};

}  // namespace nl::frontend
