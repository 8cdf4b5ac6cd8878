// The page's entry points: the script makes a page from the URL's options, then calls it at each
// animation frame, key, tap and resize, and reads what it reports from the wasm's memory. Calls
// that step the program return nothing: a call that resumes the fibre loses its return value.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/options.h"
#include "frontend/web/page.h"
#include "program/effects.h"
#include "program/program.h"

namespace {

using nl::frontend::WebPage;

constexpr int64_t kNsPerDay = 86'400'000'000'000;

struct PageOptions {
  nl::pc::AdapterKind adapter = nl::pc::AdapterKind::kVga;
  int effect = 0;  // as Options::effect
  bool fps = false;
  std::string error;
};

// The URL's query, without its '?': effect=1..4|random, adapter=vga|ega|mcga|cga|mono, fps.
PageOptions ParseQuery(std::string_view query) {
  static constexpr struct {
    std::string_view name;
    nl::pc::AdapterKind kind;
  } kAdapters[] = {
      {"vga", nl::pc::AdapterKind::kVga},   {"ega", nl::pc::AdapterKind::kEga},
      {"mcga", nl::pc::AdapterKind::kMcga}, {"cga", nl::pc::AdapterKind::kCga},
      {"mono", nl::pc::AdapterKind::kMono},
  };
  PageOptions o;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
    if (name == "fps") {
      o.fps = value.empty() || value == "1" || value == "on";
    } else if (name == "effect") {
      if (value == "random") {
        o.effect = nl::kRandomEffect;
      } else if (value.size() == 1 && nl::FindEffect(value[0])) {
        o.effect = value[0] - '0';
      } else {
        o.error = "effect must be random or a menu key of an effect";
      }
    } else if (name == "adapter") {
      bool known = false;
      for (const auto& a : kAdapters)
        if (a.name == value) {
          o.adapter = a.kind;
          known = true;
        }
      if (!known) o.error = "adapter must be one of vga, ega, mcga, cga, mono";
    }
  }
  return o;
}

}  // namespace

extern "C" {

// A page for the URL's query and a random word (for effect=random); nullptr when an option is
// bad, with the reason in `error` (`error_size` bytes, ended by a zero).
EMSCRIPTEN_KEEPALIVE WebPage* nl_open(const char* query, double random_word, char* error,
                                      int error_size) {
  const PageOptions o = ParseQuery(query ? query : "");
  if (!o.error.empty()) {
    const size_t n = std::min(o.error.size(), static_cast<size_t>(std::max(error_size - 1, 0)));
    o.error.copy(error, n);
    if (error_size > 0) error[n] = '\0';
    return nullptr;
  }
  // effect=random as --effect=random chooses: one of the table's, by the word.
  const auto effects = nl::Effects();
  const int effect =
      o.effect != nl::kRandomEffect
          ? o.effect
          : effects[static_cast<uint64_t>(random_word) % effects.size()].menu_key - '0';
  WebPage::Setup setup;
  setup.adapter = o.adapter;
  setup.fps = o.fps;
  setup.program = [effect](nl::pc::Machine& m) {
    return effect ? nl::RunEffect(m, effect) : nl::RunProgram(m);
  };
  return new WebPage(std::move(setup));
}

EMSCRIPTEN_KEEPALIVE void nl_close(WebPage* page) { delete page; }

EMSCRIPTEN_KEEPALIVE void nl_resize(WebPage* page, int width, int height) {
  page->Resize(width, height);
}

// One animation frame. `sample_ms` is performance.now(), `hidden_ms` the time the tab spent
// hidden so far, `origin_ms` performance.timeOrigin and `tz_minutes` the local offset west of
// UTC: both clocks come from the one sample, in whole nanoseconds, so they keep one offset.
EMSCRIPTEN_KEEPALIVE void nl_frame(WebPage* page, double sample_ms, double hidden_ms,
                                   double origin_ms, double tz_minutes) {
  const int64_t sample_ns = std::llround(sample_ms * 1e6);
  const int64_t mono_ns = sample_ns - std::llround(hidden_ms * 1e6);
  const int64_t wall_ns =
      std::llround(origin_ms * 1e6) + sample_ns - std::llround(tz_minutes * 60e9);
  const int64_t local_ns = ((wall_ns % kNsPerDay) + kNsPerDay) % kNsPerDay;
  page->Frame(mono_ns, local_ns);
}

// Modifier bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock. Returns what the key was:
// 0 nothing, 1 a PC key, 2 full screen, 3 a screenshot.
EMSCRIPTEN_KEEPALIVE int nl_key(WebPage* page, const char* code, const char* key, int mods) {
  const nl::frontend::WebModifiers m{(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0,
                                     (mods & 8) != 0, (mods & 16) != 0};
  return static_cast<int>(page->Key(code ? code : "", key ? key : "", m));
}

EMSCRIPTEN_KEEPALIVE void nl_tap(WebPage* page, int x, int y) { page->Tap(x, y); }

EMSCRIPTEN_KEEPALIVE void nl_capture(WebPage* page) { page->Capture(); }

EMSCRIPTEN_KEEPALIVE const nl::frontend::PageReport* nl_report(WebPage* page) {
  return &page->report();
}

EMSCRIPTEN_KEEPALIVE const char* nl_text(WebPage* page) { return page->ScreenText().c_str(); }

EMSCRIPTEN_KEEPALIVE double nl_run_tones(WebPage* page) {
  return static_cast<double>(page->RunTones());
}

EMSCRIPTEN_KEEPALIVE double nl_run_seconds(WebPage* page) { return page->RunSeconds(); }

}  // extern "C"
