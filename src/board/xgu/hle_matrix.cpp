// High-level functions on the current matrix, its stack, the 21 matrix slots
// and the coprocessor RAM. A matrix is four rows of three: the rotation rows
// r0 = e0-e2, r1 = e3-e5, r2 = e6-e8 and the translation row t = e9-e11; a
// point (x, y, z) goes to x r0 + y r1 + z r2 + t.

#include <bit>

#include "board/xgu/xgu.h"

namespace xgu {
namespace {

using matrix = hle::matrix;

// (x, y, z) times the rotation rows of `m`.
inline std::array<float, 3> rotate(const matrix& m, float x, float y, float z) {
  return {x * m[0] + y * m[3] + z * m[6], x * m[1] + y * m[4] + z * m[7],
          x * m[2] + y * m[5] + z * m[8]};
}

// (x, y, z) times the rotation rows of `m`, plus its translation row.
inline std::array<float, 3> transform(const matrix& m, float x, float y, float z) {
  return {x * m[0] + y * m[3] + z * m[6] + m[9], x * m[1] + y * m[4] + z * m[7] + m[10],
          x * m[2] + y * m[5] + z * m[8] + m[11]};
}

// Each row of `source` taken through `m`: its rotation rows rotated, its
// translation row transformed. `zero_middle` takes every row's middle
// component as 0 (still multiplied, so infinities and NaN in r1 spread).
matrix compose(const matrix& source, const matrix& m, bool zero_middle = false) {
  matrix result{};
  for (size_t row = 0; row < 4; ++row) {
    const float x = source[row * 3];
    const float y = zero_middle ? 0.0f : source[row * 3 + 1];
    const float z = source[row * 3 + 2];
    const std::array<float, 3> out = row < 3 ? rotate(m, x, y, z) : transform(m, x, y, z);
    for (size_t c = 0; c < 3; ++c) result[row * 3 + c] = out[c];
  }
  return result;
}

constexpr matrix identity{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};

// Rotates the pair of rows (first, second) by the angle: first, second =
// c first - s second, s first + c second.
void rotate_rows(matrix& m, size_t first, size_t second, float s, float c) {
  for (size_t k = 0; k < 3; ++k) {
    const float a = m[first * 3 + k];
    const float b = m[second * 3 + k];
    m[first * 3 + k] = c * a - s * b;
    m[second * 3 + k] = s * a + c * b;
  }
}

}  // namespace

void hle::stack_push() {
  if (r_.stack_depth < 0 || r_.stack_depth >= static_cast<int32_t>(stack_size)) return;
  r_.stack[static_cast<size_t>(r_.stack_depth)] = r_.current;
  r_.stack_depth += 1;
}

void hle::stack_pop() {
  if (r_.stack_depth <= 0 || r_.stack_depth > static_cast<int32_t>(stack_size)) return;
  r_.stack_depth -= 1;
  r_.current = r_.stack[static_cast<size_t>(r_.stack_depth)];
}

void hle::load_matrix() {
  for (float& e : r_.current) e = pop_float();
}

void hle::stack_clear() {
  r_.stack_depth = 0;
}

// matrix = K x matrix: row i becomes k(3i) r0 + k(3i+1) r1 + k(3i+2) r2, and t
// becomes k9 r0 + k10 r1 + k11 r2 + t.
void hle::multiply_matrix() {
  matrix k{};
  for (float& e : k) e = pop_float();
  r_.current = compose(k, r_.current);
}

void hle::load_identity() {
  r_.current = identity;
}

void hle::read_matrix() {
  for (float e : r_.current) push_float(e);
}

void hle::translate_by(float x, float y, float z) {
  const std::array<float, 3> t = transform(r_.current, x, y, z);
  for (size_t c = 0; c < 3; ++c) r_.current[9 + c] = t[c];
}

void hle::translate() {
  const float x = pop_float(), y = pop_float(), z = pop_float();
  translate_by(x, y, z);
}

void hle::scale() {
  const float factor[3] = {pop_float(), pop_float(), pop_float()};
  for (size_t row = 0; row < 3; ++row) {
    for (size_t c = 0; c < 3; ++c) r_.current[row * 3 + c] *= factor[row];
  }
}

// r1, r2 = c r1 - s r2, s r1 + c r2
void hle::rotate_x() {
  const uint32_t angle = pop();
  rotate_rows(r_.current, 1, 2, angle_sin(angle), angle_cos(angle));
}

// r0, r2 = c r0 + s r2, c r2 - s r0: the pair (r2, r0) turned as above.
void hle::rotate_y() {
  const uint32_t angle = pop();
  rotate_rows(r_.current, 2, 0, angle_sin(angle), angle_cos(angle));
}

// r0, r1 = c r0 - s r1, s r0 + c r1
void hle::rotate_z() {
  const uint32_t angle = pop();
  rotate_rows(r_.current, 0, 1, angle_sin(angle), angle_cos(angle));
}

void hle::transform_point() {
  const float x = pop_float(), y = pop_float(), z = pop_float();
  for (float c : transform(r_.current, x, y, z)) push_float(c);
}

void hle::slot_store() {
  const uint32_t n = pop();
  if (n < slot_count) r_.slots[n] = r_.current;
}

void hle::slot_load() {
  const uint32_t n = pop();
  if (n < slot_count) r_.current = r_.slots[n];
}

// slot b = slot a x matrix, from slot a's values before any is written.
void hle::slot_multiply() {
  const uint32_t a = pop();
  const uint32_t b = pop();
  if (a >= slot_count || b >= slot_count) return;
  r_.slots[b] = compose(r_.slots[a], r_.current);
}

void hle::slot_read() {
  const uint32_t n = pop();
  for (size_t e = 0; e < 12; ++e) {
    if (n < slot_count) {
      push_float(r_.slots[n][e]);
    } else {
      push(0);
    }
  }
}

void hle::reset_rotation() {
  std::copy(identity.begin(), identity.begin() + 9, r_.current.begin());
}

void hle::read_translation() {
  for (size_t c = 9; c < 12; ++c) push_float(r_.current[c]);
}

// Slot k lies at RAM words base + 16k to base + 16k + 11. The base comes from
// the game, so the addresses wrap within the RAM like every other RAM access.
void hle::slots_to_ram() {
  const uint32_t base = pop();
  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t e = 0; e < 12; ++e)
      ram_word(base + 16 * k + e) = std::bit_cast<uint32_t>(r_.slots[k][e]);
  }
}

