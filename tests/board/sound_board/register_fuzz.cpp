// Fuzzes the sound board's registers from the 68000's side: the input is a
// stream of bus writes and reads (FM ports, MultiPCM ports, banks, the latch,
// RAM, anywhere) and of runs, over sample ROMs taken from the input too.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/sound_board/kxaudio.h"
#include "chips/m68k/bus.h"

namespace {

constexpr uint32_t bases[] = {0xd00000, 0xc40000, 0xc60000, 0xc50000, 0xc70000,
                              0xc20000, 0xf00000, 0x080000, 0x000000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first quarter is the sample ROMs' start (headers and data).
  const size_t rom_bytes = size / 4;
  std::vector<unsigned char> program(0x1000, 0), samples1(data, data + rom_bytes),
      samples2(data, data + rom_bytes);
  // A program that loops at 0x400.
  program[1] = 0xf1;
  program[6] = 0x04;
  program[0x400] = 0x60;
  program[0x401] = 0xfe;
  kxaudio board(program, samples1, samples2);
  board.reset();
  std::vector<int16_t> out;
  for (size_t i = rom_bytes; i + 3 < size; i += 4) {
    const uint8_t op = data[i];
    const uint32_t address = bases[(op >> 4) % std::size(bases)] + (data[i + 1] & 0x0f) +
                             ((op & 8) ? static_cast<uint32_t>(data[i + 1]) << 12 : 0);
    const uint32_t value = static_cast<uint32_t>(data[i + 2]) << 8 | data[i + 3];
    // The accesses take the bus the board hands its 68000.
    board.make_current();
    const m68k_bus& bus = m68k_current_bus();
    switch (op & 7) {
      case 0:
      case 1:
        bus.write8(bus.context, address | 1, value);
        break;
      case 2:
        bus.write8(bus.context, address, value);
        break;
      case 3:
        bus.write16(bus.context, address, value);
        break;
      case 4:
        bus.write32(bus.context, address, value << 16 | value);
        break;
      case 5:
        bus.read8(bus.context, address);
        bus.read32(bus.context, address);
        break;
      case 6:
        board.command_queue.push_back(static_cast<uint8_t>(value));
        break;
      default:
        board.run(1.0 + (value & 0x3ff), out);
        break;
    }
  }
  board.run(500, out);
  return 0;
}
