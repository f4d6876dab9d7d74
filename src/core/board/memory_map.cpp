// The V60's 24-bit map. Every access of every width ends in read_word or
// write_word; the ROM areas are tested first, then the RAMs in address order.

#include <cstdio>

#include "core/board/board_switches.h"
#include "core/board/karvex.h"

namespace {

// Little-endian word at `offset` of a byte image; 0xffff past its end.
inline uint32_t image_word(const std::vector<uint8_t>& image, uint64_t offset) {
  // Both bytes must lie inside the image, so an empty image, or the last byte of one with an odd
  // length, also reads as 0xffff. The 64-bit offset keeps a bank offset plus an address from
  // wrapping back into range.
  if (offset + 1 >= image.size()) return 0xffff;
  return image[offset] | (image[offset + 1] << 8);
}

// Writes the selected bytes and leaves the other lane alone. There is no bounds check here:
// callers test the address range first and pass an even offset, and the vector must span that
// whole range.
inline void store_lanes(std::vector<uint8_t>& ram, uint32_t offset, uint32_t data, uint32_t mask) {
  if (mask & 0x00ff) ram[offset] = static_cast<uint8_t>(data);
  if (mask & 0xff00) ram[offset + 1] = static_cast<uint8_t>(data >> 8);
}

// Bits under the mask come from the data, the rest from the old word: old 0x1234, data 0xabcd and
// mask 0xff00 give 0xab34.
inline uint16_t merge(uint16_t old, uint32_t data, uint32_t mask) {
  return static_cast<uint16_t>((data & mask) | (old & ~mask));
}

// The lanes a mask writes, as 0x00ff, 0xff00 or 0xffff.
inline uint16_t lanes_of(uint32_t mask) {
  return static_cast<uint16_t>(((mask & 0x00ff) ? 0x00ff : 0) | ((mask & 0xff00) ? 0xff00 : 0));
}

// The link handlers test the RAM range before the two registers, so ram_size must not exceed
// 0x1000 or the RAM would cover them.
constexpr uint32_t link_ram_end = 0xb00000 + kxcomm::ram_size;
constexpr uint32_t link_enable_word = 0xb01000;
constexpr uint32_t link_request_word = 0xb01002;

}  // namespace

uint32_t karvex::read_word(uint32_t address) {
  // Drops bit 0 and everything above bit 23, so 0xff500001 and 0x500000 reach the same word. Byte
  // selection is left to the callers.
  const uint32_t c = address & 0xfffffe;
  switch (c >> 20) {
    case 0x0:
    case 0x2:
      return image_word(images.maincpu, c);
    case 0xf:
      if (c >= 0xf80000) return image_word(images.maincpu, c);
      break;
    case 0x1:
      // The low 20 bits pick a word inside the bank: with rom_bank_offset at 0x200000, address
      // 0x123457 reads image offset 0x223456. The sum is made afresh on each read, so a new bank
      // takes effect at once.
      return image_word(images.maincpu, uint64_t{rom_bank_offset} + (address & 0xffffe));
    case 0x4:
      if (c < 0x410000) return image_word(nvram, c - 0x400000);
      break;
    case 0x5:
      if (c < 0x540000) return image_word(work_ram, c - 0x500000);
      break;
    case 0x6:
      // Bit 16 picks the list and the low 16 bits the word in it: 0x612346 is list 1, index
      // 0x11a3.
      if (c < 0x620000) return display_lists[(c >> 16) & 1][(c & 0xffff) >> 1];
      if (c >= 0x680000 && c < 0x680004) return read_list_control((c >> 1) & 1);
      break;
    case 0x7:
      if (c < 0x710000) return tiles.tile_ram[(c - 0x700000) >> 1];
      if (c >= 0x780000) return tiles.char_ram[(c - 0x780000) >> 1];
      break;
    case 0x9:
      if (c < 0x904000) return palette_ram[(c - 0x900000) >> 1];
      if (c >= 0x910000 && c < 0x91c000) return colour_table[(c - 0x910000) >> 1];
      break;
    case 0xb:
      if (link) return read_link_word(c);
      break;
    case 0xc:
      // These devices sit on the low byte, so the high byte reads as ones. The window is indexed
      // by word: 0xc0001e is entry 0x0f.
      if (c < 0xc01000) return 0xff00 | io_window_read((c - 0xc00000) >> 1);
      if (c == 0xc40000) return 0xff00 | uart_read();
      if (c == 0xc40002) return 0xff00 | uart_status();
      break;
    case 0xd:
      // With the low-level unit present, reads from 0xde0000 up fall through to 0xffff; without it
      // the window handler takes the whole megabyte.
      if (xgu_low_level) {
        if (c < 0xde0000) return xgu_low_level->read_port(c);
        break;
      }
      return xgu_window_read(c);
    case 0xe:
      if (c == 0xe00002) return irq_mask_read();
      // The timers are read at 0xe0000c and 0xe0000e but written at 0xe00008 and 0xe0000a. The
      // registers that can only be written read as 0xffff.
      if (c == 0xe0000c) return timer_read(0);
      if (c == 0xe0000e) return timer_read(1);
      break;
    default:
      break;
  }
  return 0xffff;
}

