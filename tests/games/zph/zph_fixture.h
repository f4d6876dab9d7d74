// A space-combat board on synthetic images: the program ROM (both areas the
// game's tables lie in) and the polygon ROM zeroed, an I/O board or none, and
// writers that lay out the game's RAM and ROM records byte by byte, little
// endian as the V60 reads them. The air-combat tests can build on it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "board/game/registry.h"
#include "games/zph/zph.h"
#include "machine/karvex.h"

namespace zph = game::zph;

namespace zph_test {

inline constexpr size_t program_rom_bytes = 0x300000;
inline constexpr size_t polygon_rom_bytes = 0x100000;

inline karvex::regions space_regions(bool ioboard = true, std::string_view game = "zph") {
  karvex::regions regions;
  regions.maincpu.assign(program_rom_bytes, 0);
  regions.polygons.assign(polygon_rom_bytes, 0);
  if (ioboard) regions.ioboard = {0x00};
  regions.game = game;
  return regions;
}

// A board is costly to build (tens of megabytes, more under the
// sanitizers), so each kind is built once per test program and handed to
// every space_board cleared: images, RAMs, lists, tiles, registers, the
// picture geometry, the frame counter, and a new hooks record with a fresh
// state.
inline karvex& shared_board(bool ioboard, std::string_view game) {
  static std::map<std::pair<bool, std::string_view>, std::unique_ptr<karvex>> boards;
  std::unique_ptr<karvex>& board = boards[{ioboard, game}];
  if (!board) board = std::make_unique<karvex>(space_regions(ioboard, game));
  return *board;
}

inline karvex& cleared_board(bool ioboard, std::string_view game) {
  karvex& board = shared_board(ioboard, game);
  std::fill(board.images().maincpu.begin(), board.images().maincpu.end(), 0);
  std::fill(board.images().polygons.begin(), board.images().polygons.end(), 0);
  std::fill(board.nvram().begin(), board.nvram().end(), 0);
  std::fill(board.work_ram().begin(), board.work_ram().end(), 0);
  for (auto& list : board.display_lists()) std::fill(list.begin(), list.end(), 0);
  std::fill(board.tiles().tile_ram.begin(), board.tiles().tile_ram.end(), 0);
  for (auto& observed : board.renderer().observed_lists) observed = {};
  if (eeprom_words* words = board.eeprom()) words->fill(0);
  std::fill(std::begin(board.cpu().m_reg), std::end(board.cpu().m_reg), 0);
  if (board.compositor().geometry.side_width != 0) board.set_aspect(4.0f / 3.0f);
  board.compositor().geometry.wide_frame = false;
  board.set_frame_counter(0);
  board.gameplay() = game::create_game_gameplay(game, board);
  return board;
}

struct space_board {
  explicit space_board(bool ioboard = true, std::string_view game = "zph")
      : board(&cleared_board(ioboard, game)) {}

  karvex& machine() { return *board; }
  zph::gameplay_state& state() { return *zph::zph_state(*board); }
  game::gameplay_callbacks& hooks() { return board->gameplay(); }

  // The byte at a V60 address of the program ROM, the backup RAM (0x400000),
  // the work RAM (0x500000) or the display lists (0x600000, words low byte first).
  uint8_t& byte_at(uint32_t address) {
    if (address >= 0x600000) {
      const uint32_t offset = address - 0x600000;
      uint16_t& word = board->display_lists().at(offset >> 16).at((offset & 0xffff) >> 1);
      return reinterpret_cast<uint8_t*>(&word)[address & 1];
    }
    if (address >= 0x500000) return board->work_ram().at(address - 0x500000);
    if (address >= 0x400000) return board->nvram().at(address - 0x400000);
    return board->images().maincpu.at(address);
  }
  void put8(uint32_t address, uint8_t value) { byte_at(address) = value; }
  void put16(uint32_t address, uint16_t value) {
    for (uint32_t n = 0; n < 2; ++n) put8(address + n, static_cast<uint8_t>(value >> (8 * n)));
  }
  void put32(uint32_t address, uint32_t value) {
    for (uint32_t n = 0; n < 4; ++n) put8(address + n, static_cast<uint8_t>(value >> (8 * n)));
  }
  void put_float(uint32_t address, float value) { put32(address, std::bit_cast<uint32_t>(value)); }
  // Float n of the polygon ROM.
  void put_vertex_float(size_t index, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (size_t n = 0; n < 4; ++n)
      board->images().polygons.at(4 * index + n) = static_cast<uint8_t>(bits >> (8 * n));
  }

  void set_reg(int n, uint32_t value) { board->cpu().m_reg[n] = value; }
  void set_pc(uint32_t pc) { board->cpu().m_reg[v60_reg::pc] = pc; }
  // A wide frame with this side width (0: a 4:3 frame).
  void set_side(int32_t side) {
    board->compositor().geometry.side_width = side;
    board->compositor().geometry.wide_frame = side > 0;
  }
  void set_options(bool bypass, bool tracking) {
    zph::set_bypass(*board, bypass);
    zph::set_tracking(*board, tracking);
  }

  // Points `count` table entries from `table` at one record of an unused
  // kind at `record` (above the table), so that the table holds no cell.
  void blank_table(uint32_t table, uint32_t count, uint32_t record) {
    for (uint32_t n = 0; n < count; ++n)
      put16(table + 2 * n, static_cast<uint16_t>(record - table - 2 * n));
    put16(record, 9);
  }
  // A cell list: groups of (x, y) offsets as signed bytes.
  void put_cell_list(uint32_t address,
                     const std::vector<std::vector<std::pair<int, int>>>& groups) {
    put8(address++, static_cast<uint8_t>(groups.size()));
    for (const auto& group : groups) {
      put8(address++, static_cast<uint8_t>(group.size()));
      for (const auto& [x, y] : group) {
        put8(address++, static_cast<uint8_t>(x));
        put8(address++, static_cast<uint8_t>(y));
      }
    }
  }

  karvex* board;
};

// A grid table at `table` (u16 offsets to records) with one record per
// (x, y): kind 0 or 3 (with angle), two words. Records start at `records`.
struct grid_builder {
  space_board& b;
  uint32_t table;
  uint32_t shift;
  uint32_t records;
  void cell(int x, int y, uint16_t kind, uint32_t first, uint32_t second, uint16_t angle = 0) {
    const uint32_t entry = table + 2 * ((static_cast<uint32_t>(y) << shift) + x);
    b.put16(entry, static_cast<uint16_t>(records - entry));
    b.put16(records, kind);
    uint32_t at = records + 2;
    if (kind == 3) {
      b.put16(at, angle);
      at += 2;
    }
    b.put32(at, first);
    b.put32(at + 4, second);
    records = at + 8;
  }
};

}  // namespace zph_test
