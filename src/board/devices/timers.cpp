#include "board/devices/timers.h"

void board_timers::write(int timer, uint16_t data) {
  period[timer] = data;
  remaining[timer] = data * unit_cycles;
}

uint16_t board_timers::read(int timer) {
  if (period[timer] != 0) count[timer] = static_cast<uint16_t>(remaining[timer] / unit_cycles);
  return count[timer];
}

bool board_timers::run(int cycles) {
  bool expired = false;
  for (int timer = 0; timer < 2; ++timer) {
    if (period[timer] == 0) continue;
    remaining[timer] -= cycles;
    if (remaining[timer] > 0) continue;
    // However many periods ran out, the level is raised once and the count
    // reloads to what is left of the current period (1 to a whole period).
    expired = true;
    const int64_t reload = period[timer] * unit_cycles;
    const int64_t overshoot = remaining[timer] % reload;
    remaining[timer] = overshoot == 0 ? reload : reload + overshoot;
  }
  return expired;
}
