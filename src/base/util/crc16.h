// CRC-16 with polynomial 0x1021, start value 0, unreflected and without a
// final XOR (the form the games' EEPROM checksums use; "123456789" gives
// 0x31c3), table-driven.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace util {

inline constexpr std::array<uint16_t, 256> crc16_table = [] {
  std::array<uint16_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint16_t value = static_cast<uint16_t>(n << 8);
    for (int bit = 0; bit < 8; ++bit)
      value = static_cast<uint16_t>((value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1);
    table[n] = value;
  }
  return table;
}();

constexpr uint16_t crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes)
    crc = static_cast<uint16_t>((crc << 8) ^ crc16_table[((crc >> 8) ^ byte) & 0xff]);
  return crc;
}

}  // namespace util
