#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "display/terminal_keys.h"
#include "display/terminal_screen.h"
#include "frontend/frontend.h"
#include "host/terminal_guard.h"

namespace nl::frontend {

// Whether this process has a controlling terminal to draw in that takes escape sequences (TERM
// is set and not "dumb").
bool HaveTerminal();

// Shows the machine in the controlling terminal (/dev/tty, so that standard output can stay
// redirected) and, when standard input is that terminal, takes its keys.
class TerminalFrontend final : public Frontend {
 public:
  explicit TerminalFrontend(display::ColorMode colors);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  // Opens the controlling terminal; false with a one-line reason when there is none.
  bool Open(std::string* error);
  // Draws on a terminal already open, e.g. a pseudo-terminal in a test; takes `fd` over.
  void Adopt(int fd);
  void Prepare(pc::Machine& m) override;
  int64_t FramePeriodNs() const override;
  void Run(pc::Machine& m, ProgramDone& done) override;
  bool CanRunProgram() const override { return true; }
  void Wake() override;

 private:
  void Query();
  void UpdateSize();
  void TakeAnswersFrom(std::string& bytes, int64_t now_ns);
  bool NeedsFrame(pc::Machine& m) const;
  void DrawFrame(pc::Machine& m, int64_t now_ns);
  bool AwaitingAnswer(int64_t now_ns) const;
  // Whether a frame of this many bytes is to be followed by a status query.
  bool StatusWanted(int64_t now_ns, size_t frame_bytes) const;
  // After the status report's timeout: the link is slower than was measured.
  void StatusTimedOut(int64_t now_ns);
  // The most a frame may take now.
  size_t FrameBudget() const;
  // Measures the link's speed from what the pty takes, for a terminal that answers no query.
  void MeasureWrites(size_t taken);
  bool OutputPending() const { return out_pos_ < out_.size(); }
  // Writes what it can of the pending output without blocking.
  void Flush();
  // Waits, up to the deadline, for the pending output to be taken.
  void Drain(int64_t deadline_ns);
  void ReadInput(pc::Machine& m, int64_t now_ns);
  void FeedKeys(std::string_view bytes, pc::Machine& m, int64_t now_ns);
  void PushKeys(pc::Machine& m);
  void Lost(pc::Machine& m);
  void Resumed();
  void Finish(pc::Machine& m);
  // Waits until the terminal sends something or the deadline passes, and takes its answers out
  // of what it sent; the rest, typed keys, goes to `typed` when given. False once the deadline
  // has passed or the terminal is gone.
  bool ReadAnswersUntil(int64_t deadline_ns, std::string* typed);
  void AwaitAnswers(int64_t deadline_ns);

  display::ColorMode colors_;
  display::ColorDepth depth_ = display::ColorDepth::k16;
  bool ask_colors_ = false;   // the environment told less than the terminal may show
  int64_t draw_interval_ns_;  // frames are drawn at most this often
  int fd_ = -1;
  int winch_fd_ = -1;  // SIGWINCH as a descriptor
  int wake_fd_ = -1;   // Wake(): the program it runs must look again
  bool alive_ = true;
  bool read_keys_ = false;
  bool synchronized_ = false;
  int start_row_ = 0;  // the cursor's row at the start, 1-based; 0: not known
  std::optional<host::TerminalGuard> guard_;

  int cols_ = 80, rows_ = 24;                    // the cells drawn on
  int terminal_cols_ = 80, terminal_rows_ = 24;  // the terminal's, maybe more
  display::CellShape cell_;
  display::CellShape answered_cell_{0, 0};  // from the terminal's answers; 0: none
  bool resized_ = true;

  // The terminal's answers to our queries, which arrive among the keys.
  bool answers_ = false;  // it has answered a status query: frames wait for its status report
  bool position_awaited_ = false;  // the start-up position report has not come yet
  int64_t late_answers_until_ns_ = 0;
  struct Status {
    int64_t sent_ns;
    size_t bytes;  // of the frame it followed; 0: none
  };
  std::deque<Status> statuses_;  // asked, not yet answered, oldest first
  bool status_timed_out_ = false;
  size_t status_bytes_ = 0;       // bytes of the frame the last status query followed
  double link_bytes_per_s_ = 0;   // how fast the terminal takes output; 0: not known
  int64_t answer_ns_ = -1;        // how long the last status report took; -1: not known
  size_t probe_bytes_;            // a frame's budget while the speed is not known
  bool cut_frame_ = false;        // the frame just made left cells out
  int64_t blocked_since_ns_ = 0;  // the pty last refused output; 0: took it all
  size_t blocked_bytes_ = 0;      // taken since
  bool finishing_ = false;
  bool queries_due_ = false;  // started in the background: asked once in the foreground
  int64_t status_sent_ns_ = 0;
  std::string held_;  // the start of an answer cut off at the end of a read
  int64_t held_since_ns_ = 0;

  display::KeyDecoder decoder_;
  std::string typed_ahead_;
  std::vector<pc::KeyStroke> keys_;
  int64_t last_input_ns_ = 0;

  pc::Snapshot snapshot_;
  uint64_t start_mode_sets_ = 0;
  bool taken_over_ = false;
  uint64_t drawn_version_ = 0;
  bool drawn_blink_on_ = true;
  bool has_blink_ = false;
  int64_t last_draw_ns_ = 0;
  int64_t last_activity_ns_ = 0;
  display::ScreenComposer composer_;
  display::TermGrid grid_;
  display::GridWriter grid_writer_;
  display::InlineWriter inline_writer_;
  // Output not yet taken by the terminal: out_ from out_pos_ on; out_ starts at a frame.
  std::string out_;
  size_t out_pos_ = 0;
};

}  // namespace nl::frontend
