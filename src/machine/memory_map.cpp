// The V60's 24-bit map. Every access of every width ends in read_word or
// write_word, which both find the address's region in the map's table
// (address_map.h) and hand the access to what serves it.

#include <algorithm>

#include "base/log/log.h"
#include "machine/address_map.h"
#include "machine/karvex.h"

namespace {

using board_map::first_of;
using board_map::server;

// Little-endian word at `offset` of a byte image; 0xffff past its end.
inline uint32_t image_word(const std::vector<uint8_t>& image, uint64_t offset) {
  // The test looks at the high byte, so a last byte without a partner reads 0xffff as a whole
  // word, and so does an empty image. The 64-bit offset keeps a bank offset plus a window offset
  // from wrapping back into the image.
  if (offset + 1 >= image.size()) return 0xffff;
  return image[offset] | (image[offset + 1] << 8);
}

// Nothing is checked here: the caller passes an even offset inside `ram`, with each byte of `data`
// already in its lane. Any set bit in a lane stores that whole byte.
inline void store_lanes(std::vector<uint8_t>& ram, uint32_t offset, uint32_t data, uint32_t mask) {
  if (mask & 0x00ff) ram[offset] = static_cast<uint8_t>(data);
  if (mask & 0xff00) ram[offset + 1] = static_cast<uint8_t>(data >> 8);
}

// Works bit by bit, unlike store_lanes: old 0x1234 with data 0xab00 and mask 0xff00 gives 0xab34.
inline uint16_t merge(uint16_t old, uint32_t data, uint32_t mask) {
  return static_cast<uint16_t>((data & mask) | (old & ~mask));
}

// The lanes a mask writes, as 0x00ff, 0xff00 or 0xffff.
inline uint16_t lanes_of(uint32_t mask) {
  return static_cast<uint16_t>(((mask & 0x00ff) ? 0x00ff : 0) | ((mask & 0xff00) ? 0xff00 : 0));
}

}  // namespace

// Bit 0 and the bits above 24 are dropped, so the result is the whole even word and the caller
// picks its byte. A `break` out of the switch means nothing answers, which reads 0xffff.
uint32_t karvex::read_word(uint32_t address) {
  const uint32_t c = address & 0xfffffe;
  const board_map::block& block = board_map::block_of(c);
  // Only the small regions end inside their block; the rest of it reads 0xffff.
  const auto past_region = [&] { return (c & (board_map::block_bytes - 1)) > block.last; };
  // The low-byte regions (I/O window, UART) read 0xff in the high byte.
  switch (block.serves) {
    case server::program_rom:
      return image_word(images_.maincpu, c);
    // The bank is added at each read, which is why map_pages gives these addresses no direct page:
    // a bank switch needs no table rebuilt.
    case server::banked_rom:
      return image_word(images_.maincpu,
                        uint64_t{rom_bank_.offset} + (c - first_of(server::banked_rom)));
    case server::nvram:
      return image_word(nvram_, c - first_of(server::nvram));
    case server::work_ram:
      return image_word(work_ram_, c - first_of(server::work_ram));
    case server::display_lists: {
      // Each list takes 64 KB, so the bits from 16 up choose the list and the rest the word:
      // offset 0x10006 is word 3 of list 1.
      const uint32_t offset = c - first_of(server::display_lists);
      return display_lists_[offset >> 16][(offset & 0xffff) >> 1];
    }
    case server::list_control:
      if (past_region()) break;
      return read_list_control((c - first_of(server::list_control)) >> 1);
    case server::tile_ram:
      return tiles_.tile_ram[(c - first_of(server::tile_ram)) >> 1];
    case server::char_ram:
      return tiles_.char_ram[(c - first_of(server::char_ram)) >> 1];
    case server::palette_ram:
      return palette_ram_[(c - first_of(server::palette_ram)) >> 1];
    case server::colour_table:
      return colour_table_[(c - first_of(server::colour_table)) >> 1];
    case server::link_block:
      return link_ ? link_->read_word(c) : 0xffff;
    // Each port takes one word with its value in the low byte, so window offset 6 is port 3.
    case server::io_window:
      return 0xff00 | io_window_read((c - first_of(server::io_window)) >> 1);
    case server::uart:
      if (past_region()) break;
      return 0xff00 | (c == board_map::uart_data_word ? uart_.read() : uart_.status());
    case server::coprocessor:
      return coprocessor_.read(c);
    case server::registers:
      if (past_region()) break;
      return read_register(c);
    case server::none:
      break;
  }
  return 0xffff;
}

