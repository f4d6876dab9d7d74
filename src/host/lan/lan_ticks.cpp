/*
 * Turns calls at irregular times into session pumps at a steady 60 per second, catching up after
 * short delays and dropping the backlog after long ones.
 */
#include "host/lan/lan_ticks.h"

#include <ctime>

#include "host/lan/lan_session.h"
#include "host/lan/lan_ui_state.h"

namespace {

// The tick clock counts 1/60,000 s; one LAN tick is 1/60 s.
constexpr uint64_t units_per_ms = 60;
constexpr uint64_t units_per_tick = 1000;
constexpr uint64_t interruption_units = 180000;  // 3 s
constexpr int most_pumps = 4;

}  // namespace

// This clock also counts time spent suspended, which lets the interruption test notice a sleep.
uint64_t lan_boot_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

int lan_run_ticks(lan_ui_state& lan, uint64_t now_ms) {
  if (lan.session == nullptr) return 0;
  const uint64_t t = now_ms * units_per_ms;
  if (!lan.pump_started) {
    lan.next_pump = t;
    lan.pump_started = true;
  }
  if (t > lan.next_pump + interruption_units && lan_state(lan.session) == lan_playing) {
    set_lan_message(lan, "LAN session interrupted by sleep or suspension.");
    lan.interrupted = true;
  }
  if (t < lan.next_pump) {
    lan_receive_only(lan.session);
    return 0;
  }
  lan_pump(lan.session);
  int pumps = 1;
  while (pumps < most_pumps) {
    lan.next_pump += units_per_tick;
    if (t < lan.next_pump) break;
    lan_pump(lan.session);
    ++pumps;
  }
  // At the cap the backlog is dropped. Being 2500 units late gives three pumps, the next due in
  // 500; 3000 or more gives four, the next due in 1000.
  if (pumps == most_pumps) lan.next_pump = t + units_per_tick;
  return pumps;
}
