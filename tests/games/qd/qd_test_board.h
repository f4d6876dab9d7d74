// A racing-game board on a synthetic program ROM: 0xff everywhere but an
// invented coinage table, an I/O board (so an EEPROM) and EEPROM images built
// byte by byte in the game's big-endian order; and a board for the gameplay
// hooks with a small course laid out in its RAM and ROMs (course_board).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "games/qd/qd.h"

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

// The hooks' board: a zeroed program ROM of 16 MB, a polygon ROM of
// polygon_rom_words words, no I/O board unless asked. Built once per test
// program (a board is costly) and handed out cleared, with a fresh hooks record.
inline constexpr size_t polygon_rom_words = 0x4000;

inline karvex& cleared_course_board() {
  static std::unique_ptr<karvex> board = [] {
    karvex::regions regions;
    regions.maincpu.assign(0x1000000, 0);
    regions.polygons.assign(4 * polygon_rom_words, 0);
    regions.game = "qd";
    return std::make_unique<karvex>(std::move(regions));
  }();
  std::fill(board->images().maincpu.begin(), board->images().maincpu.end(), 0);
  std::fill(board->images().polygons.begin(), board->images().polygons.end(), 0);
  std::fill(board->nvram().begin(), board->nvram().end(), 0);
  std::fill(board->work_ram().begin(), board->work_ram().end(), 0);
  std::fill(board->tiles().tile_ram.begin(), board->tiles().tile_ram.end(), 0);
  std::fill(std::begin(board->cpu().m_reg), std::end(board->cpu().m_reg), 0);
  board->set_look_back(false);
  board->set_free_camera_mode(false);
  board->detach_link_block();
  board->gameplay() = game::qd::create_gameplay(*board);
  return *board;
}

// Addresses of the synthetic course.
inline constexpr uint32_t scenery_table = 0x100000;      // 256 list addresses
inline constexpr uint32_t scenery_lists = 0x101000;      // 0x100 bytes (20 entries) a cell
inline constexpr uint32_t descriptors = 0x200000;        // model descriptors, 12 bytes each
inline constexpr uint32_t stack_pointer = 0x53f000;      // the V60's stack in work RAM
inline constexpr uint32_t trackside_first = 0x407900;    // 128-byte trackside records
inline constexpr uint32_t animated_records = 0x40c000;   // 128-byte animated records

struct course_board {
  course_board() : machine(cleared_course_board()) {}

  game::qd::gameplay_state& state() { return *game::qd::racing_state(machine); }
  game::gameplay_callbacks& hooks() { return machine.gameplay(); }

  // A byte at a V60 address of the program ROM or either work RAM.
  uint8_t& byte_at(uint32_t address) {
    if (address >= 0x500000 && address < 0x540000) return machine.work_ram().at(address - 0x500000);
    if (address >= 0x400000 && address < 0x410000) return machine.nvram().at(address - 0x400000);
    return machine.images().maincpu.at(address);
  }
  void put8(uint32_t address, uint8_t value) { byte_at(address) = value; }
  void put16(uint32_t address, uint16_t value) {
    for (uint32_t n = 0; n < 2; ++n) put8(address + n, static_cast<uint8_t>(value >> (8 * n)));
  }
  void put32(uint32_t address, uint32_t value) {
    for (uint32_t n = 0; n < 4; ++n) put8(address + n, static_cast<uint8_t>(value >> (8 * n)));
  }
  void put_float(uint32_t address, float value) { put32(address, std::bit_cast<uint32_t>(value)); }
  uint32_t word_at(uint32_t address) {
    uint32_t value = 0;
    for (uint32_t n = 0; n < 4; ++n) value |= uint32_t{byte_at(address + n)} << (8 * n);
    return value;
  }

  void set_reg(int n, uint32_t value) { machine.cpu().m_reg[n] = value; }
  // The program counter and the return address at the stack pointer, as a
  // routine of the game sees them.
  void at(uint32_t pc, uint32_t returning = 0) {
    machine.cpu().m_reg[v60_reg::pc] = pc;
    machine.cpu().m_reg[v60_reg::sp] = stack_pointer;
    put32(stack_pointer, returning);
  }

