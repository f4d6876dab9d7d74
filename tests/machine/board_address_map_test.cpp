// Looking up the map: every region found by address at both ends, the gaps
// between them unmapped, and the per-block table the board dispatches on
// saying the same as the regions. The table's own order and alignment are
// checked where it is defined.

#include <gtest/gtest.h>

#include "machine/address_map.h"

namespace {

TEST(board_address_map, every_region_is_found_at_both_ends) {
  for (const board_map::region& r : board_map::regions) {
    SCOPED_TRACE(std::string(r.name));
    EXPECT_EQ(board_map::find(r.first), &r);
    EXPECT_EQ(board_map::find(r.last), &r);
    EXPECT_NE(board_map::find(r.last + 1), &r);
  }
}

TEST(board_address_map, gaps_and_register_tails_are_unmapped) {
  const uint32_t unmapped[] = {0x300000, 0x3ffffe, 0x410000, 0x540000, 0x620000, 0x680004,
                               0x681000, 0x710000, 0x904000, 0x91c000, 0xa00000, 0xc01000,
                               0xc40004, 0xc41000, 0xe00010, 0xe10000, 0xf00000, 0xf7fffe};
  for (uint32_t address : unmapped) {
    EXPECT_EQ(board_map::find(address), nullptr) << std::hex << address;
  }
  // Addresses count 24 bits.
  EXPECT_EQ(board_map::find(0x1500000), board_map::find(0x500000));
}

TEST(board_address_map, the_block_table_agrees_with_the_regions) {
  for (uint32_t start = 0; start < 0x1000000; start += board_map::block_bytes) {
    const board_map::block& block = board_map::block_of(start);
    const board_map::region* first = board_map::find(start);
    const board_map::region* last = board_map::find(start + block.last);
    SCOPED_TRACE(testing::Message() << std::hex << start);
    if (block.serves == board_map::server::none) {
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(last, nullptr);
      continue;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, last);
    EXPECT_EQ(first->serves, block.serves);
    EXPECT_EQ(first->lane, block.lane);
    if (block.last + 1u < board_map::block_bytes) {
      EXPECT_EQ(board_map::find(start + block.last + 1), nullptr);
    }
  }
}

}  // namespace
