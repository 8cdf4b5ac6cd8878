// Which standard handles count as the console when a window brings the keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/handles.h"

namespace {

enum class Fd { kDevNull, kPipe, kFile, kClosed };

// Runs FdHandles in a child whose descriptors 0 and 1 are set up as asked; bit 0 of the result
// is input_is_console(), bit 1 output_is_console().
int ConsoleBits(Fd in, Fd out, bool devices_are_console, bool output_is_console = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    auto place = [](Fd kind, int fd) {
      int p[2];
      switch (kind) {
        case Fd::kDevNull:
          dup2(open("/dev/null", O_RDWR), fd);
          break;
        case Fd::kPipe:
          if (pipe(p) == 0) dup2(fd == 0 ? p[0] : p[1], fd);
          break;
        case Fd::kFile: {
          char name[] = "/tmp/nl-console-XXXXXX";
          const int f = mkstemp(name);
          unlink(name);
          dup2(f, fd);
          break;
        }
        case Fd::kClosed:
          close(fd);
          break;
      }
    };
    place(in, 0);
    place(out, 1);
    nl::pc::FdHandles h(devices_are_console, output_is_console);
    _exit((h.input_is_console() ? 1 : 0) | (h.output_is_console() ? 2 : 0));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WindowConsole, DevicesCountAsTheConsoleOnlyForAWindow) {
  // /dev/null from a desktop launcher: the window's keyboard is the console.
  EXPECT_EQ(ConsoleBits(Fd::kDevNull, Fd::kDevNull, true), 3);
  EXPECT_EQ(ConsoleBits(Fd::kClosed, Fd::kClosed, true), 3);
  // Without a window it is redirected input whose end ends the program.
  EXPECT_EQ(ConsoleBits(Fd::kDevNull, Fd::kDevNull, false), 0);
  EXPECT_EQ(ConsoleBits(Fd::kClosed, Fd::kClosed, false), 0);
  // Pipes and files are redirections in either case: their bytes are the keys.
  EXPECT_EQ(ConsoleBits(Fd::kPipe, Fd::kFile, true), 0);
  EXPECT_EQ(ConsoleBits(Fd::kFile, Fd::kPipe, true), 0);
  EXPECT_EQ(ConsoleBits(Fd::kPipe, Fd::kDevNull, true), 2);
}

// Started with no terminal, a window is the console for output wherever standard output goes (the
// session's log is a file or a pipe); input keeps its rule, so piped keys stay keys.
TEST(WindowConsole, OutputIsTheWindowWithoutATerminal) {
  for (Fd out : {Fd::kPipe, Fd::kFile, Fd::kDevNull, Fd::kClosed})
    EXPECT_EQ(ConsoleBits(Fd::kDevNull, out, true, true), 3) << static_cast<int>(out);
  EXPECT_EQ(ConsoleBits(Fd::kPipe, Fd::kPipe, true, true), 2);
  EXPECT_EQ(ConsoleBits(Fd::kFile, Fd::kFile, true, true), 2);
}

}  // namespace
