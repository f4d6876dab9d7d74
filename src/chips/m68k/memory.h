// The core's memory path: data reads and writes, instruction-stream fetches,
// stack pushes and pops, indexed effective addresses and bit-field spans.
// Every access is translated when the MMU is on, masked with the model's
// address mask, then served from a direct page or one bus call.
#pragma once

#include <cstdint>

#include "chips/m68k/bus.h"
#include "chips/m68k/cpu_state.h"

// The pages of the current board; never null (an all-bus table by default).
extern thread_local constinit const m68k_memory_pages* m68k_pages;

// Logical to physical address through the paged MMU (called only while
// pmmu_on is set). An address the tables do not map throws an access fault,
// which the run loop turns into the bus error exception.
uint32_t m68k_translate_address(uint32_t address);

struct m68k_access_fault {
  uint32_t address;  // the logical address
};

namespace m68k_detail {

inline const m68k_memory_page& page_of(uint32_t address) {
  return m68k_pages->page[(address >> m68k_page_shift) & (m68k_page_count - 1)];
}
inline uint32_t page_offset(uint32_t address) {
  return address & ((1u << m68k_page_shift) - 1);
}

// Accesses that no page serves, on the current board's bus. They stay out of
// line so that the page path inlined into every handler stays small.
uint32_t board_read8(uint32_t address);
uint32_t board_read16(uint32_t address);
uint32_t board_read32(uint32_t address);
void board_write8(uint32_t address, uint32_t value);
void board_write16(uint32_t address, uint32_t value);
void board_write32(uint32_t address, uint32_t value);

inline uint32_t bus_read8(uint32_t a) {
  if (const uint8_t* p = page_of(a).read) return p[page_offset(a)];
  return board_read8(a);
}
inline uint32_t bus_read16(uint32_t a) {
  if (const uint8_t* p = page_of(a).read) {
    const uint32_t o = page_offset(a) & ~1u;
    return (uint32_t{p[o]} << 8) | p[o + 1];
  }
  return board_read16(a);
}
inline uint32_t bus_read32(uint32_t a) {
  const uint32_t o = page_offset(a) & ~1u;
  const uint8_t* p = page_of(a).read;
  if (p && o <= (1u << m68k_page_shift) - 4) {
    return (uint32_t{p[o]} << 24) | (uint32_t{p[o + 1]} << 16) | (uint32_t{p[o + 2]} << 8) |
           p[o + 3];
  }
  return board_read32(a);
}
inline void bus_write8(uint32_t a, uint32_t v) {
  if (uint8_t* p = page_of(a).write) {
    p[page_offset(a)] = static_cast<uint8_t>(v);
    return;
  }
  board_write8(a, v);
}
inline void bus_write16(uint32_t a, uint32_t v) {
  if (uint8_t* p = page_of(a).write) {
    const uint32_t o = page_offset(a) & ~1u;
    p[o] = static_cast<uint8_t>(v >> 8);
    p[o + 1] = static_cast<uint8_t>(v);
    return;
  }
  board_write16(a, v);
}
inline void bus_write32(uint32_t a, uint32_t v) {
  const uint32_t o = page_offset(a) & ~1u;
  uint8_t* p = page_of(a).write;
  if (p && o <= (1u << m68k_page_shift) - 4) {
    p[o] = static_cast<uint8_t>(v >> 24);
    p[o + 1] = static_cast<uint8_t>(v >> 16);
    p[o + 2] = static_cast<uint8_t>(v >> 8);
    p[o + 3] = static_cast<uint8_t>(v);
    return;
  }
  board_write32(a, v);
}

inline uint32_t data_address(uint32_t address) {
  if (m68k_cpu.pmmu_on) [[unlikely]]
    address = m68k_translate_address(address);
  return address & m68k_cpu.addr_bus_mask;
}

// The instruction-stream address of the next `bytes` bytes; advances pc.
inline uint32_t fetch_address(uint32_t bytes) {
  uint32_t address = m68k_cpu.pc & m68k_cpu.addr_bus_mask;
  m68k_cpu.pc += bytes;
  if (m68k_cpu.pmmu_on) [[unlikely]]
    address = m68k_translate_address(address) & m68k_cpu.addr_bus_mask;
  return address;
}

}  // namespace m68k_detail

