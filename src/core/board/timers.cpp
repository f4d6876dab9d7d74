// The two timers: a period written at 0xe00008/0xe0000a in units of 2048 board
// cycles (128 microseconds), the count read back at 0xe0000c/0xe0000e; each
// expiry raises level 0 and reloads.

#include "core/board/karvex.h"

namespace {

constexpr int64_t timer_unit_cycles = 2048;

}  // namespace

void karvex::timer_write(int timer, uint16_t data) {
  timer_period[timer] = data;
  timer_remaining[timer] = data * timer_unit_cycles;
}

uint16_t karvex::timer_read(int timer) {
  if (timer_period[timer] != 0) {
    timer_count[timer] = static_cast<uint16_t>(timer_remaining[timer] / timer_unit_cycles);
  }
  return timer_count[timer];
}

void karvex::run_timers(int cycles) {
  for (int timer = 0; timer < 2; ++timer) {
    if (timer_period[timer] == 0) continue;
    timer_remaining[timer] -= cycles;
    if (timer_remaining[timer] > 0) continue;
    // However many periods ran out, the level is raised once and the count
    // reloads to what is left of the current period (1 to a whole period).
    if ((irq_mask & (1u << timer_irq)) == 0) raise_irq(timer_irq);
    const int64_t reload = timer_period[timer] * timer_unit_cycles;
    const int64_t overshoot = timer_remaining[timer] % reload;
    timer_remaining[timer] = overshoot == 0 ? reload : reload + overshoot;
  }
}
