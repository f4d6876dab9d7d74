// The two timers: a period written at 0xe00008/0xe0000a in units of 2048
// board cycles (128 microseconds), the count read back at 0xe0000c/0xe0000e;
// each expiry raises level 0 and reloads.
#pragma once

#include <array>
#include <cstdint>

// What a capture keeps of the timers.
struct timer_state {
  std::array<uint16_t, 2> period{};    // 0: stopped
  std::array<uint16_t, 2> count{};     // the count last read
  std::array<int64_t, 2> remaining{};  // board cycles to the next expiry
};

class board_timers : public timer_state {
 public:
  using state = timer_state;
  static constexpr int64_t unit_cycles = 2048;
  // The longest period, in board cycles.
  static constexpr int64_t longest_wait = 0xffffLL * unit_cycles;

  // A new period (all 16 bits; the lanes are not looked at).
  void write(int timer, uint16_t data);
  // The count: the whole units left of the period, kept as the count last read.
  uint16_t read(int timer);
  // Advances both timers; true when one or more expired.
  bool run(int cycles);
};
