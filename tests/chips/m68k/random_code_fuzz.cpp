// Guest code is outside input: any bytes, run as 680x0 code on any CPU type
// with interrupts coming and going, must never make the host misbehave.
// Input: byte 0 picks the CPU type, the rest fills memory from address 0
// (vectors, then code); every eighth byte also drives the interrupt level.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chips/m68k/m68k.h"
#include "chips/m68k/test_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  m68k_start_up();
  m68k_test::test_bus& bus = m68k_test::bus();
  // memset, not a byte loop: in an instrumented build the loop over 16 MB
  // would take most of every run.
  std::memset(bus.memory.data(), 0, bus.memory.size());
  const size_t code_bytes = std::min<size_t>(size - 1, 0x10000);
  std::copy(data + 1, data + 1 + code_bytes, bus.memory.begin());
  m68k_select_cpu(1 + data[0] % 10);
  m68k_reset();
  for (size_t i = 1; i < size && i < 64 * 8; i += 8) {
    m68k_set_irq_level(data[i] & 7);
    m68k_set_virtual_irq(data[i] >> 3, data[i] & 0x80);
    m68k_run(500);
  }
  return 0;
}
