// The fibre in a browser: the page has no getcontext/setcontext, and Asyncify's fibres unwind the
// body's stack into a buffer and wind it back at the next Resume().
#include "host/fibre.h"

#include <emscripten/fiber.h>

#include <utility>
#include <vector>

namespace nl::host {

struct Fibre::State {
  std::function<void()> body;
  emscripten_fiber_t fibre{}, caller{};
  std::vector<char> stack, fibre_unwound, caller_unwound;
  bool running = false, finished = false;
  std::exception_ptr thrown;
};

namespace {

// What the program's deepest wait keeps of its calls while it is unwound.
constexpr size_t kUnwoundBytes = 256 * 1024;

void Start(void* arg) {
  auto* s = static_cast<Fibre::State*>(arg);
  try {
    s->body();
  } catch (...) {
    s->thrown = std::current_exception();
  }
  s->finished = true;
  emscripten_fiber_swap(&s->fibre, &s->caller);
}

}  // namespace

Fibre::Fibre(std::function<void()> body, size_t stack_bytes) : s_(std::make_unique<State>()) {
  s_->body = std::move(body);
  s_->stack.resize(stack_bytes);
  s_->fibre_unwound.resize(kUnwoundBytes);
  s_->caller_unwound.resize(kUnwoundBytes);
  emscripten_fiber_init(&s_->fibre, Start, s_.get(), s_->stack.data(), s_->stack.size(),
                        s_->fibre_unwound.data(), s_->fibre_unwound.size());
}

Fibre::~Fibre() = default;

bool Fibre::Resume() {
  if (s_->finished || s_->running) return !s_->finished;
  s_->running = true;
  emscripten_fiber_init_from_current_context(&s_->caller, s_->caller_unwound.data(),
                                             s_->caller_unwound.size());
  emscripten_fiber_swap(&s_->caller, &s_->fibre);
  s_->running = false;
  if (s_->thrown) std::rethrow_exception(std::exchange(s_->thrown, nullptr));
  return !s_->finished;
}

void Fibre::Suspend() {
  if (!s_->running) return;
  emscripten_fiber_swap(&s_->fibre, &s_->caller);
}

bool Fibre::inside() const { return s_->running; }

bool Fibre::done() const { return s_->finished; }

}  // namespace nl::host
