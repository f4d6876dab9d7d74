// High-level functions on plain values: arithmetic, angles of vectors,
// distances and the scalar register. All arithmetic is single precision, in
// the order written.

#include <cmath>

#include "board/xgu/xgu.h"

namespace xgu {
namespace {

// The 16-bit angle of the vector (x, y), sign-extended to 32 bits; the axes
// get exact quarter turns.
uint32_t vector_angle(float x, float y) {
  int32_t angle;
  if (y != 0.0f && x != 0.0f) {
    const double scaled =
        std::atan2(static_cast<double>(y), static_cast<double>(x)) * 32768.0 / 3.141592653589793;
    // A NaN input has no direction; it gives the zero angle.
    const int32_t whole = std::isnan(scaled) ? 0 : static_cast<int32_t>(scaled);
    angle = static_cast<int16_t>(static_cast<uint16_t>(whole));
  } else if (y != 0.0f) {
    angle = y >= 0.0f ? 0x4000 : -0x4000;
  } else {
    angle = x >= 0.0f ? 0 : -0x8000;
  }
  return static_cast<uint32_t>(angle);
}

}  // namespace

void hle::add() {
  const float a = pop_float();
  const float b = pop_float();
  push_float(a + b);
}

void hle::sub() {
  const float a = pop_float();
  const float b = pop_float();
  push_float(a - b);
}

void hle::mul() {
  const float a = pop_float();
  const float b = pop_float();
  push_float(a * b);
}

void hle::div() {
  const float a = pop_float();
  const float b = pop_float();
  if (b == 0.0f) {
    push(0);
  } else {
    push_float((1.0f / b) * a);
  }
}

void hle::atan2() {
  const float x = pop_float();
  const float y = pop_float();
  push(vector_angle(x, y));
}

void hle::direction_angle() {
  const float x1 = pop_float();
  const float y1 = pop_float();
  const float x2 = pop_float();
  const float y2 = pop_float();
  push(vector_angle(x1 - x2, y1 - y2));
}

void hle::sin() {
  push_float(angle_sin(pop()));
}

void hle::cos() {
  push_float(angle_cos(pop()));
}

void hle::scaled_sin() {
  const uint32_t angle = pop();
  const float v = pop_float();
  push_float(v * angle_sin(angle));
}

void hle::scaled_cos() {
  const uint32_t angle = pop();
  const float v = pop_float();
  push_float(v * angle_cos(angle));
}

void hle::distance3() {
  const float x1 = pop_float(), y1 = pop_float(), z1 = pop_float();
  const float x2 = pop_float(), y2 = pop_float(), z2 = pop_float();
  const float dx = x1 - x2, dy = y1 - y2, dz = z1 - z2;
  push_float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void hle::distance2() {
  const float x1 = pop_float(), y1 = pop_float();
  const float x2 = pop_float(), y2 = pop_float();
  const float dy = y2 - y1, dx = x2 - x1;
  push_float(std::sqrt(dy * dy + dx * dx));
}

// Two points moving in step, P from P0 to P1 and Q from Q0 to Q1: the least
// distance between them along the way.
void hle::closest_approach() {
  std::array<std::array<float, 4>, 3> axis{};  // x, y, z of P0, P1, Q0, Q1
  for (auto& values : axis) {
    for (float& value : values) value = pop_float();
  }
  std::array<float, 3> d0{}, d1{}, dv{};
  for (size_t c = 0; c < 3; ++c) {
    d0[c] = axis[c][0] - axis[c][2];
    d1[c] = axis[c][1] - axis[c][3];
    dv[c] = d1[c] - d0[c];
  }
  const float dv_squared = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
  float u = 0.0f;
  if (!(dv_squared < 0.001f)) {
    u = -(dv[0] * d0[0] + dv[1] * d0[1] + dv[2] * d0[2]) / dv_squared;
    if (u < 0.0f) u = 0.0f;
    if (u > 1.0f) u = 1.0f;
  }
  std::array<float, 3> gap{};
  for (size_t c = 0; c < 3; ++c) gap[c] = d0[c] * (1.0f - u) + d1[c] * u;
  push_float(std::sqrt(gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2]));
}

void hle::scalar_load() {
  r_.scalar = pop_float();
}

void hle::scalar_read() {
  push_float(r_.scalar);
}

void hle::scalar_add() {
  r_.scalar = pop_float() + r_.scalar;
}

void hle::scalar_sub() {
  r_.scalar = r_.scalar - pop_float();
}

void hle::scalar_mul() {
  r_.scalar = pop_float() * r_.scalar;
}

void hle::scalar_div() {
  r_.scalar = r_.scalar / pop_float();
}

void hle::zeros6() {
  for (int n = 0; n < 3; ++n) pop();
  for (int n = 0; n < 6; ++n) push(0);
}

void hle::zeros4() {
  for (int n = 0; n < 6; ++n) pop();
  for (int n = 0; n < 4; ++n) push(0);
}

void hle::sqrt() {
  push_float(std::sqrt(pop_float()));
}

void hle::nop() {}

void hle::discard4() {
  for (int n = 0; n < 4; ++n) pop();
}

void hle::discard1() {
  pop();
}

}  // namespace xgu
