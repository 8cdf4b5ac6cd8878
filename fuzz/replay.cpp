// Replays a fuzz target without libFuzzer, for a bounded number of inputs, so that the
// sanitizer builds run it in the test suite with any compiler:
//   nightlights_fuzz_keys RUNS SEED
// Inputs are built from pieces a terminal sends (escape sequences, their prefixes, UTF-8 and
// control bytes) and plain random bytes, each cut into random pieces by the target itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::atol(argv[1]) : 10000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
  static const char* kPieces[] = {"\x1b",
                                  "\x1b[",
                                  "\x1b[1;",
                                  "\x1b[1;5",
                                  "A",
                                  "~",
                                  "\x1bO",
                                  "P",
                                  "\x1b[15~",
                                  "\x1b[1;5D",
                                  "\x1b[200~",
                                  "\x1b[201~",
                                  "\x1b[<0;10;10M",
                                  "\x1b[M",
                                  "\x1b[?1;2c",
                                  "\x1b]",
                                  "\x07",
                                  "\x1b\\",
                                  "\xc3",
                                  "\xa9",
                                  "\xe2\x82\xac",
                                  "\xf0\x9f\x98\x80",
                                  "\x80",
                                  "\xff",
                                  "\x03",
                                  "\x7f",
                                  "\x00",
                                  "\x1b[0n",
                                  "\x1b[4;570;800t",
                                  "\x1b[5;1R",
                                  "\x1b[?2026;2$y",
                                  ";",
                                  "9",
                                  "\x1b[99999999999999999999A",
                                  "\x1b\x1b[A",
                                  "\x1bx"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> input;
  for (long run = 0; run < runs; ++run) {
    input.clear();
    input.push_back(static_cast<uint8_t>(rng()));  // the target's piece sizes
    const int parts = static_cast<int>(rng() % 40);
    for (int p = 0; p < parts; ++p) {
      if (rng() % 4 == 0) {
        const int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) input.push_back(static_cast<uint8_t>(rng()));
      } else {
        const std::string piece = kPieces[rng() % std::size(kPieces)];
        // Each piece's bytes, \0 included where it is one.
        input.insert(input.end(), piece.begin(), piece.end());
        if (piece.empty()) input.push_back(0);
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%ld inputs\n", runs);
  return 0;
}