void karvex::write_word(uint32_t address, uint32_t data, uint32_t mask) {
  const uint32_t c = address & 0xfffffe;
  // Logged before the address is decoded, so writes to ROM and unmapped areas show up too. Plain
  // memory gets here because plain_write turns covered addresses away from the direct path.
  if (watch_->covers(c)) {
    std::fprintf(stderr, "frame %llu: write %06x = %04x/%04x pc %06x\n",
                 static_cast<unsigned long long>(frame_counter), c, data, mask, current_pc());
  }
  const bool low_lane = (mask & 0x00ff) != 0;
  // ROM has no case here, so writes to it are dropped.
  switch (c >> 20) {
    case 0x4:
      if (c < 0x410000) store_lanes(nvram, c - 0x400000, data, mask);
      return;
    case 0x5:
      if (c < 0x540000) {
        store_lanes(work_ram, c - 0x500000, data, mask);
        // Called after the store, so the hook finds the new value in work RAM. Its argument tells
        // which bytes were written. Since c is even, the watch address must be even to match.
        if (c == gameplay.watch_address && gameplay.on_watch_write) {
          gameplay.on_watch_write(lanes_of(mask));
        }
      }
      return;
    case 0x6:
      if (c < 0x620000) {
        const int list = (c >> 16) & 1;
        const uint32_t index = (c & 0xffff) >> 1;
        uint16_t& word = display_lists[list][index];
        word = merge(word, data, mask);
        // Stamped on every write to the list, even one that leaves the word unchanged.
        list_written_frame[list] = static_cast<int64_t>(frame_counter);
        note_list_write(list, index);
      } else if (c >= 0x680000 && c < 0x680004) {
        write_list_control((c >> 1) & 1, static_cast<uint16_t>(data), static_cast<uint16_t>(mask));
      }
      return;
    case 0x7:
      if (c < 0x710000) {
        write_tile_word(c, data, mask);
      } else if (c >= 0x780000) {
        write_char_word(c, data, mask);
      }
      return;
    case 0x9:
      if (c < 0x904000) {
        write_palette((c - 0x900000) >> 1, static_cast<uint16_t>(data),
                      static_cast<uint16_t>(mask));
      } else if (c >= 0x910000 && c < 0x91c000) {
        uint16_t& word = colour_table[(c - 0x910000) >> 1];
        word = merge(word, data, mask);
      }
      return;
    case 0xb:
      if (link) write_link_word(c, data, mask);
      return;
    case 0xc:
      // A write to the high byte alone has no effect on these devices.
      if (!low_lane) return;
      if (c < 0xc01000) {
        io_window_write((c - 0xc00000) >> 1, static_cast<uint8_t>(data));
      } else if (c == 0xc40000) {
        uart_write(static_cast<uint8_t>(data));
      }
      return;
    case 0xd:
      if (xgu_low_level) {
        if (c < 0xde0000) {
          xgu_low_level->write_port(c, static_cast<uint16_t>(data), static_cast<uint16_t>(mask));
        }
        return;
      }
      xgu_window_write(c, static_cast<uint16_t>(data), static_cast<uint16_t>(mask));
      return;
    case 0xe:
      switch (c) {
        case 0xe00000:
          if (low_lane) write_irq_control(static_cast<uint8_t>(data));
          return;
        case 0xe00002:
          if (low_lane) write_irq_mask(static_cast<uint8_t>(data));
          return;
        case 0xe00004:
          write_rom_bank(static_cast<uint16_t>(data), static_cast<uint16_t>(mask));
          return;
        case 0xe00006:
          control_latch = merge(control_latch, data, mask);
          return;
        case 0xe00008:
        case 0xe0000a:
          // Bit 1 of the address picks the timer: 0xe00008 is timer 0, 0xe0000a timer 1.
          timer_write((c >> 1) & 1, static_cast<uint16_t>(data));
          return;
        default:
          return;
      }
    default:
      return;
  }
}

