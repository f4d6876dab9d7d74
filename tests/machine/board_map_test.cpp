// The board's 24-bit map: what each range stores and reads back, at which
// width and through which lanes, and where the game's hooks are called.

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/romset/listing.h"
#include "board/romset/romset.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Drives a whole board through its bus calls and then looks at the state behind them, so that each
// test checks both where a write lands and what the CPU would read back. The fixture's board is
// built anew for each test from the synthetic images. Tests that walk a table of cases build a
// further board per row, since flags, counters and RAM left by one row would change what the next
// one sees.
struct board_map : testing::Test {
  karvex board{synthetic_game::make_regions()};
};

// One access: a write of `data` at `width` bits to `address`, then the
// backing store and a read of `read_width` bits at `read_address`.
struct map_case {
  // Printed when a row fails; the rows share two assertions, so this is what tells them apart.
  const char* name;
  int width;
  uint32_t address;
  uint32_t data;
  // Looks at the board's state directly, past the bus, so a write and a read that are wrong in the
  // same way can't hide each other. Rows with nothing to look at return 0.
  std::function<uint32_t(karvex&)> storage;
  uint32_t expected_storage;
  int read_width;
  uint32_t read_address;
  // Compared as 32 bits, so a narrower read is expected zero-extended: an 8-bit read of an
  // unmapped lane is 0xff, not 0xffffffff.
  uint32_t expected_read;
};

// A width other than 8 or 16 is taken as 32, so a mistyped width in a row runs as a long access
// instead of failing.
uint32_t bus_read(karvex& board, int width, uint32_t address) {
  switch (width) {
    case 8:
      return board.read8(address);
    case 16:
      return board.read16(address);
    default:
      return board.read32(address);
  }
}

// The casts keep the low 8 or 16 bits of the data, and the address passes through whole: the row
// that writes to 0x01500300 relies on the board to wrap it.
void bus_write(karvex& board, int width, uint32_t address, uint32_t data) {
  switch (width) {
    case 8:
      board.write8(address, static_cast<uint8_t>(data));
      break;
    case 16:
      board.write16(address, static_cast<uint16_t>(data));
      break;
    default:
      board.write32(address, data);
      break;
  }
}

// Joins two bytes with the low one first: 0x12 at the offset and 0xff after it give 0xff12. The
// offset may be odd, but offset + 1 must still lie inside the RAM, as the vector's index isn't
// checked.
uint32_t le16(const std::vector<uint8_t>& ram, uint32_t offset) {
  return ram[offset] | (ram[offset + 1] << 8);
}