// Only the interrupt mask and the two timer counts can be read back; the other registers read
// 0xffff even where write_register accepts them.
uint32_t karvex::read_register(uint32_t c) {
  switch (c) {
    case board_map::irq_mask_word:
      return interrupts_.mask;
    case board_map::timer_count_words:
    case board_map::timer_count_words + 2:
      // The two count words are neighbours and so differ in bit 1, which picks the timer.
      return timers_.read((c >> 1) & 1);
    default:
      return 0xffff;
  }
}

// `data` holds each byte in its own lane and `mask` tells which lanes count: a byte for an odd
// address arrives shifted up by 8 with mask 0xff00.
void karvex::write_word(uint32_t address, uint32_t data, uint32_t mask) {
  const uint32_t c = address & 0xfffffe;
  // Logged before anything can drop the write, so a watched write to ROM or to an unserved address
  // shows up too.
  if (watch_.covers(c)) {
    log_event("board", "frame %llu: write %06x = %04x/%04x pc %06x\n",
              static_cast<unsigned long long>(frame_counter_), c, data, mask, current_pc());
  }
  const board_map::block& block = board_map::block_of(c);
  if ((c & (board_map::block_bytes - 1)) > block.last) return;
  // A write that touches only the high byte has no effect on a block with just a low lane. The I/O
  // window and UART cases below rely on this and look at no mask.
  if (block.lane == board_map::lanes::low_byte && (mask & 0x00ff) == 0) return;
  switch (block.serves) {
    case server::nvram:
      store_lanes(nvram_, c - first_of(server::nvram), data, mask);
      return;
    case server::work_ram:
      store_lanes(work_ram_, c - first_of(server::work_ram), data, mask);
      // Called after the store, so the callback finds the new value in work RAM. `c` is even, so a
      // watch address matches only if it is even as well.
      if (c == gameplay_.watch_address && gameplay_.on_watch_write) {
        gameplay_.on_watch_write(lanes_of(mask));
      }
      return;
    case server::display_lists: {
      const uint32_t offset = c - first_of(server::display_lists);
      const int list = static_cast<int>(offset >> 16);
      const uint32_t index = (offset & 0xffff) >> 1;
      uint16_t& word = display_lists_[list][index];
      word = merge(word, data, mask);
      // The word is already merged when the list is stamped with this frame and the write is
      // noted.
      list_written_frame_[list] = static_cast<int64_t>(frame_counter_);
      note_list_write(list, index);
      return;
    }
    case server::list_control:
      write_list_control((c - first_of(server::list_control)) >> 1, static_cast<uint16_t>(data),
                         static_cast<uint16_t>(mask));
      return;
    case server::tile_ram:
      write_tile_word(c, data, mask);
      return;
    case server::char_ram:
      write_char_word(c, data, mask);
      return;
    case server::palette_ram:
      write_palette((c - first_of(server::palette_ram)) >> 1, static_cast<uint16_t>(data),
                    static_cast<uint16_t>(mask));
      return;
    case server::colour_table: {
      uint16_t& word = colour_table_[(c - first_of(server::colour_table)) >> 1];
      word = merge(word, data, mask);
      return;
    }
    case server::link_block:
      if (link_) link_->write_word(c, data, mask);
      return;
    case server::io_window:
      io_.write((c - first_of(server::io_window)) >> 1, static_cast<uint8_t>(data));
      return;
    case server::uart:
      if (c == board_map::uart_data_word) uart_.write(static_cast<uint8_t>(data));
      return;
    case server::coprocessor:
      coprocessor_.write(c, static_cast<uint16_t>(data), static_cast<uint16_t>(mask));
      return;
    case server::registers:
      write_register(c, data, mask);
      return;
    case server::program_rom:
    case server::banked_rom:
    case server::none:
      return;
  }
}

// The 8-bit interrupt registers take the low lane only; the ROM bank
// register looks at the lanes itself; the timers' periods ignore them.
void karvex::write_register(uint32_t c, uint32_t data, uint32_t mask) {
  const bool low_lane = (mask & 0x00ff) != 0;
  switch (c) {
    case board_map::irq_control_word:
      if (low_lane) interrupts_.write_control(static_cast<uint8_t>(data));
      return;
    case board_map::irq_mask_word:
      if (low_lane) write_irq_mask(static_cast<uint8_t>(data));
      return;
    case board_map::rom_bank_word:
      rom_bank_.write(static_cast<uint16_t>(data), static_cast<uint16_t>(mask));
      return;
    case board_map::control_latch_word:
      // Merged so that a byte write leaves the other half of the latch as it was.
      control_latch_ = merge(control_latch_, data, mask);
      return;
    case board_map::timer_period_words:
    case board_map::timer_period_words + 2:
      timers_.write((c >> 1) & 1, static_cast<uint16_t>(data));
      return;
    default:
      return;
  }
}

