// The V60's 24-bit memory map as one table of named regions: each with its
// range, its byte lanes and what serves it. The board's reads and writes
// both dispatch through it (memory_map.cpp), and other folders take their
// addresses from it (the recompiler's RAM ranges, for one). Header only, so
// that a library below the board can use it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace board_map {

// What answers a region.
enum class server : uint8_t {
  none,
  program_rom,    // the maincpu image at the address itself
  banked_rom,     // the maincpu image at the ROM bank's offset
  nvram,          // karvex::nvram()
  work_ram,       // karvex::work_ram
  display_lists,  // two lists of 32768 words
  list_control,   // the display lists' control and status words
  tile_ram,
  char_ram,
  palette_ram,
  colour_table,
  link_block,   // only while a link block is attached
  io_window,    // 2048 byte registers
  uart,         // data at the first word, status at the second
  coprocessor,  // the coprocessor window
  registers,    // interrupt controller, ROM bank, control latch, timers
};

// How a region takes the two byte lanes of a word.
enum class lanes : uint8_t {
  read_only,     // writes are dropped
  word,          // a masked word: each lane the mask writes
  low_byte,      // 8-bit registers in the low lane: the high byte reads 0xff, writes
                 // without the low lane are dropped
  per_register,  // each register says (the registers block)
};

struct region {
  std::string_view name;
  uint32_t first;
  uint32_t last;  // inclusive
  lanes lane;
  server serves;

  constexpr uint32_t size() const { return last - first + 1; }
  constexpr bool contains(uint32_t address) const { return address >= first && address <= last; }
};

// The map, in address order. Regions start on a 4 KB boundary.
inline constexpr std::array<region, 17> regions{{
    {"program ROM", 0x000000, 0x0fffff, lanes::read_only, server::program_rom},
    {"banked ROM", 0x100000, 0x1fffff, lanes::read_only, server::banked_rom},
    {"program ROM, second area", 0x200000, 0x2fffff, lanes::read_only, server::program_rom},
    {"NVRAM", 0x400000, 0x40ffff, lanes::word, server::nvram},
    {"work RAM", 0x500000, 0x53ffff, lanes::word, server::work_ram},
    {"display lists", 0x600000, 0x61ffff, lanes::word, server::display_lists},
    {"display-list control", 0x680000, 0x680003, lanes::word, server::list_control},
    {"tile RAM", 0x700000, 0x70ffff, lanes::word, server::tile_ram},
    {"character RAM", 0x780000, 0x7fffff, lanes::word, server::char_ram},
    {"palette RAM", 0x900000, 0x903fff, lanes::word, server::palette_ram},
    {"colour table", 0x910000, 0x91bfff, lanes::word, server::colour_table},
    {"link block", 0xb00000, 0xbfffff, lanes::word, server::link_block},
    {"I/O window", 0xc00000, 0xc00fff, lanes::low_byte, server::io_window},
    {"UART", 0xc40000, 0xc40003, lanes::low_byte, server::uart},
    {"coprocessor window", 0xd00000, 0xdfffff, lanes::word, server::coprocessor},
    {"board registers", 0xe00000, 0xe0000f, lanes::per_register, server::registers},
    {"program ROM, top area", 0xf80000, 0xffffff, lanes::read_only, server::program_rom},
}};

// The dispatch below relies on these: regions in address order and apart,
// inside 24 bits, each starting on a 4 KB block (so a block holds at most one
// region, from the block's start), and every server other than the program
// ROM answering exactly one region, which region_of finds.
inline constexpr uint32_t block_bytes = 0x1000;
constexpr bool regions_are_ordered_aligned_and_apart() {
  for (size_t i = 0; i < regions.size(); ++i) {
    const region& r = regions[i];
    if (r.first % block_bytes != 0 || r.first > r.last || r.last > 0xffffff) return false;
    if (r.serves == server::none) return false;
    if (i + 1 < regions.size() && r.last >= regions[i + 1].first) return false;
  }
  return true;
}
static_assert(regions_are_ordered_aligned_and_apart());

constexpr bool each_server_answers_one_region() {
  for (const region& r : regions) {
    if (r.serves == server::program_rom) continue;
    int count = 0;
    for (const region& other : regions) count += other.serves == r.serves;
    if (count != 1) return false;
  }
  return true;
}
static_assert(each_server_answers_one_region());

// The region a server answers (its first, for the program ROM).
constexpr const region& region_of(server serves) {
  for (const region& r : regions) {
    if (r.serves == serves) return r;
  }
  return regions[0];
}

inline constexpr const region& nvram = region_of(server::nvram);
inline constexpr const region& work_ram = region_of(server::work_ram);
// The display lists are two lists of 32768 words.
static_assert(region_of(server::display_lists).size() == 2 * 32768 * 2);

// The first address a server answers at (the first of its regions).
constexpr uint32_t first_of(server serves) {
  return region_of(serves).first;
}

// What each 4 KB block holds, for the dispatch: the server and lanes of its
// region and the last offset within the block that the region covers. A
// block holds at most one region, which starts at the block's start; the
// rest of a block past a small region is unmapped, and so is a block with no
// region (server::none).
struct block {
  server serves = server::none;
  lanes lane = lanes::read_only;
  uint16_t last = block_bytes - 1;
};
inline constexpr std::array<block, 0x1000> blocks = [] {
  std::array<block, 0x1000> table{};
  for (const region& r : regions) {
    for (uint32_t start = r.first; start <= r.last; start += block_bytes) {
      const uint32_t last = r.last - start < block_bytes ? r.last - start : block_bytes - 1;
      table[start / block_bytes] = {r.serves, r.lane, static_cast<uint16_t>(last)};
    }
  }
  return table;
}();

// The block of `address` (24 bits counted).
constexpr const block& block_of(uint32_t address) {
  return blocks[(address & 0xffffff) / block_bytes];
}

// The region that holds `address` (24 bits), or null.
constexpr const region* find(uint32_t address) {
  for (const region& r : regions) {
    if (r.contains(address & 0xffffff)) return &r;
  }
  return nullptr;
}

// The board registers' words.
inline constexpr uint32_t irq_control_word = 0xe00000;
inline constexpr uint32_t irq_mask_word = 0xe00002;
inline constexpr uint32_t rom_bank_word = 0xe00004;
inline constexpr uint32_t control_latch_word = 0xe00006;
inline constexpr uint32_t timer_period_words = 0xe00008;  // timer 0, timer 1 at + 2
inline constexpr uint32_t timer_count_words = 0xe0000c;   // timer 0, timer 1 at + 2
// The UART's words.
inline constexpr uint32_t uart_data_word = 0xc40000;
inline constexpr uint32_t uart_status_word = 0xc40002;
static_assert(region_of(server::registers).contains(timer_count_words + 3));
static_assert(region_of(server::uart).contains(uart_status_word + 1));

}  // namespace board_map