// Byte rows show the lanes: an even address is the low half of a word and an odd one the high
// half, so 0x5a written to 0x600003 makes list word 1 read 0x5a00. NVRAM starts as 0xff, which is
// why a lone byte 0x12 at 0x400010 reads back as the word 0xff12. Dropped writes are checked by
// the old value still being there.
TEST_F(board_map, writes_land_in_their_storage_and_read_back) {
  const std::vector<map_case> cases = {
      {"nvram even byte", 8, 0x400010, 0x12, [](karvex& b) { return le16(b.nvram(), 0x10); },
       0xff12, 16, 0x400010, 0xff12},
      {"nvram odd byte", 8, 0x400011, 0x34, [](karvex& b) { return le16(b.nvram(), 0x10); }, 0x34ff,
       8, 0x400011, 0x34},
      {"nvram word", 16, 0x40fffe, 0xbeef, [](karvex& b) { return le16(b.nvram(), 0xfffe); },
       0xbeef, 16, 0x40fffe, 0xbeef},
      {"work RAM long", 32, 0x500100, 0x11223344,
       [](karvex& b) { return le16(b.work_ram(), 0x102) << 16 | le16(b.work_ram(), 0x100); },
       0x11223344, 32, 0x500100, 0x11223344},
      {"work RAM odd word: low byte at the address, high byte after", 16, 0x500201, 0xaabb,
       [](karvex& b) { return le16(b.work_ram(), 0x201); }, 0xaabb, 16, 0x500201, 0xaabb},
      {"work RAM end", 16, 0x53fffe, 0x0102, [](karvex& b) { return le16(b.work_ram(), 0x3fffe); },
       0x0102, 16, 0x53fffe, 0x0102},
      {"display list 0 odd byte", 8, 0x600003, 0x5a,
       [](karvex& b) { return uint32_t{b.display_lists()[0][1]}; }, 0x5a00, 16, 0x600002, 0x5a00},
      {"display list 1 last word", 16, 0x61fffe, 0x1234,
       [](karvex& b) { return uint32_t{b.display_lists()[1][0x7fff]}; }, 0x1234, 16, 0x61fffe,
       0x1234},
      {"list control reads with bits 4 and 5", 16, 0x680000, 0x0001,
       [](karvex& b) { return uint32_t{b.renderer().list_control[0]}; }, 0x0001, 16, 0x680000,
       0x0031},
      {"list status", 16, 0x680002, 0x001f,
       [](karvex& b) { return uint32_t{b.renderer().list_control[1]}; }, 0x001f, 16, 0x680002,
       0x001f},
      {"tile RAM", 16, 0x700010, 0x4321, [](karvex& b) { return uint32_t{b.tiles().tile_ram[8]}; },
       0x4321, 16, 0x700010, 0x4321},
      {"character RAM last word", 16, 0x7ffffe, 0x7777,
       [](karvex& b) { return uint32_t{b.tiles().char_ram[0x3ffff]}; }, 0x7777, 16, 0x7ffffe,
       0x7777},
      {"palette entry and colour", 16, 0x900002, 0x801f,
       [](karvex& b) { return b.palette_colours()[1]; }, 0x00ff0000, 16, 0x900002, 0x801f},
      {"colour table last word", 16, 0x91bffe, 0x0102,
       [](karvex& b) { return uint32_t{b.colour_table()[0x5fff]}; }, 0x0102, 16, 0x91bffe, 0x0102},
      {"control latch is write-only", 16, 0xe00006, 0xcafe,
       [](karvex& b) { return uint32_t{b.control_latch()}; }, 0xcafe, 16, 0xe00006, 0xffff},
      {"interrupt mask", 8, 0xe00002, 0xf4, [](karvex& b) { return uint32_t{b.interrupts().mask}; },
       0xf4, 16, 0xe00002, 0x00f4},
      {"interrupt mask high lane is dropped", 8, 0xe00003, 0x00,
       [](karvex& b) { return uint32_t{b.interrupts().mask}; }, 0xff, 8, 0xe00003, 0x00},
      {"ROM write is dropped", 16, 0xf80000, 0x0000,
       [](karvex& b) { return uint32_t{b.images().maincpu[0xf80000]}; }, 0x2d, 8, 0xf80000, 0x2d},
      {"unmapped write is dropped", 16, 0x300000, 0x1234, [](karvex&) { return 0u; }, 0, 16,
       0x300000, 0xffff},
      {"UART status is read-only", 8, 0xc40002, 0x00,
       [](karvex& b) { return uint32_t{b.uart().status()}; }, 0x85, 16, 0xc40002, 0xff85},
      {"I/O window odd byte reads the high byte", 8, 0xc00011, 0x00, [](karvex&) { return 0u; }, 0,
       8, 0xc00011, 0xff},
      {"UART odd byte reads the high byte", 8, 0xc40001, 0x00, [](karvex&) { return 0u; }, 0, 8,
       0xc40001, 0xff},
      {"no link: 0xb00000 is unmapped", 16, 0xb00000, 0x1234, [](karvex&) { return 0u; }, 0, 16,
       0xb00000, 0xffff},
      {"above 24 bits wraps", 16, 0x01500300, 0x0f0e,
       [](karvex& b) { return le16(b.work_ram(), 0x300); }, 0x0f0e, 16, 0xff500300, 0x0f0e},
  };
  for (const map_case& c : cases) {
    // A board for each row, because rows overlap: two of them write the NVRAM word at 0x400010 and
    // expect 0xff in the half they leave alone.
    karvex fresh{synthetic_game::make_regions()};
    bus_write(fresh, c.width, c.address, c.data);
    // The storage is looked at before the bus read, so it shows the effect of the write alone.
    EXPECT_EQ(c.storage(fresh), c.expected_storage) << c.name;
    EXPECT_EQ(bus_read(fresh, c.read_width, c.read_address), c.expected_read) << c.name;
  }
}

