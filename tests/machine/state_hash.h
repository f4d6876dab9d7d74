// Hash steps over the board's state for tests that check a draw left it as
// it was: a span of values by its bytes, and a logic frame.
#pragma once

#include <cstdint>
#include <span>

#include "base/util/fnv1a.h"
#include "video/history/records.h"

namespace kx_test {

template <typename value>
uint64_t add_bytes(uint64_t hash, std::span<const value> values) {
  return util::fnv1a64({reinterpret_cast<const uint8_t*>(values.data()), values.size_bytes()},
                       hash);
}

// Its hash, number, slot count and list words.
inline uint64_t add_frame(uint64_t hash, const history::logic_frame& frame) {
  hash = util::fnv1a64_step(hash, frame.hash);
  hash = util::fnv1a64_step(hash, static_cast<uint32_t>(frame.frame));
  hash = util::fnv1a64_step(hash, frame.slots.size());
  return add_bytes(hash, std::span<const uint16_t>(frame.list));
}

}  // namespace kx_test
