// FNV-1a hashing: the 64-bit change-detection hash (one value per step, from
// the project's start value) and the 32-bit form with the standard basis.
#pragma once

#include <cstddef>
#include <cstdint>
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

constexpr uint32_t fnv1a32(std::span<const uint8_t> bytes, uint32_t hash = fnv1a32_start) {
  for (uint8_t b : bytes) hash = fnv1a32_step(hash, b);
  return hash;
}

}  // namespace util
