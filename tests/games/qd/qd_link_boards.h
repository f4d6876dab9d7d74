// Two racing boards with link blocks for the Live Monitor and the local link:
// a zeroed program ROM, fresh racing hooks, car records written straight into
// RAM and the link bytes the game would write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "games/qd/qd.h"
#include "machine/karvex.h"

namespace qd_test {

inline std::unique_ptr<karvex> link_board(std::string_view game = "qd") {
  karvex::regions regions;
  regions.maincpu.assign(0x100000, 0);
  regions.game = game;  // a registry id: static text
  auto board = std::make_unique<karvex>(std::move(regions));
  std::fill(board->nvram().begin(), board->nvram().end(), 0);  // the battery RAM as wiped
  return board;
}

inline uint32_t car_record(int n) {
  return 0x400d00 + 640 * static_cast<uint32_t>(n);
}

inline void poke8(karvex& board, uint32_t address, uint8_t value) {
  if (address >= 0x500000) {
    board.work_ram().at(address - 0x500000) = value;
  } else {
    board.nvram().at(address - 0x400000) = value;
  }
}
inline void poke32(karvex& board, uint32_t address, uint32_t value) {
  for (uint32_t n = 0; n < 4; ++n)
    poke8(board, address + n, static_cast<uint8_t>(value >> (8 * n)));
}
inline uint8_t peek8(const karvex& board, uint32_t address) {
  return address >= 0x500000 ? board.work_ram().at(address - 0x500000)
                             : board.nvram().at(address - 0x400000);
}
inline uint32_t peek32(const karvex& board, uint32_t address) {
  uint32_t value = 0;
  for (uint32_t n = 0; n < 4; ++n) value |= uint32_t{peek8(board, address + n)} << (8 * n);
  return value;
}

// A board racing on a course (phase 20, course byte) with a settled link
// block: enabled, no failure, mode `mode`, role byte `role`, racers byte `racers`.
inline kxcomm& racing_link(karvex& board, uint8_t role, uint8_t racers, uint8_t mode) {
  poke8(board, 0x501138, 20);
  poke8(board, 0x501934, 2);
  kxcomm& link = board.link_block() ? *board.link_block() : board.attach_link_block();
  link.enable = 1;
  link.pending = 0;
  link.ram[1] = mode;
  link.ram[2] = role;
  link.ram[3] = racers;
  return link;
}

// Car record n filled with a pattern of `seed`: status word, driver identity
// byte 4 (`identity`) and bytes 0x14..0x1c5 (its course cell at 0x34).
inline void fill_car(karvex& board, int n, uint8_t seed, uint8_t identity) {
  const uint32_t record = car_record(n);
  poke32(board, record, 0x80000000u | seed);
  poke8(board, record + 4, identity);
  for (uint32_t k = 0x14; k < 0x1c6; ++k)
    poke8(board, record + k, static_cast<uint8_t>(seed * 7 + k));
}

}  // namespace qd_test
