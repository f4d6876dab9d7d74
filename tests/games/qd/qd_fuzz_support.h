// What the racing game's fuzz harnesses share: the xorshift stream that
// seeds the memory they lay out, and the check that stops a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qd_test {

struct random_bytes {
  uint32_t x;
  uint32_t next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
};

// Prints "<harness>: <what>" and aborts when the condition fails.
inline void fuzz_check(bool condition, const char* harness, const char* what) {
  if (!condition) {
    std::fprintf(stdout, "%s: %s\n", harness, what);
    std::abort();
  }
}

}  // namespace qd_test
