// A stand-alone home for the high-level coprocessor's registers, for tests
// and harnesses that run the functions without a board.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "board/xgu/xgu.h"

namespace xgu_test {

struct hle_home {
  xgu::fifo in, out;
  xgu::hle::matrix current{};
  std::array<xgu::hle::matrix, xgu::hle::stack_size> stack{};
  int32_t stack_depth = 0;
  std::array<xgu::hle::matrix, xgu::hle::slot_count> slots{};
  float scalar = 0.0f;
  uint16_t read_pos = 0;
  std::vector<uint32_t> ram = std::vector<uint32_t>(xgu::hle::ram_words);
  uint32_t call66_count = 0;

  xgu::hle::registers registers() {
    return {in, out, current, stack, stack_depth, slots, scalar, read_pos, ram, call66_count};
  }
};

}  // namespace xgu_test