// The window at 0x100000 reads the image from the bank's offset, 0x1000000 at first, while the
// other ROM areas read it at the bus address itself. So 0x100010 gives image byte 0x1000010, which
// is 0x04.
TEST_F(board_map, rom_areas_and_the_banked_window) {
  // A reference into the board's own image: the marks have to be put there directly, as bus writes
  // to ROM are dropped.
  std::vector<uint8_t>& rom = board.images().maincpu;
  rom[0x000010] = 0x01;
  rom[0x200010] = 0x02;
  rom[0xf80010] = 0x03;
  rom[0x1000010] = 0x04;
  rom[0x1200010] = 0x05;
  EXPECT_EQ(board.read8(0x000010), 0x01);
  EXPECT_EQ(board.read8(0x200010), 0x02);
  EXPECT_EQ(board.read8(0xf80010), 0x03);
  EXPECT_EQ(board.read8(0x100010), 0x04);
  EXPECT_EQ(board.read16(0x300010), 0xffff);  // not ROM
  EXPECT_EQ(board.read16(0xf00010), 0xffff);  // below the fixed top area

  // The low nibble must be 1 for the write to count, and the nibble above it picks the bank: 0x21
  // gives 0x1000000 + 2 * 0x100000 = 0x1200000. In the same way 0x71 below gives 0x1700000.
  board.write16(0xe00004, 0x0021);  // bank 2
  EXPECT_EQ(board.rom_bank().offset, 0x1200000u);
  EXPECT_EQ(board.read8(0x100010), 0x05);
  board.write16(0xe00004, 0x0022);  // low nibble not 1: ignored
  EXPECT_EQ(board.rom_bank().offset, 0x1200000u);
  board.write8(0xe00005, 0x01);  // high lane only: ignored
  EXPECT_EQ(board.rom_bank().offset, 0x1200000u);
  board.write16(0xe00004, 0x0071);
  EXPECT_EQ(board.rom_bank().offset, 0x1700000u);
}

// A word needs both its bytes inside the image. At 0x100000 the first byte exists and the second
// doesn't, and the whole word reads 0xffff. With bank 7 the window starts beyond the image's end,
// while the fixed top area still reads its own bytes.
TEST_F(board_map, reads_past_a_short_image_give_ffff) {
  karvex::regions regions = synthetic_game::make_regions();
  regions.maincpu.resize(0x1000001);  // one byte of the banked area
  karvex small{std::move(regions)};
  EXPECT_EQ(small.read16(0x100000), 0xffff);
  small.write16(0xe00004, 0x0071);
  EXPECT_EQ(small.read16(0x1ffffe), 0xffff);
  EXPECT_EQ(small.read8(0xfffff0), 0xd6);
}

TEST_F(board_map, io_space_is_the_same_map_without_filters) {
  // An I/O byte write goes out as a full word with the byte in the low half, even at an odd
  // address: 0x12 makes the word 0x0012. The watch test further down sees the same thing as a mask
  // of 0xffff. I/O byte reads do pick their lane.
  board.io_write8(0x500001, 0x12);
  EXPECT_EQ(le16(board.work_ram(), 0), 0x0012);
  board.io_write16(0x500003, 0xabcd);  // odd: the word below
  EXPECT_EQ(le16(board.work_ram(), 2), 0xabcd);
  EXPECT_EQ(board.io_read8(0x500003), 0xab);
  EXPECT_EQ(board.io_read8(0x500002), 0xcd);
  EXPECT_EQ(board.io_read16(0x500003), 0xabcd);
  board.io_write32(0x500010, 0x01020304);
  EXPECT_EQ(board.io_read32(0x500010), 0x01020304u);
  EXPECT_EQ(board.read32(0x500010), 0x01020304u);

  int filtered = 0;
  // The range takes in the whole address space, so a count of 0 can't come from the pc lying
  // outside it.
  board.gameplay().read_pc_range = {0, 0xffffffff};
  board.gameplay().filter_read = [&](uint32_t, uint32_t, uint16_t value) {
    ++filtered;
    return value;
  };
  board.io_read16(0x500000);
  board.io_read8(0x500000);
  EXPECT_EQ(filtered, 0);
}

