// The bench board's bus functions.
#include "chips/m68k/test_bus.h"

#include <memory>

#include "chips/m68k/m68k.h"

namespace m68k_test {

namespace {

thread_local std::unique_ptr<test_bus> current_bus;

uint32_t cut(uint32_t address) {
  return address & (test_bus::size - 1);
}

void note(bool write, int bytes, uint32_t address, uint32_t value) {
  test_bus& b = bus();
  if (bytes > 1 && (address & 1)) b.odd_word_access = true;
  if (b.logging) b.log.push_back({write, bytes, address, value});
}

void touch_latch(uint32_t address) {
  if (cut(address) == bus().latch_address) m68k_set_irq_level(0);
}

}  // namespace

test_bus& bus() {
  if (!current_bus) current_bus = std::make_unique<test_bus>();
  return *current_bus;
}

void test_bus::poke16(uint32_t address, uint32_t value) {
  poke8(address & ~1u, value >> 8);
  poke8((address & ~1u) + 1, value);
}
void test_bus::poke32(uint32_t address, uint32_t value) {
  poke16(address, value >> 16);
  poke16(address + 2, value);
}
uint32_t test_bus::peek16(uint32_t address) const {
  return (peek8(address & ~1u) << 8) | peek8((address & ~1u) + 1);
}
uint32_t test_bus::peek32(uint32_t address) const {
  return (peek16(address) << 16) | peek16(address + 2);
}
void test_bus::load_words(uint32_t address, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    poke16(address, w);
    address += 2;
  }
}

void start_cpu(uint32_t type, uint32_t ssp, uint32_t pc) {
  m68k_start_up();
  m68k_select_cpu(type);
  bus().poke32(0, ssp);
  bus().poke32(4, pc);
  m68k_reset();
  m68k_cpu.reset_cycles_due = 0;
}

}  // namespace m68k_test

using m68k_test::bus;

uint32_t m68k_bus_read8(uint32_t address) {
  m68k_test::touch_latch(address);
  const uint32_t value = bus().peek8(address);
  m68k_test::note(false, 1, address, value);
  return value;
}
uint32_t m68k_bus_read16(uint32_t address) {
  m68k_test::touch_latch(address);
  const uint32_t value = bus().peek16(address);
  m68k_test::note(false, 2, address, value);
  return value;
}
uint32_t m68k_bus_read32(uint32_t address) {
  m68k_test::touch_latch(address);
  const uint32_t value = bus().peek32(address);
  m68k_test::note(false, 4, address, value);
  return value;
}
void m68k_bus_write8(uint32_t address, uint32_t value) {
  m68k_test::note(true, 1, address, value & 0xFF);
  bus().poke8(address, value);
}
void m68k_bus_write16(uint32_t address, uint32_t value) {
  m68k_test::note(true, 2, address, value & 0xFFFF);
  bus().poke16(address, value);
}
void m68k_bus_write32(uint32_t address, uint32_t value) {
  m68k_test::note(true, 4, address, value);
  bus().poke32(address, value);
}
uint32_t m68k_bus_read_disasm16(uint32_t address) {
  return m68k_bus_read16(address);
}
uint32_t m68k_bus_read_disasm32(uint32_t address) {
  return m68k_bus_read32(address);
}

void m68k_idle_probe(uint32_t pc) {
  if (bus().idle_probe) bus().idle_probe(pc);
}
