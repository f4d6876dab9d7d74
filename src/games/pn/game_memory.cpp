// Checked access to the program ROM image and the two work RAMs: the game's
// data is outside input, so every address is tested against the image or
// RAM it names before a byte is touched.

#include "games/pn/pn.h"
#include "machine/karvex.h"

namespace game::pn {
namespace {

// The low window, 0x400000 to 0x40ffff, is backed by the board's nvram, and the high one, 0x500000
// to 0x53ffff, by its work RAM.
constexpr uint32_t low_ram_base = 0x400000;
constexpr uint32_t low_ram_bytes = 0x10000;
constexpr uint32_t high_ram_base = 0x500000;
constexpr uint32_t high_ram_bytes = 0x40000;

// The RAM byte at an address, or null outside both RAMs.
const uint8_t* ram_at(const karvex& board, uint32_t address) {
  const uint64_t low = uint64_t{address} - low_ram_base;
  // Besides the window, the real size of the buffer is tested, so a buffer shorter than its window
  // yields null past its end.
  if (address >= low_ram_base && low < low_ram_bytes && low < board.nvram().size())
    return board.nvram().data() + low;
  const uint64_t high = uint64_t{address} - high_ram_base;
  if (address >= high_ram_base && high < high_ram_bytes && high < board.work_ram().size())
    return board.work_ram().data() + high;
  return nullptr;
}

uint8_t* ram_at(karvex& board, uint32_t address) {
  // Both forms share one lookup and so the same bounds; the const is cast away again because this
  // caller holds a mutable board.
  return const_cast<uint8_t*>(ram_at(static_cast<const karvex&>(board), address));
}

}  // namespace

bool rom_holds(const karvex& board, uint32_t address, uint32_t length) {
  // The sum is made in 64 bits: 0xffffffff plus 4 would wrap to 3 in 32 bits and pass the test.
  return uint64_t{address} + length <= board.images().maincpu.size();
}

uint8_t rom_byte(const karvex& board, uint32_t address) {
  // A read outside the image gives 0, which a caller can't tell from a stored zero.
  return rom_holds(board, address, 1) ? board.images().maincpu[address] : 0;
}

uint32_t rom_u32(const karvex& board, uint32_t address) {
  if (!rom_holds(board, address, 4)) return 0;
  const uint8_t* b = board.images().maincpu.data() + address;
  // Lowest byte first. The top byte is made unsigned before its shift, since a value of 0x80 or
  // more would otherwise reach the sign bit of an int.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The range is given whole or not at all: if its last byte lies outside, the span is empty. It
// points into the image itself, so writes through it change the ROM, and it must not outlive a
// reallocation of that buffer.
std::span<uint8_t> rom_range(karvex& board, uint32_t address, uint32_t length) {
  if (!rom_holds(board, address, length)) return {};
  return {board.images().maincpu.data() + address, length};
}

void write_rom_byte(karvex& board, uint32_t address, uint8_t value) {
  if (rom_holds(board, address, 1)) board.images().maincpu[address] = value;
}

void write_rom_u32(karvex& board, uint32_t address, uint32_t value) {
  // The four bytes are tested together, so a word across the end of the image is dropped, not half
  // written.
  if (!rom_holds(board, address, 4)) return;
  uint8_t* b = board.images().maincpu.data() + address;
  for (int n = 0; n < 4; ++n) b[n] = static_cast<uint8_t>(value >> (8 * n));
}

// This tests the address windows only, not the board's buffer sizes as ram_at does. A range must
// lie wholly within one window.
bool ram_holds(uint32_t address, uint32_t length) {
  const uint64_t end = uint64_t{address} + length;
  return (address >= low_ram_base && end <= low_ram_base + low_ram_bytes) ||
         (address >= high_ram_base && end <= high_ram_base + high_ram_bytes);
}

uint8_t ram_byte(const karvex& board, uint32_t address) {
  const uint8_t* b = ram_at(board, address);
  return b ? *b : 0;
}

int16_t ram_i16(const karvex& board, uint32_t address) {
  // Each byte is looked up by itself, so a missing half reads as 0. The cast restores the sign:
  // bytes fe ff give -2.
  return static_cast<int16_t>(ram_byte(board, address) | ram_byte(board, address + 1) << 8);
}

uint32_t ram_u32(const karvex& board, uint32_t address) {
  uint32_t value = 0;
  for (uint32_t n = 0; n < 4; ++n) value |= uint32_t{ram_byte(board, address + n)} << (8 * n);
  return value;
}

void write_ram_byte(karvex& board, uint32_t address, uint8_t value) {
  if (uint8_t* b = ram_at(board, address)) *b = value;
}

// The two bytes are also checked separately on writing, so at the edge of a RAM one half can be
// stored and the other dropped.
void write_ram_i16(karvex& board, uint32_t address, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  write_ram_byte(board, address, static_cast<uint8_t>(bits));
  write_ram_byte(board, address + 1, static_cast<uint8_t>(bits >> 8));
}

uint8_t player_status(const karvex& board, uint32_t player) {
  // Status bytes stand one stride apart, player 0 first; callers test single bits of the result.
  return ram_byte(board, player_status_address + player_status_stride * player);
}

}  // namespace game::pn