// Both neighbours of the range, 0x0fff and 0x2000, leave the filter uncalled, and its first
// address, 0x1000, is inside. The filter adds 0x0101 so that a change shows in both bytes of a
// word.
TEST_F(board_map, read_filter_applies_within_its_pc_range) {
  board.write16(0x500000, 0x1234);
  std::vector<uint32_t> seen;
  board.gameplay().read_pc_range = {0x1000, 0x1fff};
  board.gameplay().filter_read = [&](uint32_t pc, uint32_t address, uint16_t value) {
    seen.push_back(address);
    EXPECT_EQ(pc, 0x1000u);
    return static_cast<uint32_t>(value + 0x0101);
  };
  // Outside the range every width reads the plain value, the filter unasked.
  board.write32(0x500010, 0x56781234);
  board.cpu().m_reg[v60_reg::pc] = 0x0fff;
  EXPECT_EQ(board.read16(0x500000), 0x1234);
  EXPECT_EQ(board.read8(0x500001), 0x12);
  EXPECT_EQ(board.read16(0x500001), 0x0012);
  EXPECT_EQ(board.read32(0x500010), 0x56781234u);
  board.cpu().m_reg[v60_reg::pc] = 0x2000;
  EXPECT_EQ(board.read32(0x500010), 0x56781234u);
  EXPECT_TRUE(seen.empty());
  board.cpu().m_reg[v60_reg::pc] = 0x1000;
  EXPECT_EQ(board.read16(0x500000), 0x1335);
  EXPECT_EQ(board.read8(0x500001), 0x13);  // byte value 0x12, low byte of the result
  seen.clear();
  // The bytes become 0x12 + 0x0101 = 0x0113 and 0x00 + 0x0101 = 0x0101; the low byte of each is
  // kept, 0x13 and 0x01, and they join as 0x0113.
  EXPECT_EQ(board.read16(0x500001), 0x0113);  // odd: two filtered byte reads, 0x12 and 0x00
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x500001, 0x500002}));
}

// The range's last address is included: the long at 0x40fffc is filtered. The filter inverts, so
// an unfiltered 0xffffffff can't be mistaken for a filtered one, which would read 0.
TEST_F(board_map, read32_filter_range) {
  board.write32(0x400000, 0xaabbccdd);
  board.write32(0x410000 - 4, 0x11111111);
  int calls = 0;
  board.gameplay().filter_read32 = [&](uint32_t, uint32_t, uint32_t value) {
    ++calls;
    return ~value;
  };
  board.gameplay().read32_range = {0x400000, 0x40fffc};
  EXPECT_EQ(board.read32(0x40fffc), ~0x11111111u);
  EXPECT_EQ(board.read32(0x410000), 0xffffffffu);  // outside the range: not filtered
  EXPECT_EQ(calls, 1);
  board.gameplay().read32_range = {0x400000, 0x3fffff};  // last below first: first alone
  EXPECT_EQ(board.read32(0x400000), ~0xaabbccddu);
  EXPECT_EQ(board.read32(0x400004), 0xffffffffu);
  EXPECT_EQ(calls, 2);
}

// The mask has 0x00ff for the even byte of the watched word and 0xff00 for the odd one. The write
// to 0x500102, the next word, adds no entry, and the I/O byte write reports both lanes.
TEST_F(board_map, watched_work_ram_word_reports_its_lanes) {
  std::vector<uint16_t> lanes;
  board.gameplay().watch_address = 0x500100;
  board.gameplay().on_watch_write = [&](uint16_t mask) { lanes.push_back(mask); };
  board.write8(0x500101, 1);
  board.write8(0x500100, 1);
  board.write16(0x500100, 0x0101);      // same value again: still reported
  board.write32(0x5000fe, 0x12345678);  // upper half lands on the watched word
  board.write16(0x500102, 0);
  board.io_write8(0x500101, 0);
  EXPECT_EQ(lanes, (std::vector<uint16_t>{0xff00, 0x00ff, 0xffff, 0xffff, 0xffff}));
}

