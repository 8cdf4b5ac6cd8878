// The window's loop: it sleeps until something is to be shown, draws at most one frame per
// refresh, and takes events between any two frames.
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "frontend/window/window.h"
#include "host/clock.h"
#include "host/descriptors.h"

namespace nl::frontend {
namespace {

// The monotonic clock that the program's clock and the frontends' waits share.
int64_t NowNs() { return host::MonotonicNs(); }

}  // namespace

void WindowFrontend::Wakeup::Send() const {
  if (fd >= 0) {
    host::RaiseWakeFd(fd);
  } else if (sdl_event != static_cast<uint32_t>(-1)) {
    SDL_Event e{};
    e.type = sdl_event;
    SDL_PushEvent(&e);
  }
}

void WindowFrontend::Wakeup::Drain() const { host::ClearWakeFd(fd); }

void WindowFrontend::Run(pc::Machine& m, ProgramDone& done) {
  // The loop sleeps until something is to be shown: the program's drawing and its end wake it.
  // Through a descriptor of our own on X: SDL's wake-up is an event sent to the window, which
  // reaches the daemon, not us, when the window is the daemon's, and nobody once it is destroyed.
  if (target_.sdl_video) wake_.sdl_event = SDL_RegisterEvents(1);
  const auto wake = [this] { wake_.Send(); };
  m.adapter.SetWake(wake);
  done.OnSet(wake);
  uint64_t shown_version = 0;
  bool shown_blink = true;
  bool told_destroyed = false;
  int64_t next_frame_ns = NowNs();
  readout_.Start(next_frame_ns, m.timer.channel2_loads());
  while (!done.IsSet()) {
    if (StepProgram() && done.IsSet()) break;
    // The daemon destroyed its window: as if ours had been closed.
    if (foreign_.window && foreign_.unread) {
      if (foreign_.Read()) flags_.redraw = true;
      if (!target_.sdl_video && foreign_.window->Lost()) flags_.display_lost = true;
    }
    if (target_.wayland_fd >= 0 && host::IsHungUp(target_.wayland_fd)) flags_.display_lost = true;
    const bool gone = foreign_.gone || flags_.window_destroyed;
    if (gone) m.RequestStop();
    if (flags_.window_destroyed && !told_destroyed) {
      std::fputs("nightlights: the window was destroyed\n", stderr);
      told_destroyed = true;
    }
    if (flags_.display_lost) {
      // Nobody can see the program or type the key that ends it any more.
      std::fputs("nightlights: the connection to the display was lost\n", stderr);
      m.RequestStop();
      break;
    }
    const int64_t now = NowNs();
    // The blink phase is the machine's, on its clock.
    const int64_t machine_now = m.clock().NowNs();
    const bool blink = pc::TextBlinkOn(machine_now);
    // Blinking matters only on a text screen with a blinking cell or a visible cursor; the
    // snapshot of the last frame tells.
    const bool blink_shows =
        !snapshot_.mode.graphics && (snapshot_.has_blinking_cells || snapshot_.CursorVisible());
    if (setup_.fps) readout_.Update(now, m.timer.channel2_loads());
    const auto due = [&] {
      return m.adapter.version() != shown_version || flags_.redraw ||
             (blink_shows && blink != shown_blink) || readout_.changed();
    };
    int64_t until_ns = -1;  // -1: until an event
    bool between_frames = false;
    if (due() && !gone) {
      if (now >= next_frame_ns) {
        const int64_t start = NowNs();
        Draw(m);
        const int64_t end = NowNs();
        if (frame_log_) frame_log_->push_back(end - start);
        readout_.CountFrame();
        shown_version = snapshot_.version;
        shown_blink = snapshot_.blink_on;
        flags_.redraw = false;
        // With vsync the present waits for the blank, so the next frame starts a little before
        // the one after it; some drivers (Xvfb's) take the vsync request and never wait, and
        // this keeps them to the refresh too.
        const int64_t interval = target_.frame_interval_ns;
        next_frame_ns = by_renderer_.vsync() ? end + interval * 7 / 8
                        : program_           ? OnGrid(end, interval)
                                             : std::max(next_frame_ns + interval, end);
      }
      // Events are taken between any two frames, even when drawing takes longer than the
      // refresh (a slow machine, a sanitizer): keys must not wait behind the picture.
      until_ns = next_frame_ns;
      between_frames = until_ns > NowNs();
    } else {
      // Still: nothing to do until an event, the program's next change or its end, the next
      // turn of the blink or of the readout's second.
      if (blink_shows) until_ns = now + pc::kBlinkPhaseNs - machine_now % pc::kBlinkPhaseNs;
      if (setup_.fps) {
        const int64_t tick = readout_.NextTurnNs();
        until_ns = until_ns < 0 ? tick : std::min(until_ns, tick);
      }
      // The daemon's window is watched on a connection of our own, which SDL does not wait on;
      // and SDL's wake-up for the end goes through the window, which may have gone.
      const int64_t watch_ns = gone || m.stop_requested() ? 5'000'000
                               : foreign_.window          ? 100'000'000
                                                          : -1;
      if (watch_ns > 0)
        until_ns = until_ns < 0 ? now + watch_ns : std::min(until_ns, now + watch_ns);
      m.adapter.ArmWake();
      // A change between the check above and the arming would wake nobody.
      if (due() && !gone) continue;
    }
    if (const int64_t program_due = ProgramDueNs(); program_due != pc::kNoDeadline) {
      until_ns = until_ns < 0 ? program_due : std::min(until_ns, program_due);
      between_frames = between_frames && until_ns > NowNs();
    }
    WaitForEvents(m, until_ns, between_frames);
  }
  m.adapter.SetWake(nullptr);
  done.OnSet(nullptr);
}

void WindowFrontend::WaitForEvents(pc::Machine& m, int64_t until_ns, bool between_frames) {
  const auto timeout_ms = [&] {
    if (until_ns < 0) return -1;
    const int64_t wait_ns = std::max<int64_t>(0, until_ns - NowNs());
    return static_cast<int>(std::clamp<int64_t>((wait_ns + 999'999) / 1'000'000, 0, 1000));
  };
  if (!target_.sdl_video) {
    // Only our connection to the window, where the server's answers to drawing come too:
    // between two frames it is read at the next one, as SDL's is below.
    auto* d = static_cast<Display*>(target_.x_display);
    if (!between_frames) XFlush(d);
    pollfd fds[2] = {{wake_.fd, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    const bool queued = !between_frames && XEventsQueued(d, QueuedAlready) > 0;
    if (!queued) poll(fds, between_frames ? 1 : 2, timeout_ms());
    foreign_.unread = true;
    if (fds[0].revents != 0) wake_.Drain();
    return;
  }
  SDL_Event e;
  if (!target_.x_display || wake_.fd < 0) {
    if (until_ns < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout_ms())) {
      HandleEvent(e, m);
      while (SDL_PollEvent(&e)) HandleEvent(e, m);
    }
    return;
  }
  // SDL reads everything that is pending on its connection when it pumps (once: each poll of
  // its queue would pump again); what arrives after makes the connection readable.
  auto* d = static_cast<Display*>(target_.x_display);
  const auto take_events = [&] {
    SDL_PumpEvents();
    bool handled = false;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      HandleEvent(e, m);
      handled = true;
    }
    return handled;
  };
  // Between two frames of a moving picture the loop sleeps until the next one: what the server
  // sends meanwhile (the frame's completion, the pointer) is taken then, a frame later at most,
  // and the events were taken just before the frame.
  if (!between_frames && take_events()) return;
  // A frame sends its requests itself.
  if (!between_frames) XFlush(d);
  pollfd fds[3] = {{wake_.fd, POLLIN, 0}, {-1, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
  if (foreign_.window) fds[1].fd = foreign_.window->fd();
  const bool waited =
      (between_frames || XPending(d) == 0) && poll(fds, between_frames ? 2 : 3, timeout_ms()) >= 0;
  // Our connection to the daemon's window is read only when something came on it.
  foreign_.unread = foreign_.unread || !waited || fds[1].revents != 0;
  if (!waited || fds[0].revents != 0) wake_.Drain();
  take_events();
}

}  // namespace nl::frontend