// The RAM is written before the scroll note is made. The test below ignores bits 3 and 1, which is
// how one comparison covers four words: 0x70a00e & 0xfffff4 is 0x70a004.
void karvex::write_tile_word(uint32_t c, uint32_t data, uint32_t mask) {
  tiles_.write_tile_ram((c - first_of(server::tile_ram)) >> 1, data, mask);
  // The scroll words of the two tile layers: 0x70a004, 0x70a006, 0x70a00c, 0x70a00e.
  if ((c & 0xfffff4) == 0x70a004) note_scroll_write(c);
}

void karvex::write_char_word(uint32_t c, uint32_t data, uint32_t mask) {
  tiles_.write_char_ram((c - first_of(server::char_ram)) >> 1, data, mask);
}

// Both ends of the program-counter range are included. The counter is fetched only when a filter
// is installed, so unfiltered reads pay for one test.
inline bool karvex::read_filtered() const {
  if (!gameplay_.filter_read) return false;
  const uint32_t pc = current_pc();
  return pc >= gameplay_.read_pc_range.first && pc <= gameplay_.read_pc_range.last;
}

// The filter gets the address as the caller gave it, not cut to 24 bits, and a value that is a
// byte from read8_slow or a word from read16_slow.
uint16_t karvex::filter_word(uint32_t address, uint16_t value) {
  if (read_filtered())
    return static_cast<uint16_t>(gameplay_.filter_read(current_pc(), address, value));
  return value;
}

// Builds the tables of direct pointers, indexed by address bits 16 to 23; a null entry sends the
// access to the word path. The pointers lead into the ROM image and RAM vectors, so this has to
// run again if one of those reallocates. ROM gets no write page.
void karvex::map_pages() {
  read_pages_.fill(nullptr);
  write_pages_.fill(nullptr);
  // Fixed ROM areas, when the image holds the whole page.
  const auto map_rom = [this](uint32_t first_page, uint32_t last_page) {
    for (uint32_t page = first_page; page <= last_page; ++page) {
      // With an image of 0x18000 bytes, page 0 is mapped but page 1 is not, since 0x20000 exceeds
      // the size. Its reads go through image_word, which answers 0xffff past the end.
      if ((uint64_t{page} + 1) * page_bytes <= images_.maincpu.size()) {
        read_pages_[page] = images_.maincpu.data() + page * page_bytes;
      }
    }
  };
  // RAM pages, read and written directly.
  const auto map_ram = [this](const board_map::region& area, std::vector<uint8_t>& ram) {
    // The area must start on a page boundary and `ram` must fill its pages, because the fast paths
    // index up to 0xffff from the pointer without a check.
    for (uint32_t offset = 0; offset < area.size(); offset += page_bytes) {
      const uint32_t page = (area.first + offset) / page_bytes;
      read_pages_[page] = write_pages_[page] = ram.data() + offset;
    }
  };
  for (const board_map::region& area : board_map::regions) {
    if (area.serves == server::program_rom)
      map_rom(area.first / page_bytes, area.last / page_bytes);
  }
  map_ram(board_map::nvram, nvram_);
  map_ram(board_map::work_ram, work_ram_);
  // This also wipes the byte sources of give_window_sources, which therefore has to run after this
  // method.
  cpu_device_pages_.fill({});
  const uint32_t window_page = first_of(server::io_window) / page_bytes;
  if (read_pages_[window_page] == nullptr)
    cpu_device_pages_[window_page] = {&window_page_read8, this};
}

