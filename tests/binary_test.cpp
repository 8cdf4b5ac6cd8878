// The built program, black-box: it is started as a user or a script would start it, with pipes,
// closed descriptors or a pseudo-terminal on its standard handles, and judged by its bytes, its
// files and its exit status alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "menu_transcript.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Only there so that a hung program fails the test instead of hanging it; nothing is timed.
constexpr auto kSafety = std::chrono::seconds(60);

constexpr int kPipePage = 4096;

const std::string& kMenu = kMenuTranscript;

std::string Menus(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kMenu;
  return s;
}

// The test runner may itself have been started without standard handles (CI has no standard
// input); the pipes made below must not land on 0, 1 or 2.
void EnsureStdFds() {
  signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void MakePipe(int fds[2]) { ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno); }

enum class In { kPipe, kClosed, kPty };
// kFullablePipe: one page of room, and non-blocking, as some parents leave their pipes.
// kSmallPipe: one page of room, blocking, for a reader that never reads; kDevFull: /dev/full.
enum class Out { kPipe, kClosedPipe, kClosed, kPty, kFullablePipe, kSmallPipe, kDevFull };

// The program under test with its standard input, output and error in the test's hands.
class Child {
 public:
  // `detached`: in a session of its own without a terminal or a window system, as under a
  // service manager or CI (the pty cases have a session of their own anyway).
  Child(std::vector<std::string> args, In in = In::kPipe, Out out = Out::kPipe,
        bool detached = false, bool small_err = false) {
    EnsureStdFds();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached) flags |= POSIX_SPAWN_SETSID;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view var = *e;
      if (detached && (var.starts_with("DISPLAY=") || var.starts_with("WAYLAND_DISPLAY=") ||
                       var.starts_with("XSCREENSAVER_WINDOW=")))
        continue;
      env.push_back(*e);
    }
    env.push_back(nullptr);

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    std::string pty_name;
    if (in == In::kPty || out == Out::kPty) {
      EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
      fcntl(master_, F_SETFD, FD_CLOEXEC);
      fcntl(slave_, F_SETFD, FD_CLOEXEC);
      pty_name = ttyname(slave_);
      tcgetattr(slave_, &pty_before_);
      // A session of its own whose controlling terminal is the pty, as in a terminal window, so
      // that Ctrl+C would really send SIGINT if the program left that on.
      flags |= POSIX_SPAWN_SETSID;
    }
    switch (in) {
      case In::kPipe:
        MakePipe(in_pipe);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        input_ = in_pipe[1];
        break;
      case In::kClosed:
        posix_spawn_file_actions_addclose(&actions, 0);
        break;
      case In::kPty:
        posix_spawn_file_actions_addopen(&actions, 0, pty_name.c_str(), O_RDWR, 0);
        input_ = master_;
        break;
    }
    switch (out) {
      case Out::kPipe:
      case Out::kClosedPipe:
      case Out::kFullablePipe:
      case Out::kSmallPipe:
        MakePipe(out_pipe);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        if (out == Out::kFullablePipe) fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
        if (out == Out::kFullablePipe || out == Out::kSmallPipe)
          fcntl(out_pipe[1], F_SETPIPE_SZ, kPipePage);
        break;
      case Out::kDevFull:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
      case Out::kClosed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
      case Out::kPty:
        posix_spawn_file_actions_addopen(&actions, 1, pty_name.c_str(), O_RDWR, 0);
        break;
    }
    MakePipe(err_pipe);
    if (small_err) fcntl(err_pipe[1], F_SETPIPE_SZ, kPipePage);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, flags);

    args.insert(args.begin(), NIGHTLIGHTS_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, NIGHTLIGHTS_BINARY, &actions, &attr, argv.data(), env.data());
    EXPECT_EQ(rc, 0) << std::strerror(rc);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]})
      if (fd >= 0) close(fd);
    if (out == Out::kClosedPipe) {
      close(out_pipe[0]);  // the reader goes away at once
    } else if (out == Out::kPipe || out == Out::kFullablePipe || out == Out::kSmallPipe) {
      out_fd_ = out_pipe[0];
    } else if (out == Out::kPty) {
      out_fd_ = master_;
    }
    err_fd_ = err_pipe[0];
    if (rc != 0) pid_ = -1;
  }

  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_ == master_ ? -1 : input_, out_fd_ == master_ ? -1 : out_fd_, err_fd_,
                   master_, slave_})
      if (fd >= 0) close(fd);
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(input_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE) return;  // the program ended without reading it all
      ASSERT_GT(n, 0) << std::strerror(errno);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void CloseInput() {
    if (input_ >= 0 && input_ != master_) close(input_);
    input_ = -1;
  }

  // Closing the pty's master side hangs the terminal up, as a closed terminal window does.
  void HangUp() {
    if (master_ < 0) return;
    if (input_ == master_) input_ = -1;
    if (out_fd_ == master_) out_fd_ = -1;
    close(master_);
    master_ = -1;
  }

  void Signal(int sig) { ASSERT_EQ(kill(pid_, sig), 0); }

  // Reads standard output until it ends with `tail`.
  bool WaitForOutput(std::string_view tail) {
    const auto deadline = Clock::now() + kSafety;
    while (!std::string_view(out_).ends_with(tail)) {
      if (!Pump(deadline)) return false;
    }
    return true;
  }

  // Waits until the program has read everything written to its input so far: a synchronisation
  // on state, so that the next step is known to happen after that read.
  bool WaitInputTaken() {
    const int queue = master_ >= 0 && input_ == master_ ? slave_ : input_;
    const auto deadline = Clock::now() + kSafety;
    for (;;) {
      int waiting = 0;
      if (ioctl(queue, FIONREAD, &waiting) != 0) return false;
      if (waiting == 0) return true;
      if (Clock::now() > deadline) return false;
      Pump(Clock::now() + std::chrono::milliseconds(2));
    }
  }

  // Waits until the program has taken `sig` in hand (blocked to wait for it, or caught): what a
  // process can do about a signal that arrives while it is still being loaded is nothing.
  bool WaitReadyFor(int sig) {
    const auto deadline = Clock::now() + kSafety;
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    for (;;) {
      std::ifstream in(status);
      uint64_t taken = 0;
      for (std::string line; std::getline(in, line);)
        if (line.starts_with("SigBlk:") || line.starts_with("SigCgt:"))
          taken |= std::stoull(line.substr(7), nullptr, 16);
      if (taken & (uint64_t{1} << (sig - 1))) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Waits, without reading, until the program has filled its output pipe: until no line of the
  // menu (82 bytes at most) fits in.
  bool WaitOutputFull() {
    const auto deadline = Clock::now() + kSafety;
    for (;;) {
      int waiting = 0;
      if (ioctl(out_fd_, FIONREAD, &waiting) != 0) return false;
      if (waiting > kPipePage - 82) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Waits, without reading, until the program has filled its standard error pipe.
  bool WaitErrorFull() {
    const auto deadline = Clock::now() + kSafety;
    for (;;) {
      int waiting = 0;
      if (ioctl(err_fd_, FIONREAD, &waiting) != 0) return false;
      if (waiting > kPipePage - 82) return true;
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Reaps the program without reading anything it writes: the wait status, or -1 when it had
  // to be killed because it did not end.
  int WaitWithoutReading() {
    const auto deadline = Clock::now() + kSafety;
    int status = -1;
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  pid_t pid() const { return pid_; }
  // Sets the pty's window size, as a terminal window does when resized (SIGWINCH follows).
  void Resize(unsigned short cols, unsigned short rows) {
    winsize ws{};
    ws.ws_col = cols;
    ws.ws_row = rows;
    ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &ws), 0);
  }

  // Waits until the program has taken the terminal over: no line editing, and Ctrl+C no longer a
  // signal but a key.
  bool WaitForRawTerminal() {
    const auto deadline = Clock::now() + kSafety;
    for (;;) {
      termios t{};
      if (tcgetattr(slave_, &t) != 0) return false;
      if (!(t.c_lflag & (ICANON | ECHO | ISIG))) return true;
      if (Clock::now() > deadline) return false;
      Pump(Clock::now() + std::chrono::milliseconds(2));
    }
  }

  // Reads the outputs to their end and reaps the program; the wait status, or -1 when the
  // program had to be killed because it did not end.
  int Finish() {
    const auto deadline = Clock::now() + kSafety;
    int status = -1;
    for (;;) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        break;
      }
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end; stdout so far: " << out_;
        return -1;
      }
      Pump(Clock::now() + std::chrono::milliseconds(5));
    }
    // What the program wrote just before it ended is still in the pipes.
    while (Pump(Clock::now() + std::chrono::milliseconds(200))) {
    }
    return status;
  }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  termios pty_before() const { return pty_before_; }
  bool PtyNow(termios& t) const { return slave_ >= 0 && tcgetattr(slave_, &t) == 0; }

 private:
  // Reads what arrives on stdout and stderr, waiting for it until `until`; false when nothing
  // came by then or both have ended.
  bool Pump(Clock::time_point until) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int r = poll(fds, 2, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (r <= 0) return false;
    ReadFrom(fds[0], out_fd_, out_);
    ReadFrom(fds[1], err_fd_, err_);
    return out_fd_ >= 0 || err_fd_ >= 0;
  }

  void ReadFrom(const pollfd& p, int& fd, std::string& into) {
    if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // End of the pipe, or EIO from a pty whose last user has gone.
      if (fd != master_) close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int input_ = -1, out_fd_ = -1, err_fd_ = -1;
  int master_ = -1, slave_ = -1;
  termios pty_before_{};
  std::string out_, err_;
};

struct Result {
  int status = -1;
  std::string out, err;
};

// One run with all of `input` written and the pipe then closed.
Result RunWith(std::vector<std::string> args, std::string_view input) {
  Child child(std::move(args));
  child.Write(input);
  child.CloseInput();
  Result r;
  r.status = child.Finish();
  r.out = child.out();
  r.err = child.err();
  return r;
}

::testing::AssertionResult ExitedWith(int status, int code) {
  if (status == -1) return ::testing::AssertionFailure() << "did not end";
  if (WIFSIGNALED(status))
    return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != code)
    return ::testing::AssertionFailure() << "exit code " << WEXITSTATUS(status);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameTerminal(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0 ||
      cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b))
    return ::testing::AssertionFailure()
           << std::hex << "lflag " << a.c_lflag << " became " << b.c_lflag << ", iflag "
           << a.c_iflag << " became " << b.c_iflag;
  return ::testing::AssertionSuccess();
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::vector<std::string> kNone = {"--display=none"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t BigEndian32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}

struct Rgb {
  int r, g, b;
  auto operator<=>(const Rgb&) const = default;
};

// The picture as a viewer shows it.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<Rgb>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  pixels.clear();
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  return true;
}

