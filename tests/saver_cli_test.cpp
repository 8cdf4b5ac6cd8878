// The built program in saver mode, from the outside: options, exit codes, what it draws.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Each test starts the built binary as a child process through RunNightlights and judges it by
// exit code, captured standard output and error and, for the effects, the screenshot it saves.
// ReadPng reduces that screenshot to its size and a count of lit pixels, so the effect tests don't
// depend on the exact picture. The child gets this process's environment, which is how the last
// two tests hand it a variable: they set it before the run and unset it afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  // It also stays -1 when the pipe or the spawn fails, or when a signal ends the child.
  int exit_code = -1;  // -1: killed, it did not end by itself
  std::string out, err;
};

// Runs the program with `input` on a pipe that stays open until it ends: only a key can end it,
// not the end of input. A run that has not ended after `limit` is killed.
Outcome RunNightlights(const std::vector<std::string>& args, const std::string& input,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
  const fs::path dir = fs::temp_directory_path();
  // The process id keeps test processes running at the same time apart; runs within one process
  // reuse the names, so they must follow one another.
  const fs::path out = dir / ("saver_cli_out_" + std::to_string(getpid()));
  const fs::path err = dir / ("saver_cli_err_" + std::to_string(getpid()));
  int pipe_fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child, which gets just the copy made
  // on descriptor 0.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv_s = {NIGHTLIGHTS_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in argv_s, which must stay unchanged until the spawn; the
  // list has to end with a null pointer.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, NIGHTLIGHTS_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  Outcome result;
  if (spawned != 0) {
    close(pipe_fds[1]);
    return result;
  }
  // A child that exits before reading, as after an option error, would otherwise let the write
  // below kill the test process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) [[maybe_unused]]
    ssize_t n = write(pipe_fds[1], input.data(), input.size());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls every 10 ms and
  // can enforce the limit.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child; the -1 set next keeps its status from being read as an exit code.
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Closed after the child is gone, so it can't have met the end of input.
  close(pipe_fds[1]);
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return result;
}

struct Picture {
  unsigned width = 0, height = 0;
  size_t lit = 0;  // pixels that are not black
};

Picture ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  // On failure the picture stays 0 by 0 with nothing lit, which fails the caller's size checks.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format: 320 by 200 at 3
  // bytes a pixel is 192000 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return p;
  p.width = image.width;
  p.height = image.height;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] || rgb[i + 1] || rgb[i + 2]) ++p.lit;
  return p;
}

struct EffectCase {
  int number;
  const char* name;
  unsigned width, height;
};

class SaverCliTest : public ::testing::TestWithParam<EffectCase> {};

TEST_P(SaverCliTest, DrawsTheEffectAndEndsAtTheFirstKey) {
  const EffectCase& c = GetParam();
  const fs::path shot =
      fs::temp_directory_path() / ("saver_cli_" + std::to_string(getpid()) + "_" + c.name + ".png");
  const Outcome r = RunNightlights({"--display=none", "--effect=" + std::to_string(c.number),
                                    "--stats", "--screenshot=" + shot.string()},
                                   "x");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");  // no menu
  // --stats: exactly the one run of this effect.
  EXPECT_EQ(r.err.rfind(std::string(c.name) + ": 1 passes, ", 0), 0u) << r.err;
  // Together with the prefix check at position 0, a single newline rules out statistics for a
  // second run.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const Picture p = ReadPng(shot);
  fs::remove(shot);
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_GT(p.lit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Effects, SaverCliTest,
                         ::testing::Values(EffectCase{1, "GradientDiscs", 320, 200},
                                           EffectCase{2, "ScatterCircles", 640, 480},
                                           EffectCase{3, "RippleRings", 640, 480},
                                           EffectCase{4, "SpotDiscs", 640, 200}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SaverCli, UnknownEffectIsAnOptionError) {
  // 5 and 0 lie just outside the range 1 to 4, and "two" is not a number.
  for (const char* bad : {"--effect=5", "--effect=0", "--effect=two"}) {
    // With no key sent and the pipe held open, the program has to exit by itself; otherwise it is
    // killed after 20 seconds and the code is -1.
    const Outcome r = RunNightlights({"--display=none", bad}, "");
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_EQ(r.out, "");
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(first.find(bad), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage: nightlights"), std::string::npos) << r.err;
  }
}

TEST(SaverCli, HelpNamesTheEffectOption) {
  const Outcome r = RunNightlights({"--help"}, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("--effect=1|2|3|4"), std::string::npos);
}

}  // namespace

namespace {

// XSCREENSAVER_WINDOW only matters where a window may be shown; --display=none runs as always.
TEST(SaverCli, DaemonWindowVariableIgnoredWithoutTheWindowDisplay) {
  setenv("XSCREENSAVER_WINDOW", "not-a-window", 1);
  const Outcome r = RunNightlights({"--display=none", "--effect=2", "--stats"}, "x");
  // Unset before the checks, so later tests in this process don't pass it on to their children.
  unsetenv("XSCREENSAVER_WINDOW");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("ScatterCircles: 1 passes, ", 0), 0u) << r.err;
}

// Where a window may be shown, a variable that names no window is one line and exit code 1.
TEST(SaverCli, DaemonWindowVariableThatIsNoId) {
  setenv("XSCREENSAVER_WINDOW", "not-a-window", 1);
  const Outcome r = RunNightlights({"--display=window", "--effect=2"}, "x");
  unsetenv("XSCREENSAVER_WINDOW");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "nightlights: XSCREENSAVER_WINDOW is not a window id: 'not-a-window'\n");
}

}  // namespace
