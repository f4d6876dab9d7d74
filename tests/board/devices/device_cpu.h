// A V60 with nothing on its bus, for the device tests: the devices that
// drive its IRQ line or read its PC need one, but none of them runs it.
#pragma once

#include <cstdint>

#include "chips/v60/v60.h"

namespace device_test {

class open_bus : public v60_bus {
 public:
  uint8_t read8(uint32_t) override { return 0xff; }
  void write8(uint32_t, uint8_t) override {}
};

struct device_cpu {
  open_bus bus;
  v60_cpu cpu{bus};
  bool irq_line() const { return cpu.m_irq_line != 0; }
};

}  // namespace device_test
