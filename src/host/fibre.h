#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

// A body that runs on the stack of its own, on the thread that resumes it, until it suspends
// itself or returns: the program on the display's thread, which then wakes once a frame for both.
namespace nl::host {

class Fibre {
 public:
  explicit Fibre(std::function<void()> body, size_t stack_bytes = 1 << 20);
  ~Fibre();
  Fibre(const Fibre&) = delete;
  Fibre& operator=(const Fibre&) = delete;

  // Runs the body until it calls Suspend() or returns; false once it has returned. What the body
  // threw is thrown here.
  bool Resume();
  // From inside the body: back to where Resume() was called.
  void Suspend();
  // Whether the calling code runs inside this fibre's body.
  bool inside() const;
  bool done() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace nl::host
