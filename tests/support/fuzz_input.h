// A fuzz harness's input read as a stream of values; past its end every
// value reads 0, so a harness never runs off its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx_test {

struct fuzz_input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // Four bytes, low byte first.
  uint32_t value() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{byte()} << (8 * k);
    return v;
  }
  // The bit pattern of the next value as a float (NaNs and infinities too).
  float real() {
    const uint32_t v = value();
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
};

}  // namespace kx_test
