// What a game tells the LAN layer about itself: its packet magic, protocol
// variant, ports, mode and room capacity. All zeros: the game has no LAN play.
#pragma once

#include <array>
#include <cstdint>

struct lan_config {
  std::array<char, 4> magic{};  // first four bytes of every packet
  uint8_t variant = 0;          // sixth header byte; packets of another variant are dropped
  uint16_t base_port = 0;       // rooms are announced and browsed on this UDP port
  int32_t input_bytes = 0;      // input-window mode: input bytes per player
  int32_t input_delay = 0;      // input-window mode: frames of input lead
  int32_t drop_percent = 0;     // simulated loss for tests
  int32_t mode = 0;             // 0 input-window game, 1 linked cabinets
  uint16_t host_port = 0;       // 0: base_port + 1
  int32_t max_members = 0;      // room capacity 0..4; 0 means 4
};
