// Reads of the game's memory from the hooks: the RAM and ROM pages as the
// board maps them and the display lists (no read filter runs again, nothing
// outside the images is touched), the V60's registers as the board holds them, and the small
// vector and matrix helpers the scene records use.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/karvex.h"

namespace game::zph {

using vec3 = std::array<float, 3>;
using mat3 = std::array<float, 9>;  // row-major

// The display lists (0x600000-0x61ffff), which the game's list commands are
// read back from, are words of the board's two lists.
inline constexpr uint32_t list_first = 0x600000;
inline constexpr uint32_t list_end = 0x620000;

inline uint8_t list_byte(const karvex& board, uint32_t address) {
  const uint32_t offset = address - list_first;
  const std::vector<uint16_t>& list = board.display_lists()[(offset >> 16) & 1];
  const uint32_t index = (offset & 0xffff) >> 1;
  const uint16_t word = index < list.size() ? list[index] : 0;
  return static_cast<uint8_t>((address & 1) ? word >> 8 : word);
}

inline uint32_t mem32(const karvex& board, uint32_t address) {
  address &= 0xffffff;
  if (address + 4 <= list_first || address >= list_end) [[likely]]
    return board.read_memory32(address);
  uint32_t value = 0;
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t a = (address + n) & 0xffffff;
    value |=
        uint32_t{a >= list_first && a < list_end ? list_byte(board, a)
                                                 : static_cast<uint8_t>(board.read_memory32(a))}
        << (8 * n);
  }
  return value;
}
inline uint16_t mem16(const karvex& board, uint32_t address) {
  return static_cast<uint16_t>(mem32(board, address));
}
inline uint8_t mem8(const karvex& board, uint32_t address) {
  return static_cast<uint8_t>(mem32(board, address));
}
inline float mem_float(const karvex& board, uint32_t address) {
  return std::bit_cast<float>(mem32(board, address));
}

// General register n (0-31) and the program counter.
inline uint32_t reg(const karvex& board, int n) {
  return board.cpu().m_reg[n & 31];
}
inline uint32_t program_counter(const karvex& board) {
  return board.cpu().m_reg[v60_reg::pc];
}
// Rn + k as a 24-bit address.
inline uint32_t reg_address(const karvex& board, int n, uint32_t k) {
  return (reg(board, n) + k) & 0xffffff;
}

// Shifts by a count the game supplies: counts of 32 or more shift everything out.
inline int32_t shift_right(int32_t value, uint32_t count) {
  return count >= 32 ? (value < 0 ? -1 : 0) : value >> count;
}
inline int32_t shift_left(int32_t value, uint32_t count) {
  return count >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(value) << count);
}

// Sums and differences of cell numbers the game supplies, wrapping as the
// V60's registers do.
inline int32_t plus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t minus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// A float the game supplies as a whole number in int32 range; none otherwise.
inline std::optional<int32_t> whole(double value) {
  if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(value);
}

inline bool finite(const vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline mat3 multiply(const mat3& a, const mat3& b) {
  mat3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  return out;
}

// The row vector v times m.
inline vec3 times(const vec3& v, const mat3& m) {
  return {v[0] * m[0] + v[1] * m[3] + v[2] * m[6], v[0] * m[1] + v[1] * m[4] + v[2] * m[7],
          v[0] * m[2] + v[1] * m[5] + v[2] * m[8]};
}

inline vec3 add(const vec3& a, const vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline vec3 subtract(const vec3& a, const vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// The length as the largest axis magnitude times the length of the axes
// divided by it, which keeps huge values from overflowing; 0 for the zero vector.
inline float scaled_length(const vec3& v) {
  const float m = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
  if (m == 0.0f) return 0.0f;
  const float x = v[0] / m, y = v[1] / m, z = v[2] / m;
  return m * std::sqrt(x * x + y * y + z * z);
}

inline mat3 identity_times(float s) {
  return {s, 0, 0, 0, s, 0, 0, 0, s};
}

inline mat3 read_matrix(const karvex& board, uint32_t address) {
  mat3 m{};
  for (int k = 0; k < 9; ++k) m[k] = mem_float(board, address + 4 * k);
  return m;
}

}  // namespace game::zph