// Tile RAM words fall into three kinds: map entries with a dirty flag each, scroll, register and
// mask words that share stamps, and words whose writes leave no mark. All of them store the value.
TEST_F(board_map, tile_ram_marks_and_scroll_reports) {
  struct tile_case {
    uint32_t word;
    int stamp;  // -1: no stamp, -2: per-word dirty flag
  };
  const tile_case cases[] = {{0x0000, -2}, {0x3fff, -2}, {0x4000, 0},  {0x47ff, 3},
                             {0x4800, -1}, {0x5000, 4},  {0x5007, 11}, {0x5008, -1},
                             {0x6000, 12}, {0x6fff, 13}, {0x7000, -1}};
  for (const tile_case& c : cases) {
    karvex fresh{synthetic_game::make_regions()};
    fresh.write16(0x700000 + c.word * 2, 0x0001);
    tile_generator& tiles = fresh.tiles();
    EXPECT_EQ(tiles.tile_ram[c.word], 1) << c.word;
    if (c.stamp == -2) {
      EXPECT_EQ(tiles.entry_dirty[c.word], 1) << c.word;
      EXPECT_TRUE(tiles.entries_dirty);
      // Map entries use their own flags and leave the change counter alone; stamped words do the
      // reverse.
      EXPECT_EQ(tiles.change_counter, 0u);
    } else if (c.stamp >= 0) {
      EXPECT_EQ(tiles.change_counter, 1u) << c.word;
      // One number in the table covers three arrays: 0 to 3 are row scroll stamps, 4 to 11
      // registers and 12 up masks. So 11 means register_stamp[7] and 13 means mask_stamp[1]. The
      // stamp holds the counter's value after the change, here 1.
      const uint64_t stamp = c.stamp < 4    ? tiles.row_scroll_stamp[c.stamp]
                             : c.stamp < 12 ? tiles.register_stamp[c.stamp - 4]
                                            : tiles.mask_stamp[c.stamp - 12];
      EXPECT_EQ(stamp, 1u) << c.word;
      EXPECT_FALSE(tiles.entries_dirty);
    } else {
      EXPECT_EQ(tiles.change_counter, 0u) << c.word;
      EXPECT_FALSE(tiles.entries_dirty) << c.word;
    }
    fresh.write16(0x700000 + c.word * 2, 0x0001);  // unchanged: no further mark
    EXPECT_EQ(tiles.change_counter, c.stamp >= 0 ? 1u : 0u) << c.word;
  }

  // The scroll registers report every write, changed or not, to a game that
  // keeps its own scroll; their neighbours do not.
  game::presentation rules = *board.presentation();
  rules.scroll_source.enabled = 1;
  // The board is handed the address of this local copy, so the copy has to stay alive through the
  // writes that follow.
  board.frames().board.presentation = &rules;
  board.set_frame_counter(4);
  for (uint32_t address : {0x70a008u, 0x70a014u, 0x70a000u}) board.write16(address, 0);
  EXPECT_EQ(board.frames().scroll_write_frame, -1);
  for (uint32_t address : {0x70a004u, 0x70a00cu}) {
    board.frames().scroll_write_frame = -1;
    // Writing back the value just read leaves the register as it was, which shows that the report
    // doesn't depend on a change. The -1 set before each write keeps an earlier report from
    // counting.
    board.write16(address, board.read16(address));
    EXPECT_EQ(board.frames().scroll_write_frame, 4) << std::hex << address;
  }
  board.frames().scroll_write_frame = -1;
  board.write8(0x70a005, 0);
  EXPECT_EQ(board.frames().scroll_write_frame, 4);
}

TEST_F(board_map, character_ram_marks_characters_on_change) {
  board.write16(0x780040, 0x1234);  // word 0x20: character 2
  EXPECT_EQ(board.tiles().char_dirty[2], 1);
  EXPECT_TRUE(board.tiles().chars_dirty);
  EXPECT_EQ(board.tiles().char_changes, 1u);
  board.write16(0x780040, 0x1234);
  EXPECT_EQ(board.tiles().char_changes, 1u);
  // The last byte of character RAM: word 0x3ffff, and at 16 words a character that is character
  // 0x3fff, the last one.
  board.write8(0x7fffff, 0x01);
  EXPECT_EQ(board.tiles().char_dirty[tile_generator::char_count - 1], 1);
  EXPECT_EQ(board.tiles().char_changes, 2u);
}

// The frame is kept per list, with -1 for a list not yet written, so a write to list 1 must leave
// list 0 at -1.
TEST_F(board_map, display_list_writes_note_frame_and_word) {
  board.set_frame_counter(7);
  board.write16(0x610010, 0x0102);
  EXPECT_EQ(board.list_written_frame()[1], 7);
  EXPECT_EQ(board.list_written_frame()[0], -1);
  board.write8(0x600001, 0x02);
  EXPECT_EQ(board.list_written_frame()[0], 7);
  EXPECT_EQ(board.display_lists()[0][0], 0x0200);
  // Each write is noted with its list word.
  std::vector<uint32_t> noted;
  // The hook gets the word's index within its list, not the data: 0x610010 is byte 0x10 of list 1,
  // so word 8. The first write below repeats the value already there and is still noted.
  board.gameplay().annotate_list_word = [&](uint32_t& word) {
    noted.push_back(word);
    return std::vector<game::extra_model>{};
  };
  board.write16(0x610010, 0x0102);
  board.write8(0x61fffe, 0x02);
  EXPECT_EQ(noted, (std::vector<uint32_t>{8, 0x7fff}));
}

