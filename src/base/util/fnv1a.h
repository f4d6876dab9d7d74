// FNV-1a hashing: the 64-bit change-detection hash (one value per step, from
// the project's start value) and the 32-bit form with the standard basis.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace util {

inline constexpr uint64_t fnv1a64_start = 0x14650fb0739d0383ull;
inline constexpr uint64_t fnv1a64_prime = 0x100000001b3ull;
inline constexpr uint32_t fnv1a32_start = 0x811c9dc5u;
inline constexpr uint32_t fnv1a32_prime = 16777619u;

// One step: the value is xored in whole (a byte, a 16-bit or a 32-bit value),
// then the hash is multiplied by the prime, modulo 2^64.
constexpr uint64_t fnv1a64_step(uint64_t hash, uint64_t value) {
  return (hash ^ value) * fnv1a64_prime;
}

constexpr uint32_t fnv1a32_step(uint32_t hash, uint32_t value) {
  return (hash ^ value) * fnv1a32_prime;
}

// Byte by byte over a buffer, continuing from `hash`.
constexpr uint64_t fnv1a64(std::span<const uint8_t> bytes, uint64_t hash = fnv1a64_start) {
  for (uint8_t b : bytes) hash = fnv1a64_step(hash, b);
  return hash;
}

// The prime's inverse modulo 2^64 (the prime is odd): a step undone is
// (hash * inverse) ^ value.
inline constexpr uint64_t fnv1a64_inverse_prime = [] {
  uint64_t inverse = fnv1a64_prime;  // right in the low three bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - fnv1a64_prime * inverse;
  return inverse;
}();
static_assert(fnv1a64_prime * fnv1a64_inverse_prime == 1);

// Whether fnv1a64 over the bytes of `parts` in order, from `start`, gives
// `hash`. The first half of the bytes is hashed forwards from `start` and the
// second backwards from `hash`, and the two must meet: the same answer as
// hashing all of it, from two chains that run side by side.
inline bool fnv1a64_matches(std::initializer_list<std::span<const uint8_t>> parts, uint64_t hash,
                            uint64_t start = fnv1a64_start) {
  const std::span<const std::span<const uint8_t>> all(parts.begin(), parts.size());
  size_t total = 0;
  for (std::span<const uint8_t> part : all) total += part.size();
  size_t forward_left = total / 2;
  size_t backward_left = total - forward_left;
  uint64_t forward = start;
  uint64_t backward = hash;
  size_t forward_part = 0, forward_at = 0;              // the next byte forwards
  size_t backward_part = all.size(), backward_end = 0;  // one past the next byte backwards
  while (backward_left > 0) {
    while (backward_end == 0) {
      --backward_part;
      backward_end = all[backward_part].size();
    }
    const uint8_t* back = all[backward_part].data() + backward_end;
    if (forward_left == 0) {  // an odd total: one byte more backwards
      backward = (backward * fnv1a64_inverse_prime) ^ back[-1];
      --backward_left;
      --backward_end;
      continue;
    }
    while (forward_at == all[forward_part].size()) {
      ++forward_part;
      forward_at = 0;
    }
    const uint8_t* front = all[forward_part].data() + forward_at;
    const size_t run =
        std::min({forward_left, all[forward_part].size() - forward_at, backward_end});
    for (size_t k = 0; k < run; ++k) {
      forward = (forward ^ front[k]) * fnv1a64_prime;
      backward = (backward * fnv1a64_inverse_prime) ^ back[-1 - static_cast<std::ptrdiff_t>(k)];
    }
    forward_left -= run;
    backward_left -= run;
    forward_at += run;
    backward_end -= run;
  }
  return forward == backward;
}

constexpr uint32_t fnv1a32(std::span<const uint8_t> bytes, uint32_t hash = fnv1a32_start) {
  for (uint8_t b : bytes) hash = fnv1a32_step(hash, b);
  return hash;
}

}  // namespace util
