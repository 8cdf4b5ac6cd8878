#include "frontend/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "display/terminal_replies.h"
#include "display/terminal_sequences.h"
#include "host/clock.h"
#include "host/controlling_terminal.h"
#include "host/descriptors.h"
#include "host/ending.h"
#include "host/writes.h"

namespace nl::frontend {
namespace {

// Frames at most this often, whatever the pace of the effect.
constexpr int64_t kFrameIntervalNs = 1'000'000'000 / 30;
// With nothing changing and nothing typed for a while the screen is looked at only this often:
// an idle menu then costs a few wake-ups a second. A typed key brings the frame rate back at once.
constexpr int64_t kIdleCheckNs = 250'000'000;
constexpr int64_t kIdleAfterNs = 1'000'000'000;
// How long the start waits for the terminal to answer its queries: short enough not to be
// noticed; slower answers (over a slow link) are still taken when they come.
constexpr int kQueryTimeoutMs = 60;
constexpr int64_t kLateAnswersNs = 5'000'000'000;
constexpr int64_t kLatePositionAtEndNs = 100'000'000;
// A terminal that answers queries gets a frame only after it has read the one before (its
// status report says so), so a slow link never queues stale frames. This long without the
// report, the next frame goes anyway.
constexpr int64_t kStatusTimeoutNs = 2'000'000'000;
// A terminal that answers at once, and takes a frame in no time at the speed it showed, needs no
// report after every frame (each answer is a wake-up): one now and then tells whether it still
// does, and a slow answer brings back a report after every frame.
constexpr int64_t kQuickAnswerNs = 5'000'000;
constexpr int64_t kStatusEveryNs = 250'000'000;
// How long the end waits for a terminal that does not read its output; after an ending signal
// only briefly, what it has not taken by then is dropped.
constexpr int64_t kFinalFlushNs = 1'000'000'000;
constexpr int64_t kFinalFlushEndingNs = 50'000'000;
// A frame is kept to what the link takes in this long, and never below this many bytes.
constexpr double kFrameBudgetSeconds = 0.25;
constexpr size_t kLeastFrameBytes = 256;
// Before the link's speed is known: the first frame is kept to this, and each one taken whole at
// once may be twice the one before, up to the largest.
constexpr size_t kFirstProbeBytes = 1024;
constexpr size_t kMostProbeBytes = size_t{1} << 24;
// A terminal that answers no status query: its speed is measured over this long of a full pty.
constexpr int64_t kWriteMeasureNs = 100'000'000;
// The picture is drawn on at most this many cells, the rest of a larger terminal left blank: as
// the window's buffer, its memory and each frame's work stay bounded whatever size is reported.
constexpr int kMostColumns = 2000;
constexpr int kMostRows = 1000;

// The monotonic clock that the program's clock and the frontends' waits share.
int64_t NowNs() { return host::MonotonicNs(); }

int PollTimeoutMs(int64_t ns) {
  if (ns <= 0) return 0;
  return static_cast<int>(std::min<int64_t>((ns + 999'999) / 1'000'000, 1000));
}

}  // namespace

bool HaveTerminal() {
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::string_view(term) == "dumb") return false;
  return host::HasControllingTerminal();
}

TerminalFrontend::TerminalFrontend(display::ColorMode colors)
    : colors_(colors),
      draw_interval_ns_(kFrameIntervalNs),
      wake_fd_(host::OpenWakeFd()),
      probe_bytes_(kFirstProbeBytes) {}

TerminalFrontend::~TerminalFrontend() {
  guard_.reset();
  host::CloseFd(wake_fd_);
  if (winch_fd_ >= 0) close(winch_fd_);
  if (fd_ >= 0) close(fd_);
}

bool TerminalFrontend::Open(std::string* error) {
  fd_ = host::OpenControllingTerminal();
  if (fd_ < 0) {
    // A terminal there, but no descriptor left for it, is said as such.
    const int why = errno;
    if (error)
      *error = why == EMFILE || why == ENFILE
                   ? std::string("cannot open the terminal /dev/tty: ") + std::strerror(why)
                   : "no terminal to draw in (cannot open /dev/tty)";
    return false;
  }
  Adopt(fd_);
  return true;
}

void TerminalFrontend::Adopt(int fd) {
  fd_ = fd;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  depth_ = display::ChooseColorDepth(colors_, std::getenv("NO_COLOR"), std::getenv("COLORTERM"),
                                     std::getenv("TERM"));
  ask_colors_ = display::ColorDepthWorthAsking(colors_, depth_, std::getenv("TERM"));
  // The program is stepped at the frame period whatever the terminal; only the drawing slows
  // for a terminal whose work goes with every update it reads.
  draw_interval_ns_ =
      kFrameIntervalNs * display::FramesPerDrawing(std::getenv("TERM"), std::getenv("VTE_VERSION"),
                                                   std::getenv("ALACRITTY_WINDOW_ID"));
  grid_writer_.SetEraseFillsBackground(
      display::EraseFillsBackground(std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY")));
  // The terminal takes the locale's characters: UTF-8, or ASCII is all that is sure to show. The
  // process's own locale is left as it was.
  const std::string before = setlocale(LC_CTYPE, nullptr);
  setlocale(LC_CTYPE, "");
  const bool utf8 = display::CodesetIsUtf8(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, before.c_str());
  const display::Charset charset = utf8 ? display::Charset::kUtf8 : display::Charset::kAscii;
  composer_.SetCharset(charset);
  inline_writer_.SetCharset(charset);
  decoder_ = display::KeyDecoder(utf8);
}

int64_t TerminalFrontend::FramePeriodNs() const { return kFrameIntervalNs; }

void TerminalFrontend::Prepare(pc::Machine& m) {
  // With standard input redirected the keys come from there; the terminal only has to keep
  // quiet, and Ctrl+C there still ends the program.
  read_keys_ = m.handles().input_is_console();
  guard_.emplace(fd_, std::string(display::kRestoreTerminal),
                 read_keys_ ? host::TerminalMode::kRaw : host::TerminalMode::kQuiet,
                 std::string(display::kResumeTerminal));
  // Resizes arrive here when the process keeps SIGWINCH blocked for it; otherwise the size is
  // still looked at before every frame.
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  winch_fd_ = signalfd(-1, &winch, SFD_NONBLOCK | SFD_CLOEXEC);
  start_mode_sets_ = m.adapter.TakeSnapshot().mode_sets;
  UpdateSize();
  // Started in the background the terminal is not asked anything until it is ours.
  if (guard_->suspended()) {
    queries_due_ = true;
  } else {
    Query();
  }
}

void TerminalFrontend::TakeAnswersFrom(std::string& bytes, int64_t now_ns) {
  display::TerminalAnswers a;
  const bool late = now_ns < late_answers_until_ns_;
  const size_t held = display::TakeAnswers(bytes, position_awaited_ && late, a);
  if (held != std::string::npos) {
    if (held_.empty()) held_since_ns_ = now_ns;
    held_ = bytes.substr(held);
    bytes.resize(held);
  } else {
    held_.clear();
  }
  if (a.sync_mode >= 0) synchronized_ = a.sync_mode == 1 || a.sync_mode == 2;
  // TERM and COLORTERM said too little: the terminal's own word on its colours, whenever it
  // comes. The next frame recolours what is shown.
  if (ask_colors_ && a.colors > 0) depth_ = display::DepthWithAnswer(depth_, a.colors);
  for (int i = 0; i < a.status; ++i) {
    answers_ = true;
    if (statuses_.empty()) break;
    // Answers come in the order asked: this one says the terminal has read what was sent up to
    // its query.
    const Status answered = statuses_.front();
    statuses_.pop_front();
    if (answered.bytes > 0) {
      // How fast the terminal takes what we send: the frame's bytes over the time to its answer.
      const double seconds = std::max(1e-4, static_cast<double>(now_ns - answered.sent_ns) / 1e9);
      link_bytes_per_s_ = static_cast<double>(answered.bytes) / seconds;
      answer_ns_ = now_ns - answered.sent_ns;
    }
  }
  if (a.position) {
    position_awaited_ = false;
    // The status query went before the position query: a terminal that answers it has done so
    // by now. One that does not (st) is never waited for.
    if (!answers_) statuses_.clear();
    if (!taken_over_) start_row_ = a.row;
  }
  display::CellShape cell{0, 0};
  if (a.cell_width > 0 && a.cell_height > 0) {
    cell = {a.cell_width, a.cell_height};
  } else if (a.area_width > 0 && a.area_height > 0 && terminal_cols_ > 0 && terminal_rows_ > 0) {
    cell = {a.area_width / terminal_cols_, a.area_height / terminal_rows_};
  }
  if (cell.width > 0 && cell.height > 0 &&
      (cell.width != answered_cell_.width || cell.height != answered_cell_.height)) {
    answered_cell_ = cell;
    UpdateSize();
  }
}

void TerminalFrontend::Query() {
  // The pixel sizes are asked too because VTE fills none into the window size; the status query
  // first, to learn whether frames can wait for its answer; the colours before the position,
  // whose answer ends the wait, so that a terminal that answers them has done so by then and
  // one that does not costs no longer a wait. Through the guard, like every byte for the
  // terminal: never after a signal gave it back.
  const std::string queries = std::string(display::kStatusQuery) +
                              std::string(ask_colors_ ? display::kColorQueries : "") +
                              std::string(display::kStartQueries);
  if (guard_->WriteSome(queries) != static_cast<ssize_t>(queries.size())) return;
  statuses_.push_back({NowNs(), 0});
  position_awaited_ = true;
  late_answers_until_ns_ = NowNs() + kLateAnswersNs;
  std::string got;
  const int64_t deadline = NowNs() + int64_t{kQueryTimeoutMs} * 1'000'000;
  while (position_awaited_ && ReadAnswersUntil(deadline, &got)) {
  }
  typed_ahead_ = got;
}

bool TerminalFrontend::ReadAnswersUntil(int64_t deadline_ns, std::string* typed) {
  const int64_t left = deadline_ns - NowNs();
  if (left <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, PollTimeoutMs(left)) <= 0) return true;
  char buf[512];
  const ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) return false;
  std::string bytes = held_ + std::string(buf, static_cast<size_t>(n));
  TakeAnswersFrom(bytes, NowNs());
  if (typed) *typed += bytes;
  return true;
}

void TerminalFrontend::UpdateSize() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
  display::CellShape cell;
  if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
    cell = {ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
    if (cell.width <= 0 || cell.height <= 0) cell = {};
  } else if (answered_cell_.width > 0) {
    cell = answered_cell_;
  }
  terminal_cols_ = ws.ws_col;
  terminal_rows_ = ws.ws_row;
  const int cols = std::min<int>(ws.ws_col, kMostColumns);
  const int rows = std::min<int>(ws.ws_row, kMostRows);
  if (cols != cols_ || rows != rows_ || cell.width != cell_.width || cell.height != cell_.height) {
    cols_ = cols;
    rows_ = rows;
    cell_ = cell;
    resized_ = true;
  }
}

bool TerminalFrontend::NeedsFrame(pc::Machine& m) const {
  if (resized_ || m.adapter.version() != drawn_version_) return true;
  return has_blink_ && pc::TextBlinkOn(m.clock().NowNs()) != drawn_blink_on_;
}

bool TerminalFrontend::StatusWanted(int64_t now_ns, size_t frame_bytes) const {
  if (answer_ns_ < 0 || answer_ns_ > kQuickAnswerNs || link_bytes_per_s_ <= 0) return true;
  if (now_ns - status_sent_ns_ >= kStatusEveryNs) return true;
  return static_cast<double>(frame_bytes) / link_bytes_per_s_ * 1e9 >
         static_cast<double>(kQuickAnswerNs);
}

bool TerminalFrontend::AwaitingAnswer(int64_t now_ns) const {
  return answers_ && !statuses_.empty() && now_ns - status_sent_ns_ < kStatusTimeoutNs;
}

void TerminalFrontend::StatusTimedOut(int64_t now_ns) {
  // The terminal has not read the last frame in all this time: the link takes less than that
  // frame in the time waited, and the frames after it are kept to that.
  if (!answers_ || statuses_.empty() || status_timed_out_ ||
      now_ns - status_sent_ns_ < kStatusTimeoutNs)
    return;
  status_timed_out_ = true;
  const double at_most = static_cast<double>(std::max<size_t>(status_bytes_, kLeastFrameBytes)) /
                         (static_cast<double>(now_ns - status_sent_ns_) / 1e9);
  link_bytes_per_s_ = link_bytes_per_s_ > 0 ? std::min(link_bytes_per_s_, at_most) : at_most;
  answer_ns_ = -1;
}

size_t TerminalFrontend::FrameBudget() const {
  if (finishing_) return SIZE_MAX;
  if (link_bytes_per_s_ > 0)
    return std::max<size_t>(kLeastFrameBytes,
                            static_cast<size_t>(link_bytes_per_s_ * kFrameBudgetSeconds));
  // Not measured yet: a frame the slowest link still carries soon, more while the terminal
  // takes each whole at once.
  return probe_bytes_;
}

void TerminalFrontend::DrawFrame(pc::Machine& m, int64_t now_ns) {
  if (!OutputPending()) {
    out_.clear();
    out_pos_ = 0;
  }
  const size_t before = out_.size();
  last_draw_ns_ = now_ns;
  // With the program stepped here, it waits while the frame is made: a picture's pixels are read
  // where the program drew them, not copied first.
  const uint8_t* pixels = nullptr;
  if (program_) {
    m.adapter.ViewSnapshot(snapshot_, m.clock().NowNs());
    pixels = m.adapter.ViewedPixels();
  } else {
    m.adapter.CopySnapshot(snapshot_, m.clock().NowNs());
    pixels = snapshot_.pixels.data();
  }
  drawn_version_ = snapshot_.version;
  drawn_blink_on_ = snapshot_.blink_on;
  has_blink_ = snapshot_.has_blinking_cells;
  if (!taken_over_ && snapshot_.mode_sets != start_mode_sets_) {
    // The program set its first mode: from now on the terminal is its screen.
    taken_over_ = true;
    grid_writer_.Invalidate();
    // The mode set clears the screen; line feeds at the bottom first move what the terminal
    // showed above the cursor into its scrollback, so the user's earlier output is not lost.
    const int lines = start_row_ > 0 ? std::min(start_row_, rows_) : rows_;
    out_ += display::kCsi;
    out_ += std::to_string(rows_) + "H" + std::string(static_cast<size_t>(lines), '\n');
  }
  if (taken_over_) {
    if (resized_) grid_writer_.Invalidate();
    composer_.Compose(snapshot_, pixels, cols_, rows_, depth_, cell_, drawn_blink_on_, grid_);
    // On a slow link a frame is kept to what the link carries in a fraction of a second, so a
    // key is answered soon; the cells left out follow in the next frames.
    if (!grid_writer_.Frame(grid_, synchronized_, out_, FrameBudget())) {
      // Not all drawn: the screen is not yet what the snapshot shows.
      drawn_version_ = 0;
      cut_frame_ = true;
    }
  } else {
    inline_writer_.Frame(snapshot_, cols_, depth_, out_);
  }
  resized_ = false;
  if (out_.size() > before) {
    last_activity_ns_ = now_ns;
    if (answers_ && !finishing_ && StatusWanted(now_ns, out_.size() - before)) {
      out_ += display::kStatusQuery;
      status_sent_ns_ = now_ns;
      status_bytes_ = out_.size() - before;
      status_timed_out_ = false;
      statuses_.push_back({now_ns, status_bytes_});
    }
  }
  Flush();
  if (cut_frame_ && !OutputPending() && blocked_since_ns_ == 0) {
    // Taken whole at once: the link may carry more. A terminal that answers status queries
    // says how much with the next answer; for one that does not, the pty refusing output says
    // when it is too much.
    if (link_bytes_per_s_ <= 0) {
      probe_bytes_ = std::min(probe_bytes_ * 2, kMostProbeBytes);
    } else if (!answers_) {
      link_bytes_per_s_ = std::min(link_bytes_per_s_ * 2, static_cast<double>(kMostProbeBytes));
    }
  }
  cut_frame_ = false;
}

void TerminalFrontend::Flush() {
  if (alive_ && OutputPending()) {
    // Through the guard, so that a stop never gives the terminal back in the middle of a write.
    const host::Written written =
        host::WriteWhatItTakes(std::string_view(out_).substr(out_pos_),
                               [this](std::string_view rest) { return guard_->WriteSome(rest); });
    out_pos_ += written.count;
    if (!answers_) MeasureWrites(written.count);
    if (written.failed) {
      alive_ = false;
      out_.clear();
      out_pos_ = 0;
    }
  }
  if (!OutputPending()) {
    out_.clear();
    out_pos_ = 0;
  }
}

void TerminalFrontend::MeasureWrites(size_t taken) {
  // A terminal that never answers a status query: once the pty is full it takes our output as
  // fast as the terminal reads it, and that is the link's speed.
  const int64_t now = NowNs();
  if (blocked_since_ns_ > 0) {
    blocked_bytes_ += taken;
    const int64_t elapsed = now - blocked_since_ns_;
    if (elapsed >= kWriteMeasureNs) {
      link_bytes_per_s_ =
          static_cast<double>(blocked_bytes_) / (static_cast<double>(elapsed) / 1e9);
      blocked_since_ns_ = 0;
    }
  }
  if (OutputPending() && blocked_since_ns_ == 0) {
    blocked_since_ns_ = now;
    blocked_bytes_ = 0;
  } else if (!OutputPending() && blocked_since_ns_ > 0 &&
             now - blocked_since_ns_ < kWriteMeasureNs) {
    // Taken before a measure could be made: not slow enough to tell.
    blocked_since_ns_ = 0;
  }
}

void TerminalFrontend::Drain(int64_t deadline_ns) {
  while (alive_ && OutputPending()) {
    const int64_t left = deadline_ns - NowNs();
    if (left <= 0) return;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, PollTimeoutMs(std::min<int64_t>(left, 20'000'000)));
    Flush();
  }
}

void TerminalFrontend::PushKeys(pc::Machine& m) {
  if (read_keys_) {
    // A full buffer drops the key, as the BIOS does (with a beep).
    for (const pc::KeyStroke& k : keys_) pc::PressKey(m.keyboard, k);
  }
  keys_.clear();
}

void TerminalFrontend::Lost(pc::Machine& m) {
  // Nobody can type the key that ends the program any more, nor see it.
  alive_ = false;
  out_.clear();
  out_pos_ = 0;
  m.RequestStop();
}

void TerminalFrontend::FeedKeys(std::string_view bytes, pc::Machine& m, int64_t now_ns) {
  std::string rest = held_ + std::string(bytes);
  TakeAnswersFrom(rest, now_ns);
  if (!rest.empty()) {
    decoder_.Feed(rest, keys_);
    last_input_ns_ = now_ns;
    last_activity_ns_ = now_ns;
  }
  PushKeys(m);
}

void TerminalFrontend::ReadInput(pc::Machine& m, int64_t now_ns) {
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      FeedKeys(std::string_view(buf, static_cast<size_t>(n)), m, now_ns);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Continued in the background before the stop was seen: the terminal is not gone, only not
    // ours until the foreground.
    if (n < 0 && errno == EIO && host::InBackground(fd_)) break;
    Lost(m);  // end of file or an error: the terminal hung up
    break;
  }
}

