// The keyboard flight of the free camera, once per pass of the loop: W/S
// forward and back, A/D sideways, Q/E down and up, the arrow keys turn and
// tilt, Shift four times faster.
#pragma once

#include <cstdint>
#include <span>

struct free_camera_step {
  float forward = 0.0f;
  float sideways = 0.0f;
  float up = 0.0f;
  float yaw = 0.0f;
  float pitch = 0.0f;
  bool moves() const {
    return forward != 0.0f || sideways != 0.0f || up != 0.0f || yaw != 0.0f || pitch != 0.0f;
  }
};

// The move for a pass of `seconds` (capped at 0.1) with the keyboard state
// indexed by scancode.
free_camera_step free_camera_flight(std::span<const uint8_t> keys, double seconds);
