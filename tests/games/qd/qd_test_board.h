// A racing-game board on a synthetic program ROM: 0xff everywhere but an
// invented coinage table, an I/O board (so an EEPROM) and EEPROM images built
// byte by byte in the game's big-endian order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/karvex.h"
#include "board/ioboard/ioboard.h"

namespace qd_test {

using image = std::array<uint8_t, 128>;

inline constexpr uint32_t coinage_table = 0xfc6924;

// Entry n of the invented coinage table: {n, 0x40 + n, 0x80 + n, 0xc0 + n}.
inline std::array<uint8_t, 4> coinage_entry(int n) {
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(0x40 + n), static_cast<uint8_t>(0x80 + n),
          static_cast<uint8_t>(0xc0 + n)};
}

inline karvex::regions racing_regions(size_t rom_bytes = 0x1000000, bool ioboard = true) {
  karvex::regions regions;
  regions.maincpu.assign(rom_bytes, 0xff);
  for (int n = 0; n < 27; ++n) {
    const size_t at = coinage_table + 4 * n;
    for (size_t b = 0; b < 4 && at + b < rom_bytes; ++b)
      regions.maincpu[at + b] = coinage_entry(n)[b];
  }
  if (ioboard) regions.ioboard = {0x00};
  regions.game = "qd";
  return regions;
}

inline std::unique_ptr<karvex> racing_board(size_t rom_bytes = 0x1000000, bool ioboard = true) {
  return std::make_unique<karvex>(racing_regions(rom_bytes, ioboard));
}

// The bit-by-bit CRC-16 with polynomial 0x1021 from 0, unreflected.
inline uint16_t reference_crc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t n = 0; n < count; ++n) {
    crc ^= static_cast<uint16_t>(bytes[n] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// A signed image: "ORVA", Japan, coin setting 1, every machine setting 0, and
// a checksum the game would accept.
inline image signed_image() {
  image bytes{};
  bytes[0] = 'O';
  bytes[1] = 'R';
  bytes[2] = 'V';
  bytes[3] = 'A';
  bytes[16] = 1;
  for (size_t n = 40; n < 128; ++n) bytes[n] = static_cast<uint8_t>(n * 7);
  const uint16_t crc = reference_crc(bytes.data() + 10, 118);
  bytes[8] = static_cast<uint8_t>(crc);
  bytes[9] = static_cast<uint8_t>(crc >> 8);
  return bytes;
}

inline eeprom_words& words(karvex& board) {
  return *board.eeprom();
}

inline void put_image(karvex& board, const image& bytes) {
  for (size_t k = 0; k < 64; ++k) {
    words(board)[k] = static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
  }
}

inline image image_of(karvex& board) {
  image bytes{};
  for (size_t k = 0; k < 64; ++k) {
    bytes[2 * k] = static_cast<uint8_t>(words(board)[k] >> 8);
    bytes[2 * k + 1] = static_cast<uint8_t>(words(board)[k]);
  }
  return bytes;
}

// Whether the stored checksum (low byte first) matches the image's bytes 10..127.
inline bool sealed(const image& bytes) {
  const uint16_t crc = reference_crc(bytes.data() + 10, 118);
  return bytes[8] == static_cast<uint8_t>(crc) && bytes[9] == static_cast<uint8_t>(crc >> 8);
}

inline void put_ram_byte(karvex& board, uint32_t address, uint8_t value) {
  if (address < 0x500000) {
    board.nvram()[address - 0x400000] = value;
  } else {
    board.work_ram()[address - 0x500000] = value;
  }
}

inline void put_ram_word(karvex& board, uint32_t address, uint32_t value) {
  for (uint32_t n = 0; n < 4; ++n)
    put_ram_byte(board, address + n, static_cast<uint8_t>(value >> (8 * n)));
}

}  // namespace qd_test
