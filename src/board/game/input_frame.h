// One machine frame of player inputs, as the live mapping, input recordings
// and scripted players give it. The arcade's bits and the host inputs (what a
// player asks of the front end, such as the racing game's camera) are kept
// apart; the game host maps the host inputs to arcade buttons once per frame,
// before the frame reaches the board.
#pragma once

#include <array>
#include <cstdint>

namespace input_replay {

// Host inputs, one bit each.
namespace host_input {
inline constexpr uint32_t camera = 1u << 0;     // cycle the camera view
inline constexpr uint32_t look_back = 1u << 1;  // look behind
}  // namespace host_input

struct input_frame {
  std::array<uint8_t, 3> buttons{};  // one byte per input port; a set bit is pressed
  uint8_t pad = 0;
  std::array<int32_t, 8> analog{-1, -1, -1, -1, -1, -1, -1, -1};  // -1: not driven, else 0..255
  uint32_t cheat_bits = 0;
  uint32_t host_inputs = 0;  // host_input bits held this frame; never sent to the board
};

}  // namespace input_replay
