#include "host/fibre.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define NL_ASAN_FIBRES 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define NL_TSAN_FIBRES 1
#endif

namespace nl::host {

struct Fibre::State {
  std::function<void()> body;
  ucontext_t fibre{}, caller{};
  void* stack = nullptr;  // with a guard page below it
  size_t mapped = 0, stack_bytes = 0;
  bool running = false, finished = false;
  std::exception_ptr thrown;
#if NL_ASAN_FIBRES
  void* fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  size_t caller_size = 0;
#endif
#if NL_TSAN_FIBRES
  void* tsan_fibre = nullptr;
  void* tsan_caller = nullptr;
#endif
};

namespace {

// swapcontext() made of its two halves: ASan takes swapcontext() itself for something it may
// not follow, and says so on standard error; the halves it leaves alone, and the switch of
// stacks is told to it below.
void Swap(ucontext_t& from, const ucontext_t& to) {
  volatile bool back = false;
  getcontext(&from);
  if (!back) {
    back = true;
    setcontext(&to);
  }
}

// Into and out of the fibre, with what the sanitizers must know of a change of stacks.
void SwitchIn(Fibre::State& s) {
#if NL_TSAN_FIBRES
  s.tsan_caller = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(s.tsan_fibre, 0);
#endif
#if NL_ASAN_FIBRES
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, static_cast<char*>(s.stack), s.stack_bytes);
  Swap(s.caller, s.fibre);
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
  Swap(s.caller, s.fibre);
#endif
}

void SwitchOut(Fibre::State& s, bool last) {
#if NL_TSAN_FIBRES
  __tsan_switch_to_fiber(s.tsan_caller, 0);
#endif
#if NL_ASAN_FIBRES
  // Leaving for good, the fibre's fake stack can go.
  __sanitizer_start_switch_fiber(last ? nullptr : &s.fake_stack, s.caller_bottom, s.caller_size);
  Swap(s.fibre, s.caller);
  __sanitizer_finish_switch_fiber(s.fake_stack, &s.caller_bottom, &s.caller_size);
#else
  (void)last;
  Swap(s.fibre, s.caller);
#endif
}

void Start(unsigned hi, unsigned lo) {
  auto* s = reinterpret_cast<Fibre::State*>((static_cast<uintptr_t>(hi) << 32) | lo);
#if NL_ASAN_FIBRES
  __sanitizer_finish_switch_fiber(nullptr, &s->caller_bottom, &s->caller_size);
#endif
  try {
    s->body();
  } catch (...) {
    s->thrown = std::current_exception();
  }
  s->finished = true;
  SwitchOut(*s, true);
}

}  // namespace

Fibre::Fibre(std::function<void()> body, size_t stack_bytes) : s_(std::make_unique<State>()) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  s_->body = std::move(body);
  s_->stack_bytes = (stack_bytes + page - 1) / page * page;
  s_->mapped = s_->stack_bytes + page;
  void* at = mmap(nullptr, s_->mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  // An overflow of the stack faults at once instead of writing over what lies below it.
  mprotect(at, page, PROT_NONE);
  s_->stack = static_cast<char*>(at) + page;
  getcontext(&s_->fibre);
  s_->fibre.uc_stack.ss_sp = s_->stack;
  s_->fibre.uc_stack.ss_size = s_->stack_bytes;
  s_->fibre.uc_link = nullptr;
  const auto p = reinterpret_cast<uintptr_t>(s_.get());
  makecontext(&s_->fibre, reinterpret_cast<void (*)()>(Start), 2, static_cast<unsigned>(p >> 32),
              static_cast<unsigned>(p & 0xFFFFFFFFu));
#if NL_TSAN_FIBRES
  s_->tsan_fibre = __tsan_create_fiber(0);
#endif
}

Fibre::~Fibre() {
#if NL_TSAN_FIBRES
  __tsan_destroy_fiber(s_->tsan_fibre);
#endif
  munmap(static_cast<char*>(s_->stack) - (s_->mapped - s_->stack_bytes), s_->mapped);
}

bool Fibre::Resume() {
  if (s_->finished || s_->running) return !s_->finished;
  s_->running = true;
  SwitchIn(*s_);
  s_->running = false;
  if (s_->thrown) std::rethrow_exception(std::exchange(s_->thrown, nullptr));
  return !s_->finished;
}

void Fibre::Suspend() {
  if (!s_->running) return;
  SwitchOut(*s_, false);
}

bool Fibre::inside() const { return s_->running; }

bool Fibre::done() const { return s_->finished; }

}  // namespace nl::host
