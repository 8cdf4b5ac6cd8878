// SDL loaded when the window first calls it rather than with the module: our own pixels drawn
// into someone else's window without a GPU (a screen saver's, under X) use no SDL at all, and
// then never map it and the some 45 libraries it links (about 4 ms of a start of 17 here).
//
// Each SDL function the window calls is defined here, under SDL's own declaration (so that the
// compiler checks the signature), and calls SDL's own through a pointer found when SDL is loaded.
// Only the module is built with this file; the tests and benchmarks link SDL itself. A call the
// list lacks leaves the module with an undefined symbol, and the program then refuses to load it
// (e2e.window_module names the function).
//
// Hints are the settings SDL reads when its video starts: one set before SDL is loaded is kept
// and handed to SDL, in the order set, when it is loaded. SDL_InitSubSystem loads it, and says
// through SDL_GetError why it could not be.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Every SDL function the window calls but the three written out below: what it gives, its name,
// its parameters and the arguments passed on.
// clang-format off
#define NL_SDL_CALLS(X) \
  X(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window* window, int index, Uint32 flags), (window, index, flags)) \
  X(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer* renderer, Uint32 format, int access, int w, int h), (renderer, format, access, w, h)) \
  X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags), (title, x, y, w, h, flags)) \
  X(SDL_Window*, SDL_CreateWindowFrom, (const void* data), (data)) \
  X(void, SDL_DestroyRenderer, (SDL_Renderer* renderer), (renderer)) \
  X(void, SDL_DestroyTexture, (SDL_Texture* texture), (texture)) \
  X(void, SDL_DestroyWindow, (SDL_Window* window), (window)) \
  X(Uint8, SDL_EventState, (Uint32 type, int state), (type, state)) \
  X(SDL_GLContext, SDL_GL_GetCurrentContext, (), ()) \
  X(void*, SDL_GL_GetProcAddress, (const char* proc), (proc)) \
  X(int, SDL_GetCurrentDisplayMode, (int displayIndex, SDL_DisplayMode* mode), (displayIndex, mode)) \
  X(const char*, SDL_GetCurrentVideoDriver, (), ()) \
  X(int, SDL_GetDisplayBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect)) \
  X(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect)) \
  X(Uint32, SDL_GetGlobalMouseState, (int* x, int* y), (x, y)) \
  X(int, SDL_GetNumVideoDisplays, (), ()) \
  X(int, SDL_GetRendererInfo, (SDL_Renderer* renderer, SDL_RendererInfo* info), (renderer, info)) \
  X(int, SDL_GetRendererOutputSize, (SDL_Renderer* renderer, int* w, int* h), (renderer, w, h)) \
  X(int, SDL_GetWindowDisplayIndex, (SDL_Window* window), (window)) \
  X(Uint32, SDL_GetWindowFlags, (SDL_Window* window), (window)) \
  X(void, SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h)) \
  X(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window* window, SDL_SysWMinfo* info), (window, info)) \
  X(int, SDL_LockTexture, (SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch), (texture, rect, pixels, pitch)) \
  X(int, SDL_PeepEvents, (SDL_Event* events, int numevents, SDL_eventaction action, Uint32 minType, Uint32 maxType), (events, numevents, action, minType, maxType)) \
  X(int, SDL_PollEvent, (SDL_Event* event), (event)) \
  X(void, SDL_PumpEvents, (), ()) \
  X(int, SDL_PushEvent, (SDL_Event* event), (event)) \
  X(int, SDL_QueryTexture, (SDL_Texture* texture, Uint32* format, int* access, int* w, int* h), (texture, format, access, w, h)) \
  X(void, SDL_QuitSubSystem, (Uint32 flags), (flags)) \
  X(Uint32, SDL_RegisterEvents, (int numevents), (numevents)) \
  X(int, SDL_RenderClear, (SDL_Renderer* renderer), (renderer)) \
  X(int, SDL_RenderCopy, (SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect), (renderer, texture, srcrect, dstrect)) \
  X(int, SDL_RenderFillRect, (SDL_Renderer* renderer, const SDL_Rect* rect), (renderer, rect)) \
  X(void, SDL_RenderPresent, (SDL_Renderer* renderer), (renderer)) \
  X(int, SDL_SetRenderDrawColor, (SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a), (renderer, r, g, b, a)) \
  X(int, SDL_SetRenderTarget, (SDL_Renderer* renderer, SDL_Texture* texture), (renderer, texture)) \
  X(int, SDL_SetTextureScaleMode, (SDL_Texture* texture, SDL_ScaleMode scaleMode), (texture, scaleMode)) \
  X(int, SDL_SetWindowFullscreen, (SDL_Window* window, Uint32 flags), (window, flags)) \
  X(int, SDL_ShowCursor, (int toggle), (toggle)) \
  X(void, SDL_ShowWindow, (SDL_Window* window), (window)) \
  X(void, SDL_StopTextInput, (), ()) \
  X(void, SDL_UnionRect, (const SDL_Rect* A, const SDL_Rect* B, SDL_Rect* result), (A, B, result)) \
  X(void, SDL_UnlockTexture, (SDL_Texture* texture), (texture)) \
  X(int, SDL_WaitEvent, (SDL_Event* event), (event)) \
  X(int, SDL_WaitEventTimeout, (SDL_Event* event, int timeout), (event, timeout))