// ---------------------------------------------------------------------------------------------
// Redirected standard input: each byte is one key, the end of input ends the program.

struct KeysCase {
  const char* name;
  std::string input;
  int menus;
};

std::string IgnoredInMenu() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    if (b != 27 && (b < '1' || b > '4')) s += static_cast<char>(b);
  return s;
}

std::string EveryByteEndsAnEffect() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += std::string("2") + static_cast<char>(b);
  return s;
}

std::string Repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(Binary, RedirectedKeysGiveTheMenuTranscript) {
  const KeysCase cases[] = {
      {"Esc", "\x1b", 1},
      {"empty input", "", 1},
      {"every ignored byte, then Esc", IgnoredInMenu() + "\x1b", 1},
      {"keys after Esc are never read",
       "\x1b"
       "2x",
       1},
      {"2x then Esc", "2x\x1b", 2},
      {"type-ahead through all four effects", "2x1y3z4w\x1b", 5},
      {"type-ahead far beyond the BIOS buffer", Repeat("2x", 40) + "\x1b", 41},
      {"keys across the reads of the input",
       std::string(4095, 'y') + "2x" + std::string(9000, 'y') + "2x\x1b", 3},
      {"every byte 0 to 255 ends an effect", EveryByteEndsAnEffect() + "\x1b", 257},
      {"end of input inside ScatterCircles", "2", 1},
      {"end of input inside GradientDiscs", "1", 1},
      {"end of input inside RippleRings", "3", 1},
      {"end of input inside SpotDiscs", "4", 1},
      {"end of input in the second menu", "2x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunWith(kNone, c.input);
    EXPECT_TRUE(ExitedWith(r.status, 0));
    EXPECT_EQ(r.out, Menus(c.menus));
    EXPECT_EQ(r.err, "");
  }
}

TEST(Binary, KeysArrivingLaterAreWaitedFor) {
  Child child(kNone);
  ASSERT_TRUE(child.WaitForOutput(kMenu));
  child.Write("2");
  ASSERT_TRUE(child.WaitInputTaken());
  child.Write("x");
  ASSERT_TRUE(child.WaitForOutput(Menus(2)));
  child.Write("\x1b");
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  EXPECT_EQ(child.out(), Menus(2));
}

TEST(Binary, ClosedStandardInputIsTheEndOfInput) {
  Child child(kNone, In::kClosed);
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  EXPECT_EQ(child.out(), kMenu);
  EXPECT_EQ(child.err(), "");
}

// ---------------------------------------------------------------------------------------------
// Standard output that goes nowhere.

TEST(Binary, ClosedOutputNeverKillsTheProgram) {
  struct {
    const char* name;
    std::vector<std::string> args;
    In in;
    Out out;
  } const cases[] = {
      {"reader gone at once", kNone, In::kPipe, Out::kClosedPipe},
      {"standard output closed", kNone, In::kPipe, Out::kClosed},
      {"reader gone, error report",
       {"--display=none", "--adapter=ega"},
       In::kPipe,
       Out::kClosedPipe},
      {"reader gone, help", {"--help"}, In::kPipe, Out::kClosedPipe},
      {"both closed", kNone, In::kClosed, Out::kClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.args, c.in, c.out);
    if (c.in == In::kPipe) {
      child.Write("2x2x\x1b");
      child.CloseInput();
    }
    EXPECT_TRUE(ExitedWith(child.Finish(), 0));
    EXPECT_EQ(child.err(), "");
  }
}

TEST(Binary, FullNonBlockingOutputLosesNothing) {
  Child child(kNone, In::kPipe, Out::kFullablePipe);
  // Far more menu text than the pipe holds.
  child.Write(Repeat("2x", 40) + "\x1b");
  child.CloseInput();
  ASSERT_TRUE(child.WaitOutputFull());
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  EXPECT_TRUE(child.out() == Menus(41))
      << child.out().size() << " bytes instead of " << Menus(41).size();
}

// ---------------------------------------------------------------------------------------------
// The error report of an adapter without the menu's mode.

const std::regex kReport(
    "\r\nIllegal function call in module NOCTURA  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

TEST(Binary, ErrorReportWhenRedirectedHasNoKeyWait) {
  std::string first;
  for (const char* adapter : {"ega", "ega", "mcga", "cga", "mono"}) {
    SCOPED_TRACE(adapter);
    // Keys waiting on the input must not be taken for the key press of a console.
    const Result r = RunWith({"--display=none", std::string("--adapter=") + adapter}, "2x\x1b");
    EXPECT_TRUE(ExitedWith(r.status, 0));
    EXPECT_TRUE(std::regex_match(r.out, kReport)) << r.out;
    EXPECT_EQ(r.out.find("Hit any key"), std::string::npos);
    EXPECT_EQ(r.err, "");
    // The same failing call, so the same place, whatever the adapter and run.
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first);
  }
}

TEST(Binary, ErrorReportWithOnlyInputOnTheConsoleEndsWithoutAKey) {
  Child child({"--display=none", "--adapter=ega"}, In::kPty, Out::kPipe);
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  EXPECT_TRUE(std::regex_match(child.out(), kReport)) << child.out();
  termios after{};
  ASSERT_TRUE(child.PtyNow(after));
  EXPECT_TRUE(SameTerminal(child.pty_before(), after));
}

TEST(Binary, ErrorReportWithOnlyOutputOnTheConsoleIsOnTheScreenAndEndsWithoutAKey) {
  const nl::test::TempFolder temp;
  const std::string shot = temp.path() + "report.png";
  Child child({"--display=none", "--adapter=ega", "--screenshot=" + shot}, In::kPipe, Out::kPty);
  // The input stays open and empty: the program must end without anything from it.
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  EXPECT_EQ(child.err(), "");
  int w = 0, h = 0;
  std::vector<Rgb> px;
  ASSERT_TRUE(ReadPng(shot, w, h, px));
  ASSERT_EQ(w * h, 720 * 400);
  // After its line end the report stands on the second row, in light grey; nothing else is drawn.
  int lit_row2 = 0, lit_elsewhere = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[static_cast<size_t>(y) * w + x] != Rgb{0, 0, 0})
        ++(y >= 16 && y < 32 ? lit_row2 : lit_elsewhere);
  EXPECT_GT(lit_row2, 0);
  EXPECT_EQ(lit_elsewhere, 0);
}