// Data reads: the byte, word or long, zero-extended.
inline uint32_t m68k_mem_read8(uint32_t address) {
  return m68k_detail::bus_read8(m68k_detail::data_address(address));
}
inline uint32_t m68k_mem_read16(uint32_t address) {
  return m68k_detail::bus_read16(m68k_detail::data_address(address));
}
inline uint32_t m68k_mem_read32(uint32_t address) {
  return m68k_detail::bus_read32(m68k_detail::data_address(address));
}

// Data writes of bits 7-0, 15-0 or the whole value.
inline void m68k_mem_write8(uint32_t address, uint32_t value) {
  m68k_detail::bus_write8(m68k_detail::data_address(address), value);
}
inline void m68k_mem_write16(uint32_t address, uint32_t value) {
  m68k_detail::bus_write16(m68k_detail::data_address(address), value);
}
inline void m68k_mem_write32(uint32_t address, uint32_t value) {
  m68k_detail::bus_write32(m68k_detail::data_address(address), value);
}

// Data access by operand size in bytes (1, 2 or 4).
template <int Size>
inline uint32_t m68k_mem_read(uint32_t address) {
  static_assert(Size == 1 || Size == 2 || Size == 4);
  if constexpr (Size == 1) return m68k_mem_read8(address);
  if constexpr (Size == 2) return m68k_mem_read16(address);
  if constexpr (Size == 4) return m68k_mem_read32(address);
}
template <int Size>
inline void m68k_mem_write(uint32_t address, uint32_t value) {
  static_assert(Size == 1 || Size == 2 || Size == 4);
  if constexpr (Size == 1) m68k_mem_write8(address, value);
  if constexpr (Size == 2) m68k_mem_write16(address, value);
  if constexpr (Size == 4) m68k_mem_write32(address, value);
}

// Instruction-stream reads at pc; pc advances by 2 or 4.
inline uint32_t m68k_fetch16() {
  return m68k_detail::bus_read16(m68k_detail::fetch_address(2));
}
inline uint32_t m68k_fetch32() {
  return m68k_detail::bus_read32(m68k_detail::fetch_address(4));
}

// Stack on A7: a push lowers A7 first, a pop reads at the old A7.
inline void m68k_stack_push16(uint32_t value) {
  m68k_cpu.regs[15] -= 2;
  m68k_mem_write16(m68k_cpu.regs[15], value);
}
inline void m68k_stack_push32(uint32_t value) {
  m68k_cpu.regs[15] -= 4;
  m68k_mem_write32(m68k_cpu.regs[15], value);
}
inline uint32_t m68k_stack_pop16() {
  const uint32_t address = m68k_cpu.regs[15];
  m68k_cpu.regs[15] = address + 2;
  return m68k_mem_read16(address);
}
inline uint32_t m68k_stack_pop32() {
  const uint32_t address = m68k_cpu.regs[15];
  m68k_cpu.regs[15] = address + 4;
  return m68k_mem_read32(address);
}

// The address of (d8,An,Xn) or (d8,PC,Xn) from its base (An, or the address of
// the extension word): fetches one to five words, may read one long and
// charges the full-format extra cycles.
uint32_t m68k_indexed_ea(uint32_t base);

// Extra cycles of a full-format extension word by its bits 5-0.
extern const uint8_t m68k_full_ext_cycles[64];

// The one to five bytes spanned by a bit field in memory.
struct m68k_bitfield_span {
  uint32_t field;      // the field left-aligned
  uint32_t raw;        // the bytes read, left-aligned
  uint8_t fifth_byte;  // 0 unless five bytes were read
};
m68k_bitfield_span m68k_bitfield_span_read(uint32_t address, uint32_t offset, uint32_t width);
void m68k_bitfield_span_write(uint32_t address, uint32_t offset, uint32_t width, uint32_t value,
                              uint32_t raw, uint8_t fifth_byte);