TEST_F(board_map, palette_writes_count_tile_colour_changes) {
  board.write16(0x900000 + 0x10 * 2, 0x7fff);
  // Each 5-bit channel is full but the top bit is clear, which gives 0x7f; the entry 0x801f in the
  // table above has that bit set and its full channel gives 0xff.
  EXPECT_EQ(board.palette_colours()[0x10], 0x007f7f7fu);
  EXPECT_EQ(board.tile_colour_changes(), 1u);
  board.write16(0x900000 + 0x10 * 2, 0x7fff);
  EXPECT_EQ(board.tile_colour_changes(), 1u);
  // Entry 0x1010 changes too, but isn't counted as a tile colour, so the count stays at 1.
  board.write16(0x900000 + 0x1010 * 2, 0x7fff);
  EXPECT_EQ(board.tile_colour_changes(), 1u);
  board.write8(0x900000 + 0x10 * 2, 0x00);  // low lane only: keeps the high byte
  EXPECT_EQ(board.palette_ram()[0x10], 0x7f00);
}

TEST_F(board_map, link_window_with_a_link_block) {
  board.attach_link_block();
  kxcomm& link = *board.link_block();
  board.write16(0xb00000, 0x1234);
  board.write8(0xb00fff, 0x56);
  EXPECT_EQ(link.ram[0], 0x34);
  EXPECT_EQ(link.ram[1], 0x12);
  EXPECT_EQ(link.ram[0xfff], 0x56);
  EXPECT_EQ(board.read16(0xb00ffe), 0x5600);

  // Bit 0 shows the enable state and the other bits read as ones: 0xfffe while disabled, 0xffff
  // once enabled.
  EXPECT_EQ(board.read16(0xb01000), 0xfffe);
  EXPECT_EQ(board.read16(0xb01002), 0xfffe);  // not ready: 0x80, no request
  board.write16(0xb01002, 1);                 // not enabled: request ignored
  EXPECT_EQ(link.request, 0);
  // Set to nonzero values first, so that the enabling write can be seen to clear all three. That
  // write's 0x0003 leaves enable at 1.
  link.ready = 1;
  link.pending = 1;
  link.counter = 9;
  board.write16(0xb01000, 0x0003);
  EXPECT_EQ(link.enable, 1);
  EXPECT_EQ(link.ready, 0);
  EXPECT_EQ(link.pending, 0);
  EXPECT_EQ(link.counter, 0u);
  board.write16(0xb01002, 0x0001);
  EXPECT_EQ(link.request, 1);
  link.ready = 1;
  // Bit 7 is clear when the link is ready and bit 0 is the request, so ready with a request reads
  // 0xff7f, and not ready without one read 0xfffe above.
  EXPECT_EQ(board.read16(0xb01002), 0xff7f);
  EXPECT_EQ(board.read16(0xb01000), 0xffff);
  EXPECT_EQ(board.read8(0xb01001), 0xff);
  board.write8(0xb01001, 0x00);  // high lane only: ignored
  EXPECT_EQ(link.enable, 1);
  EXPECT_EQ(board.read16(0xb01004), 0xffff);
}