// Hands the CPU its page tables, leaving out the pages where a direct access would slip past a
// filter, the write log or the write watch. It has to run again after a filter, its range or the
// watch address changes.
void karvex::share_pages_with_cpu() {
  // A filter of 8- and 16-bit reads (by program counter) sees every read; a
  // filter of 32-bit reads only those of its range, so only the pages of that
  // range are left out.
  const uint8_t* const* reads = read_pages_.data();
  if (gameplay_.filter_read) {
    reads = nullptr;
  } else if (gameplay_.filter_read32) {
    const game::address_range& range = gameplay_.read32_range;
    const uint32_t first = (range.first & 0xffffff) / page_bytes;
    // Whole pages are left out: a range 0x20fffe to 0x210001 clears pages 0x20 and 0x21. With
    // std::max, a range whose last lies below its first clears just the page of its first.
    const uint32_t last = (std::max(range.first, range.last) & 0xffffff) / page_bytes;
    cpu_read_pages_ = read_pages_;
    std::fill(cpu_read_pages_.begin() + first, cpu_read_pages_.begin() + last + 1, nullptr);
    reads = cpu_read_pages_.data();
  }
  cpu_.m_fetch_pages = reads;
  cpu_.m_program_space.read_pages = reads;
  // The window's handler and byte sources are withdrawn too under a read filter, or polled ports
  // would bypass it.
  cpu_.m_program_space.device_pages = gameplay_.filter_read ? nullptr : cpu_device_pages_.data();
  // -1 matches no page and stands for no watch. The write table is rebuilt only when the page
  // number changes; a watch moving within its page needs no rebuild, as the exact address is
  // compared at the write.
  const int32_t watched_page =
      gameplay_.on_watch_write ? static_cast<int32_t>((gameplay_.watch_address >> 16) & 0xff) : -1;
  if (watched_page != cpu_watched_page_) {
    cpu_watched_page_ = watched_page;
    for (uint32_t page = 0; page < cpu_write_pages_.size(); ++page) {
      const uint32_t first = page * page_bytes;
      // Two closed ranges overlap when each starts no later than the other ends: a log range
      // 0x20fff0 to 0x210010 withholds pages 0x20 and 0x21.
      const bool logged = watch_.first <= first + page_bytes - 1 && watch_.last >= first;
      const bool watched = static_cast<int32_t>(page) == watched_page;
      cpu_write_pages_[page] = logged || watched ? nullptr : write_pages_[page];
    }
  }
  cpu_.m_program_space.write_pages = cpu_write_pages_.data();
}

// Expects an even word address. write8 clears bit 0 first, so a write to either byte of a watched
// word is caught and goes through write_word.
inline bool karvex::plain_write(uint32_t c) const {
  return !watch_.covers(c) && (c != gameplay_.watch_address || !gameplay_.on_watch_write);
}

// The port is read even for an odd address, as read_word does, so both paths touch the device
// alike; the odd byte itself is 0xff.
inline uint8_t karvex::window_byte(uint32_t a) {
  const uint8_t value = io_window_read((a - first_of(server::io_window)) >> 1);
  return (a & 1) ? 0xff : value;
}

// The common case, plain memory and no read filter, takes no call and no
// stack frame; the I/O window's bytes, which games poll, go straight to the
// window; everything else goes through the word path. A game's read filter
// sees only the reads of its program-counter range, so every other read
// takes the same paths (the CPU has no direct pages then: share_pages_with_cpu).
uint8_t karvex::read8(uint32_t address) {
  const uint32_t a = address & 0xffffff;
  const uint8_t* page = read_pages_[a >> 16];
  if (!read_filtered()) [[likely]] {
    if (page) [[likely]]
      return page[a & 0xffff];
    if (board_map::block_of(a).serves == server::io_window) return window_byte(a);
  }
  return read8_slow(address);
}

// A static function, so the CPU can call it through a plain pointer; `board` is the `this` that
// map_pages stored beside it. The handler serves the whole page, so addresses outside the window
// go to the slow path, as do all reads while a filter is installed.
uint8_t karvex::window_page_read8(void* board, uint32_t address) {
  karvex& self = *static_cast<karvex*>(board);
  const uint32_t a = address & 0xffffff;
  if (!self.gameplay_.filter_read && board_map::block_of(a).serves == server::io_window)
      [[likely]] {
    return self.window_byte(a);
  }
  return self.read8_slow(address);
}

// Gives the CPU one pointer for each byte of the window, so that it can read a port without a
// call. Even offsets point at the port's source and odd ones at a constant 0xff, matching
// window_byte: offset 6 is port 3, offset 7 is 0xff. The constant is static because the pointers
// outlive this call.
void karvex::give_window_sources() {
  static_assert(board_map::region_of(server::io_window).size() == window_bytes);
  static constexpr uint8_t high_byte = 0xff;
  for (uint32_t offset = 0; offset < window_sources_.size(); ++offset) {
    window_sources_[offset] = (offset & 1) ? &high_byte : io_.read_source(offset >> 1);
  }
  const board_map::region& window = board_map::region_of(server::io_window);
  v60_device_page& device = cpu_device_pages_[window.first / page_bytes];
  // Sources are attached only where map_pages installed the window handler; a page mapped as
  // memory keeps its direct pointer.
  if (device.read8 != &window_page_read8) return;
  device.byte_sources = window_sources_.data();
  device.source_start = window.first % page_bytes;
  device.source_count = static_cast<uint32_t>(window_sources_.size());
}

