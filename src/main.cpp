// Nightlights: the program on its own thread, a frontend on the main thread.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "frontend/frontends.h"
#include "frontend/render.h"
#include "host/controlling_terminal.h"
#include "host/thread_timing.h"
#include "options.h"
#include "program/program.h"
#include "runtime/stats.h"

namespace {

using nl::Options;

void PrintStats(nl::pc::Machine& m) {
  for (const auto& run : nl::Stats(m).runs) {
    const double seconds = static_cast<double>(run.end_ns - run.start_ns) / 1e9;
    std::fprintf(stderr, "%s: %lld passes, %lld tones in %.2f s, %.1f tones/s\n", run.name.c_str(),
                 static_cast<long long>(run.passes), static_cast<long long>(run.tones), seconds,
                 seconds > 0 ? static_cast<double>(run.tones) / seconds : 0.0);
  }
}

void SaveScreenshot(const nl::pc::Machine& m, const std::string& path) {
  if (!m.final_screen) return;
  nl::frontend::IndexedImage image;
  nl::frontend::RenderScreen(*m.final_screen, image);
  std::string error;
  if (!nl::frontend::WritePng(image, path, &error))
    std::fprintf(stderr, "nightlights: cannot write the screenshot %s: %s\n", path.c_str(),
                 error.c_str());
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

}  // namespace

int main(int argc, char** argv) {
  // The ending signals are taken by one thread and turned into a request to stop, so the program
  // ends through its end actions. Blocked first of all: a screen saver host may send one as soon
  // as it has started us.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  // A terminal display reads its size changes from a signalfd; blocked in every thread, the
  // signal waits there for it.
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &winch, nullptr);

  OpenMissingStdFds();
  // A reader that goes away must not kill the program, not even while it prints the help; the
  // write just fails.
  signal(SIGPIPE, SIG_IGN);
  const auto parsed = nl::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "nightlights: %s\n%s", parsed.error.c_str(), nl::UsageText().c_str());
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(nl::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("nightlights %s\n", NIGHTLIGHTS_VERSION);
    return 0;
  }

  // -display, as every X program takes it.
  if (!options.x_display.empty()) setenv("DISPLAY", options.x_display.c_str(), 1);
  nl::frontend::FrontendRequest request = options.display;
  request.mouse_ends = options.effect != 0;
  std::string error;
  auto frontend = nl::frontend::MakeFrontend(request, &error);
  if (!frontend) {
    std::fprintf(stderr, "nightlights: %s\n", error.c_str());
    return 1;
  }

  // Started with no terminal (from a desktop launcher or a session), a window is the console for
  // output as it is for input: the menu is drawn there wherever standard output goes. From a
  // shell, redirected output keeps its meaning.
  const bool window_console = frontend->HasOwnKeyboard() && !nl::host::HasControllingTerminal();
  nl::pc::Machine m(
      options.adapter, std::make_unique<nl::pc::RealClock>(),
      std::make_unique<nl::pc::FdHandles>(frontend->HasOwnKeyboard(), window_console));
  const int effect = nl::ChooseEffect(options, m);
  nl::frontend::ProgramDone done;

  // Readable while an ending signal is pending, so the thread sleeps until a signal or the end
  // instead of waking on a timer (and the process exits as soon as the program has ended).
  const int signal_fd = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  std::thread signals([&] {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {done.fd(), POLLIN, 0}};
    const timespec no_wait{0, 0};
    while (!done.IsSet()) {
      poll(fds, 2, signal_fd < 0 ? 50 : -1);
      if (sigtimedwait(&ending, nullptr, &no_wait) > 0) m.RequestStop();
    }
  });

  frontend->Prepare(m);
  int exit_code = 0;
  std::thread program([&] {
    // The pacing waits sleep to absolute deadlines; this keeps their wake-ups on time.
    nl::host::PrepareTimingThread();
    exit_code = effect ? nl::RunEffect(m, effect) : nl::RunProgram(m);
    done.Set();
  });
  frontend->Run(m, done);
  program.join();
  signals.join();
  if (signal_fd >= 0) close(signal_fd);
  frontend.reset();

  if (!options.screenshot.empty()) SaveScreenshot(m, options.screenshot);
  if (options.stats) PrintStats(m);
  return exit_code;
}
