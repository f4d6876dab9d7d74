/*
 * Feeds the space-combat read and write filters a program counter and a value, then compares the
 * returned word and the state they leave behind. A test lays out registers and RAM first, because
 * the filters take addresses, scales and flags from there. Building a space_board clears one
 * shared machine and gives it a new hooks record, so table cases start from zero and a second
 * board wipes the first. Two tests also read through the machine with the PC set, which shows that
 * its own reads reach the filters, and the last one calls the pure rules without a board.
 */
#include <gtest/gtest.h>

#include <bit>

#include "zph_fixture.h"

namespace {

using zph_test::space_board;

// The filters pass raw 32-bit words, so floats are compared by bit pattern. The comparison is
// exact and tells -0.0 from 0.0.
uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

TEST(zph_copro_read, tracking_off_zeroes_small_results_at_the_listed_instructions) {
  struct read_case {
    bool bypass;
    uint32_t pc, value, expected;
    uint64_t zeroed;
  };
  // The limit depends on the instruction: at 0xdded0 0x13fff becomes 0 and 0x14000 passes, while
  // at 0xd1d38 0x7000 already passes. A PC two bytes further on, 0xd1d3a, leaves 0x5000 alone.
  const read_case cases[] = {
      {false, 0xd1d38, 0x5000, 0, 1},     {false, 0xd1d38, 0x7000, 0x7000, 0},
      {false, 0xd1d38, 0, 0, 0},          {false, 0xcdfd8, 0x6fff, 0, 1},
      {false, 0xe7fd3, 1, 0, 1},          {false, 0xd1d3a, 0x5000, 0x5000, 0},
      {false, 0xdded0, 0x13fff, 0, 1},    {false, 0xdded0, 0x14000, 0x14000, 0},
      {true, 0xd1d38, 0x5000, 0x5000, 0}, {true, 0xdded0, 0x100, 0x100, 0},
  };
  for (const read_case& c : cases) {
    space_board b;
    b.set_options(c.bypass, false);
    EXPECT_EQ(b.hooks().filter_copro_read(c.pc, c.value), c.expected)
        << std::hex << c.pc << " " << c.value;
    // The counter tells changed values from unchanged ones: a 0 that was read as 0 leaves it at 0.
    EXPECT_EQ(b.state().zeroed_results, c.zeroed) << std::hex << c.pc << " " << c.value;
  }
}

TEST(zph_copro_read, tracking_on_clamps_negates_and_passes) {
  struct read_case {
    bool bypass;
    uint32_t pc, value, expected;
  };
  // At 0xdded0 the clamp acts before the zeroing. 0x20000 is above the zeroing limit, but clamped
  // to 0x13fff it falls below it, so bypass off yields 0 and bypass on yields 0x13fff. At the
  // float instructions a value of zero or more becomes -1.0, not its own negative: 2.5 gives -1.0,
  // and -2.5 passes.
  const read_case cases[] = {
      {true, 0xdded0, 0x20000, 0x13fff},
      {false, 0xdded0, 0x20000, 0},
      {true, 0xdded0, 0x100, 0x100},
      {true, 0xde017, bits(0.0f), bits(-1.0f)},
      {true, 0xde017, bits(2.5f), bits(-1.0f)},
      {true, 0xde017, bits(-2.5f), bits(-2.5f)},
      {false, 0xddf87, bits(7.0f), bits(-1.0f)},
      {false, 0xde0a7, bits(-0.5f), bits(-0.5f)},
      {false, 0xd1d38, 0x5000, 0},
      {true, 0xd1d38, 0x5000, 0x5000},
  };
  for (const read_case& c : cases) {
    space_board b;
    b.set_options(c.bypass, true);
    EXPECT_EQ(b.hooks().filter_copro_read(c.pc, c.value), c.expected)
        << std::hex << c.pc << " " << c.value;
  }
}

TEST(zph_copro_read, the_remembered_scale_serves_small_scales) {
  space_board b;
  b.set_options(true, true);
  // The scale is read from the float four bytes below R28, here 0x99be4, which is why the test
  // writes it there.
  b.set_reg(28, 0x99be8);
  auto& read = b.hooks().filter_copro_read;
  // Before any ratio is remembered a small scale passes the value.
  b.put_float(0x99be4, 0.2f);
  EXPECT_EQ(read(0xeae35, bits(3.0f)), bits(3.0f));
  // A scale of 0.45 or more remembers value / scale per component.
  b.put_float(0x99be4, 2.0f);
  // Component 0 now holds the ratio 8 / 2 = 4, and the read at 0xeae35 below stores 20 / 2 = 10
  // for component 2.
  EXPECT_EQ(read(0xeae2d, bits(8.0f)), bits(8.0f));
  EXPECT_EQ(b.state().scale_valid, 0);  // only component 2 makes the ratios valid
  EXPECT_EQ(read(0xeae35, bits(20.0f)), bits(20.0f));
  EXPECT_EQ(b.state().scale_valid, 1);
  b.put_float(0x99be4, 0.2f);
  // With the scale at 0.2 the incoming 1.0 is ignored: the result is 0.45 times the remembered
  // ratio, 1.8 here and 4.5 for component 2.
  EXPECT_EQ(read(0xeae2d, bits(1.0f)), bits(0.45f * 4.0f));
  EXPECT_EQ(read(0xeae35, bits(1.0f)), bits(0.45f * 10.0f));
  // Two components were replaced, but the pair counts once.
  EXPECT_EQ(b.state().clamped_scales, 1u);
  // Outside the scale table's registers the value passes.
  b.set_reg(28, 0x99ce4);
  // The ROM below this R28 holds a zero scale, which is also under 0.45, so it is the register's
  // range that lets the value through. 0x99ce3, used below, is still inside.
  EXPECT_EQ(read(0xeae35, bits(1.0f)), bits(1.0f));
  // The ratios survive a reset.
  b.machine().reset();
  b.set_reg(28, 0x99ce3);
  b.put_float(0x99cdf, 0.2f);
  EXPECT_EQ(read(0xeae35, bits(1.0f)), bits(0.45f * 10.0f));
}

TEST(zph_copro_read, negative_results_note_objects_for_the_pending_records) {
  space_board b;
  b.set_options(true, true);
  b.set_reg(20, 0x400800);
  b.set_reg(25, 0x400000);
  // The pointer lies at R25 + 0x7068. The pending records keep the start of the list, 0x610000,
  // not the write position 0x610040.
  b.put32(0x407068, 0x610040);  // the display list being written
  // The sign bit makes the result negative, which triggers the note. The value itself comes back
  // unchanged, and the noted object is the one in R20.
  EXPECT_EQ(b.hooks().filter_copro_read(0xdb278, 0x80000001), 0x80000001u);
  ASSERT_EQ(b.state().pending.objects.size(), 1u);
  EXPECT_EQ(b.state().pending.base, 0x610000u);
  EXPECT_TRUE(b.state().pending.noted.count(0x400800));
  // 0xdbf96 notes the camera-list object only with the hit flag or the special frame.
  b.set_reg(18, 0x400900);
  // Here the object comes from R18. Neither the hit flag nor the mode byte at 0x407009 is set yet,
  // so the negative result adds nothing.
  b.hooks().filter_copro_read(0xdbf96, 0x80000000);
  EXPECT_EQ(b.state().pending.objects.size(), 1u);
  b.state().hit_flag = 1;
  b.hooks().filter_copro_read(0xdbf96, 0x80000000);
  EXPECT_EQ(b.state().pending.objects.size(), 2u);
  b.put8(0x407009, 4);
  b.hooks().filter_copro_read(0xdbf96, 0x80000000);
  EXPECT_EQ(b.state().pending.objects.size(), 2u);
}

TEST(zph_copro_write, the_projection_words_after_command_49_widen_by_the_side_width) {
  // Equal values at different positions show that the position decides: 248.0 as word 3 becomes
  // 288.0, but as words 4 to 6 it stays. Words count from 0 after the 49.
  const float words[] = {7.0f, 1.0f, -248.0f, 248.0f, 248.0f, 248.0f, 248.0f};
  const float wide[] = {7.0f, 1.0f, -288.0f, 288.0f, 248.0f, 248.0f, 248.0f};
  for (int32_t side : {40, 0}) {
    space_board b;
    b.set_side(side);
    auto& write = b.hooks().filter_copro_write;
    EXPECT_EQ(write(0, 49), 49u);
    for (size_t n = 0; n < std::size(words); ++n) {
      EXPECT_EQ(write(0, bits(words[n])), bits(side > 0 ? wide[n] : words[n])) << side << " " << n;
    }
    EXPECT_EQ(b.state().copro_word_index, -1);  // counting stopped after the sixth word
    // A 49 anywhere restarts the count.
    write(0, 49);
    write(0, 0);
    write(0, 0);
    // This is word 2, which held -248.0 above. A positive value there grows as well, so the sign
    // follows the value and not the position.
    EXPECT_EQ(write(0, bits(248.0f)), bits(side > 0 ? 288.0f : 248.0f));
  }
}

TEST(zph_read32, replaces_the_two_pointers_and_the_model_words) {
  struct read_case {
    uint32_t pc, offset, value, expected;
  };
  // Offsets count from R20, and the PC and the offset must both match: 0x23c016 is replaced at
  // offset 2 but passes at offset 6. The three listed words from 0x23b68e to 0x23b696 move down by
  // 12, while 0x23b690 between them passes.
  const read_case cases[] = {
      {0xc18af, 2, 0x23b68e, 0x23b682}, {0xc18af, 2, 0x23b692, 0x23b686},
      {0xc18af, 2, 0x23b696, 0x23b68a}, {0xc18af, 2, 0x23b690, 0x23b690},
      {0xc18af, 2, 0x23b69a, 0x23b69a}, {0xc18af, 2, 0x23c016, 0x23c01e},
      {0xc18af, 2, 0x23c01a, 0x23c01e}, {0xc18af, 6, 0x23c016, 0x23c016},
      {0xc18aa, 6, 0x451a8, 0x44f9f},   {0xc18aa, 6, 0x45224, 0x450da},
      {0xc18aa, 6, 0x452a0, 0x451a7},   {0xc18aa, 6, 0x5360f, 0x536ad},
      {0xc18aa, 6, 0x53698, 0x536ad},   {0xc18aa, 2, 0x451a8, 0x451a8},
      {0xc18ab, 6, 0x451a8, 0x451a8},
  };
  for (const read_case& c : cases) {
    space_board b;
    b.set_options(false, false);
    b.set_reg(20, 0x400100);
    EXPECT_EQ(b.hooks().filter_read32(c.pc, 0x400100 + c.offset, c.value), c.expected)
        << std::hex << c.pc << " " << c.value;
    // Just the replacement by 0x23c01e sets the flag and the counter. The words moved by 12 and
    // the model words change without being counted.
    const bool pointer = c.expected == 0x23c01e && c.value != c.expected;
    EXPECT_EQ(b.state().pointer_replaced, pointer ? 1 : 0);
    EXPECT_EQ(b.state().substitutions, pointer ? 1u : 0u);
  }
  space_board b;  // bypass on: every value passes
  b.set_reg(20, 0x400100);
  EXPECT_EQ(b.hooks().filter_read32(0xc18af, 0x400102, 0x23c016), 0x23c016u);
}

TEST(zph_read32, the_board_filters_its_own_reads) {
  space_board b;
  b.set_options(false, false);
  b.set_reg(20, 0x400100);
  b.set_pc(0xc18af);
  b.put32(0x400102, 0x23c016);
  EXPECT_EQ(b.machine().read32(0x400102), 0x23c01eu);
  // One byte further on the same address yields the stored word, so the filter changes what is
  // read and not the RAM.
  b.set_pc(0xc18b0);
  EXPECT_EQ(b.machine().read32(0x400102), 0x23c016u);
}

TEST(zph_read, notes_descriptors_and_frame_events_whatever_the_options) {
  space_board b;  // bypass on
  b.set_reg(11, 0x400500);
  // 0xdf3a4 is byte 26 of the first 28-byte descriptor at 0xdf38a. Index 37 is the last one
  // accepted, and the map links the descriptor's start to the object in R11.
  b.set_reg(4, 0xdf3a4 + 28 * 37);
  b.hooks().filter_read(0xdb1dd, 0xdf3a4 + 28 * 37, 0x1234);
  b.set_reg(4, 0xdf3a4 + 28 * 38);  // past the table
  b.hooks().filter_read(0xdb46d, 0xdf3a4 + 28 * 38, 0);
  b.set_reg(4, 0xdf3a5);  // not a descriptor's byte 26
  b.hooks().filter_read(0xdb46d, 0xdf3a5, 0);
  // The second table has 20-byte descriptors from 0xdf7b2, read at byte 16. Index 4 is accepted
  // and index 5 is past the end.
  b.set_reg(4, 0xdf7c2 + 20 * 4);
  b.hooks().filter_read(0xdb85b, 0xdf7c2 + 20 * 4, 0);
  b.set_reg(4, 0xdf7c2 + 20 * 5);
  b.hooks().filter_read(0xdb85b, 0xdf7c2 + 20 * 5, 0);
  EXPECT_EQ(
      b.state().descriptor_objects,
      (std::map<uint32_t, uint32_t>{{0xdf38a + 28 * 37, 0x400500}, {0xdf7b2 + 80, 0x400500}}));
  // A read at another address than R4 notes nothing.
  b.hooks().filter_read(0xdb1dd, 0xdf3a4, 0);
  EXPECT_EQ(b.state().descriptor_objects.size(), 2u);

  // These values are set so that the read at 0xdbe87 has something to clear. It also takes the
  // descriptor base from R20, although the address read is the one in R4.
  b.state().hit_flag = 1;
  b.state().shadow_objects[0x400600] = {};
  b.state().shadow_parts.resize(1);
  b.set_reg(4, 0x400700);
  b.set_reg(20, 0x400800);
  EXPECT_EQ(b.hooks().filter_read(0xdbe87, 0x400700, 0x55), 0x55u);
  EXPECT_EQ(b.state().hit_flag, 0);
  EXPECT_EQ(b.state().descriptor_base, 0x400800u);
  EXPECT_TRUE(b.state().shadow_objects.empty());
  EXPECT_TRUE(b.state().shadow_parts.empty());

  b.set_reg(25, 0x400000);
  // The hit flag follows the bits that R0 shares with the value read: 0x8001 and 0x0001 have bit 0
  // in common, 0x8001 and 0x0100 have none. A read without a match clears a flag set earlier.
  b.set_reg(0, 0x8001);
  b.hooks().filter_read(0xdbee0, 0x4077c4, 0x0001);
  EXPECT_EQ(b.state().hit_flag, 1);
  b.hooks().filter_read(0xdbee0, 0x4077c4, 0x0100);
  EXPECT_EQ(b.state().hit_flag, 0);
}

TEST(zph_read, flag_bytes_follow_the_rules_with_bypass_off) {
  struct flag_case {
    bool bypass;
    uint32_t pc, offset;
    uint16_t value;
    uint8_t byte_3a, mode;
    uint32_t expected;
    uint64_t substitutions;
  };
  // Offsets from R20 (0x400100); 0x1000 and up from R25 (0x400000) less 0x1000.
  const flag_case cases[] = {
      {false, 0xdc336, 0x3a, 0x7f, 0, 0, 0x7f, 0},
      {false, 0xdc336, 0x3a, 0x017f, 0, 0, 0x7f, 1},
      {false, 0xdc336, 0x3a, 0x12, 0, 0, 0xff, 1},
      {false, 0xdc336, 0x3a, 0xff, 0, 0, 0xff, 0},
      {true, 0xdc336, 0x3a, 0x12, 0, 0, 0x12, 0},
      {false, 0xdc336, 0x3b, 0x12, 0, 0, 0x12, 0},
      {false, 0xdce68, 0x44, 0x33, 0x12, 0, 0xffffffff, 0},
      {false, 0xdce68, 0x44, 0x33, 0xff, 2, 0xffffffff, 0},
      {false, 0xdce68, 0x44, 0x33, 0xff, 3, 0x33, 0},
      {true, 0xdce68, 0x44, 0x33, 0x12, 0, 0x33, 0},
  };
  for (const flag_case& c : cases) {
    space_board b;
    b.set_options(c.bypass, false);
    b.set_reg(20, 0x400100);
    b.set_reg(25, 0x400000);
    b.put8(0x40013a, c.byte_3a);
    b.put8(0x407009, c.mode);
    EXPECT_EQ(b.hooks().filter_read(c.pc, 0x400100 + c.offset, c.value), c.expected)
        << std::hex << c.pc << " " << c.value;
    EXPECT_EQ(b.state().substitutions, c.substitutions) << std::hex << c.pc << " " << c.value;
  }
  space_board b;
  b.set_options(false, false);
  b.set_reg(25, 0x400000);
  // The address is R25 + 0x7009, the mode byte itself: a 2 reads as 0 and a 3 passes.
  EXPECT_EQ(b.hooks().filter_read(0xdc341, 0x407009, 2), 0u);
  EXPECT_EQ(b.hooks().filter_read(0xdc341, 0x407009, 3), 3u);
  // The board's byte read goes through the filter while the PC lies in its range.
  b.set_reg(20, 0x400100);
  b.put8(0x40013a, 0x12);
  b.set_pc(0xdc336);
  EXPECT_EQ(b.machine().read8(0x40013a), 0xff);
  b.set_pc(0xdce69);
  EXPECT_EQ(b.machine().read8(0x40013a), 0x12);
}

TEST(zph_rules, the_pure_rules_and_extra_columns) {
  EXPECT_EQ(zph::copro_read_rule(true, 0xd1d38, 0x5000), 0x5000u);
  EXPECT_EQ(zph::copro_read_rule(false, 0xd1d38, 0x5000), 0u);
  EXPECT_EQ(zph::copro_read_rule(false, 0xd1d38, 0x7000), 0x7000u);
  EXPECT_EQ(zph::copro_read_rule(false, 0xdded0, 0x13fff), 0u);
  EXPECT_EQ(zph::copro_read_rule(false, 0xdded0, 0x14000), 0x14000u);
  EXPECT_EQ(zph::copro_read_rule(false, 0x100, 5), 5u);

  // The arguments are the word's position, its bits and the side width. Positions 2 and 3 widen,
  // and the match is exact: 248.5 passes unchanged.
  EXPECT_EQ(zph::copro_write_rule(2, bits(-248.0f), 40), bits(-288.0f));
  EXPECT_EQ(zph::copro_write_rule(3, bits(248.0f), 1), bits(249.0f));
  EXPECT_EQ(zph::copro_write_rule(1, bits(248.0f), 40), bits(248.0f));
  EXPECT_EQ(zph::copro_write_rule(4, bits(248.0f), 40), bits(248.0f));
  EXPECT_EQ(zph::copro_write_rule(2, bits(248.5f), 40), bits(248.5f));
  EXPECT_EQ(zph::copro_write_rule(2, bits(248.0f), 0), bits(248.0f));

  EXPECT_EQ(zph::flag_byte_rule(false, 0x7f), 0x7fu);
  // The low byte decides but the whole word is returned, unlike the hook at 0xdc336, which cuts
  // 0x17f to 0x7f.
  EXPECT_EQ(zph::flag_byte_rule(false, 0x17f), 0x17fu);
  EXPECT_EQ(zph::flag_byte_rule(false, 0x80), 0xffffffffu);
  EXPECT_EQ(zph::flag_byte_rule(true, 0x80), 0x80u);

  // Zero and negative widths need no column, and a single pixel already needs one. The count grows
  // much more slowly than the width.
  const std::pair<int32_t, int32_t> columns[] = {{-5, 0},  {0, 0},    {1, 1},     {64, 1},
                                                 {207, 2}, {1000, 3}, {100000, 4}};
  for (const auto& [side, expected] : columns)
    EXPECT_EQ(zph::extra_columns(side), expected) << side;
}

}  // namespace
