// libz80ex as an independent reference: one of its CPUs on its own flat
// memory and the same port values as z80_test_bus, with its registers read
// and written in z80_core terms.
#pragma once

#include <z80ex/z80ex.h>

#include <cstdint>

#include "chips/z80/z80.h"
#include "z80_test_bus.h"

class z80_reference {
 public:
  z80_reference();
  ~z80_reference();
  z80_reference(const z80_reference&) = delete;
  z80_reference& operator=(const z80_reference&) = delete;

  // Runs one whole instruction (its prefixes included); returns its T-states.
  int step();
  // Copies every register and the interrupt state from / into `core` terms.
  void load_from(const z80_core& core);
  void store_into(z80_core& core) const;

  z80_test_bus bus;

 private:
  Z80EX_CONTEXT* cpu_;
};
