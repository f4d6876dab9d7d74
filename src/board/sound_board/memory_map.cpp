// The 68000's memory map, the bus the board hands the core, and the sample
// banks of the two MultiPCM chips.
//
//   0x000000-0x03ffff  program ROM             0xc40000-0xc40007  MultiPCM 1 (odd)
//   0x080000-0x09ffff  program ROM 0x20000 up  0xc50001           bank 1
//   0xf00000-0xf0ffff  RAM                     0xc60000-0xc60007  MultiPCM 2 (odd)
//   0xc20001           command latch / reply   0xc70001           bank 2
//   0xc20003           serial status           0xd00000-0xd00007  FM chip (odd)
// Everything else reads 0xff and ignores writes. Program ROM beyond a short
// image reads 0xff.

#include "board/sound_board/kxaudio.h"
#include "chips/m68k/m68k.h"

namespace {

constexpr uint32_t ram_base = 0xf00000;
constexpr uint32_t rom_mirror = 0x080000;
constexpr uint32_t rom_mirror_offset = 0x60000;

bool in_rom(uint32_t a) {
  return a < 0x40000 || (a >= rom_mirror && a < rom_mirror + 0x20000);
}
bool in_ram(uint32_t a) {
  return a >= ram_base && a < ram_base + 0x10000;
}

}  // namespace

uint8_t kxaudio::read_sample(int chip, uint32_t address) const {
  const std::vector<unsigned char>& rom = chip == 0 ? samples1_ : samples2_;
  const uint32_t bank = chip == 0 ? bank1_ : bank2_;
  const uint32_t offset =
      (address & 0x300000) ? (bank << 20 | (address & 0xfffff)) : (address & 0xfffff);
  return offset < rom.size() ? rom[offset] : 0;
}

// ROM and RAM are read straight from the images; writes all go through the
// bus, which counts them for the idle-loop skip.
void kxaudio::set_memory_pages() {
  const auto page = [](uint32_t a) { return a >> m68k_page_shift; };
  for (uint32_t p = 0; p < 4; ++p) {
    const bool whole = program_.size() >= (p + 1) << m68k_page_shift;
    pages_.page[p].read = whole ? program_.data() + (p << m68k_page_shift) : nullptr;
  }
  pages_.page[page(rom_mirror)].read = pages_.page[2].read;
  pages_.page[page(rom_mirror) + 1].read = pages_.page[3].read;
  pages_.page[page(ram_base)].read = ram_.data();
}

uint8_t kxaudio::read8(uint32_t address) {
  const uint32_t a = address & 0xffffff;
  if (a < 0x40000) return a < program_.size() ? program_[a] : 0xff;
  if (a >= rom_mirror && a < rom_mirror + 0x20000) {
    const uint32_t o = a - rom_mirror_offset;
    return o < program_.size() ? program_[o] : 0xff;
  }
  if (in_ram(a)) return ram_[a - ram_base];
  switch (a) {
    case 0xc20001: {
      const int value = latch_;
      latch_ = -1;
      make_current();
      m68k_set_irq_level(0);
      save_context();
      ++bus_activity_;
      return value < 0 ? 0 : static_cast<uint8_t>(value);
    }
    case 0xc20003:
      return latch_ >= 0 ? 0x87 : 0x85;
    case 0xc50001:
    case 0xc70001:
      return 0xff;
    default:
      break;
  }
  if ((a & 1) == 0) return 0xff;
  if ((a >= 0xc40000 && a <= 0xc40007) || (a >= 0xc60000 && a <= 0xc60007)) return 0;
  if (a >= 0xd00000 && a <= 0xd00007) return ym_.chip.read((a >> 1) & 3);
  return 0xff;
}

uint16_t kxaudio::read16(uint32_t address) {
  const uint32_t a = address & 0xfffffe;
  if (in_rom(a) || in_ram(a)) return static_cast<uint16_t>(read8(a) << 8 | read8(a + 1));
  return static_cast<uint16_t>(0xff00 | read8(a + 1));
}

void kxaudio::write8(uint32_t address, uint8_t data) {
  ++bus_activity_;
  write_byte(address & 0xffffff, data);
}

void kxaudio::write16(uint32_t address, uint16_t data) {
  ++bus_activity_;
  const uint32_t a = address & 0xfffffe;
  if (in_ram(a)) {
    ram_[a - ram_base] = static_cast<uint8_t>(data >> 8);
    ram_[a - ram_base + 1] = static_cast<uint8_t>(data);
    return;
  }
  if (a == 0xc50000) {
    bank1_ = data & 3;
    return;
  }
  if (a == 0xc70000) {
    bank2_ = data & 3;
    return;
  }
  write_byte(a + 1, static_cast<uint8_t>(data));
}

void kxaudio::write_byte(uint32_t a, uint8_t data) {
  if (in_ram(a)) {
    ram_[a - ram_base] = data;
    return;
  }
  if ((a & 1) == 0) return;
  if (a == 0xc20001) {
    reply_queue.push_back(data);
    if (mpeg_) mpeg_->command(data);
  } else if (a >= 0xc40000 && a <= 0xc40007) {
    pcm1_.write((a >> 1) & 3, data);
  } else if (a == 0xc50001) {
    bank1_ = data & 3;
  } else if (a >= 0xc60000 && a <= 0xc60007) {
    pcm2_.write((a >> 1) & 3, data);
  } else if (a == 0xc70001) {
    bank2_ = data & 3;
  } else if (a >= 0xd00000 && a <= 0xd00007) {
    ym_.chip.write((a >> 1) & 3, data);
  }
}

// The bus this board hands its 68000: each function acts on the board that
// is its context.
namespace {

kxaudio& board_of(void* context) {
  return *static_cast<kxaudio*>(context);
}

uint32_t bus_read8(void* context, uint32_t address) {
  return board_of(context).read8(address & 0xffffff);
}

uint32_t bus_read16(void* context, uint32_t address) {
  return board_of(context).read16(address & 0xffffff);
}

uint32_t bus_read32(void* context, uint32_t address) {
  return bus_read16(context, address) << 16 | bus_read16(context, address + 2);
}

void bus_write8(void* context, uint32_t address, uint32_t value) {
  board_of(context).write8(address & 0xffffff, static_cast<uint8_t>(value));
}

void bus_write16(void* context, uint32_t address, uint32_t value) {
  board_of(context).write16(address & 0xffffff, static_cast<uint16_t>(value));
}

void bus_write32(void* context, uint32_t address, uint32_t value) {
  bus_write16(context, address, value >> 16);
  bus_write16(context, address + 2, value & 0xffff);
}

void idle_probe(void* context, uint32_t pc) {
  board_of(context).skip_idle(pc);
}

}  // namespace

void kxaudio::set_bus() {
  bus_ = {this,        bus_read8,   bus_read16, bus_read32, bus_write8,
          bus_write16, bus_write32, bus_read16, bus_read32, idle_probe};
}
