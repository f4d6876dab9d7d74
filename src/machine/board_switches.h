// The board's diagnostic switches: its part of the machine's switch record,
// and the write watch that record's address range asks for.
#pragma once

#include <cstdint>

#include "base/switches/switch_record.h"

// The word addresses whose writes are logged ("first" or "first-last" in
// KX_WATCHW); first > last watches nothing.
struct write_watch {
  uint32_t first = 1;
  uint32_t last = 0;

  explicit write_watch(const board_switches& switches)
      : first(switches.watch_first), last(switches.watch_last) {}
  bool covers(uint32_t address) const { return address >= first && address <= last; }
};