// Stores a tile RAM word and marks what depends on it, but marks nothing when the value stays the
// same. Words below 0x4000 have a dirty flag each. The other tracked areas take the next value of
// one shared counter as their stamp, so a later change carries a higher number. Words outside
// these areas are stored without a mark.
void karvex::write_tile_word(uint32_t c, uint32_t data, uint32_t mask) {
  const uint32_t p = (c - 0x700000) >> 1;
  uint16_t& word = tiles.tile_ram[p];
  const uint16_t merged = merge(word, data, mask);
  if (merged != word) {
    word = merged;
    if (p < 0x4000) {
      tiles.tile_dirty[p] = 1;
      tiles.tile_dirty_any = true;
    } else if (p < 0x4800) {
      // Stamps 0 to 3 cover 0x200 words each: address 0x708c00 is word 0x4600 and so stamp 3.
      // Stamps 4 to 11 belong to single words and 12 and 13 to blocks of 0x800 words, so the three
      // index ranges must not overlap.
      tiles.stamps[(p - 0x4000) / 0x200] = ++tiles.tile_changes;
    } else if (p >= 0x5000 && p < 0x5008) {
      tiles.stamps[4 + (p - 0x5000)] = ++tiles.tile_changes;
    } else if (p >= 0x6000 && p < 0x7000) {
      tiles.stamps[12 + (p - 0x6000) / 0x800] = ++tiles.tile_changes;
    }
  }
  // The scroll words of the two tile layers: 0x70a004, 0x70a006, 0x70a00c, 0x70a00e.
  if ((c & 0xfffff4) == 0x70a004) note_scroll_write(c);
}

void karvex::write_char_word(uint32_t c, uint32_t data, uint32_t mask) {
  const uint32_t offset = c - 0x780000;
  uint16_t& word = tiles.char_ram[offset >> 1];
  const uint16_t merged = merge(word, data, mask);
  if (merged == word) return;
  word = merged;
  // One flag stands for 32 bytes, or 16 words: address 0x780046 has offset 70 and sets flag 2.
  tiles.char_dirty[offset / 32] = 1;
  tiles.char_dirty_any = true;
  tiles.char_changes += 1;
}

// The caller has already checked that link is not null. Unused register bits read as ones.
uint32_t karvex::read_link_word(uint32_t c) const {
  if (c < link_ram_end) {
    const uint32_t offset = c - 0xb00000;
    return link->ram[offset] | (link->ram[offset + 1] << 8);
  }
  if (c == link_enable_word) return 0xfffe | (link->enable & 1);
  if (c == link_request_word) {
    // Bit 7 is set while ready is zero and bit 0 returns the request: ready nonzero with request 0
    // reads 0xff7e, ready zero with request 1 reads 0xffff.
    return 0xff7e | (link->ready == 0 ? 0x80 : 0) | (link->request & 1);
  }
  return 0xffff;
}

void karvex::write_link_word(uint32_t c, uint32_t data, uint32_t mask) {
  if (c < link_ram_end) {
    const uint32_t offset = c - 0xb00000;
    if (mask & 0x00ff) link->ram[offset] = static_cast<uint8_t>(data);
    if (mask & 0xff00) link->ram[offset + 1] = static_cast<uint8_t>(data >> 8);
    return;
  }
  if ((mask & 0x00ff) == 0) return;
  if (c == link_enable_word) {
    // Any low-byte write here restarts the link state, even one that repeats the current enable
    // value. The request bit is kept.
    link->enable = data & 1;
    link->ready = 0;
    link->pending = 0;
    // While the link is disabled, a request write is ignored and the old request stays.
    link->counter = 0;
  } else if (c == link_request_word && link->enable != 0) {
    link->request = data & 1;
  }
}

// Gives the read hook a chance to replace a value when the program counter lies in its range, both
// ends included. Byte reads pass through here as well, with the byte in the low half.
uint16_t karvex::filter_word(uint32_t address, uint16_t value) {
  if (gameplay.filter_read) {
    const uint32_t pc = current_pc();
    if (pc >= gameplay.read_pc_range.first && pc <= gameplay.read_pc_range.last) {
      return static_cast<uint16_t>(gameplay.filter_read(pc, address, value));
    }
  }
  return value;
}

