// The interrupt controller at 0xe00000-0xe00003. Levels: 0 the timers, 1 the
// vertical blank, 3 the serial link; the lowest pending level is acknowledged
// first, and the V60 takes vector 0x40 + level.
#pragma once

#include <cstdint>

#include "chips/v60/v60.h"

// What a capture keeps of the controller.
struct interrupt_state {
  uint8_t pending = 0;  // bit n: level n pending
  uint8_t mask = 0xff;  // a set bit keeps its source from raising its level
  int32_t level = 0;    // the level of the last acknowledge
};

class interrupt_controller : public interrupt_state {
 public:
  using state = interrupt_state;

  static constexpr int timer_irq = 0;
  static constexpr int vblank_irq = 1;
  static constexpr int uart_irq = 3;

  // The controller drives the V60's IRQ line.
  explicit interrupt_controller(v60_cpu& cpu) : cpu_(cpu) {}

  // The V60's acknowledge: the lowest pending level, or the last one when none is pending.
  int acknowledge();
  // 0x10 clears all levels, 0x20 the acknowledged one; other values do nothing.
  void write_control(uint8_t value);
  // Sets level `level`'s pending bit and asserts the IRQ line.
  void raise(int level);
  // raise(level) unless the mask keeps that source quiet.
  void raise_unless_masked(int level) {
    if ((mask & (1u << level)) == 0) raise(level);
  }
  // Machine reset: nothing pending, all masked, level 0.
  void reset() { static_cast<state&>(*this) = state{}; }

 private:
  v60_cpu& cpu_;
};
