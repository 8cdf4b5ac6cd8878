#include "frontend/window/events.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "display/printable.h"
#include "display/render.h"
#include "frontend/screenshot.h"
#include "frontend/window/sdl_keys.h"
#include "frontend/window/window.h"
#include "pc/keyboard_layout.h"

namespace nl::frontend {
namespace {

// Where the pointer is: on the screen where the video driver can say, so that a window manager
// moving the window under a pointer at rest moves nothing; else in the window.
SDL_Point PointerPlace(const SDL_Event& e) {
  SDL_Point at{e.motion.x, e.motion.y};
  const char* driver = SDL_GetCurrentVideoDriver();
  if (e.type == SDL_MOUSEMOTION && driver && std::string_view(driver) == "x11")
    SDL_GetGlobalMouseState(&at.x, &at.y);
  return at;
}

}  // namespace

bool MousePolicy::Ends(const SDL_Event& e, int x, int y) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      return hand_.Moved(x, y);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
      return hand_.Pressed();
    default:
      return false;
  }
}

void WindowFrontend::HandleEvent(const SDL_Event& e, pc::Machine& m) {
  switch (e.type) {
    case SDL_QUIT:
      m.RequestStop();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) m.RequestStop();
      // Moves, the pointer and the focus change nothing that is shown.
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
          e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
        flags_.redraw = true;
      break;
    case SDL_SYSWMEVENT:
      if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) break;
      // Another client destroyed our window: the end, as if it had been closed.
      if (e.syswm.msg->msg.x11.event.type == DestroyNotify &&
          e.syswm.msg->msg.x11.event.xdestroywindow.window == target_.x_window)
        flags_.window_destroyed = true;
      // Monitors came or went: the window has followed them, and each is drawn afresh.
      if (target_.span.Take(e.syswm.msg->msg.x11.event)) flags_.redraw = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      by_renderer_.DropTextures();
      flags_.redraw = true;
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
      // The mouse in a screen saver daemon's window is the daemon's.
      // Else it presses the key that ends an effect: a space, once.
      if (setup_.mouse_ends && !setup_.foreign_window) {
        const SDL_Point at = PointerPlace(e);
        if (mouse_.Ends(e, at.x, at.y))
          pc::PressKey(m.keyboard, pc::KeyStroke{pc::Key::kSpace, {}, 0});
      }
      break;
    case SDL_KEYDOWN: {
      // Keys in a screen saver daemon's window are the daemon's.
      if (setup_.foreign_window) break;
      const KeyAction action = KeyActionFor(e.key.keysym.sym, e.key.keysym.mod);
      switch (action.kind) {
        case KeyAction::Kind::kKey:
          // A held key repeats into the buffer, as the keyboard's typematic does.
          m.keyboard.Push(action.word);
          break;
        case KeyAction::Kind::kToggleFullscreen:
          if (!e.key.repeat) {
            ToggleFullscreen(target_);
            flags_.redraw = true;
          }
          break;
        case KeyAction::Kind::kScreenshot:
          if (!e.key.repeat) SaveScreenshot(m);
          break;
        case KeyAction::Kind::kNone:
          break;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace nl::frontend