// Fills the tables that let plain memory bypass the word path; a null entry sends the access to
// read_word or write_word. The entries are raw pointers into the vectors, so this must run again
// if one is reallocated. The accessors index by address >> 16 and the low 16 bits, so page_bytes
// has to be 0x10000.
void karvex::map_pages() {
  read_pages_.fill(nullptr);
  write_pages_.fill(nullptr);
  // Fixed ROM areas, when the image holds the whole page.
  const auto map_rom = [this](uint32_t first_page, uint32_t last_page) {
    for (uint32_t page = first_page; page <= last_page; ++page) {
      // A partly filled page stays null so that its tail reads as 0xffff: an image of 0x18000
      // bytes maps page 0 but not page 1.
      if ((uint64_t{page} + 1) * page_bytes <= images.maincpu.size()) {
        read_pages_[page] = images.maincpu.data() + page * page_bytes;
      }
    }
  };
  // Pages 0x10 to 0x1f are left out because their contents follow rom_bank_offset, which a fixed
  // pointer would miss. ROM pages get no write pointer.
  map_rom(0x00, 0x0f);
  map_rom(0x20, 0x2f);
  map_rom(0xf8, 0xff);
  read_pages_[0x40] = write_pages_[0x40] = nvram.data();
  for (uint32_t page = 0; page < 4; ++page) {
    read_pages_[0x50 + page] = write_pages_[0x50 + page] = work_ram.data() + page * page_bytes;
  }
}

// Hands the CPU its own view of the page tables. It has to be called again after the hooks or the
// watch address change, and after map_pages has filled the tables.
void karvex::share_pages_with_cpu() {
  const bool filtered = gameplay.filter_read || gameplay.filter_read32;
  // With a read filter installed the CPU gets no read pages at all, since direct reads would
  // bypass the filter.
  const uint8_t* const* reads = filtered ? nullptr : read_pages_.data();
  cpu.m_fetch_pages = reads;
  cpu.m_program_space.read_pages = reads;
  const int32_t watched_page =
      gameplay.on_watch_write ? static_cast<int32_t>((gameplay.watch_address >> 16) & 0xff) : -1;
  // The table is rebuilt when the watched page changes, with -1 for no watch, so the other inputs
  // must be settled before that.
  if (watched_page != cpu_watched_page_) {
    cpu_watched_page_ = watched_page;
    for (uint32_t page = 0; page < cpu_write_pages_.size(); ++page) {
      const uint32_t first = page * page_bytes;
      // Two closed ranges overlap: a log range of 0x50fffe to 0x510001 blocks both page 0x50 and
      // page 0x51. The CPU table works by whole pages, while plain_write decides word by word.
      const bool logged = watch_->first <= first + page_bytes - 1 && watch_->last >= first;
      const bool watched = static_cast<int32_t>(page) == watched_page;
      cpu_write_pages_[page] = logged || watched ? nullptr : write_pages_[page];
    }
  }
  cpu.m_program_space.write_pages = cpu_write_pages_.data();
}

// Expects an even address; an odd one would miss the watched word.
inline bool karvex::plain_write(uint32_t c) const {
  return !watch_->covers(c) && (c != gameplay.watch_address || !gameplay.on_watch_write);
}

// The common case, plain memory and no read filter, takes no call and no
// stack frame; everything else goes through the word path.
uint8_t karvex::read8(uint32_t address) {
  const uint32_t a = address & 0xffffff;
  const uint8_t* page = read_pages_[a >> 16];
  if (page && !gameplay.filter_read) [[likely]] {
    return page[a & 0xffff];
  }
  return read8_slow(address);
}

uint8_t karvex::read8_slow(uint32_t address) {
  const uint32_t word = read_word(address);
  // The odd address is the high byte of the little-endian word. The filter receives the full
  // address, not the word address.
  const auto value = static_cast<uint8_t>((address & 1) ? word >> 8 : word);
  return static_cast<uint8_t>(filter_word(address, value));
}

uint16_t karvex::read16(uint32_t address) {
  const uint32_t a = address & 0xffffff;
  const uint8_t* page = read_pages_[a >> 16];
  if (page && (a & 1) == 0 && !gameplay.filter_read) [[likely]] {
    const uint8_t* bytes = page + (a & 0xffff);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  }
  return read16_slow(address);
}