// ---------------------------------------------------------------------------------------------
// Options.

TEST(Binary, HelpAndVersion) {
  const Result help = RunWith({"--help"}, "");
  EXPECT_TRUE(ExitedWith(help.status, 0));
  EXPECT_TRUE(help.out.starts_with("Usage: nightlights")) << help.out;
  for (const char* option :
       {"--display=", "--adapter=", "--screenshot=", "--stats", "--help", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");

  const Result version = RunWith({"--version"}, "");
  EXPECT_TRUE(ExitedWith(version.status, 0));
  EXPECT_TRUE(std::regex_match(version.out, std::regex("nightlights [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(Binary, BadOptionsGiveOneLineTheUsageAndExitCode2) {
  const std::string usage = RunWith({"--help"}, "").out;
  ASSERT_FALSE(usage.empty());
  struct {
    std::vector<std::string> args;
    const char* named;  // what the line must name
  } const cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--display=foo"}, "--display"},
      {{"--display="}, "--display"},
      {{"--display"}, "--display"},
      {{"--adapter="}, "--adapter"},
      {{"--adapter=VGA"}, "--adapter"},
      {{"--adapter=hercules"}, "--adapter"},
      {{"--screenshot"}, "--screenshot"},
      {{"--screenshot="}, "--screenshot"},
      {{"--stats=yes"}, "--stats"},
      {{"--help=me"}, "--help"},
      {{"-h"}, "-h"},
      {{"menu"}, "menu"},
      {{"--display=none", "--nope"}, "--nope"},
      {{"--help", "--bogus"}, "--bogus"},
      {{"--version", "--adapter=x"}, "--adapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Esc waits on the input, so a program that started anyway would print its menu and end.
    const Result r = RunWith(c.args, "\x1b");
    EXPECT_TRUE(ExitedWith(r.status, 2));
    EXPECT_EQ(r.out, "");
    const size_t eol = r.err.find('\n');
    ASSERT_NE(eol, std::string::npos) << r.err;
    const std::string line = r.err.substr(0, eol);
    EXPECT_TRUE(line.starts_with("nightlights: ")) << line;
    EXPECT_NE(line.find(c.named), std::string::npos) << line;
    EXPECT_EQ(r.err.substr(eol + 1), usage);
  }
}

TEST(Binary, DisplayChoiceWithoutTerminalOrWindowSystem) {
  {
    SCOPED_TRACE("auto falls back to none");
    Child child({"--display=auto"}, In::kPipe, Out::kPipe, /*detached=*/true);
    child.Write("2x\x1b");
    child.CloseInput();
    EXPECT_TRUE(ExitedWith(child.Finish(), 0));
    EXPECT_EQ(child.out(), Menus(2));
    EXPECT_EQ(child.err(), "");
  }
  {
    SCOPED_TRACE("a terminal asked for and not there");
    Child child({"--display=terminal"}, In::kPipe, Out::kPipe, /*detached=*/true);
    child.Write("\x1b");
    child.CloseInput();
    // A fault of the host, not of the program: one line why, and not the exit code of a run.
    EXPECT_TRUE(ExitedWith(child.Finish(), 1));
    EXPECT_EQ(child.out(), "");
    const auto lines = Lines(child.err());
    ASSERT_EQ(lines.size(), 1u) << child.err();
    EXPECT_TRUE(lines[0].starts_with("nightlights: ")) << lines[0];
  }
}

// ---------------------------------------------------------------------------------------------
// Signals end the program through its end actions.

TEST(Binary, EndingSignalsEndWithExitCode0) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool in_effect : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (in_effect ? " in an effect" : " in the menu"));
      Child child({"--display=none", "--stats"});
      ASSERT_TRUE(child.WaitForOutput(kMenu));
      if (in_effect) {
        child.Write("2");
        // Once the key has been read the effect has begun.
        ASSERT_TRUE(child.WaitInputTaken());
      }
      child.Signal(sig);
      // The input stays open: only the signal can end the program.
      EXPECT_TRUE(ExitedWith(child.Finish(), 0));
      EXPECT_EQ(child.out(), kMenu);
      const auto lines = Lines(child.err());
      ASSERT_EQ(lines.size(), in_effect ? 1u : 0u) << child.err();
      if (in_effect) {
        EXPECT_TRUE(lines[0].starts_with("ScatterCircles: ")) << lines[0];
      }
    }
  }
}

TEST(Binary, EndingSignalsEndASaverRun) {
  // How a screen saver host ends it: a signal, at any moment, with the input left open.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Child child({"--display=none", "--effect=2", "--stats"});
    ASSERT_TRUE(child.WaitReadyFor(sig));
    child.Signal(sig);
    EXPECT_TRUE(ExitedWith(child.Finish(), 0));
    EXPECT_EQ(child.out(), "");
    const auto lines = Lines(child.err());
    ASSERT_LE(lines.size(), 1u) << child.err();
    if (!lines.empty()) {
      EXPECT_TRUE(lines[0].starts_with("ScatterCircles: ")) << lines[0];
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Standard input a terminal: a pseudo-terminal of the test's own, since CI has none.

TEST(BinaryTerminal, TypedKeysRunAnEffectAndTheTerminalIsGivenBack) {
  Child child({"--display=none", "--stats"}, In::kPty, Out::kPty);
  ASSERT_TRUE(child.WaitForRawTerminal());
  for (const char* key : {"2", "x", "\x1b"}) {
    child.Write(key);
    ASSERT_TRUE(child.WaitInputTaken()) << key;
  }
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  const auto lines = Lines(child.err());
  ASSERT_EQ(lines.size(), 1u) << child.err();
  EXPECT_TRUE(lines[0].starts_with("ScatterCircles: ")) << lines[0];
  // Nothing is shown: not even the typed keys are echoed.
  EXPECT_EQ(child.out(), "");
  termios after{};
  ASSERT_TRUE(child.PtyNow(after));
  EXPECT_TRUE(SameTerminal(child.pty_before(), after));
}

TEST(BinaryTerminal, CtrlCIsAKey) {
  Child child({"--display=none", "--stats"}, In::kPty, Out::kPty);
  ASSERT_TRUE(child.WaitForRawTerminal());
  // Ignored in the menu, ends the effect; were it a signal, the program would end with no effect
  // run, and were it no key, Esc would end the effect and the program would not end.
  for (const char* key : {"\x03", "2", "\x03", "\x1b"}) {
    child.Write(key);
    ASSERT_TRUE(child.WaitInputTaken());
  }
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  const auto lines = Lines(child.err());
  ASSERT_EQ(lines.size(), 1u) << child.err();
  EXPECT_TRUE(lines[0].starts_with("ScatterCircles: ")) << lines[0];
  termios after{};
  ASSERT_TRUE(child.PtyNow(after));
  EXPECT_TRUE(SameTerminal(child.pty_before(), after));
}

TEST(BinaryTerminal, EveryTypedByteEndsAnEffect) {
  // The menu text on a pipe tells when each effect has ended, so the keys never pile up beyond
  // what the BIOS buffer holds.
  Child child(kNone, In::kPty, Out::kPipe);
  ASSERT_TRUE(child.WaitForOutput(kMenu));
  ASSERT_TRUE(child.WaitForRawTerminal());
  // A byte above ASCII is an eight-bit terminal's Alt with a key; the PC's services drop Alt
  // with Enter, Esc, Tab, Backspace and the punctuation keys, so these need another key.
  const std::string dropped =
      "\x88\x89\x8d\x9b\x9c\x9d\xa2\xa7\xac\xae\xaf\xba\xbb\xbc\xbe\xbf"
      "\xdb\xdc\xdd\xe0\xfb\xfc\xfd\xfe\xff";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    child.Write(std::string("2") + c);
    if (dropped.find(c) != std::string::npos) child.Write("x");
    ASSERT_TRUE(child.WaitForOutput(Menus(b + 2))) << "byte " << b;
  }
  child.Write("\x1b");
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  EXPECT_TRUE(child.out() == Menus(257)) << child.out().size() << " bytes";
  termios after{};
  ASSERT_TRUE(child.PtyNow(after));
  EXPECT_TRUE(SameTerminal(child.pty_before(), after));
}

TEST(BinaryTerminal, KeysAreDecodedAsTheTerminalSendsThem) {
  // Without a display, keys typed on the terminal are still whole keys: the arrows and function
  // keys are ignored in the menu (as bytes, their Esc would end the program), any of them ends
  // an effect, and a lone Esc ends the program after its pause.
  Child child({"--display=none", "--stats"}, In::kPty, Out::kPty);
  ASSERT_TRUE(child.WaitForRawTerminal());
  const char* keys[] = {"\x1b[A", "\x1b[15~",
                        "\x1bOP", "\x1b[1;5D",   // Up, F5, F1, Ctrl+Left: the menu ignores them
                        "2",      "\x1b[B",      // ScatterCircles, ended by Down
                        "4",      "\xc3\xb8",    // SpotDiscs, ended by xterm's Alt+x
                        "3",      "\x1b[24;2~",  // RippleRings, ended by Shift+F12
                        "\x1b"};
  for (const char* key : keys) {
    child.Write(key);
    ASSERT_TRUE(child.WaitInputTaken()) << testing::PrintToString(std::string(key));
  }
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  const auto lines = Lines(child.err());
  ASSERT_EQ(lines.size(), 3u) << child.err();
  EXPECT_TRUE(lines[0].starts_with("ScatterCircles: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("SpotDiscs: ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("RippleRings: ")) << lines[2];
  termios after{};
  ASSERT_TRUE(child.PtyNow(after));
  EXPECT_TRUE(SameTerminal(child.pty_before(), after));
}

TEST(BinaryTerminal, SignalInAnEffectGivesTheTerminalBack) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Child child({"--display=none", "--stats"}, In::kPty, Out::kPty);
    ASSERT_TRUE(child.WaitForRawTerminal());
    child.Write("2");
    ASSERT_TRUE(child.WaitInputTaken());
    child.Signal(sig);
    EXPECT_TRUE(ExitedWith(child.Finish(), 0));
    termios after{};
    ASSERT_TRUE(child.PtyNow(after));
    EXPECT_TRUE(SameTerminal(child.pty_before(), after));
  }
}

TEST(BinaryTerminal, SignalDuringTheKeyWaitOfAnErrorReport) {
  // Both handles the console: the report waits for a key, which a signal stands in for.
  Child child({"--display=none", "--adapter=ega"}, In::kPty, Out::kPty);
  ASSERT_TRUE(child.WaitForRawTerminal());
  child.Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
  termios after{};
  ASSERT_TRUE(child.PtyNow(after));
  EXPECT_TRUE(SameTerminal(child.pty_before(), after));
}

TEST(BinaryTerminal, HangUpEndsTheProgram) {
  Child child(kNone, In::kPty, Out::kPty);
  ASSERT_TRUE(child.WaitForRawTerminal());
  child.HangUp();
  EXPECT_TRUE(ExitedWith(child.Finish(), 0));
}

// ---------------------------------------------------------------------------------------------
// --screenshot and --stats.

TEST(Binary, ScreenshotIsAPngOfTheModesOwnSize) {
  struct {
    const char* name;
    std::string adapter, input;
    uint32_t width, height;
  } const cases[] = {
      {"menu, text", "vga", "\x1b", 720, 400},
      {"ScatterCircles, mode 12", "vga", "2", 640, 480},
      {"RippleRings, mode 12", "vga", "3", 640, 480},
      {"GradientDiscs, mode 13", "vga", "1", 320, 200},
      {"SpotDiscs, mode 8", "vga", "4", 640, 200},
      {"error report, start-up text screen", "ega", "", 720, 400},
  };
  const nl::test::TempFolder temp;
  const std::string dir = temp.path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "shot.png";
    unlink(path.c_str());
    const Result r =
        RunWith({"--display=none", "--adapter=" + c.adapter, "--screenshot=" + path}, c.input);
    EXPECT_TRUE(ExitedWith(r.status, 0));
    EXPECT_EQ(r.err, "");
    const std::string png = ReadFile(path);
    ASSERT_GT(png.size(), 33u + 12u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(BigEndian32(png, 8), 13u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(BigEndian32(png, 16), c.width);
    EXPECT_EQ(BigEndian32(png, 20), c.height);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 3);  // indexed colour
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  }
}

TEST(Binary, ScreenshotShowsTheColoursOnTheScreen) {
  const nl::test::TempFolder temp;
  const std::string dir = temp.path();
  int w = 0, h = 0;
  std::vector<Rgb> px;
  {
    SCOPED_TRACE("the menu");
    // Standard output the console, so that the menu is on the screen and not on a pipe.
    Child child({"--display=none", "--screenshot=" + dir + "menu.png"}, In::kPipe, Out::kPty);
    child.Write("\x1b");
    child.CloseInput();
    ASSERT_TRUE(ExitedWith(child.Finish(), 0));
    ASSERT_TRUE(ReadPng(dir + "menu.png", w, h, px));
    ASSERT_EQ(w * h, 720 * 400);
    std::map<Rgb, int> bar, rest;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ++(y < 16 ? bar : rest)[px[static_cast<size_t>(y) * w + x]];
    // The title bar: bright white on blue, nothing else; below it light grey on black.
    EXPECT_EQ(bar.size(), 2u);
    EXPECT_GT(bar[(Rgb{0, 0, 170})], 0);
    EXPECT_GT(bar[(Rgb{255, 255, 255})], 0);
    EXPECT_EQ(rest.size(), 2u);
    EXPECT_GT(rest[(Rgb{0, 0, 0})], 0);
    EXPECT_GT(rest[(Rgb{170, 170, 170})], 0);
  }
  {
    SCOPED_TRACE("one pass of ScatterCircles");
    const Result r = RunWith({"--display=none", "--screenshot=" + dir + "circle.png"}, "2");
    ASSERT_TRUE(ExitedWith(r.status, 0));
    ASSERT_TRUE(ReadPng(dir + "circle.png", w, h, px));
    ASSERT_EQ(w * h, 640 * 480);
    std::map<Rgb, int> colours;
    for (const Rgb& p : px) ++colours[p];
    // Black and the one circle's colour, one of the 15 standard ones beside black.
    ASSERT_EQ(colours.size(), 2u);
    const Rgb circle = std::prev(colours.end())->first;
    for (int c : {circle.r, circle.g, circle.b})
      EXPECT_TRUE(c == 0 || c == 85 || c == 170 || c == 255) << c;
  }
}

TEST(Binary, ScreenshotThatCannotBeSavedIsFoundBeforeAnythingRuns) {
  const nl::test::TempFolder temp;
  const std::string dir = temp.path();
  for (const std::string& path : {dir + "no-such-folder/shot.png", dir, dir + "."}) {
    SCOPED_TRACE(path);
    const Result r = RunWith({"--display=none", "--screenshot=" + path}, "\x1b");
    EXPECT_TRUE(ExitedWith(r.status, 2));
    EXPECT_EQ(r.out, "") << "the menu ran";
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
  }
}

// A failing write leaves the path as it was, whatever it names, and says so with exit code 1.
TEST(Binary, FailedScreenshotDeletesNothing) {
  const nl::test::TempFolder temp;
  const std::string dir = temp.path();
  struct Case {
    std::string name, path;
    std::function<bool()> intact;
  };
  std::vector<Case> cases;
  ASSERT_EQ(symlink("/dev/full", (dir + "full-link").c_str()), 0);
  cases.push_back({"a link to /dev/full", dir + "full-link", [=] {
                     char target[64] = {};
                     return readlink((dir + "full-link").c_str(), target, sizeof target - 1) > 0 &&
                            std::string(target) == "/dev/full";
                   }});
  if (geteuid() == 0 && mknod((dir + "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    cases.push_back({"a copy of /dev/full", dir + "full", [=] {
                       struct stat st {};
                       return stat((dir + "full").c_str(), &st) == 0 && S_ISCHR(st.st_mode);
                     }});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunWith({"--display=none", "--screenshot=" + c.path}, "\x1b");
    EXPECT_TRUE(ExitedWith(r.status, 1));
    EXPECT_EQ(r.out, kMenu);
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(c.path), std::string::npos) << lines[0];
    EXPECT_TRUE(c.intact());
  }
}

