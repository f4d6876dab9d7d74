// What every high-level function is built from: FIFO pops and pushes, and the
// sine and cosine of the coprocessor's 16-bit angles.

#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/log/log.h"
#include "board/xgu/xgu.h"

namespace xgu {
namespace {

// One 16-bit angle unit, 2π/65536.
constexpr double angle_unit = 9.587379924285257e-05;

inline double radians(uint32_t angle) {
  return static_cast<int16_t>(static_cast<uint16_t>(angle)) * angle_unit;
}

}  // namespace

float angle_sin(uint32_t angle) {
  switch (angle & 0xffff) {
    case 0x0000:
    case 0x8000:
      return 0.0f;
    case 0x4000:
      return 1.0f;
    case 0xc000:
      return -1.0f;
    default:
      return static_cast<float>(std::sin(radians(angle)));
  }
}

float angle_cos(uint32_t angle) {
  switch (angle & 0xffff) {
    case 0x0000:
      return 1.0f;
    case 0x4000:
    case 0xc000:
      return 0.0f;
    case 0x8000:
      return -1.0f;
    default:
      return static_cast<float>(std::cos(radians(angle)));
  }
}

hle::hle(const registers& fields) : r_(fields) {
  if (r_.ram.size() != ram_words) {
    log_event("xgu", "xgu: coprocessor RAM of %zu words\n", r_.ram.size());
    std::abort();
  }
}

uint32_t hle::pop() {
  return r_.in.pop();
}

float hle::pop_float() {
  return std::bit_cast<float>(r_.in.pop());
}

void hle::push(uint32_t word) {
  r_.out.push(word);
}

void hle::push_float(float value) {
  r_.out.push(std::bit_cast<uint32_t>(value));
}

}  // namespace xgu