uint16_t karvex::read16_slow(uint32_t address) {
  if (address & 1) {
    // An odd address spans two words and possibly two pages, as at 0x50ffff, so each byte is
    // looked up and filtered separately.
    return static_cast<uint16_t>(karvex::read8(address) | (karvex::read8(address + 1) << 8));
  }
  return filter_word(address, static_cast<uint16_t>(read_word(address)));
}

uint32_t karvex::read32(uint32_t address) {
  const uint32_t a = address & 0xffffff;
  const uint8_t* page = read_pages_[a >> 16];
  // Any alignment is allowed as long as all four bytes stay in the page; 0xfffc is the last such
  // start.
  if (page && (a & 0xffff) <= 0xfffc && !gameplay.filter_read && !gameplay.filter_read32)
      [[likely]] {
    const uint8_t* bytes = page + (a & 0xffff);
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
  }
  return read32_slow(address);
}

uint32_t karvex::read32_slow(uint32_t address) {
  // Each half passes through the 16-bit filter first, so the 32-bit filter sees the combined
  // result of both.
  const uint32_t value = karvex::read16(address) | (uint32_t{karvex::read16(address + 2)} << 16);
  if (gameplay.filter_read32 && game::in_read32_range(gameplay.read32_range, address)) {
    return gameplay.filter_read32(current_pc(), address, value);
  }
  return value;
}

// Looks at mapped pages without filters or device side effects. Bytes without a page, banked ROM
// included, count as 0 rather than 0xff, and the address wraps after 0xffffff.
uint32_t karvex::read_memory32(uint32_t address) const {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t a = (address + i) & 0xffffff;
    const uint8_t* page = read_pages_[a >> 16];
    if (page != nullptr) value |= uint32_t{page[a & 0xffff]} << (8 * i);
  }
  return value;
}

void karvex::write8(uint32_t address, uint8_t value) {
  const uint32_t a = address & 0xffffff;
  uint8_t* page = write_pages_[a >> 16];
  // Bit 0 is cleared for the check so that either byte of a watched word takes the slow path.
  if (page && plain_write(a & 0xfffffe)) {
    page[a & 0xffff] = value;
  } else if (address & 1) {
    // The byte moves to its lane: 0xab at an odd address becomes data 0xab00 with mask 0xff00.
    write_word(address, uint32_t{value} << 8, 0xff00);
  } else {
    write_word(address, value, 0x00ff);
  }
}

void karvex::write16(uint32_t address, uint16_t value) {
  if (address & 1) {
    karvex::write8(address, static_cast<uint8_t>(value));
    karvex::write8(address + 1, static_cast<uint8_t>(value >> 8));
    return;
  }
  const uint32_t a = address & 0xffffff;
  uint8_t* page = write_pages_[a >> 16];
  if (page && plain_write(a)) {
    uint8_t* bytes = page + (a & 0xffff);
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
  } else {
    write_word(address, value, 0xffff);
  }
}

// The low half goes first. Each half is checked on its own, so a watched word triggers its hook
// even when it is just one half of the write.
void karvex::write32(uint32_t address, uint32_t value) {
  karvex::write16(address, static_cast<uint16_t>(value));
  karvex::write16(address + 2, static_cast<uint16_t>(value >> 16));
}

// Ports share the memory map, but these accessors skip the page tables and the read filters.
// Writes still reach the log and the watch hook through write_word.
uint8_t karvex::io_read8(uint32_t port) {
  const uint32_t word = read_word(port & ~1u);
  return static_cast<uint8_t>((port & 1) ? word >> 8 : word);
}

void karvex::io_write8(uint32_t port, uint8_t value) {
  write_word(port & ~1u, value, 0xffff);
}

uint16_t karvex::io_read16(uint32_t port) {
  return static_cast<uint16_t>(read_word(port));
}

void karvex::io_write16(uint32_t port, uint16_t value) {
  write_word(port, value, 0xffff);
}

uint32_t karvex::io_read32(uint32_t port) {
  return karvex::io_read16(port) | (uint32_t{karvex::io_read16(port + 2)} << 16);
}

// Two separate word writes, low half first, so a device sees them in that order.
void karvex::io_write32(uint32_t port, uint32_t value) {
  karvex::io_write16(port, static_cast<uint16_t>(value));
  karvex::io_write16(port + 2, static_cast<uint16_t>(value >> 16));
}
