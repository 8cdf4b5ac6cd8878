// The window frontend on SDL's dummy video driver: what its events do to the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "frontend/window/sdl_keys.h"
#include "frontend/window/window.h"
#include "pc/machine.h"
#include "support/memory_handles.h"

namespace {

// The event starts zeroed, so key, modifiers and repeat flag are its only details; the scancode
// and window ID stay 0.
SDL_Event KeyDown(SDL_Keycode key, uint16_t mod, bool repeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

class WindowFrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before Open, because SDL picks its video driver when video starts; with "dummy" the
    // tests need no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    window_ = nl::frontend::WindowFrontend::Open(&error);
    ASSERT_TRUE(window_) << error;
  }
  void TearDown() override {
    // The window goes first, while the driver setting it was opened under still stands.
    window_.reset();
    unsetenv("SDL_VIDEODRIVER");
  }

  // Runs the window with events queued: a program thread waits for the stop the events ask for.
  void RunWith(std::initializer_list<SDL_Event> events) { RunOn(m_, events); }
  // Queues the events first, so Run meets them in order. One of them, or one already queued, must
  // lead to a stop request, or the program thread loops for good and the join never returns.
  void RunOn(nl::pc::Machine& m, std::initializer_list<SDL_Event> events) {
    for (SDL_Event e : events) SDL_PushEvent(&e);
    nl::frontend::ProgramDone done;
    std::thread program([&] {
      // Each wait is limited to 100 ms, so the stop flag is looked at again even when no key
      // arrives.
      while (!m.stop_requested())
        m.keyboard.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
      done.Set();
    });
    // Run stays on the thread that opened the window, as SDL expects of event handling; the other
    // thread plays the program.
    window_->Run(m, done);
    program.join();
  }

  nl::pc::Machine m_{nl::pc::AdapterKind::kVga, std::make_unique<nl::pc::RealClock>(),
                     std::make_unique<nl::pc::MemoryHandles>(true, true)};
  std::unique_ptr<nl::frontend::WindowFrontend> window_;
};

TEST_F(WindowFrontendTest, RepeatsPushAgainAndWindowKeysPushNothing) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // The press and the repeat of A give one word each; Alt+Enter and Shift alone give none;
  // Shift+F1 gives 0x54 with character 0, though flagged as a repeat.
  RunWith({KeyDown(SDLK_a, KMOD_NONE, false), KeyDown(SDLK_a, KMOD_NONE, true),
           KeyDown(SDLK_RETURN, KMOD_LALT, false), KeyDown(SDLK_LSHIFT, KMOD_LSHIFT, false),
           KeyDown(SDLK_F1, KMOD_LSHIFT, true), quit});
  EXPECT_TRUE(m_.stop_requested());
  EXPECT_EQ(m_.keyboard.Pop(), (nl::pc::KeyWord{0x1E, 'a'}));
  EXPECT_EQ(m_.keyboard.Pop(), (nl::pc::KeyWord{0x1E, 'a'}));
  EXPECT_EQ(m_.keyboard.Pop(), (nl::pc::KeyWord{0x54, 0}));
  EXPECT_TRUE(m_.keyboard.Empty());
}

TEST_F(WindowFrontendTest, ClosingTheWindowAsksTheProgramToStop) {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(window_->window());
  RunWith({close});
  EXPECT_TRUE(m_.stop_requested());
  EXPECT_TRUE(m_.keyboard.Empty());
}

// A full BIOS buffer drops the key, as the PC does, and the window goes on.
TEST_F(WindowFrontendTest, KeysBeyondTheBufferAreDropped) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // One press and 19 repeats, queued ahead of the quit. The test shows dropping only while
  // kCapacity is below 20.
  for (int i = 0; i < 20; ++i) {
    SDL_Event e = KeyDown(SDLK_x, KMOD_NONE, i > 0);
    SDL_PushEvent(&e);
  }
  RunWith({quit});
  int keys = 0;
  while (m_.keyboard.Pop()) ++keys;
  EXPECT_EQ(keys, static_cast<int>(nl::pc::KeyBuffer::kCapacity));
}

// The relative fields stay 0, so a move shows only in the absolute positions.
SDL_Event Motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event Mouse(uint32_t type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

// The standalone saver's mouse ends the program as the space bar does, once; jitter where the
// pointer first showed is no move, and without mouse_ends the mouse does nothing.
TEST_F(WindowFrontendTest, TheMouseEndsAsTheSpaceBarOnce) {
  struct Case {
    const char* name;
    bool mouse_ends;
    std::initializer_list<SDL_Event> events;
    int spaces;
  };
  // Distance counts from the first position, per axis: 4 pixels is jitter, 5 is a move. In
  // "jitter", (14, 6) to (6, 14) is 8 on each axis, yet both lie 4 from (10, 10).
  const Case cases[] = {
      {"button, no mouse_ends",
       false,
       {Motion(10, 10), Motion(200, 10), Mouse(SDL_MOUSEBUTTONDOWN)},
       0},
      {"jitter", true, {Motion(10, 10), Motion(14, 6), Motion(6, 14)}, 0},
      {"a move", true, {Motion(10, 10), Motion(15, 10)}, 1},
      {"a move up", true, {Motion(10, 10), Motion(10, 5)}, 1},
      {"the first place is no move", true, {Motion(300, 300)}, 0},
      {"a button", true, {Mouse(SDL_MOUSEBUTTONDOWN)}, 1},
      {"the wheel", true, {Mouse(SDL_MOUSEWHEEL)}, 1},
      {"all of them",
       true,
       {Motion(10, 10), Motion(100, 100), Mouse(SDL_MOUSEBUTTONDOWN), Mouse(SDL_MOUSEWHEEL)},
       1},
  };
  const nl::pc::KeyWord space = nl::frontend::KeyActionFor(SDLK_SPACE, KMOD_NONE).word;
  ASSERT_EQ(space, (nl::pc::KeyWord{0x39, 0x20}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closed before the next Open; assignment alone would keep the old window alive until the new
    // one existed.
    window_.reset();
    std::string error;
    window_ = nl::frontend::WindowFrontend::Open(&error, {.mouse_ends = c.mouse_ends});
    ASSERT_TRUE(window_) << error;
    // A new machine for each case, so an earlier stop request or leftover key can't affect it.
    nl::pc::Machine m{nl::pc::AdapterKind::kVga, std::make_unique<nl::pc::RealClock>(),
                      std::make_unique<nl::pc::MemoryHandles>(true, true)};
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Copied because an initializer_list can't grow, and the quit must come last.
    std::vector<SDL_Event> events(c.events);
    events.push_back(quit);
    for (SDL_Event& e : events) SDL_PushEvent(&e);
    // The vector can't be passed as an initializer_list, so its events are already queued and the
    // list is empty.
    RunOn(m, {});
    int spaces = 0;
    while (const auto word = m.keyboard.Pop()) {
      EXPECT_EQ(*word, space);
      ++spaces;
    }
    EXPECT_EQ(spaces, c.spaces);
  }
}

TEST(WindowOpen, NoDisplayIsOneClearReason) {
  const char* display = std::getenv("DISPLAY");
  // Copied before the environment changes, which may invalidate getenv's pointer.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // A driver left set here, such as "dummy", could open without any display.
  unsetenv("SDL_VIDEODRIVER");
  std::string error;
  EXPECT_FALSE(nl::frontend::WindowFrontend::Open(&error));
  EXPECT_NE(error.find("no graphical display"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
