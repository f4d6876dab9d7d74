// One machine frame of player inputs, as input recordings and scripted players
// give it.
#pragma once

#include <array>
#include <cstdint>

namespace input_replay {

struct input_frame {
  std::array<uint8_t, 3> buttons{};  // one byte per input port; a set bit is pressed
  uint8_t pad = 0;
  std::array<int32_t, 8> analog{-1, -1, -1, -1, -1, -1, -1, -1};  // -1: not driven, else 0..255
  uint32_t cheat_bits = 0;
};

}  // namespace input_replay
