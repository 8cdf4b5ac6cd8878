// Nightlights: the program on its own thread, a frontend on the main thread.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/frontends.h"
#include "app/options.h"
#include "display/render.h"
#include "frontend/screenshot.h"
#include "host/controlling_terminal.h"
#include "host/ending.h"
#include "host/terminal_guard.h"
#include "host/thread_timing.h"
#include "host/writes.h"
#include "program/program.h"
#include "runtime/stats.h"
#include "schedule/batched_clock.h"

namespace {

using nl::Options;

// Every write of ours goes through here: a full pipe that nobody reads holds it only until an
// ending signal comes.
bool Write(int fd, const std::string& text) { return nl::host::WriteUnlessEnding(fd, text); }

void PrintError(const std::string& text) { Write(2, "nightlights: " + text + "\n"); }

void PrintStats(nl::pc::Machine& m) {
  std::string text;
  for (const auto& run : nl::Stats(m).runs) {
    const double seconds = static_cast<double>(run.end_ns - run.start_ns) / 1e9;
    char line[256];
    std::snprintf(line, sizeof line, "%s: %lld passes, %lld tones in %.2f s, %.1f tones/s\n",
                  run.name.c_str(), static_cast<long long>(run.passes),
                  static_cast<long long>(run.tones), seconds,
                  seconds > 0 ? static_cast<double>(run.tones) / seconds : 0.0);
    text += line;
  }
  Write(2, text);
}

bool SaveScreenshot(const nl::pc::Machine& m, const std::string& path) {
  if (!m.final_screen) return true;
  nl::display::IndexedImage image;
  nl::display::RenderScreen(*m.final_screen, image);
  std::string error;
  if (nl::frontend::SaveScreenshotAt(image, path, &error)) return true;
  PrintError("cannot write the screenshot " + error);
  return false;
}

// Text for standard output that must reach it (the help, the version): a reader that has gone
// away is no fault of ours, anything else that keeps it from being written is.
int PrintOrFail(const std::string& text, const char* what) {
  if (Write(1, text) || errno == EPIPE) return 0;
  PrintError(std::string("cannot write the ") + what + ": " + std::strerror(errno));
  return 1;
}

// A standard descriptor closed by whoever started us would be taken by the next file we open,
// and the menu would then be read from or written into that file: put /dev/null in its place, so
// that a closed standard input is simply at its end and closed output is thrown away.
void OpenMissingStdFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

// Signals whose default is to end the process (and not to ask it to end, as the ending signals
// do): taken by the signal thread, which gives the terminal back and then ends the process of
// the same signal.
sigset_t FatalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGIO, SIGXCPU,
                  SIGXFSZ, SIGSTKFLT})
    sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// Stopping and continuing: the terminal is given back before a stop and taken again after.
sigset_t JobSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&set, sig);
  return set;
}