void TerminalFrontend::Resumed() {
  // Whoever had the terminal while we were stopped drew on it: everything is drawn again, and
  // what was left of the frame cut off by the stop is not sent.
  out_.clear();
  out_pos_ = 0;
  statuses_.clear();
  blocked_since_ns_ = 0;
  answer_ns_ = -1;
  grid_writer_.Invalidate();
  resized_ = true;
  if (alive_) UpdateSize();
  if (alive_ && queries_due_) {
    queries_due_ = false;
    Query();
    if (!typed_ahead_.empty()) {
      decoder_.Feed(typed_ahead_, keys_);
      last_input_ns_ = NowNs();
      typed_ahead_.clear();
    }
  }
}

void TerminalFrontend::Wake() { host::RaiseWakeFd(wake_fd_); }

void TerminalFrontend::Run(pc::Machine& m, ProgramDone& done) {
  if (!typed_ahead_.empty()) {
    decoder_.Feed(typed_ahead_, keys_);
    last_input_ns_ = NowNs();
    typed_ahead_.clear();
    PushKeys(m);
  }
  int64_t next_check_ns = 0;
  // The program's first screen follows at once.
  last_activity_ns_ = NowNs();
  while (!done.IsSet()) {
    if (StepProgram() && done.IsSet()) break;
    int64_t now = NowNs();
    StatusTimedOut(now);
    // While the terminal is not ours (in the background) it is neither read nor written.
    const bool attached = alive_ && !guard_->suspended();
    const bool can_draw = attached && !OutputPending() && !AwaitingAnswer(now);
    if (can_draw && now >= next_check_ns) {
      // Also when SIGWINCH does not reach us.
      UpdateSize();
      if (NeedsFrame(m)) DrawFrame(m, now);
      const bool idle = now - last_activity_ns_ > kIdleAfterNs;
      next_check_ns = idle       ? now + kIdleCheckNs
                      : program_ ? OnGrid(now, draw_interval_ns_)
                                 : now + draw_interval_ns_;
      if (has_blink_) {
        // Blinking cells change at the turn of the machine's blink phase.
        const int64_t machine_now = m.clock().NowNs();
        next_check_ns =
            std::min(next_check_ns, now + pc::NextBlinkTurnNs(machine_now) - machine_now);
      }
    }
    int64_t wait = -1;
    if (attached && !OutputPending()) {
      wait = AwaitingAnswer(now) ? status_sent_ns_ + kStatusTimeoutNs - now
                                 : std::max<int64_t>(0, next_check_ns - now);
    }
    if (const int64_t due = ProgramDueNs(); due != pc::kNoDeadline) {
      const int64_t left = std::max<int64_t>(0, due - now);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    if (decoder_.pending() || !held_.empty()) {
      const int64_t since =
          held_.empty() ? last_input_ns_ : std::min(last_input_ns_, held_since_ns_);
      const int64_t esc = std::max<int64_t>(0, since + display::kEscTimeoutNs - now);
      wait = wait < 0 ? esc : std::min(wait, esc);
    }

    pollfd fds[5] = {{done.fd(), POLLIN, 0},
                     {winch_fd_, POLLIN, 0},
                     {guard_->resumed_fd(), POLLIN, 0},
                     {wake_fd_, POLLIN, 0},
                     {fd_, 0, 0}};
    if (attached) fds[4].events = static_cast<short>(POLLIN | (OutputPending() ? POLLOUT : 0));
    const int r = poll(fds, attached ? 5 : 4, wait < 0 ? -1 : PollTimeoutMs(wait));
    if (r < 0 && errno != EINTR) break;
    now = NowNs();
    if (fds[3].revents & POLLIN) host::ClearWakeFd(wake_fd_);
    if (fds[2].revents & POLLIN) {
      if (guard_->TakeResumed()) Resumed();
      next_check_ns = now;
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(winch_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      if (alive_) {
        UpdateSize();
        // Without a pixel size from the window-size call, the cell's shape is asked again.
        if (answered_cell_.width > 0) {
          [[maybe_unused]] ssize_t n = guard_->WriteSome(display::kCellPixelsQuery);
        }
      }
      // Redraw at the new size at once, though no sooner than the frame rate allows.
      last_activity_ns_ = now;
      next_check_ns = std::max(now, last_draw_ns_ + draw_interval_ns_);
    }
    if (attached && alive_ && (fds[4].revents & POLLOUT)) Flush();
    if (attached && alive_ && (fds[4].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      ReadInput(m, now);
      if (last_input_ns_ == now) next_check_ns = std::min(next_check_ns, now + draw_interval_ns_);
    }
    if (!held_.empty() && now - held_since_ns_ >= display::kEscTimeoutNs) {
      // No answer after all: the bytes were typed.
      decoder_.Feed(held_, keys_);
      held_.clear();
      last_input_ns_ = now;
    }
    if (decoder_.pending() && now - last_input_ns_ >= display::kEscTimeoutNs)
      decoder_.Expire(keys_);
    PushKeys(m);
  }
  Finish(m);
}

void TerminalFrontend::AwaitAnswers(int64_t deadline_ns) {
  // An answer that came after we gave the terminal back would be read by the shell as typed. A
  // terminal that never answered the position query is given little time for it.
  const int64_t position_deadline_ns =
      std::min(deadline_ns, std::min(late_answers_until_ns_, NowNs() + kLatePositionAtEndNs));
  const auto statuses_due = [this] { return answers_ && !statuses_.empty(); };
  while (alive_ && (statuses_due() || (position_awaited_ && NowNs() < position_deadline_ns)) &&
         ReadAnswersUntil(statuses_due() ? deadline_ns : position_deadline_ns, nullptr)) {
  }
}

void TerminalFrontend::Finish(pc::Machine& m) {
  // The end actions have run: show what they left, then give the terminal back. After an ending
  // signal nothing is waited for long.
  finishing_ = true;
  // Ended in the background: the terminal is the shell's, and was given back before the stop.
  if (alive_ && !guard_->suspended()) {
    const int64_t deadline = NowNs() + (host::Ending() ? kFinalFlushEndingNs : kFinalFlushNs);
    Drain(deadline);
    if (OutputPending()) {
      // The terminal did not take the frame: finish the escape sequence it is in, so that the
      // restore sequence is read as itself, and drop the rest.
      const size_t cut = display::SafeCut(out_, out_pos_);
      out_.resize(cut);
      Drain(NowNs() + 2'000'000'000);
      out_.clear();
      out_pos_ = 0;
    } else {
      UpdateSize();
      DrawFrame(m, NowNs());
      Drain(deadline);
      if (OutputPending()) {
        out_.resize(display::SafeCut(out_, out_pos_));
        Drain(NowNs() + 2'000'000'000);
      }
    }
    AwaitAnswers(deadline);
  }
  guard_.reset();
}

}  // namespace nl::frontend