  // Descriptor n (polygon index, texture word) at descriptors + 12 n.
  uint32_t descriptor(uint32_t n, uint32_t polygon, uint32_t texture) {
    const uint32_t address = descriptors + 12 * n;
    put32(address, polygon);
    put32(address + 4, texture);
    return address;
  }
  void put_descriptor(uint32_t address, uint32_t polygon, uint32_t texture) {
    put32(address, polygon);
    put32(address + 4, texture);
  }

  // The scenery table at 0x501948 and cell lists of {polygon, texture, count}.
  struct entry {
    uint32_t polygon, texture, count;
  };
  void use_scenery_table() { put32(0x501948, scenery_table); }
  void put_cell(uint32_t cell, const std::vector<entry>& entries) {
    use_scenery_table();
    const uint32_t list = scenery_lists + 0x100 * cell;
    put32(scenery_table + 4 * cell, list);
    uint32_t at_entry = list;
    for (const entry& e : entries) {
      put32(at_entry, e.polygon);
      put32(at_entry + 4, e.texture);
      put32(at_entry + 8, e.count);
      at_entry += 12;
    }
    put32(at_entry, 0);
  }

  // The game's scenery list at 0x501cc0, written by its routine with the camera cell.
  void list_scenery(const std::vector<uint8_t>& cells, uint32_t camera_cell) {
    put8(0x501cc0, static_cast<uint8_t>(cells.size()));
    for (size_t n = 0; n < cells.size(); ++n) put8(0x501cc1 + static_cast<uint32_t>(n), cells[n]);
    at(0xff7dc5);
    set_reg(21, camera_cell);
    hooks().on_watch_write(0x00ff);
  }
  // The list word at the game's scenery routine, with the anchor cell.
  std::vector<game::extra_model> scenery_word(uint32_t anchor_cell, uint32_t word = 5) {
    at(0xff8500, 0xff846f);
    set_reg(22, anchor_cell);
    return hooks().annotate_list_word(word);
  }

  // A record's position floats (offsets 30, 34, 38) and angles (42, 44, 46).
  void put_placement(uint32_t record, float x, float y, float z, uint16_t angle_42,
                     uint16_t angle_44, uint16_t angle_46) {
    put_float(record + 30, x);
    put_float(record + 34, y);
    put_float(record + 38, z);
    put16(record + 42, angle_42);
    put16(record + 44, angle_44);
    put16(record + 46, angle_46);
  }

  // Layer 4 showing the side pattern: its scroll words 0 and its tile words.
  void show_side_pattern() {
    static constexpr uint16_t words[4][8] = {
        {0x3781, 0x3782, 0x3783, 0x3784, 0x3785, 0x3784, 0x3785, 0x3780},
        {0x3787, 0x3787, 0x3788, 0x3785, 0x3784, 0x3785, 0x3784, 0x3786},
        {0x3785, 0x3784, 0x3785, 0x3789, 0x378a, 0x378b, 0x378c, 0x3784},
        {0x3784, 0x3785, 0x3784, 0x378d, 0x378e, 0x378e, 0x378f, 0x3785}};
    for (int row = 0; row < 4; ++row)
      for (int n = 0; n < 8; ++n)
        machine.tiles().tile_ram[(0x4c00 + 0x80 * row) / 2 + n] = words[row][n];
  }

  static uint32_t car(int n) { return 0x400d00 + 640 * static_cast<uint32_t>(n); }
  // An active car record at a cell and position.
  void put_car(int n, uint32_t cell, float x, float y, float z) {
    const uint32_t record = car(n);
    put32(record, 0x80000000);
    put16(record + 0x34, static_cast<uint16_t>(cell));
    put_float(record + 0x1e, x);
    put_float(record + 0x22, y);
    put_float(record + 0x26, z);
  }
  void set_phase(uint8_t phase) { put8(0x501138, phase); }
  void set_mask_bit(uint32_t mask, uint32_t cell) {
    put32(mask + 4 * (cell / 32), word_at(mask + 4 * (cell / 32)) | 1u << (cell % 32));
  }

  karvex& machine;
};

}  // namespace qd_test