// Lets `sig` do what it does by default to the process, from this thread.
void DefaultActionOf(int sig) {
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  raise(sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  // Back here only after a stop, once continued.
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // The ending signals are taken by one thread and turned into a request to stop, so the program
  // ends through its end actions. Blocked first of all: a screen saver host may send one as soon
  // as it has started us.
  // Before any descriptor of ours is made, so that none takes the place of a closed one.
  OpenMissingStdFds();
  nl::host::BlockEndingSignals();
  const sigset_t fatal = FatalSignals();
  const sigset_t job = JobSignals();
  pthread_sigmask(SIG_BLOCK, &fatal, nullptr);
  pthread_sigmask(SIG_BLOCK, &job, nullptr);
  // A terminal display reads its size changes from a signalfd; blocked in every thread, the
  // signal waits there for it.
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &winch, nullptr);

  // A reader that goes away must not kill the program, not even while it prints the help; the
  // write just fails.
  signal(SIGPIPE, SIG_IGN);
  const auto parsed = nl::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    Write(2, "nightlights: " + parsed.error + "\n" + nl::UsageText());
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) return PrintOrFail(nl::UsageText(), "help");
  if (options.version)
    return PrintOrFail(std::string("nightlights ") + NIGHTLIGHTS_VERSION + "\n", "version");

  // -display, as every X program takes it.
  if (!options.x_display.empty()) setenv("DISPLAY", options.x_display.c_str(), 1);
  nl::app::FrontendRequest request = options.display;
  request.mouse_ends = options.effect != 0;
  std::string error;
  // Found out now rather than after a whole session.
  if (!options.screenshot.empty() &&
      !nl::frontend::CheckScreenshotPath(options.screenshot, &error)) {
    PrintError("cannot write the screenshot " + error);
    return 2;
  }
  auto frontend = nl::app::MakeFrontend(request, &error);
  if (!frontend) {
    PrintError(error);
    return 1;
  }

  // Started with no terminal (from a desktop launcher or a session), a window is the console for
  // output as it is for input: the menu is drawn there wherever standard output goes. From a
  // shell, redirected output keeps its meaning.
  const bool window_console = frontend->HasOwnKeyboard() && !nl::host::HasControllingTerminal();
  auto handles = std::make_unique<nl::pc::FdHandles>(frontend->HasOwnKeyboard(), window_console);
  // Where the display shows frames and the console is all the program reads and writes, the
  // display's loop runs the program too: one wake-up a frame instead of two. Output that may
  // block (a pipe) keeps the program on a thread of its own, away from the display.
  std::unique_ptr<nl::pc::Clock> clock = std::make_unique<nl::pc::RealClock>();
  nl::schedule::ProgramFibre* fibre = nullptr;
  if (frontend->CanRunProgram() && frontend->FramePeriodNs() > 0 && handles->input_is_console() &&
      handles->output_is_console()) {
    auto on_display = std::make_unique<nl::schedule::ProgramFibre>(std::move(clock));
    fibre = on_display.get();
    clock = std::move(on_display);
  }
  nl::pc::Machine m(options.adapter, std::move(clock), std::move(handles));
  // Before any thread can ask the program to stop: the loop that runs it must look again.
  if (fibre) m.OnStopRequest([&frontend] { frontend->Wake(); });
  const int effect = nl::ChooseEffect(options, m);
  nl::frontend::ProgramDone done;

  // The thread sleeps until a signal or the end instead of waking on a timer (and the process
  // exits as soon as the program has ended).
  const int fatal_fd = signalfd(-1, &fatal, SFD_CLOEXEC | SFD_NONBLOCK);
  const int job_fd = signalfd(-1, &job, SFD_CLOEXEC | SFD_NONBLOCK);
  std::thread signals([&] {
    const int ending_fd = nl::host::EndingSignalFd();
    pollfd fds[4] = {
        {done.fd(), POLLIN, 0}, {ending_fd, POLLIN, 0}, {fatal_fd, POLLIN, 0}, {job_fd, POLLIN, 0}};
    while (!done.IsSet()) {
      poll(fds, 4, ending_fd < 0 || fatal_fd < 0 || job_fd < 0 ? 50 : -1);
      if (nl::host::TakeEndingSignal() > 0) m.RequestStop();
      signalfd_siginfo info;
      if (fatal_fd >= 0 &&
          read(fatal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        nl::host::GiveBackTerminal();
        DefaultActionOf(static_cast<int>(info.ssi_signo));
      }
      while (job_fd >= 0 && read(job_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig != SIGCONT) {
          nl::host::SuspendTerminal();
          DefaultActionOf(sig);
        }
        nl::host::ResumeTerminal();
      }
    }
  });

  frontend->Prepare(m);
  // Keys from redirected input carry no arrival time, so only the console's keys allow it.
  if (m.handles().input_is_console()) nl::schedule::BatchSleeps(m, frontend->FramePeriodNs());
  int exit_code = 0;
  const auto run = [&] {
    exit_code = effect ? nl::RunEffect(m, effect) : nl::RunProgram(m);
    done.Set();
  };
  std::thread program;
  if (fibre) {
    fibre->Start(run);
    frontend->RunProgramHere(fibre);
    // The pacing waits sleep to absolute deadlines; this keeps their wake-ups on time.
    nl::host::PrepareTimingThread();
  } else {
    program = std::thread([&] {
      nl::host::PrepareTimingThread();
      run();
    });
  }
  frontend->Run(m, done);
  if (program.joinable()) program.join();
  // A display that ended first (its connection lost) asked the program to stop: it goes through
  // its end actions here.
  if (fibre && !fibre->done()) m.RequestStop();
  while (fibre && !fibre->done()) {
    if (!fibre->Due() && fibre->due_ns() != nl::pc::kNoDeadline)
      fibre->SleepUntilNs(fibre->due_ns());
    fibre->Step();
  }
  signals.join();
  frontend.reset();
  // The terminal is given back: a signal of those now ends the process as it would any other.
  pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &job, nullptr);

  if (!options.screenshot.empty() && !SaveScreenshot(m, options.screenshot)) exit_code = 1;
  if (options.stats) PrintStats(m);
  return exit_code;
}
