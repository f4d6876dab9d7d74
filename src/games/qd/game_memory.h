// The racing game's memory as its hooks read it: the work RAMs and the
// program and polygon ROMs by V60 address (bounded by the images the board
// holds, no read filter entered again), the V60's registers as they stand
// inside the bus access, the poses its objects are placed with, and the
// fault a hook raises on game data it does not expect. Internal to the
// racing game's hooks.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "games/qd/qd.h"
#include "machine/karvex.h"
#include "video/render3d/object_records.h"

namespace game::qd {

// Game data a hook cannot use: the hook prints the message once per machine
// and kind (`kind` names it) and gives its neutral answer for the call.
struct game_data_fault {
  const char* kind;
  std::string message;
};
std::string fault_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void raise_fault(const char* kind, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Prints a caught fault on the machine's log.
void report_fault(const game_data_fault& fault);

// Addresses the hooks share.
inline constexpr uint32_t player_car_address = 0x501320;
inline constexpr uint32_t course_address = 0x501934;  // 0..2
inline constexpr uint32_t driver_tables = 0xfd59ad;   // per course: count byte, 16-byte entries
// The entry of the game's draw routine.
inline constexpr uint32_t draw_routine_pc = 0xff8500;
inline constexpr uint32_t view_mode_address = 0x501d02;
inline constexpr uint32_t scenery_count_address = 0x501cc0;
inline constexpr uint32_t polygons_counted_address = 0x5011a0;
inline constexpr uint32_t polygon_budget_address = 0x5011b0;
inline constexpr uint32_t scenery_table_address = 0x501948;
inline constexpr uint32_t trackside_end_address = 0x501368;
inline constexpr uint32_t trackside_records_address = 0x407900;
inline constexpr uint32_t trackside_records_limit = 0x410000;
inline constexpr uint32_t trackside_record_bytes = 128;
inline constexpr uint32_t game_mask_address = 0x501aa0;  // the mask the game's own objects test
inline constexpr uint32_t draw_mask_address = 0x501ac0;  // the mask of cells drawn this frame
inline constexpr uint32_t mask_words_end = 0x501adc;
inline constexpr uint32_t scene_word_address = 0x5017f0;
inline constexpr uint32_t no_limit = 0x7fffffff;

// The V60's registers as the board holds them during the bus access.
inline uint32_t program_counter(const karvex& machine) {
  return machine.cpu().m_reg[v60_reg::pc];
}
inline uint32_t reg(const karvex& machine, int n) {
  return machine.cpu().m_reg[n & 31];
}
// The 32-bit word at the stack pointer: the running routine's return address.
inline uint32_t return_address(const karvex& machine) {
  return ram_word(machine, reg(machine, v60_reg::sp) & 0xffffff);
}

inline uint16_t ram_half(const karvex& machine, uint32_t address) {
  return static_cast<uint16_t>(ram_byte(machine, address) | ram_byte(machine, address + 1) << 8);
}
// A 16-bit angle in RAM (65536 units to a turn), signed.
inline int16_t angle_at(const karvex& machine, uint32_t address) {
  return static_cast<int16_t>(ram_half(machine, address));
}
inline float ram_float(const karvex& machine, uint32_t address) {
  return std::bit_cast<float>(ram_word(machine, address));
}
// The byte of the RAM at 0x400000 the hooks write, or null outside it.
inline uint8_t* backup_ram_byte(karvex& machine, uint32_t address) {
  const uint32_t offset = address - 0x400000;
  return offset < machine.nvram().size() ? &machine.nvram()[offset] : nullptr;
}
// The bit for a cell in one of the two course-cell masks.
inline bool mask_bit(const karvex& machine, uint32_t mask, uint32_t cell) {
  return (ram_word(machine, mask + 4 * (cell / 32)) >> (cell % 32)) & 1;
}

// Whether `bytes` bytes at a V60 address lie in the program ROM as the board
// maps it (below 0x300000, or from 0xf80000 to the top) and in its image.
inline bool rom_block(const karvex& machine, uint32_t address, uint32_t bytes) {
  const uint64_t end = uint64_t{address} + bytes;
  const bool mapped = end <= 0x300000 || (address >= 0xf80000 && end <= 0x1000000);
  return mapped && end <= machine.images().maincpu.size();
}
// The fault of a ROM read outside the ROM.
[[noreturn]] void raise_rom_fault(uint32_t address);
// The little-endian word at a V60 address of a block rom_block accepted.
inline uint32_t rom_word_unchecked(const karvex& machine, uint32_t address) {
  const uint8_t* at = machine.images().maincpu.data() + address;
  return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24;
}
// The little-endian word, half word or float in the program ROM; a fault
// ("QD draw distance: invalid scenery ROM address") outside it.
inline uint32_t rom_word(const karvex& machine, uint32_t address) {
  if (!rom_block(machine, address, 4)) [[unlikely]]
    raise_rom_fault(address);
  return rom_word_unchecked(machine, address);
}
inline uint16_t rom_half(const karvex& machine, uint32_t address) {
  if (!rom_block(machine, address, 2)) [[unlikely]]
    raise_rom_fault(address);
  const uint8_t* at = machine.images().maincpu.data() + address;
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}
inline float rom_float(const karvex& machine, uint32_t address) {
  return std::bit_cast<float>(rom_word(machine, address));
}
// Words in the polygon ROM.
inline uint64_t polygon_words(const karvex& machine) {
  return machine.images().polygons.size() / 4;
}

// A car record address (0x400d00 + 640 n, n = 0..15): its index 0..15, or -1.
inline int car_index(uint32_t address) {
  return car_record_index(address) - 1;
}

// An object's pose: three rotation rows, then the translation.
struct pose {
  std::array<std::array<float, 3>, 3> rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::array<float, 3> translation{};

  // Rows i and (i + 1) mod 3 turned by a 16-bit angle.
  void turn(int i, int32_t angle);
  // translation += a row 0 + b row 1 + c row 2.
  void move(float a, float b, float c);
  void scale_rows(float factor);
  bool finite() const;
};
// Sine and cosine of a 16-bit angle (65536 units to a turn).
float angle_sin(int32_t angle);
float angle_cos(int32_t angle);
// A record's pose from its angles: turns (2, first), (1, second), (0, third)
// from the identity; the translation is its position (floats at 0x1e, 0x22,
// 0x26) plus (0, b, 0) plus c times row 1. A fault on a non-finite element.
pose record_pose(const karvex& machine, uint32_t record, int32_t first, int32_t second,
                 int32_t third, float b = 0.0f, float c = 0.0f);
// The record drawn by a model descriptor (12 bytes in ROM: polygon word
// index, texture word) with a pose, keyed (record << 2) + part; `animated`
// picks the animated scenery's message for a polygon outside the polygon ROM.
game::extra_model placed_model(const karvex& machine, uint32_t descriptor, uint32_t record,
                               const pose& placement, uint32_t part, bool animated);

// The animated scenery of the previous frame's mask tests (the pass's last
// step), appended to `out`.
void add_animated_scenery(const karvex& machine, const gameplay_state& state,
                          std::vector<game::extra_model>& out);
// The routine a mask test's program counter belongs to (pc - 15), and its mask.
struct animated_routine {
  uint32_t address;
  uint32_t mask;
};
const animated_routine* find_routine(uint32_t address);

}  // namespace game::qd
