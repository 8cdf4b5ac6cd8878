#include "frontend/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace nl::frontend {
namespace {

// Frames at most this often, whatever the pace of the effect.
constexpr int64_t kFrameIntervalNs = 1'000'000'000 / 30;
// How long the start waits for the terminal to answer its queries.
constexpr int kQueryTimeoutMs = 300;
// How long the end waits for a terminal that does not read its output.
constexpr int64_t kFinalFlushNs = 1'000'000'000;
// Whatever state the program left, these give back the terminal's own: synchronized update
// ended, colours reset, autowrap on, cursor shown.
constexpr const char* kRestoreSequence = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int OpenTerminal() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (!isatty(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

int PollTimeoutMs(int64_t ns) {
  if (ns <= 0) return 0;
  return static_cast<int>(std::min<int64_t>((ns + 999'999) / 1'000'000, 1000));
}

}  // namespace

bool HaveTerminal() {
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::string_view(term) == "dumb") return false;
  const int fd = OpenTerminal();
  if (fd < 0) return false;
  close(fd);
  return true;
}

TerminalFrontend::TerminalFrontend(ColorMode colors) : colors_(colors) {}

TerminalFrontend::~TerminalFrontend() {
  guard_.reset();
  if (winch_fd_ >= 0) close(winch_fd_);
  if (fd_ >= 0) close(fd_);
}

bool TerminalFrontend::Open(std::string* error) {
  fd_ = OpenTerminal();
  if (fd_ < 0) {
    if (error) *error = "no terminal to draw in (cannot open /dev/tty)";
    return false;
  }
  Adopt(fd_);
  return true;
}

void TerminalFrontend::Adopt(int fd) {
  fd_ = fd;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  switch (colors_) {
    case ColorMode::kAuto:
      depth_ = DetectColorDepth(std::getenv("COLORTERM"), std::getenv("TERM"));
      break;
    case ColorMode::kTrueColor:
      depth_ = ColorDepth::kTrueColor;
      break;
    case ColorMode::k256:
      depth_ = ColorDepth::k256;
      break;
    case ColorMode::k16:
      depth_ = ColorDepth::k16;
      break;
  }
}

void TerminalFrontend::Prepare(pc::Machine& m) {
  // With standard input redirected the keys come from there; the terminal only has to keep
  // quiet, and Ctrl+C there still ends the program.
  read_keys_ = m.handles().input_is_console();
  guard_.emplace(fd_, kRestoreSequence, read_keys_ ? TerminalMode::kRaw : TerminalMode::kQuiet);
  // Resizes arrive here when the process keeps SIGWINCH blocked for it; otherwise the size is
  // still looked at before every frame.
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  winch_fd_ = signalfd(-1, &winch, SFD_NONBLOCK | SFD_CLOEXEC);
  start_ns_ = NowNs();
  start_mode_sets_ = m.adapter.TakeSnapshot().mode_sets;
  Query();
  UpdateSize();
}

void TerminalFrontend::Query() {
  // Whether the terminal has synchronized updates; every terminal answers the position query,
  // and answers it after the other, so it marks the end of the answers.
  static constexpr char kQueries[] = "\x1b[?2026$p\x1b[6n";
  if (write(fd_, kQueries, sizeof kQueries - 1) != static_cast<ssize_t>(sizeof kQueries - 1))
    return;
  std::string got;
  const int64_t deadline = NowNs() + int64_t{kQueryTimeoutMs} * 1'000'000;
  TerminalReplies replies;
  for (;;) {
    const int64_t left = deadline - NowNs();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, PollTimeoutMs(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    std::string scan = got;
    replies = TakeReplies(scan);
    if (replies.position) {
      got = scan;
      break;
    }
  }
  if (!replies.position) replies = TakeReplies(got);
  synchronized_ = replies.sync_mode == 1 || replies.sync_mode == 2;
  start_row_ = replies.position ? replies.row : 0;
  typed_ahead_ = got;
}

void TerminalFrontend::UpdateSize() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
  CellShape cell;
  if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
    cell = {ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
    if (cell.width <= 0 || cell.height <= 0) cell = {};
  }
  if (ws.ws_col != cols_ || ws.ws_row != rows_ || cell.width != cell_.width ||
      cell.height != cell_.height) {
    cols_ = ws.ws_col;
    rows_ = ws.ws_row;
    cell_ = cell;
    resized_ = true;
  }
}

bool TerminalFrontend::NeedsFrame(pc::Machine& m) const {
  if (resized_ || m.adapter.version() != drawn_version_) return true;
  return has_blink_ && pc::TextBlinkOn(m.clock().NowNs()) != drawn_blink_on_;
}

void TerminalFrontend::DrawFrame(pc::Machine& m, int64_t now_ns) {
  last_draw_ns_ = now_ns;
  m.adapter.CopySnapshot(snapshot_, m.clock().NowNs());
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
    pending_ +=
        "\x1b[" + std::to_string(rows_) + "H" + std::string(static_cast<size_t>(lines), '\n');
  }
  if (taken_over_) {
    if (resized_) grid_writer_.Invalidate();
    composer_.Compose(snapshot_, cols_, rows_, depth_, cell_, drawn_blink_on_, grid_);
    grid_writer_.Frame(grid_, synchronized_, pending_);
  } else {
    inline_writer_.Frame(snapshot_, cols_, depth_, pending_);
  }
  resized_ = false;
  Flush();
}

void TerminalFrontend::Flush() {
  while (alive_ && !pending_.empty()) {
    const ssize_t n = write(fd_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    alive_ = false;
    pending_.clear();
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
  pending_.clear();
  m.RequestStop();
}

void TerminalFrontend::ReadInput(pc::Machine& m, int64_t now_ns) {
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), keys_);
      last_input_ns_ = now_ns;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Lost(m);  // end of file or an error: the terminal hung up
    break;
  }
  PushKeys(m);
}

void TerminalFrontend::Run(pc::Machine& m, ProgramDone& done) {
  if (!typed_ahead_.empty()) {
    decoder_.Feed(typed_ahead_, keys_);
    last_input_ns_ = NowNs();
    typed_ahead_.clear();
    PushKeys(m);
  }
  int64_t next_frame_ns = 0;
  while (!done.IsSet()) {
    int64_t now = NowNs();
    if (now >= next_frame_ns) {
      if (alive_) UpdateSize();
      if (alive_ && pending_.empty() && NeedsFrame(m)) DrawFrame(m, now);
      next_frame_ns = now + kFrameIntervalNs;
    }
    int64_t wait = next_frame_ns - now;
    if (decoder_.pending()) wait = std::min(wait, last_input_ns_ + kEscTimeoutNs - now);

    pollfd fds[3] = {{done.fd(), POLLIN, 0}, {winch_fd_, POLLIN, 0}, {fd_, 0, 0}};
    if (alive_) fds[2].events = static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
    const int r = poll(fds, alive_ ? 3 : 2, PollTimeoutMs(wait));
    if (r < 0 && errno != EINTR) break;
    now = NowNs();
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(winch_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      // Redraw at the new size at once, though no sooner than the frame rate allows.
      next_frame_ns = std::max(now, last_draw_ns_ + kFrameIntervalNs);
      continue;
    }
    if (alive_ && (fds[2].revents & POLLOUT)) Flush();
    if (alive_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) ReadInput(m, now);
    if (decoder_.pending() && now - last_input_ns_ >= kEscTimeoutNs) {
      decoder_.Expire(keys_);
      PushKeys(m);
    }
  }
  // The end actions have run: show what they left, then give the terminal back.
  if (alive_) {
    UpdateSize();
    const int64_t deadline = NowNs() + kFinalFlushNs;
    while (alive_ && !pending_.empty() && NowNs() < deadline) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, PollTimeoutMs(deadline - NowNs()));
      Flush();
    }
    if (!pending_.empty()) {
      // Part of a frame never reached the terminal: what it shows is no longer known.
      pending_.clear();
      grid_writer_.Invalidate();
    }
    DrawFrame(m, NowNs());
    while (alive_ && !pending_.empty() && NowNs() < deadline) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, PollTimeoutMs(deadline - NowNs()));
      Flush();
    }
  }
  guard_.reset();
}

}  // namespace nl::frontend