// clang-format on

namespace {

enum Call : int {
#define NL_SDL_INDEX(type, name, parameters, arguments) k##name,
  NL_SDL_CALLS(NL_SDL_INDEX)
#undef NL_SDL_INDEX
      kSDL_SetHint,
  kSDL_InitSubSystem,
  kSDL_GetError,
  kCalls
};

constexpr const char* kNames[kCalls] = {
#define NL_SDL_NAME(type, name, parameters, arguments) #name,
    NL_SDL_CALLS(NL_SDL_NAME)
#undef NL_SDL_NAME
        "SDL_SetHint",
    "SDL_InitSubSystem",
    "SDL_GetError",
};

// SDL, once loaded: process-wide, as the library and SDL's own state are.
struct Library {
  std::once_flag once;
  std::string error;  // why it could not be loaded
  void* calls[kCalls] = {};
  std::mutex hints_mutex;
  bool loaded = false;  // under hints_mutex
  // Set before it was loaded: the name, and the value unless none (the hint's default again).
  std::vector<std::pair<std::string, std::optional<std::string>>> hints;
};

Library& Sdl() {
  static Library library;
  return library;
}

bool Load() {
  Library& sdl = Sdl();
  std::call_once(sdl.once, [&sdl] {
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      sdl.error = std::string("cannot load SDL: ") + (why ? why : "libSDL2-2.0.so.0");
      return;
    }
    for (int i = 0; i < kCalls; ++i) {
      sdl.calls[i] = dlsym(handle, kNames[i]);
      if (!sdl.calls[i]) {
        sdl.error = std::string("cannot load SDL: it has no ") + kNames[i];
        return;
      }
    }
    const auto set_hint = reinterpret_cast<decltype(&SDL_SetHint)>(sdl.calls[kSDL_SetHint]);
    std::lock_guard lock(sdl.hints_mutex);
    for (const auto& [name, value] : sdl.hints)
      set_hint(name.c_str(), value ? value->c_str() : nullptr);
    sdl.hints.clear();
    sdl.loaded = true;
  });
  return sdl.error.empty();
}

// SDL's own function; only SDL_InitSubSystem comes first, and it fails when SDL cannot be
// loaded, so that a window never goes further. Should another call come first all the same, the
// program ends with the reason rather than calling nothing.
template <class Function>
Function Real(Call call) {
  if (!Load()) {
    std::fprintf(stderr, "nightlights: %s (for %s)\n", Sdl().error.c_str(), kNames[call]);
    _exit(1);
  }
  return reinterpret_cast<Function>(Sdl().calls[call]);
}

}  // namespace

#define NL_SDL_DEFINE(type, name, parameters, arguments) \
  extern "C" type name parameters { return Real<decltype(&::name)>(k##name) arguments; }
NL_SDL_CALLS(NL_SDL_DEFINE)
#undef NL_SDL_DEFINE

extern "C" SDL_bool SDL_SetHint(const char* name, const char* value) {
  Library& sdl = Sdl();
  {
    std::lock_guard lock(sdl.hints_mutex);
    if (!sdl.loaded) {
      if (!name) return SDL_FALSE;
      sdl.hints.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      return SDL_TRUE;
    }
  }
  return Real<decltype(&::SDL_SetHint)>(kSDL_SetHint)(name, value);
}

extern "C" int SDL_InitSubSystem(Uint32 flags) {
  return Load() ? Real<decltype(&::SDL_InitSubSystem)>(kSDL_InitSubSystem)(flags) : -1;
}

extern "C" const char* SDL_GetError() {
  return Load() ? Real<decltype(&::SDL_GetError)>(kSDL_GetError)() : Sdl().error.c_str();
}
