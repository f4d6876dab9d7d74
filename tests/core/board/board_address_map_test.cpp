// The map's table of regions: ordered, 4 KB aligned, apart, and found by
// address at both ends of every region; the gaps between them unmapped; and
// the per-block table the board dispatches on says the same as the regions.

#include <gtest/gtest.h>

#include "core/board/address_map.h"

namespace {

TEST(board_address_map, regions_are_ordered_aligned_and_apart) {
  // Held by reference, since the checks below compare the addresses of entries: find must return
  // the table's own entry, not an equal one.
  const auto& regions = board_map::regions;
  for (size_t i = 0; i < regions.size(); ++i) {
    const board_map::region& r = regions[i];
    SCOPED_TRACE(std::string(r.name));
    EXPECT_EQ(r.first % board_map::block_bytes, 0u);
    EXPECT_LE(r.first, r.last);
    EXPECT_LE(r.last, 0xffffffu);
    if (i + 1 < regions.size()) {
      // Strictly less, so regions may touch but not share a byte; this also proves the ascending
      // order.
      EXPECT_LT(r.last, regions[i + 1].first);
    }
    EXPECT_EQ(board_map::find(r.first), &r);
    EXPECT_EQ(board_map::find(r.last), &r);
    EXPECT_NE(board_map::find(r.last + 1), &r);
  }
}

TEST(board_address_map, gaps_and_register_tails_are_unmapped) {
  // Some of these lie behind a few registers inside the same 4 KB block, such as 0x680004; others,
  // such as 0x681000, start the block after it.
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
    // `block.last` is an offset within the block, not an address.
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
    // A block served only in part must end exactly where its region does: with a last offset of 3,
    // start + 4 is unmapped. A full block is left out, as the next address may belong to another
    // region.
    if (block.last + 1u < board_map::block_bytes) {
      EXPECT_EQ(board_map::find(start + block.last + 1), nullptr);
    }
  }
}

TEST(board_address_map, named_regions_for_other_folders) {
  EXPECT_EQ(board_map::nvram.first, 0x400000u);
  EXPECT_EQ(board_map::nvram.size(), 0x10000u);
  EXPECT_EQ(board_map::work_ram.first, 0x500000u);
  EXPECT_EQ(board_map::work_ram.size(), 0x40000u);
}

}  // namespace
