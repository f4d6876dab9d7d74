// The long case sets (random-program differentials, processor vectors, fuzz
// corpora) run whole in the plain build. The sanitizer build, several times
// slower, runs a fixed sample of them, the same cases every run: every
// `sample_step`-th case of a list, counted from the first, and the first
// part of a generated stream. The build sets KX_TEST_SAMPLE (tests/CMakeLists.txt).
#pragma once

#include <cstddef>

#ifndef KX_TEST_SAMPLE
#define KX_TEST_SAMPLE 1
#endif

namespace kx_test {

inline constexpr size_t sample_step = KX_TEST_SAMPLE;
static_assert(sample_step >= 1);

// Whether the case at `index` of a list is run.
constexpr bool in_sample(size_t index) {
  return index % sample_step == 0;
}

// How many of a stream's `count` generated cases are run (at least one).
constexpr int sampled(int count) {
  const int part = count / static_cast<int>(sample_step);
  return part > 0 ? part : 1;
}

}  // namespace kx_test
