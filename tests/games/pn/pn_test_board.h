// A fighting-game board on synthetic images: a program ROM of 0xff (long
// enough for every address the module reads) with bytes placed where the
// game keeps them, an I/O board so that there is an EEPROM, and helpers that
// lay out the RAM, the EEPROM and the name box as the game would.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace pn_test {

// Past the end of the first ROM patch's range (0x13c01c2 + 40).
inline constexpr size_t full_rom_bytes = 0x13c0200;

inline karvex::regions pn_regions(size_t rom_bytes = full_rom_bytes) {
  karvex::regions regions;
  regions.maincpu.assign(rom_bytes, 0xff);
  regions.ioboard = {0x00};
  regions.game = game::pn::game_id;
  return regions;
}

inline std::unique_ptr<karvex> pn_board(size_t rom_bytes = full_rom_bytes,
                                        const machine_switches& switches = {}) {
  return std::make_unique<karvex>(pn_regions(rom_bytes), switches);
}

inline game::pn::gameplay_state& state(karvex& board) {
  return *game::pn::state_of(board);
}

// RAM by V60 address: 0x400000 the low RAM, 0x500000 the high RAM.
inline void put_ram_byte(karvex& board, uint32_t address, uint8_t value) {
  if (address < 0x500000) {
    board.nvram().at(address - 0x400000) = value;
  } else {
    board.work_ram().at(address - 0x500000) = value;
  }
}
inline void put_ram(karvex& board, uint32_t address, uint32_t value, int bytes) {
  for (int n = 0; n < bytes; ++n)
    put_ram_byte(board, address + static_cast<uint32_t>(n), static_cast<uint8_t>(value >> (8 * n)));
}
inline uint32_t ram(const karvex& board, uint32_t address, int bytes) {
  uint32_t value = 0;
  for (int n = 0; n < bytes; ++n) {
    const uint32_t at = address + static_cast<uint32_t>(n);
    const uint8_t b =
        at < 0x500000 ? board.nvram().at(at - 0x400000) : board.work_ram().at(at - 0x500000);
    value |= uint32_t{b} << (8 * n);
  }
  return value;
}

inline void put_rom(karvex& board, uint32_t address, std::span<const uint8_t> bytes) {
  for (size_t n = 0; n < bytes.size(); ++n) board.images().maincpu.at(address + n) = bytes[n];
}
inline std::vector<uint8_t> rom(const karvex& board, uint32_t address, size_t length) {
  const auto& image = board.images().maincpu;
  return {image.begin() + address, image.begin() + address + static_cast<long>(length)};
}

// The bit-by-bit CRC-16 (polynomial 0x1021 from 0, unreflected), written
// apart from the module's table.
inline uint16_t reference_crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

// An EEPROM with "ORVA", the given words and a sealed CRC.
inline void put_signed_eeprom(karvex& board, const std::array<uint16_t, 64>& contents) {
  eeprom_words& words = *board.eeprom();
  words = contents;
  words[0] = 'O' << 8 | 'R';
  words[1] = 'V' << 8 | 'A';
  std::vector<uint8_t> bytes;
  for (size_t k = 8; k < 64; ++k) {
    bytes.push_back(static_cast<uint8_t>(words[k] >> 8));
    bytes.push_back(static_cast<uint8_t>(words[k]));
  }
  const uint16_t crc = reference_crc16(bytes);
  words[4] = static_cast<uint16_t>((crc & 0xff) << 8 | crc >> 8);
}

// Whether word 4 holds the CRC of words 8-63, its bytes exchanged.
inline bool eeprom_sealed(const karvex& board) {
  const eeprom_words& words = *board.eeprom();
  std::vector<uint8_t> bytes;
  for (size_t k = 8; k < 64; ++k) {
    bytes.push_back(static_cast<uint8_t>(words[k] >> 8));
    bytes.push_back(static_cast<uint8_t>(words[k]));
  }
  const uint16_t crc = reference_crc16(bytes);
  return words[4] == static_cast<uint16_t>((crc & 0xff) << 8 | crc >> 8);
}

inline uint32_t zlib_crc32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Solves the four bytes at `free` (an offset into `bytes`) so that zlib's
// CRC-32 of `bytes` is `target`: the CRC is affine in the data bits, so the
// 32 free bits form a linear system over GF(2).
inline void forge_crc32(std::vector<uint8_t>& bytes, size_t free, uint32_t target) {
  for (size_t n = 0; n < 4; ++n) bytes[free + n] = 0;
  const uint32_t base = zlib_crc32(bytes);
  const std::vector<uint8_t> zeros(bytes.size(), 0);
  const uint32_t zero_crc = zlib_crc32(zeros);
  // Column i: what flipping free bit i does to the CRC.
  std::array<uint32_t, 32> columns{};
  for (int i = 0; i < 32; ++i) {
    std::vector<uint8_t> single(bytes.size(), 0);
    single[free + static_cast<size_t>(i / 8)] = static_cast<uint8_t>(1u << (i % 8));
    columns[static_cast<size_t>(i)] = zlib_crc32(single) ^ zero_crc;
  }
  // Gaussian elimination on rows [columns | unit vector of the bit].
  std::array<uint64_t, 32> rows{};
  for (int i = 0; i < 32; ++i)
    rows[static_cast<size_t>(i)] = columns[static_cast<size_t>(i)] | (uint64_t{1} << (32 + i));
  uint32_t wanted = base ^ target;
  uint64_t solution = 0;
  for (int bit = 0; bit < 32; ++bit) {
    int pivot = -1;
    for (int r = bit; r < 32 && pivot < 0; ++r)
      if ((rows[static_cast<size_t>(r)] >> bit) & 1) pivot = r;
    if (pivot < 0) continue;
    std::swap(rows[static_cast<size_t>(bit)], rows[static_cast<size_t>(pivot)]);
    for (int r = 0; r < 32; ++r)
      if (r != bit && ((rows[static_cast<size_t>(r)] >> bit) & 1))
        rows[static_cast<size_t>(r)] ^= rows[static_cast<size_t>(bit)];
  }
  for (int bit = 0; bit < 32; ++bit)
    if ((wanted >> bit) & 1) solution ^= rows[static_cast<size_t>(bit)] >> 32;
  for (size_t n = 0; n < 4; ++n) bytes[free + n] = static_cast<uint8_t>(solution >> (8 * n));
}

// The game's name box at tile word `box`: the first row 0xb080-0xb086, the
// rest after the game's own layout.
inline void draw_name_box(karvex& board, uint32_t box) {
  static constexpr uint8_t layout[8][7] = {
      {0, 1, 2, 3, 4, 5, 6},       {7, 8, 9, 10, 11, 12, 13},   {7, 14, 15, 16, 17, 18, 19},
      {7, 20, 21, 22, 23, 24, 25}, {7, 26, 27, 28, 29, 30, 31}, {7, 32, 33, 34, 35, 36, 37},
      {7, 38, 39, 40, 41, 42, 37}, {43, 44, 45, 46, 47, 48, 49}};
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t c = 0; c < 7; ++c)
      board.tiles().write_tile_ram(box + 64 * r + c, 0xb080u + layout[r][c], 0xffff);
}

}  // namespace pn_test
