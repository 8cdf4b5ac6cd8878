// Nightlights: the program on its own thread, a frontend on the main thread.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/frontends.h"
#include "app/options.h"
#include "display/printable.h"
#include "display/render.h"
#include "frontend/screenshot.h"
#include "host/controlling_terminal.h"
#include "host/descriptors.h"
#include "host/ending.h"
#include "host/random.h"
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

// Names, paths and reasons in a message came from outside: shown harmlessly.
void PrintError(const std::string& text) {
  Write(2, "nightlights: " + nl::display::Printable(text) + "\n");
}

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
// the same signal. Those ignored on entry stay ignored.
sigset_t FatalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGIO, SIGXCPU,
                  SIGXFSZ, SIGSTKFLT})
    if (!nl::host::IgnoredOnEntry(sig)) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (!nl::host::IgnoredOnEntry(sig)) sigaddset(&set, sig);
  return set;
}

// Stopping and continuing: the terminal is given back before a stop and taken again after.
sigset_t JobSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU})
    if (!nl::host::IgnoredOnEntry(sig)) sigaddset(&set, sig);
  sigaddset(&set, SIGCONT);
  return set;
}

// A file grown past its size limit (ulimit -f) sends SIGXFSZ to the writing thread, where it
// stays blocked while the write fails with "File too large", which is reported. Kept blocked to
// the end, so that the signal does not kill us after the fact; sent by another process, it is
// taken by the signal thread like the other fatal signals.
sigset_t FatalSignalsToUnblock(const sigset_t& fatal) {
  sigset_t set = fatal;
  sigdelset(&set, SIGXFSZ);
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

// How long the program has to end after an ending signal, through its end actions, and its
// display to go after that: what a display's library spins or waits on beyond these does not
// hold the process.
constexpr int kStopBoundMs = 3000;
constexpr int kTeardownBoundMs = 500;

// Takes the signals from the first moment to the last. Until the machine runs, an ending signal
// ends the process at once with exit code 0: nothing of ours needs undoing yet, and a display
// that never answers must not hold us. From then on it asks the machine to stop, so the
// program ends through its end actions.
class SignalThread {
 public:
  // One descriptor for both sets: a process allowed few (ulimit -n) still runs.
  SignalThread(const sigset_t& fatal, const sigset_t& job) : job_(job) {
    sigset_t both;
    sigorset(&both, &fatal, &job);
    fd_ = signalfd(-1, &both, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~SignalThread() {
    Stop();
    nl::host::CloseFd(fd_);
  }
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

  // False, with errno, when a descriptor it needs could not be had.
  bool Ready() const {
    if (nl::host::EndingSignalFd() >= 0 && fd_ >= 0 && done_.fd() >= 0) return true;
    if (errno == 0) errno = EMFILE;
    return false;
  }
  // Starts taking the signals; throws std::system_error when no thread can be made.
  void Start() {
    thread_ = std::thread([this] { Take(); });
  }
  // From now on an ending signal asks `m` to stop.
  void Attach(nl::pc::Machine& m) { machine_.store(&m, std::memory_order_release); }
  nl::frontend::ProgramDone& done() { return done_; }
  // The exit code the program's end gives, for an end that its display holds past the bound.
  void SetExitCode(int code) { exit_code_.store(code, std::memory_order_release); }
  // Set when the program has ended; the thread then ends.
  void Stop() {
    done_.Set();
    if (thread_.joinable()) thread_.join();
  }
  // Once the display's loop is done: the thread ends, and so does an ending signal's bound.
  void Finish() {
    Stop();
    bound_.reset();
  }

 private:
  void Take() {
    const int ending_fd = nl::host::EndingSignalFd();
    pollfd fds[3] = {{done_.fd(), POLLIN, 0}, {ending_fd, POLLIN, 0}, {fd_, POLLIN, 0}};
    while (!done_.IsSet()) {
      poll(fds, 3, -1);
      if (const int sig = nl::host::TakeEndingSignal(); sig > 0) {
        if (nl::pc::Machine* m = machine_.load(std::memory_order_acquire)) {
          m->RequestStop();
          // The program ends through its end actions, but its display's library may hold the
          // thread that would see the request, and go on holding it once the program is done.
          if (!bound_) bound_ = std::make_unique<nl::host::EndingBound>(kStopBoundMs, &exit_code_);
        } else {
          // Nothing has started that needs its end yet: the process ends at once, as the
          // program's end would, with exit code 0.
          nl::host::GiveBackTerminal();
          _exit(0);
        }
      }
      signalfd_siginfo info;
      while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (!sigismember(&job_, sig)) {
          nl::host::GiveBackTerminal();
          DefaultActionOf(sig);
        } else if (sig != SIGCONT) {
          nl::host::SuspendTerminal();
          DefaultActionOf(sig);
          if (!nl::host::ResumeTerminal()) StopInBackground();
        } else if (!nl::host::ResumeTerminal()) {
          StopInBackground();
        }
      }
    }
  }

  // Continued in the background: stopped again as the terminal stops a background job that
  // writes to it ("Stopped (tty output)"), until `fg`; the SIGCONT that continues it is taken
  // next and looks again.
  void StopInBackground() {
    if (sigismember(&job_, SIGTTOU)) DefaultActionOf(SIGTTOU);
  }

  const sigset_t job_;
  int fd_ = -1;
  nl::frontend::ProgramDone done_;
  std::atomic<nl::pc::Machine*> machine_{nullptr};
  std::atomic<int> exit_code_{0};
  std::unique_ptr<nl::host::EndingBound> bound_;
  std::thread thread_;
};

int Run(int argc, char** argv, SignalThread& signals, const sigset_t& fatal, const sigset_t& job) {
  const auto parsed = nl::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    Write(2, "nightlights: " + nl::display::Printable(parsed.error) + "\n" + nl::UsageText());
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
  auto handles = std::make_unique<nl::pc::FdHandles>(frontend->HasOwnKeyboard(), window_console,
                                                     frontend->ConsoleOutputAsText());
  if (!handles->ready()) {
    PrintError(std::string("cannot start: ") + std::strerror(EMFILE));
    return 1;
  }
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
  const int effect = nl::ChooseEffect(options, nl::host::RandomWord());
  nl::frontend::ProgramDone& done = signals.done();
  signals.Attach(m);

  frontend->Prepare(m);
  // Keys from redirected input carry no arrival time, so only the console's keys allow it.
  if (m.handles().input_is_console()) nl::schedule::BatchSleeps(m, frontend->FramePeriodNs());
  int exit_code = 0;
  bool out_of_memory = false;
  const auto run = [&] {
    try {
      exit_code = effect ? nl::RunEffect(m, effect) : nl::RunProgram(m);
    } catch (const std::bad_alloc&) {
      // The host ran out (ulimit -v): said in one line at the end, after the display is gone.
      out_of_memory = true;
      exit_code = 1;
    }
    signals.SetExitCode(exit_code);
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
  signals.SetExitCode(exit_code);
  signals.Finish();
  {
    // A display gone with the compositor can hold its library's teardown; after an ending
    // signal, before it or during it, that is bounded.
    const std::atomic<int> code{exit_code};
    nl::host::EndingBound bound(kTeardownBoundMs, &code);
    frontend.reset();
  }
  // The terminal is given back: a signal of those now ends the process as it would any other.
  const sigset_t unblock = FatalSignalsToUnblock(fatal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &job, nullptr);

  if (out_of_memory) PrintError("out of memory");
  if (!options.screenshot.empty() && !SaveScreenshot(m, options.screenshot)) exit_code = 1;
  if (options.stats) PrintStats(m);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any descriptor of ours is made, so that none takes the place of a closed one.
  OpenMissingStdFds();
  // The ending signals are taken by one thread and turned into a request to stop, so the program
  // ends through its end actions. Blocked first of all: a screen saver host may send one as soon
  // as it has started us.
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

  errno = 0;
  SignalThread signals(fatal, job);
  if (!signals.Ready()) {
    PrintError(std::string("cannot start: ") + std::strerror(errno));
    return 1;
  }
  try {
    signals.Start();
    return Run(argc, argv, signals, fatal, job);
  } catch (const std::system_error& e) {
    // No thread to be had (ulimit -v, -u): one line, not an abort.
    signals.Stop();
    PrintError(std::string("cannot start a thread: ") + e.code().message());
    return 1;
  } catch (const std::bad_alloc&) {
    signals.Stop();
    PrintError("out of memory");
    return 1;
  }
}
