// The game's memory as the hooks see it: reads through the board (no read
// filter runs again), writes straight into the backup or work RAM, each
// checked against the RAM's size (a write outside both is dropped), and the
// V60's registers as the board holds them.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "machine/karvex.h"

namespace game::ventrabe {

// The display lists (0x600000-0x61ffff) are read back from the board's two
// lists, the banked ROM (0x100000-0x1fffff) from the image at the bank's
// offset; a byte outside every image reads 0.
inline uint8_t list_or_bank_byte(const karvex& board, uint32_t a) {
  if (a >= 0x600000 && a < 0x620000) {
    const uint32_t offset = a - 0x600000;
    const std::vector<uint16_t>& list = board.display_lists()[(offset >> 16) & 1];
    const uint32_t index = (offset & 0xffff) >> 1;
    const uint16_t word = index < list.size() ? list[index] : 0;
    return static_cast<uint8_t>((a & 1) ? word >> 8 : word);
  }
  if (a >= 0x100000 && a < 0x200000) {
    const uint64_t at = uint64_t{board.rom_bank().offset} + (a - 0x100000);
    const std::vector<uint8_t>& image = board.images().maincpu;
    return at < image.size() ? image[at] : 0;
  }
  return static_cast<uint8_t>(board.read_memory32(a));
}

inline uint32_t mem32(const karvex& board, uint32_t address) {
  address &= 0xffffff;
  const bool plain = (address >= 0x200000 || address + 4 <= 0x100000) &&
                     (address + 4 <= 0x600000 || address >= 0x620000);
  if (plain) [[likely]]
    return board.read_memory32(address);
  uint32_t value = 0;
  for (uint32_t n = 0; n < 4; ++n)
    value |= uint32_t{list_or_bank_byte(board, (address + n) & 0xffffff)} << (8 * n);
  return value;
}
inline uint16_t mem16(const karvex& board, uint32_t address) {
  return static_cast<uint16_t>(mem32(board, address));
}
inline uint8_t mem8(const karvex& board, uint32_t address) {
  return static_cast<uint8_t>(mem32(board, address));
}
inline float mem_float(const karvex& board, uint32_t address) {
  return std::bit_cast<float>(mem32(board, address));
}

inline constexpr uint32_t backup_ram_first = 0x400000;
inline constexpr uint32_t work_ram_first = 0x500000;

inline void poke8(karvex& board, uint32_t address, uint8_t value) {
  address &= 0xffffff;
  auto put = [&](std::vector<uint8_t>& ram, uint32_t first) {
    if (address < first || address - first >= ram.size()) return false;
    ram[address - first] = value;
    return true;
  };
  if (!put(board.nvram(), backup_ram_first)) put(board.work_ram(), work_ram_first);
}
inline void poke16(karvex& board, uint32_t address, uint16_t value) {
  for (uint32_t n = 0; n < 2; ++n) poke8(board, address + n, static_cast<uint8_t>(value >> (8 * n)));
}
inline void poke32(karvex& board, uint32_t address, uint32_t value) {
  for (uint32_t n = 0; n < 4; ++n) poke8(board, address + n, static_cast<uint8_t>(value >> (8 * n)));
}

inline uint32_t reg(const karvex& board, int n) {
  return board.cpu().m_reg[n & 31];
}
inline uint32_t program_counter_of(const karvex& board) {
  return board.cpu().m_reg[v60_reg::pc];
}

}  // namespace game::ventrabe