void hle::slots_from_ram() {
  const uint32_t base = pop();
  for (uint32_t k = 0; k < 16; ++k) {
    for (uint32_t e = 0; e < 12; ++e)
      r_.slots[k][e] = std::bit_cast<float>(ram_word(base + 16 * k + e));
  }
}

void hle::set_read_pos() {
  r_.read_pos = static_cast<uint16_t>(pop() - 0x8000);
}

void hle::flatten_slots() {
  for (size_t k = 0; k < 16; ++k) r_.slots[k] = compose(r_.slots[k], r_.current, true);
}

void hle::load_matrix_from_ram() {
  const uint32_t base = pop();
  for (uint32_t e = 0; e < 12; ++e) r_.current[e] = std::bit_cast<float>(ram_word(base + e));
}

void hle::translate_from_ram() {
  const uint32_t at = r_.read_pos;
  const float x = std::bit_cast<float>(ram_word(at));
  const float y = std::bit_cast<float>(ram_word(at + 1));
  const float z = std::bit_cast<float>(ram_word(at + 2));
  r_.read_pos = static_cast<uint16_t>(at + 3);
  translate_by(x, y, z);
}

void hle::translate_echo() {
  r_.call66_count += 1;
  const float x = pop_float(), y = pop_float();
  const uint32_t z = pop();
  translate_by(x, y, std::bit_cast<float>(z));
  push(z);
  for (int n = 0; n < 5; ++n) push(pop());
}

void hle::set_read_pos_odd() {
  r_.read_pos = static_cast<uint16_t>(pop() - 0x7fff);
}

}  // namespace xgu
