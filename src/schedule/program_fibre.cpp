/*
 * Runs a program as a fibre whose waits record their deadline or awaited object and suspend; Due()
 * reads that record from outside, and Step() resumes the wait, which tests its condition again.
 */
#include "schedule/program_fibre.h"

namespace nl::schedule {

ProgramFibre::ProgramFibre(std::unique_ptr<pc::Clock> host) : host_(std::move(host)) {}

void ProgramFibre::Start(std::function<void()> body) {
  fibre_ = std::make_unique<host::Fibre>(std::move(body));
  started_ = false;
  due_ns_ = pc::kNoDeadline;
  waiting_ = nullptr;
}

bool ProgramFibre::Due() {
  if (!fibre_ || fibre_->done()) return false;
  // No wait is recorded before the first step, so this alone makes a new program due.
  if (!started_) return true;
  return host_->NowNs() >= due_ns_ || (waiting_ && waiting_->Ready());
}

void ProgramFibre::Step() {
  if (!fibre_ || fibre_->done()) return;
  started_ = true;
  fibre_->Resume();
}

bool ProgramFibre::done() const { return fibre_ && fibre_->done(); }

void ProgramFibre::SleepUntilNs(int64_t deadline_ns) {
  if (!fibre_ || !fibre_->inside()) return host_->SleepUntilNs(deadline_ns);
  // Step() resumes without asking Due(), so an early resume must suspend again.
  while (host_->NowNs() < deadline_ns) {
    due_ns_ = deadline_ns;
    fibre_->Suspend();
  }
  due_ns_ = pc::kNoDeadline;
}

void ProgramFibre::WaitUntilNs(pc::Waitable& w, int64_t deadline_ns) {
  if (!fibre_ || !fibre_->inside()) return host_->WaitUntilNs(w, deadline_ns);
  while (!w.Ready() && (deadline_ns == pc::kNoDeadline || host_->NowNs() < deadline_ns)) {
    waiting_ = &w;
    due_ns_ = deadline_ns;
    fibre_->Suspend();
  }
  // Left set, this would have Due() query an object that may be gone once the caller returns.
  waiting_ = nullptr;
  due_ns_ = pc::kNoDeadline;
}

}  // namespace nl::schedule
