#include "host/random.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace nl::host {

uint64_t RandomWord() {
  uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word))
    return word;
  // No entropy yet (early boot) or no getrandom: the process and the moment still differ.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  word = static_cast<uint64_t>(ts.tv_nsec) ^ static_cast<uint64_t>(ts.tv_sec) << 30 ^
         static_cast<uint64_t>(getpid()) << 40;
  // A mix, so that neighbouring pids and moments give unrelated words.
  word ^= word >> 33;
  word *= 0xff51afd7ed558ccdULL;
  word ^= word >> 33;
  return word;
}

}  // namespace nl::host
