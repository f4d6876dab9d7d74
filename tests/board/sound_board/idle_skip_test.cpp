// Finding idle loops in program images, and skipping them without changing
// what the 68000 does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "board/sound_board/kxaudio.h"
#include "chips/m68k/m68k.h"

namespace {

// Hand-assembles small 68000 images, runs them on boards in 41 microsecond slices and checks which
// loops the board finds and how many cycles it skips. Image builders turn instruction words into a
// ROM, and board_on() constructs and resets a board over it. The reset has to come first, because
// the loop list is empty until then. Register checks go through the one 68000 that is current, so
// a test that compares two boards calls make_current() before reading each of them.
constexpr uint32_t code = 0x400;

// Stores the words high byte first from 0x400 on, as the 68000 reads them. Words that would run
// past the end of the image are dropped.
std::vector<unsigned char> program(std::initializer_list<uint16_t> words, size_t size = 0x40000) {
  std::vector<unsigned char> rom(size, 0);
  if (size >= 8) {
    // Initial stack pointer 0x00f10000, then initial program counter 0x00000400, which is where
    // the words go.
    const unsigned char vectors[8] = {0x00, 0xf1, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
    std::copy(std::begin(vectors), std::end(vectors), rom.begin());
  }
  uint32_t at = code;
  for (uint16_t w : words) {
    if (at + 1 >= rom.size()) break;
    rom[at++] = static_cast<unsigned char>(w >> 8);
    rom[at++] = static_cast<unsigned char>(w);
  }
  return rom;
}

// movea.l #$d00001,a0 / move.b (a0),d0 / lsr.w #1,d0 / bcc.s (0x64) or bcs.s (0x65) back
std::initializer_list<uint16_t> status_poll_bcc = {0x207c, 0x00d0, 0x0001, 0x1010, 0xe248, 0x64f4};

std::unique_ptr<kxaudio> board_on(std::vector<unsigned char>& rom, bool skip,
                                  std::vector<unsigned char>& none) {
  // The switch is a negative one, so skip = true has to become no_idle_skip = false.
  auto board = std::make_unique<kxaudio>(rom, none, none, sound_switches{.no_idle_skip = !skip});
  board->reset();
  return board;
}

TEST(idle_loop_search, kinds_limits_and_images_too_short) {
  std::vector<unsigned char> none;
  {
    std::vector<unsigned char> rom = program(status_poll_bcc);
    EXPECT_EQ(kxaudio(rom, none, none).idle_loops().size(), 0u) << "before reset";
    auto b = board_on(rom, true, none);
    ASSERT_EQ(b->idle_loops().size(), 1u);
    EXPECT_EQ(b->idle_loops()[0].kind, 1);
    EXPECT_EQ(b->idle_loops()[0].pc, code);
  }
  {
    std::vector<unsigned char> rom = program({0x207c, 0x00d0, 0x0001, 0x1010, 0xe248, 0x65f4});
    EXPECT_EQ(board_on(rom, true, none)->idle_loops().size(), 1u) << "bcs";
  }
  {
    // One byte shorter than the six-word poll sequence, so a search that compares whole patterns
    // has to check the length first.
    std::vector<unsigned char> rom(11, 0);
    EXPECT_EQ(board_on(rom, true, none)->idle_loops().size(), 0u) << "11 bytes";
  }
  {
    // A table scan whose branch target lies beyond the image.
    std::vector<unsigned char> rom = program({0x082c, 0x0000, 0x0002, 0x6700, 0x7ff0}, 0x1000);
    // The beq.w displacement counts from its extension word at 0x408: 0x408 + 0x7ff0 = 0x83f8,
    // past the 0x1000 bytes of the image.
    EXPECT_EQ(board_on(rom, true, none)->idle_loops().size(), 0u);
    // ... or before its start.
    rom = program({0x082c, 0x0000, 0x0002, 0x6700, 0x8000}, 0x1000);
    // 0x8000 is -32768 as a signed displacement, so the target 0x408 - 0x8000 is negative.
    EXPECT_EQ(board_on(rom, true, none)->idle_loops().size(), 0u);
  }
  {
    // At most 255 loops are kept.
    std::vector<unsigned char> rom(0x40000, 0);
    const uint16_t poll[6] = {0x207c, 0x00d0, 0x0001, 0x1010, 0xe248, 0x64f4};
    // 300 copies of 12 bytes fill 3600 bytes from offset 0, over the reset vectors too. That does
    // no harm here, since the board is reset and searched but never run.
    for (uint32_t k = 0; k < 300; ++k)
      for (uint32_t w = 0; w < 6; ++w) {
        rom[k * 12 + w * 2] = static_cast<unsigned char>(poll[w] >> 8);
        rom[k * 12 + w * 2 + 1] = static_cast<unsigned char>(poll[w]);
      }
    EXPECT_EQ(board_on(rom, true, none)->idle_loops().size(), 255u);
  }
}

TEST(idle_skip, status_poll_skips_within_a_run_from_its_second_visit) {
  std::vector<unsigned char> none, rom = program(status_poll_bcc);
  auto b = board_on(rom, true, none);
  std::vector<int16_t> out;
  b->run(41, out);  // the reset's own cycles
  for (int i = 0; i < 20; ++i) {
    // The total keeps growing over the board's life, so each run is judged by the difference.
    const uint64_t before = b->skipped_cycles_total();
    b->run(41, out);
    const uint64_t skipped = b->skipped_cycles_total() - before;
    // The first visit and one whole period run before anything is skipped.
    EXPECT_GT(skipped, 0u);
    // A 41 microsecond run is 410 cycles. Skipping all of them would mean that the loop was not
    // executed even once in this run.
    EXPECT_LT(skipped, 410u);
  }
}

TEST(idle_skip, a_bus_write_between_visits_prevents_the_skip) {
  struct row {
    uint16_t between;  // an instruction word touching 0xf00000 between visits
    bool skips;
  };
  // Both rows poll, touch RAM at 0xf00000 and branch back to 0x400 (0x414 - 0x14). Only the
  // instruction in between differs: the write may have changed something the loop depends on,
  // while the read leaves the skip allowed.
  for (const row r : {row{0x13c1, false}, row{0x4a39, true}}) {
    std::vector<unsigned char> none,
        rom = program({0x207c, 0x00d0, 0x0001, 0x1010, 0xe248, 0x65f4,  // bcs: falls through
                       r.between, 0x00f0, 0x0000,                       // move.b d1 or tst.b
                       0x6000, 0xffec});                                // bra.w back
    auto b = board_on(rom, true, none);
    std::vector<int16_t> out;
    for (int i = 0; i < 20; ++i) b->run(41, out);
    EXPECT_EQ(b->skipped_cycles_total() > 0, r.skips) << std::hex << r.between;
  }
}

TEST(idle_skip, a_disabled_board_clears_the_flags_another_armed) {
  std::vector<unsigned char> none, rom = program(status_poll_bcc);
  auto on = board_on(rom, true, none);
  // Both boards sit in the same loop at the same address, so anything the first leaves armed in
  // the shared 68000 would show up as skipped cycles on the second.
  auto off = board_on(rom, false, none);
  std::vector<int16_t> out;
  // The runs alternate so that the disabled board always follows directly after the enabled one.
  for (int i = 0; i < 10; ++i) {
    on->run(41, out);
    off->run(41, out);
  }
  EXPECT_GT(on->skipped_cycles_total(), 0u);
  EXPECT_EQ(off->skipped_cycles_total(), 0u);
}

// lea table,a4 / move.w #count,d4 / scan: btst #0,2(a4) / beq.w next /
// moveq #1,d7 / bra.w * / next: adda.l #16,a4 / dbf d4,scan / moveq #2,d7 / bra.s *
std::vector<unsigned char> table_scan(uint32_t table, uint16_t count) {
  // The scan starts at 0x40a. The beq.w at 0x410 goes to 0x412 + 8 = 0x41a for a clear entry, and
  // the dbf at 0x420 goes back to 0x422 - 0x18 = 0x40a. As dbf ends at -1, a count of 200 examines
  // 201 entries. d7 tells the exits apart: 1 for a set entry, 2 for a finished table.
  return program({0x49f9,
                  static_cast<uint16_t>(table >> 16),
                  static_cast<uint16_t>(table),
                  0x383c,
                  count,
                  0x082c,
                  0x0000,
                  0x0002,
                  0x6700,
                  0x0008,
                  0x7e01,
                  0x6000,
                  0xfffe,
                  0xd9fc,
                  0x0000,
                  0x0010,
                  0x51cc,
                  0xffe8,
                  0x7e02,
                  0x60fe});
}

TEST(idle_skip, table_scan_stops_at_set_entries_the_ram_end_and_its_last_iteration) {
  struct row {
    const char* what;
    uint32_t table;
    uint16_t count;
    int set_entry;  // -1 none
  };
  const row rows[] = {{"set entry", 0xf00100, 300, 150},
                      {"all clear", 0xf00100, 200, -1},
                      {"past the end of RAM", 0xf0e000, 400, -1}};
  for (const row& r : rows) {
    std::vector<unsigned char> none, rom = table_scan(r.table, r.count);
    auto skipping = board_on(rom, true, none);
    auto plain = board_on(rom, false, none);
    ASSERT_EQ(skipping->idle_loops().size(), 1u) << r.what;
    // Sets bit 0 of the byte at offset 2, the bit that btst #0,2(a4) tests. For entry 150 that is
    // 0xf00100 + 0x960 + 2 = 0xf00a62. Both boards need the same write, as each has its own RAM.
    if (r.set_entry >= 0)
      for (kxaudio* b : {skipping.get(), plain.get()})
        b->write8(r.table + 16 * static_cast<uint32_t>(r.set_entry) + 2, 1);
    std::vector<int16_t> out;
    for (int i = 0; i < 80; ++i) {
      for (kxaudio* b : {skipping.get(), plain.get()}) b->run(41, out);
      // Registers are read from whichever board is current, so these are copied out before the
      // other board takes over.
      skipping->make_current();
      const uint32_t regs[4] = {m68k_read_register(nullptr, 12), m68k_read_register(nullptr, 4),
                                m68k_read_register(nullptr, 7), m68k_read_register(nullptr, 16)};
      plain->make_current();
      // Maps the index back to the register numbers used above: 12 is a4, 4 is d4, 7 is d7 and 16
      // is the program counter. Comparing after every run catches a skip that is right in the end
      // but wrong on the way.
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t n = k == 3 ? 16 : (k == 0 ? 12 : (k == 1 ? 4 : 7));
        ASSERT_EQ(regs[k], m68k_read_register(nullptr, n))
            << r.what << " run " << i << " reg " << n;
      }
    }
    EXPECT_GT(skipping->skipped_cycles_total(), 0u) << r.what;
    // Only the two exits of the scan load d7, so a nonzero value proves that the 80 runs were long
    // enough for the comparison to cover the end of the loop.
    plain->make_current();
    EXPECT_NE(m68k_read_register(nullptr, 7), 0u) << r.what << ": the scan did not finish";
  }
}

}  // namespace
