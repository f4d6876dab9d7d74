// The DSP's view of its surroundings. Internal data memory holds RAM bank A
// (0x000-0x0ff), the FIFO-in read port (0x100), RAM bank B (0x200-0x3ff) and
// the FIFO-out write port (0x400). External memory holds four auto-advancing
// pointers into the shared RAM, the lookup-table ports over the copro_tables
// image and the banked data ROM.

#include <algorithm>

#include "board/xgu/xgu.h"

namespace xgu {
namespace {

constexpr uint32_t exponent_field = 0x7f800000;
constexpr uint32_t sign_bit = 0x80000000;

inline uint32_t exponent_of(uint32_t word) {
  return (word >> 23) & 0xff;
}

inline uint32_t with_exponent(uint32_t word, uint32_t exponent) {
  return (word & ~exponent_field) | ((exponent & 0xff) << 23);
}

// Word `index` (32-bit little endian) of an image; 0 beyond its end.
inline uint32_t image_word(const std::vector<uint8_t>& image, size_t index) {
  if (index >= image.size() / 4) return 0;
  const uint8_t* bytes = image.data() + index * 4;
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// A shared-RAM pointer steps by 4 when its bit 18 is set.
inline void advance_pointer(uint32_t& pointer) {
  pointer += (pointer & 0x40000) ? 4 : 1;
}

}  // namespace

uint32_t lle::program_read(uint16_t address) {
  return program_ram[address & (program_words - 1)];
}

std::span<const uint32_t> lle::program_memory() {
  return program_ram;
}

uint32_t lle::data_read(uint16_t address) {
  if (address < 0x100) return bank_a[address];
  if (address == 0x100) {
    if (fifo_in.empty()) {
      counts.core_starved_reads += 1;
      core.stall = core.blocked = 1;
      return 0;
    }
    const uint32_t word = fifo_in.front();
    fifo_in.pop_front();
    counts.fifo_in_pops += 1;
    return word;
  }
  if (address >= 0x200 && address < 0x400) return bank_b[address - 0x200];
  return 0;
}

void lle::data_write(uint16_t address, uint32_t value) {
  if (address < 0x100) {
    bank_a[address] = value;
  } else if (address >= 0x200 && address < 0x400) {
    bank_b[address - 0x200] = value;
  } else if (address == 0x400) {
    fifo_out.push_back(value);
    counts.fifo_out_pushes += 1;
    counts.largest_fifo_out_depth =
        std::max<uint64_t>(counts.largest_fifo_out_depth, fifo_out.size());
  }
}

uint32_t lle::io_read(uint16_t address) {
  if (address < 0x20) {
    if ((address & 7) > 1) return 0;
    uint32_t& pointer = ports[address >> 3];
    if ((address & 7) == 0) return pointer;
    const uint32_t word = shared_ram[pointer & (shared_ram_words - 1)];
    advance_pointer(pointer);
    return word;
  }
  if (address < 0x24) return sine_port(address);
  if (address < 0x28) return arctangent_port();
  if (address < 0x2a) return reciprocal_port(address);
  if (address < 0x2c) return inverse_sqrt_port(address);
  if (address >= 0x8000) return data_rom_word(address);
  return 0;
}

void lle::io_write(uint16_t address, uint32_t value) {
  if (address < 0x20) {
    if ((address & 7) > 1) return;
    uint32_t& pointer = ports[address >> 3];
    if ((address & 7) == 0) {
      pointer = value;
    } else {
      shared_ram[pointer & (shared_ram_words - 1)] = value;
      advance_pointer(pointer);
    }
  } else if (address < 0x24) {
    ports[angle] = value;
  } else if (address < 0x28) {
    ports[atan_x + (address - 0x24)] = value;
  } else if (address < 0x2a) {
    ports[reciprocal_input] = value;
  } else if (address < 0x2c) {
    ports[inverse_sqrt_input] = value;
  } else if (address == 0x2e) {
    ports[data_rom_bank] = value;
  }
}

uint32_t lle::table_word(uint32_t index) const {
  return image_word(tables_, index);
}

// A quarter-wave table: the four addresses give the function at the angle and
// a quarter, a half and three quarters of a turn on.
uint32_t lle::sine_port(uint32_t address) const {
  const uint32_t turn = (ports[angle] + (address - 0x20) * 0x4000) & 0xffff;
  const uint32_t step = turn & 0x3fff;
  uint32_t index = step;
  if (turn & 0x4000) index = step == 0 ? 0x3fff : 0x4000 - step;
  uint32_t result = table_word(index);
  if (turn & 0x8000) result ^= sign_bit;
  return result;
}

// The table holds two packed 16-bit angles per slope, each stored with a
// rounding correction folded into its low nibbles; the octant comes from the
// signs of the three direction inputs.
uint32_t lle::arctangent_port() const {
  const uint32_t slope = ports[atan_slope];
  const uint32_t index = (slope & 0xc000) ? 0x7fff : 0x4000 | (slope & 0x3fff);
  uint32_t entry = table_word(index);
  const uint32_t sum = (entry >> 16) + entry;
  if (sum & 0x001) entry -= ((entry & 0xf) == 0xe) ? 0x1 : 0x10000;
  if (sum & 0x010) entry -= (((entry >> 4) & 0xf) == 0xe) ? 0x10 : 0x100000;
  if (sum & 0x100) entry -= (((entry >> 8) & 0xf) == 0xe) ? 0x100 : 0x1000000;

  const bool x_negative = static_cast<int32_t>(ports[atan_x]) < 0;
  const bool y_negative = static_cast<int32_t>(ports[atan_y]) < 0;
  const bool z_negative = static_cast<int32_t>(ports[atan_z]) < 0;
  uint32_t result = ((x_negative != y_negative) != z_negative) ? entry >> 16 : entry;
  if (z_negative) {
    result += 0x4000;
    if (y_negative) result += 0x8000;
  } else if (x_negative) {
    result += 0x8000;
  }
  return result & 0xffff;
}

// Mantissa from the table, exponent from the input's.
uint32_t lle::reciprocal_port(uint32_t address) const {
  const uint32_t input = ports[reciprocal_input];
  const uint32_t word = table_word(0x8000 | ((input >> 9) & 0x3ffe) | (address & 1));
  uint32_t result = with_exponent(word, 127 - exponent_of(input) + exponent_of(word));
  if (input & sign_bit) result ^= sign_bit;
  return result;
}

uint32_t lle::inverse_sqrt_port(uint32_t address) const {
  const uint32_t input = ports[inverse_sqrt_input];
  const uint32_t word = table_word((((input >> 10) & 0x3ffe) | (address & 1)) ^ 0xe000);
  uint32_t result = with_exponent(word, 63 - ((input >> 24) & 0x7f) + exponent_of(word));
  if ((address & 1) == 0) result &= ~sign_bit;
  return result;
}

// 32 KB windows into the data ROM, the bank register choosing the window.
uint32_t lle::data_rom_word(uint32_t address) const {
  const size_t words = data_.size() / 4;
  if (words == 0) return 0;
  const size_t index = ((ports[data_rom_bank] & 0xffff8000) | (address & 0x7fff)) & (words - 1);
  return image_word(data_, index);
}

}  // namespace xgu
