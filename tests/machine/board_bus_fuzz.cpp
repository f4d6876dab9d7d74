// Guest code can reach any address at any width in either space: a stream of
// such accesses, mixed with scanlines and host calls, must never fault.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Addresses near which the board has something, so that random offsets land
// on registers and range ends more often than on open space.
constexpr uint32_t interesting[] = {
    0x000000, 0x100000, 0x1ffff0, 0x200000, 0x400000, 0x40fff0, 0x500000, 0x53fff0,
    0x600000, 0x61fff0, 0x680000, 0x700000, 0x70a000, 0x780000, 0x7ffff0, 0x900000,
    0x903ff0, 0x910000, 0x91bff0, 0xb00000, 0xb00ff0, 0xb01000, 0xc00000, 0xc00ff0,
    0xc40000, 0xd00000, 0xd20000, 0xd80000, 0xe00000, 0xf80000, 0xfffff0, 0xfffffff0,
};
// The table holds 32 entries, so a selector byte below 32 picks a listed base, which is one value
// in eight of a uniform byte.
constexpr size_t interesting_count = sizeof(interesting) / sizeof(interesting[0]);

// One board serves the whole fuzzing process, so its RAM, devices and link block carry over from
// one input to the next. A failure may therefore depend on inputs that ran before it.
karvex& shared_board() {
  static const std::unique_ptr<karvex> board = [] {
    auto made = std::make_unique<karvex>(synthetic_game::make_regions(synthetic_game::id, false));
    made->create_sound_board();
    made->reset();
    return made;
  }();
  return *board;
}

// Joins four bytes with the lowest first: 78 56 34 12 gives 0x12345678. The top byte is widened to
// unsigned first, because shifting a promoted int by 24 could reach its sign bit.
uint32_t take32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
}

}  // namespace

// Each 8-byte record is an operation, a base selector, a 16-bit offset and a 32-bit value, both
// low byte first. A tail shorter than 8 bytes is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karvex& board = shared_board();
  constexpr size_t record = 8;
  for (size_t at = 0; at + record <= size; at += record) {
    const uint8_t op = data[at];
    const uint8_t where = data[at + 1];
    const uint32_t offset = data[at + 2] | (data[at + 3] << 8);
    const uint32_t value = take32(data + at + 4);
    // A selector of 32 or more becomes the low byte of a free address, made of record bytes 1 to 4
    // and so overlapping the offset and the value's first byte. With a listed base the unsigned
    // sum may wrap: 0xfffffff0 + 0x20 is 0x10.
    const uint32_t address =
        where < interesting_count ? interesting[where] + offset : take32(data + at + 1);
    switch (op % 20) {
      case 0:
        board.read8(address);
        break;
      case 1:
        board.read16(address);
        break;
      case 2:
        board.read32(address);
        break;
      case 3:
        board.write8(address, static_cast<uint8_t>(value));
        break;
      case 4:
        board.write16(address, static_cast<uint16_t>(value));
        break;
      case 5:
        board.write32(address, value);
        break;
      case 6:
        board.io_read8(address);
        break;
      case 7:
        board.io_read16(address);
        break;
      case 8:
        board.io_read32(address);
        break;
      case 9:
        board.io_write8(address, static_cast<uint8_t>(value));
        break;
      case 10:
        board.io_write16(address, static_cast<uint16_t>(value));
        break;
      case 11:
        board.io_write32(address, value);
        break;
      case 12:
        board.run_line();
        break;
      case 13:
        // Toggles the link block, so that later accesses and scanlines meet the board both with
        // and without one.
        if (board.link_block()) {
          board.detach_link_block();
        } else {
          board.attach_link_block();
          board.link_block()->publisher = [](karvex&, const kxcomm::link_ram&,
                                             kxcomm::link_ram& other) {
            other[1] = 1;
            return true;
          };
        }
        break;
      case 14:
        if (board.sound_board())
          board.sound_board()->reply_queue.push_back(static_cast<uint8_t>(value));
        break;
      case 15:
        // Channels run from -1 to 8, one step beyond each end of the valid 0 to 7.
        board.io_window().set_analog(static_cast<int>(value % 10) - 1, static_cast<uint8_t>(value));
        break;
      case 16:
        board.io_window().inputs.buttons[value % 3] = static_cast<uint8_t>(value >> 8);
        break;
      case 17:
        board.reset();
        break;
      case 18:
        board.interrupts().acknowledge();
        break;
      default:
        board.uart().read();
        break;
    }
  }
  return 0;
}
