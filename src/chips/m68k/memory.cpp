// Indexed effective addresses, bit-field spans, the direct-page table and
// the bus.
#include "chips/m68k/memory.h"

namespace {

// Every page goes to the bus until a board hands in its own table.
constinit const m68k_memory_pages all_bus_pages{};

// The bus of a thread that no board has handed one: nothing answers, so the
// data lines read all ones.
constinit const m68k_bus open_bus{
    nullptr,
    [](void*, uint32_t) -> uint32_t { return 0xFF; },
    [](void*, uint32_t) -> uint32_t { return 0xFFFF; },
    [](void*, uint32_t) -> uint32_t { return 0xFFFFFFFF; },
    [](void*, uint32_t, uint32_t) {},
    [](void*, uint32_t, uint32_t) {},
    [](void*, uint32_t, uint32_t) {},
    [](void*, uint32_t) -> uint32_t { return 0xFFFF; },
    [](void*, uint32_t) -> uint32_t { return 0xFFFFFFFF; },
    [](void*, uint32_t) {},
};

inline uint32_t sign_extend16(uint32_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
}
inline uint32_t sign_extend8(uint32_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value)));
}

}  // namespace

thread_local constinit const m68k_memory_pages* m68k_pages = &all_bus_pages;

namespace {

// The bus of the current board; never null.
thread_local constinit const m68k_bus* board_bus = &open_bus;

}  // namespace

void m68k_set_memory_pages(const m68k_memory_pages* pages) {
  m68k_pages = pages ? pages : &all_bus_pages;
}

void m68k_set_bus(const m68k_bus* bus) {
  board_bus = bus ? bus : &open_bus;
}

const m68k_bus& m68k_current_bus() {
  return *board_bus;
}

uint32_t m68k_detail::board_read8(uint32_t address) {
  return board_bus->read8(board_bus->context, address);
}
uint32_t m68k_detail::board_read16(uint32_t address) {
  return board_bus->read16(board_bus->context, address);
}
uint32_t m68k_detail::board_read32(uint32_t address) {
  return board_bus->read32(board_bus->context, address);
}
void m68k_detail::board_write8(uint32_t address, uint32_t value) {
  board_bus->write8(board_bus->context, address, value);
}
void m68k_detail::board_write16(uint32_t address, uint32_t value) {
  board_bus->write16(board_bus->context, address, value);
}
void m68k_detail::board_write32(uint32_t address, uint32_t value) {
  board_bus->write32(board_bus->context, address, value);
}

// Rows by BD size (bits 5-4) and bit 3, columns by I/IS (bits 2-0).
const uint8_t m68k_full_ext_cycles[64] = {
    0, 0,  0,  0,  0, 0,  0,  0,  0, 0,  0,  0,  0, 0,  0,  0,   // BD size 00
    0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,   // BD size 01
    2, 7,  9,  9,  0, 7,  9,  9,  0, 7,  9,  9,  0, 7,  9,  9,   // BD size 10
    6, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13,  // BD size 11
};

namespace {

// The index extension word of (d8,An,Xn) and (d8,PC,Xn), brief or full format.
struct index_extension {
  uint32_t word;

  uint32_t index_register() const { return (word >> 12) & 15; }  // regs index: D0-D7, A0-A7
  bool long_index() const { return (word & 0x800) != 0; }
  uint32_t scale() const { return (word >> 9) & 3; }
  bool full_format() const { return (word & 0x100) != 0; }
  uint32_t brief_displacement() const { return sign_extend8(word); }
  bool base_suppressed() const { return (word & 0x80) != 0; }
  bool index_suppressed() const { return (word & 0x40) != 0; }
  bool has_base_displacement() const { return (word & 0x20) != 0; }
  bool long_base_displacement() const { return (word & 0x10) != 0; }
  bool memory_indirect() const { return (word & 7) != 0; }
  bool post_indexed() const { return (word & 4) != 0; }
  bool has_outer_displacement() const { return (word & 2) != 0; }
  bool long_outer_displacement() const { return (word & 1) != 0; }
  uint32_t cost_index() const { return word & 0x3F; }
};

// A base or outer displacement of a full-format word: a sign-extended word or
// a long from the instruction stream.
uint32_t fetch_displacement(bool present, bool is_long) {
  if (!present) return 0;
  return is_long ? m68k_fetch32() : sign_extend16(m68k_fetch16());
}

}  // namespace

uint32_t m68k_indexed_ea(uint32_t base) {
  const index_extension ext{m68k_fetch16()};
  uint32_t index = m68k_cpu.regs[ext.index_register()];
  if (!ext.long_index()) index = sign_extend16(index);

  // The 68000 and 68010 know only the brief format and have no scale.
  if (m68k_in_class(m68k_class_010_or_earlier)) return base + ext.brief_displacement() + index;

  if (!ext.full_format()) {
    // The 68LC040 and the SCC68070 ignore the scale of a brief word.
    if (m68k_in_class(m68k_class_020_or_later)) index <<= ext.scale();
    return base + ext.brief_displacement() + index;
  }

  m68k_slice.cycles_remaining -= m68k_full_ext_cycles[ext.cost_index()];
  if (ext.base_suppressed()) base = 0;
  index = ext.index_suppressed() ? 0 : index << ext.scale();
  const uint32_t base_displacement =
      fetch_displacement(ext.has_base_displacement(), ext.long_base_displacement());
  if (!ext.memory_indirect()) return base + index + base_displacement;

  const uint32_t outer_displacement =
      fetch_displacement(ext.has_outer_displacement(), ext.long_outer_displacement());
  if (ext.post_indexed()) {
    return m68k_mem_read32(base + base_displacement) + index + outer_displacement;
  }
  return m68k_mem_read32(base + index + base_displacement) + outer_displacement;
}

m68k_bitfield_span m68k_bitfield_span_read(uint32_t address, uint32_t offset, uint32_t width) {
  m68k_bitfield_span span{0, 0, 0};
  switch ((offset + width + 7) / 8) {
    case 1:
      span.raw = m68k_mem_read8(address) << 24;
      break;
    case 2:
      span.raw = m68k_mem_read16(address) << 16;
      break;
    case 3:
      span.raw = m68k_mem_read16(address) << 16;
      span.raw |= m68k_mem_read8(address + 2) << 8;
      break;
    case 4:
      span.raw = m68k_mem_read32(address);
      break;
    default:
      span.raw = m68k_mem_read32(address);
      span.fifth_byte = static_cast<uint8_t>(m68k_mem_read8(address + 4));
      break;
  }
  span.field = (span.raw << offset) | (uint32_t{span.fifth_byte} >> (8 - offset));
  return span;
}

void m68k_bitfield_span_write(uint32_t address, uint32_t offset, uint32_t width, uint32_t value,
                              uint32_t raw, uint8_t fifth_byte) {
  const uint32_t kept = offset == 0 ? 0 : raw & ~(0xFFFFFFFFu >> offset);
  const uint32_t merged = kept | (value >> offset);
  switch ((offset + width + 7) / 8) {
    case 1:
      m68k_mem_write8(address, merged >> 24);
      break;
    case 2:
      m68k_mem_write16(address, merged >> 16);
      break;
    case 3:
      m68k_mem_write16(address, merged >> 16);
      m68k_mem_write8(address + 2, merged >> 8);
      break;
    case 4:
      m68k_mem_write32(address, merged);
      break;
    default:
      m68k_mem_write32(address, merged);
      m68k_mem_write8(address + 4, (fifth_byte & (0xFFu >> offset)) | (value << (8 - offset)));
      break;
  }
}
