/*
 * Builds the wider memory accesses from byte accesses, low address first and little-endian, so
 * bytes 78 56 34 12 read as 0x12345678; the I/O bodies here read as all ones and drop writes.
 */
#include "chips/v60/v60.h"

uint16_t v60_bus::read16(uint32_t address) {
  // A statement of its own fixes the order: the low byte is read first.
  uint16_t low = read8(address);
  return static_cast<uint16_t>(low | (read8(address + 1) << 8));
}

void v60_bus::write16(uint32_t address, uint16_t value) {
  write8(address, static_cast<uint8_t>(value));
  write8(address + 1, static_cast<uint8_t>(value >> 8));
}

uint32_t v60_bus::read32(uint32_t address) {
  uint32_t low = read16(address);
  return low | (static_cast<uint32_t>(read16(address + 2)) << 16);
}

void v60_bus::write32(uint32_t address, uint32_t value) {
  write16(address, static_cast<uint16_t>(value));
  write16(address + 2, static_cast<uint16_t>(value >> 16));
}

uint8_t v60_bus::io_read8(uint32_t) {
  return 0xff;
}
void v60_bus::io_write8(uint32_t, uint8_t) {}
uint16_t v60_bus::io_read16(uint32_t) {
  return 0xffff;
}
void v60_bus::io_write16(uint32_t, uint16_t) {}
uint32_t v60_bus::io_read32(uint32_t) {
  return 0xffffffff;
}
void v60_bus::io_write32(uint32_t, uint32_t) {}