// A link to a file that does not exist yet is written through, as a shell's redirection does: the
// target is made and the link stays; a loop of links is an error that leaves them as they were.
TEST(Binary, ScreenshotThroughALinkToNothingYetMakesItsTarget) {
  const nl::test::TempFolder temp;
  const std::string dir = temp.path();
  ASSERT_EQ(mkdir((dir + "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/new.png", (dir + "relative.png").c_str()), 0);
  ASSERT_EQ(symlink((dir + "sub/absolute.png").c_str(), (dir + "absolute.png").c_str()), 0);
  ASSERT_EQ(symlink("relative.png", (dir + "chain.png").c_str()), 0);
  ASSERT_EQ(symlink("loop-b", (dir + "loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (dir + "loop-b").c_str()), 0);
  const auto is_link = [&](const std::string& name) {
    struct stat st {};
    return lstat((dir + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  const struct {
    const char* link;
    const char* target;
  } cases[] = {{"relative.png", "sub/new.png"},
               {"absolute.png", "sub/absolute.png"},
               {"chain.png", "sub/new.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    unlink((dir + c.target).c_str());
    const Result r = RunWith({"--display=none", "--screenshot=" + dir + c.link}, "\x1b");
    EXPECT_TRUE(ExitedWith(r.status, 0)) << r.err;
    EXPECT_TRUE(is_link(c.link)) << "the link was replaced";
    EXPECT_EQ(ReadFile(dir + c.target).substr(1, 3), "PNG");
  }
  const Result r = RunWith({"--display=none", "--screenshot=" + dir + "loop-a"}, "\x1b");
  EXPECT_TRUE(ExitedWith(r.status, 2));
  EXPECT_NE(r.err.find("Too many levels of symbolic links"), std::string::npos) << r.err;
  EXPECT_TRUE(is_link("loop-a") && is_link("loop-b"));
}

TEST(Binary, ScreenshotReplacesAFileWholeAndWritesOtherTargetsDirectly) {
  const nl::test::TempFolder temp;
  const std::string dir = temp.path();
  {
    SCOPED_TRACE("an existing file, through a link to it");
    { std::ofstream(dir + "shot.png") << "precious"; }
    chmod((dir + "shot.png").c_str(), 0640);
    ASSERT_EQ(symlink("shot.png", (dir + "link.png").c_str()), 0);
    const Result r = RunWith({"--display=none", "--screenshot=" + dir + "link.png"}, "\x1b");
    EXPECT_TRUE(ExitedWith(r.status, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir + "shot.png").substr(1, 3), "PNG");
    struct stat st {};
    ASSERT_EQ(lstat((dir + "link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    ASSERT_EQ(stat((dir + "shot.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file stays behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 2);
  }
  {
    SCOPED_TRACE("standard output through a link");
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir + "stdout").c_str()), 0);
    const Result r = RunWith({"--display=none", "--screenshot=" + dir + "stdout"}, "\x1b");
    EXPECT_TRUE(ExitedWith(r.status, 0));
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.starts_with(kMenu));
    EXPECT_EQ(r.out.substr(kMenu.size(), 4), "\x89PNG");
    struct stat st {};
    EXPECT_EQ(lstat((dir + "stdout").c_str(), &st), 0) << "the link was removed";
  }
}

TEST(Binary, StatsGiveOneLinePerEffectRun) {
  const std::regex line(
      "([A-Za-z]+): ([0-9]+) passes, ([0-9]+) tones in [0-9]+\\.[0-9]{2} s, [0-9]+\\.[0-9] "
      "tones/s");
  struct {
    std::string input;
    std::vector<std::string> names;
    std::vector<int> tones;  // of each run; every run here is ended in its first pass
  } const cases[] = {
      {"2", {"ScatterCircles"}, {1}},
      {"3", {"RippleRings"}, {6}},
      {"4", {"SpotDiscs"}, {1}},
      {"1", {"GradientDiscs"}, {0}},  // the first ring's key test meets the end of input
      {"\x1b", {}, {}},
      {"2x4x3x1x\x1b",
       {"ScatterCircles", "SpotDiscs", "RippleRings", "GradientDiscs"},
       {1, 1, 6, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = RunWith({"--display=none", "--stats"}, c.input);
    EXPECT_TRUE(ExitedWith(r.status, 0));
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), c.names.size()) << r.err;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
      EXPECT_EQ(m[1], c.names[i]);
      EXPECT_EQ(m[2], "1");
      EXPECT_EQ(m[3], std::to_string(c.tones[i]));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Output that nobody takes, and signals at every moment.

TEST(Binary, EndingSignalsEndTheProgramWhileItsOutputIsBlocked) {
  const nl::test::TempFolder temp;
  const std::string dir = temp.path();
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  enum class Blocked { kStdout, kStderr, kScreenshotFifo };
  for (const Blocked where : {Blocked::kStdout, Blocked::kStderr, Blocked::kScreenshotFifo}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " with output blocked on " +
                   (where == Blocked::kStdout   ? "standard output"
                    : where == Blocked::kStderr ? "standard error"
                                                : "a FIFO"));
      std::vector<std::string> args = {"--display=none"};
      if (where == Blocked::kStderr) args.push_back("--stats");
      if (where == Blocked::kScreenshotFifo) args.push_back("--screenshot=" + dir + "fifo");
      Child child(args, In::kPipe, where == Blocked::kStdout ? Out::kSmallPipe : Out::kPipe, false,
                  where == Blocked::kStderr);
      // Far more menus or statistics lines than a page holds.
      child.Write(Repeat("2x", 200) + (where == Blocked::kStdout ? "" : "\x1b"));
      if (where != Blocked::kStdout) child.CloseInput();
      if (where == Blocked::kStdout) {
        ASSERT_TRUE(child.WaitOutputFull());
      } else if (where == Blocked::kStderr) {
        ASSERT_TRUE(child.WaitErrorFull());
      } else {
        ASSERT_TRUE(child.WaitForOutput(Menus(201)));
      }
      child.Signal(sig);
      const int status = child.WaitWithoutReading();
      // A screenshot that found no reader is not saved, and that is said.
      EXPECT_TRUE(ExitedWith(status, where == Blocked::kScreenshotFifo ? 1 : 0));
    }
  }
}

TEST(Binary, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    Child child({option}, In::kPipe, Out::kDevFull);
    EXPECT_TRUE(ExitedWith(child.Finish(), 1));
    const auto lines = Lines(child.err());
    ASSERT_EQ(lines.size(), 1u) << child.err();
    EXPECT_TRUE(lines[0].starts_with("nightlights: ")) << lines[0];
  }
}

TEST(Binary, AHugeBadValueIsEchoedCutShort) {
  const std::string value(100'000, 'v');
  for (const std::string& arg : {"--display=" + value, "--" + value, "--adapter=" + value}) {
    const Result r = RunWith({arg}, "");
    EXPECT_TRUE(ExitedWith(r.status, 2));
    const std::string line = r.err.substr(0, r.err.find('\n'));
    EXPECT_LT(line.size(), 300u);
    EXPECT_NE(line.find("vvv..."), std::string::npos) << line;
  }
}

// Signals whose default ends the process: the terminal is given back first, then the process
// ends of that signal.
TEST(BinaryTerminal, EverySignalThatKillsGivesTheTerminalBackFirst) {
  // No core files from the signals that dump one.
  const rlimit no_core{0, 0};
  rlimit before{};
  getrlimit(RLIMIT_CORE, &before);
  setrlimit(RLIMIT_CORE, &no_core);
  const char* term = std::getenv("TERM");
  const std::string saved_term = term ? term : "";
  setenv("TERM", "xterm-256color", 1);
  // A sanitizer build must let the crash signals do what they do by default.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved_asan = asan ? asan : "";
  const char* kDefaults =
      "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
  setenv("ASAN_OPTIONS", (saved_asan.empty() ? kDefaults : saved_asan + ":" + kDefaults).c_str(),
         1);
  const char* tsan = std::getenv("TSAN_OPTIONS");
  const std::string saved_tsan = tsan ? tsan : "";
  setenv("TSAN_OPTIONS", (saved_tsan.empty() ? kDefaults : saved_tsan + ":" + kDefaults).c_str(),
         1);
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGVTALRM,
                  SIGPROF, SIGPWR, SIGIO, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    Child child({"--display=terminal", "--colors=16"}, In::kPty, Out::kPty);
    ASSERT_TRUE(child.WaitForRawTerminal());
    child.Write("2");
    ASSERT_TRUE(child.WaitInputTaken());
    child.Signal(sig);
    const int status = child.Finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    termios after{};
    ASSERT_TRUE(child.PtyNow(after));
    EXPECT_TRUE(SameTerminal(child.pty_before(), after));
    // Cursor, colours and autowrap given back after the last of our output (a typed key may
    // still be echoed after it, once the terminal is cooked again).
    const std::string restore = "\x1b[0m\x1b[?7h\x1b[?25h";
    const size_t at = child.out().rfind(restore);
    EXPECT_TRUE(at != std::string::npos &&
                child.out().find('\x1b', at + restore.size()) == std::string::npos)
        << "the output ends with "
        << child.out().substr(child.out().size() - std::min<size_t>(child.out().size(), 300));
  }
  if (saved_term.empty())
    unsetenv("TERM");
  else
    setenv("TERM", saved_term.c_str(), 1);
  if (saved_asan.empty())
    unsetenv("ASAN_OPTIONS");
  else
    setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
  if (saved_tsan.empty())
    unsetenv("TSAN_OPTIONS");
  else
    setenv("TSAN_OPTIONS", saved_tsan.c_str(), 1);
  setrlimit(RLIMIT_CORE, &before);
}

// The largest window size there is: the picture goes into the top left 2000x1000 cells in bounded
// memory, the program takes its keys, and Esc ends it with exit code 0, the terminal as found.
TEST(BinaryTerminal, AHugeTerminalIsDrawnInBoundedMemory) {
  const char* term = std::getenv("TERM");
  const std::string saved_term = term ? term : "";
  setenv("TERM", "xterm-256color", 1);
  {
    Child child({"--display=terminal", "--colors=16"}, In::kPty, Out::kPty);
    child.Resize(65535, 65535);
    ASSERT_TRUE(child.WaitForRawTerminal());
    child.Write("2");
    ASSERT_TRUE(child.WaitInputTaken());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Write("x");
    ASSERT_TRUE(child.WaitInputTaken());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Write("\x1b");
    const int status = child.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.out().find("Main Menu"), std::string::npos);
    termios after{};
    ASSERT_TRUE(child.PtyNow(after));
    EXPECT_TRUE(SameTerminal(child.pty_before(), after));
  }
  if (saved_term.empty())
    unsetenv("TERM");
  else
    setenv("TERM", saved_term.c_str(), 1);
}

// Job control as a shell does it: the program in a process group of its own in the foreground of
// its terminal, under a parent in the same session (a group without one is never stopped).
TEST(BinaryTerminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  EnsureStdFds();
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  int pid_pipe[2];
  MakePipe(pid_pipe);
  std::string binary = NIGHTLIGHTS_BINARY, display = "--display=terminal", colors = "--colors=16";
  char* argv[] = {binary.data(), display.data(), colors.data(), nullptr};
  std::vector<std::string> env_strings = {"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  const pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execve(argv[0], argv, env.data());
      _exit(127);
    }
    setpgid(job, job);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(slave, job);
    [[maybe_unused]] ssize_t n = write(pid_pipe[1], &job, sizeof job);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
  }
  close(pid_pipe[1]);
  pid_t job = -1;
  ASSERT_EQ(read(pid_pipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
  close(pid_pipe[0]);

  std::string out;
  const auto pump = [&] {
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
  };
  // Polls `done` while reading the terminal, until the safety limit.
  const auto wait_for = [&](const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kSafety;
    while (Clock::now() < deadline) {
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  const auto raw = [&] {
    termios t{};
    return tcgetattr(slave, &t) == 0 && !(t.c_lflag & (ICANON | ECHO));
  };
  const auto state = [&] {
    std::ifstream in("/proc/" + std::to_string(job) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
  };

  ASSERT_TRUE(wait_for(raw));
  ASSERT_TRUE(wait_for([&] { return out.find("Main Menu") != std::string::npos; }));
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(sig));
    kill(job, sig);
    ASSERT_TRUE(wait_for([&] { return state() == 'T'; }));
    pump();
    termios now{};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_TRUE(SameTerminal(before, now));
    EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[?7h\x1b[?25h")) << "cursor, colours, autowrap";
    const size_t mark = out.size();
    kill(job, SIGCONT);
    ASSERT_TRUE(wait_for(raw));
    // The whole screen drawn again, the cursor hidden.
    ASSERT_TRUE(wait_for([&] {
      const std::string after = out.substr(mark);
      return after.find("\x1b[2J") != std::string::npos &&
             after.find("Main Menu") != std::string::npos &&
             after.find("\x1b[?25l") != std::string::npos;
    }));
  }
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return waitpid(shell, &status, WNOHANG) == shell; }));
  EXPECT_TRUE(ExitedWith(status, 0));
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameTerminal(before, after));
  close(master);
  close(slave);
}

}  // namespace
