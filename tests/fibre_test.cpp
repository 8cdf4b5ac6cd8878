// The fibre the display's loop runs the program on: turns taken in order, what the body throws,
// and a stack of its own that takes deep calls.
#include "host/fibre.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nl::host::Fibre;

TEST(Fibre, TakesTurnsWithItsCaller) {
  std::string trace;
  Fibre* self = nullptr;
  Fibre f([&] {
    trace += 'a';
    EXPECT_TRUE(self->inside());
    self->Suspend();
    trace += 'c';
    self->Suspend();
    trace += 'e';
  });
  self = &f;
  EXPECT_FALSE(f.inside());
  EXPECT_TRUE(f.Resume());
  trace += 'b';
  EXPECT_TRUE(f.Resume());
  trace += 'd';
  EXPECT_FALSE(f.Resume());
  EXPECT_TRUE(f.done());
  EXPECT_FALSE(f.Resume());  // ended: nothing more runs
  EXPECT_EQ(trace, "abcde");
  f.Suspend();  // outside the body: nothing to suspend
}

TEST(Fibre, WhatTheBodyThrowsComesOutOfResume) {
  Fibre* self = nullptr;
  Fibre f([&] {
    self->Suspend();
    throw std::runtime_error("from the body");
  });
  self = &f;
  EXPECT_TRUE(f.Resume());
  EXPECT_THROW(f.Resume(), std::runtime_error);
  EXPECT_TRUE(f.done());
}

// Calls n deep, each with a frame of its own on the fibre's stack, suspending at the bottom.
int Deep(Fibre& f, int n) {
  volatile char frame[512];
  frame[0] = static_cast<char>(n);
  if (n == 0) {
    f.Suspend();
    return frame[0];
  }
  return Deep(f, n - 1) + frame[0] - frame[0] + 1;
}

TEST(Fibre, ItsStackTakesDeepCalls) {
  int result = -1;
  Fibre* self = nullptr;
  Fibre f([&] { result = Deep(*self, 1000); });  // about 0.6 MiB of the 1 MiB
  self = &f;
  EXPECT_TRUE(f.Resume());
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(f.Resume());
  EXPECT_EQ(result, 1000);
}

TEST(Fibre, ManyLiveAtOnce) {
  constexpr int kCount = 20;
  int turns[kCount] = {};
  std::vector<std::unique_ptr<Fibre>> fibres;
  for (int i = 0; i < kCount; ++i) {
    fibres.push_back(nullptr);
    fibres.back() = std::make_unique<Fibre>([&, i] {
      for (int k = 0; k < 3; ++k) {
        ++turns[i];
        fibres[static_cast<size_t>(i)]->Suspend();
      }
    });
  }
  for (int round = 0; round < 4; ++round)
    for (auto& f : fibres) f->Resume();
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(turns[i], 3);
  for (auto& f : fibres) EXPECT_TRUE(f->done());
}

}  // namespace