// A 32-bit word crosses this window as two halves, low first. The low half waits in a latch, and
// the high half completes the word, so swapping the two writes would store something else. Bit 15
// of the address register turns on the step after each word: 0x8005 becomes 0x8006.
TEST_F(board_map, high_level_coprocessor_window) {
  board.write16(0xd00000, 0x8005);  // address 5, auto-increment
  EXPECT_EQ(board.read16(0xd1fffe), 0x8005);
  board.write16(0xd20000, 0x5678);  // low half into the latch
  board.write16(0xd20002, 0x1234);  // high half: stores and steps
  EXPECT_EQ(board.coprocessor().ram[5], 0x12345678u);
  EXPECT_EQ(board.coprocessor().regs.address, 0x8006);
  board.write16(0xd00000, 0x0005);
  EXPECT_EQ(board.read16(0xd20000), 0x5678);
  EXPECT_EQ(board.read16(0xd20002), 0x1234);
  EXPECT_EQ(board.coprocessor().regs.address, 0x0005);  // no auto-increment

  // Set before the FIFO is touched, as the board records the pc with the words written and with
  // the starved reads counted below.
  board.cpu().m_reg[v60_reg::pc] = 0xf80123;
  board.write16(0xd80000, 0xbeef);
  board.write16(0xd80002, 0xdead);
  ASSERT_EQ(board.coprocessor().fifo_in.words.size(), 1u);
  EXPECT_EQ(board.coprocessor().fifo_in.words.front(), 0xdeadbeefu);
  EXPECT_EQ(board.coprocessor().regs.in_pc, 0xf80123u);

  board.coprocessor().fifo_out.words.push_back(0xcafef00d);
  // Reading the low half takes the word from the FIFO, and the high half then comes from the
  // latch. That is why a further low read finds the FIFO empty, gives 0 and counts one underflow.
  EXPECT_EQ(board.read16(0xd80000), 0xf00d);
  EXPECT_EQ(board.read16(0xd80002), 0xcafe);
  EXPECT_EQ(board.read16(0xd80000), 0x0000);  // empty: starved read
  EXPECT_EQ(board.coprocessor().fifo_out.underflow, 1);
  EXPECT_EQ(board.coprocessor().starved_reads[0xf80123], 1u);
  EXPECT_EQ(board.read16(0xd40000), 0xffff);
}

TEST_F(board_map, coprocessor_hooks_filter_fifo_words) {
  // Adding 1 would show a second pass: 0x10 comes out as 0x11, so the filter sees the joined word
  // once and not each half.
  board.gameplay().filter_copro_write = [](uint32_t, uint32_t word) { return word + 1; };
  board.gameplay().filter_copro_read = [](uint32_t, uint32_t word) { return word | 0x80000000; };
  board.write32(0xd80000, 0x00000010);
  EXPECT_EQ(board.coprocessor().fifo_in.words.back(), 0x11u);
  board.coprocessor().fifo_out.words.push_back(0x00001234);
  // Both halves pass the filter, which replaces the latch each time.
  EXPECT_EQ(board.read32(0xd80000), 0x80001234u);
}

TEST_F(board_map, profile_byte_and_ready_word) {
  EXPECT_FALSE(board.game_ready());
  // The nonzero byte lands at offset 3 of the ready word, so the test has to take in its upper
  // half as well as its lower.
  board.write16(0x500000 + synthetic_game::ready_word_offset + 2, 0x0100);
  EXPECT_TRUE(board.game_ready());
  board.write8(synthetic_game::mode_byte_address, 0x42);
  EXPECT_EQ(board.read_profile_byte(), 0x42);

  karvex substitute{synthetic_game::make_regions(synthetic_game::substitute_id)};
  EXPECT_TRUE(substitute.game_ready());  // names no ready word
  // This set keeps its mode byte in NVRAM, where the first set's write went to its own mode
  // address; the board must look up the address per game.
  substitute.write8(0x400010, 0x17);
  EXPECT_EQ(substitute.read_profile_byte(), 0x17);

  // A ready word running past the work RAM and a mode byte outside both RAMs read 0.
  karvex hooked{synthetic_game::make_regions(synthetic_game::hooked_id)};
  // A nonzero byte near the RAM's end, so that a check reading just the part of the ready word
  // that fits would wrongly find the game ready.
  hooked.work_ram()[0x3fffe] = 1;
  EXPECT_FALSE(hooked.game_ready());
  EXPECT_EQ(hooked.read_profile_byte(), 0);
}

}  // namespace

namespace {

// Recomputes the CRC of each generated file and compares it with the listing, so a change to the
// synthetic images has to be matched there. Entries are paired by position, so the listing must
// keep the order of set_file. On a mismatch the message gives the new CRC in hex.
TEST(board_synthetic_set, listing_names_the_images_files) {
  const romset* set = find_romset(synthetic_game::id);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->file_count, static_cast<size_t>(synthetic_game::set_file_count));
  std::vector<romset_listing_entry> entries;
  std::string error;
  ASSERT_TRUE(
      read_romset_listing(std::filesystem::path(synthetic_game::listing_folder()) / set->listing,
                          set->file_count, entries, error))
      << error;
  for (int index = 0; index < synthetic_game::set_file_count; ++index) {
    const std::vector<uint8_t> bytes = synthetic_game::set_file(index);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data(), bytes.size()));
    EXPECT_EQ(entries[index].crc, crc) << entries[index].name << std::hex << " crc " << crc;
  }
}

}  // namespace