// Reads the whole word and takes one half: a word 0x12ff gives 0xff at the even address and 0x12
// at the odd one. The filter sees only that byte.
uint8_t karvex::read8_slow(uint32_t address) {
  const uint32_t word = read_word(address);
  const auto value = static_cast<uint8_t>((address & 1) ? word >> 8 : word);
  return static_cast<uint8_t>(filter_word(address, value));
}

uint16_t karvex::read16(uint32_t address) {
  const uint32_t a = address & 0xffffff;
  const uint8_t* page = read_pages_[a >> 16];
  // An even address keeps both bytes in one page, so no end check is needed; odd ones take the
  // slow path.
  if (page && (a & 1) == 0 && !read_filtered()) [[likely]] {
    const uint8_t* bytes = page + (a & 0xffff);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  }
  return read16_slow(address);
}

uint16_t karvex::read16_slow(uint32_t address) {
  // Each byte finds its own page and is filtered by itself, so a read may straddle two pages;
  // after 0xffffff it goes on at address 0.
  if (address & 1) {
    return static_cast<uint16_t>(karvex::read8(address) | (karvex::read8(address + 1) << 8));
  }
  return filter_word(address, static_cast<uint16_t>(read_word(address)));
}

uint32_t karvex::read32(uint32_t address) {
  const uint32_t a = address & 0xffffff;
  const uint8_t* page = read_pages_[a >> 16];
  // 0xfffc is the last offset whose four bytes fit in the page. An odd address is fine here
  // because the value is put together from bytes. Any 32-bit filter forces the slow path, which
  // then tests its range.
  if (page && (a & 0xffff) <= 0xfffc && !read_filtered() && !gameplay_.filter_read32) [[likely]] {
    const uint8_t* bytes = page + (a & 0xffff);
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
  }
  return read32_slow(address);
}

// The halves go through read16, low one first, so a narrow filter may already have changed them
// when the 32-bit filter gets the joined value.
uint32_t karvex::read32_slow(uint32_t address) {
  const uint32_t value = karvex::read16(address) | (uint32_t{karvex::read16(address + 2)} << 16);
  if (gameplay_.filter_read32 && game::in_read32_range(gameplay_.read32_range, address)) {
    return gameplay_.filter_read32(current_pc(), address, value);
  }
  return value;
}

// Looks at direct pages only, without running a filter or touching a device. Bytes on unmapped
// pages count as 0, which includes banked ROM and the I/O window, unlike the 0xffff of read_word.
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
  if (page && plain_write(a & 0xfffffe)) {
    page[a & 0xffff] = value;
  } else if (address & 1) {
    // The odd byte is the high half of its word: 0x12 goes out as 0x1200 with mask 0xff00.
    write_word(address, uint32_t{value} << 8, 0xff00);
  } else {
    write_word(address, value, 0x00ff);
  }
}

void karvex::write16(uint32_t address, uint16_t value) {
  // Split into two byte writes, low byte first, each with its own page lookup and watch check, as
  // the two may lie in different words or pages.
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

// Two separate word writes, low half first: a watch on the low word fires before the high half is
// stored.
void karvex::write32(uint32_t address, uint32_t value) {
  karvex::write16(address, static_cast<uint16_t>(value));
  karvex::write16(address + 2, static_cast<uint16_t>(value >> 16));
}

// Ports share the memory map. The call goes straight to read_word, so neither direct pages nor
// read filters take part.
uint8_t karvex::io_read8(uint32_t port) {
  const uint32_t word = read_word(port & ~1u);
  return static_cast<uint8_t>((port & 1) ? word >> 8 : word);
}

void karvex::io_write8(uint32_t port, uint8_t value) {
  write_word(port & ~1u, value, 0xffff);
}

// An odd port is rounded down to its word by read_word, whereas read16 joins two bytes.
uint16_t karvex::io_read16(uint32_t port) {
  return static_cast<uint16_t>(read_word(port));
}

void karvex::io_write16(uint32_t port, uint16_t value) {
  write_word(port, value, 0xffff);
}

// The two reads are separate statements of the bus: each port word is looked up in the map by
// itself, so the halves may come from different regions.
uint32_t karvex::io_read32(uint32_t port) {
  return karvex::io_read16(port) | (uint32_t{karvex::io_read16(port + 2)} << 16);
}

void karvex::io_write32(uint32_t port, uint32_t value) {
  karvex::io_write16(port, static_cast<uint16_t>(value));
  karvex::io_write16(port + 2, static_cast<uint16_t>(value >> 16));
}
