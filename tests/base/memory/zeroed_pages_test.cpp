// Zeroed blocks: what they read before and after writes, that nothing is
// committed until written, that a run past either end faults, and what a
// move leaves behind.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/memory/zeroed_pages.h"
#include "base/util/sanitizers.h"

#if defined(KX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {

size_t page_bytes() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Whether the page holding `address` is in memory.
bool resident(const std::byte* address) {
  const uintptr_t page = reinterpret_cast<uintptr_t>(address) / page_bytes() * page_bytes();
  unsigned char state = 0;
  EXPECT_EQ(mincore(reinterpret_cast<void*>(page), 1, &state), 0);
  return (state & 1) != 0;
}

TEST(zeroed_pages, reads_zero_until_written_and_keeps_what_is_written) {
  // Sizes on and off page boundaries, below and above a huge page.
  for (size_t bytes : {size_t{1}, size_t{4095}, size_t{4096}, size_t{5000}, size_t{3} << 20,
                       (size_t{3} << 20) + 44}) {
    SCOPED_TRACE(bytes);
    zeroed_pages block(bytes);
    ASSERT_NE(block.data(), nullptr);
    ASSERT_EQ(block.size(), bytes);
    EXPECT_TRUE(std::all_of(block.data(), block.data() + bytes,
                            [](std::byte b) { return b == std::byte{0}; }));
    block.data()[0] = std::byte{0x5a};
    block.data()[bytes - 1] = std::byte{0xa5};
    EXPECT_EQ(block.bytes().front(), bytes == 1 ? std::byte{0xa5} : std::byte{0x5a});
    EXPECT_EQ(block.bytes().back(), std::byte{0xa5});
    // The block ends where its upper guard page begins.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data() + bytes) % page_bytes(), 0u);
  }
}

TEST(zeroed_pages, commits_only_the_pages_written) {
  zeroed_pages block(size_t{64} << 20);
  std::byte* low = block.data();
  std::byte* high = block.data() + (size_t{48} << 20);
  EXPECT_FALSE(resident(low));
  EXPECT_FALSE(resident(high));
  *low = std::byte{1};
  EXPECT_TRUE(resident(low));
  EXPECT_FALSE(resident(high));
}

using zeroed_pages_death = testing::Test;

TEST(zeroed_pages_death, a_run_past_either_end_faults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zeroed_pages block(5000);
  volatile std::byte* first = block.data();
  EXPECT_DEATH(first[5000] = std::byte{1}, "");
  // The lower guard page lies below the block's first page (the block's
  // start is placed so that its end meets the upper one).
  volatile std::byte* first_page = reinterpret_cast<std::byte*>(
      reinterpret_cast<uintptr_t>(block.data()) / page_bytes() * page_bytes());
  EXPECT_DEATH(static_cast<void>(first_page[-1]), "");
}

TEST(zeroed_pages, a_move_takes_the_block_and_leaves_the_source_empty) {
  zeroed_pages block(100);
  block.data()[7] = std::byte{9};
  std::byte* const where = block.data();
  zeroed_pages taken(std::move(block));
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_EQ(block.size(), 0u);
  EXPECT_EQ(taken.data(), where);
  EXPECT_EQ(taken.data()[7], std::byte{9});
  zeroed_pages other(10);
  other = std::move(taken);
  EXPECT_EQ(other.data(), where);
  EXPECT_EQ(other.size(), 100u);
  EXPECT_EQ(taken.size(), 0u);
  zeroed_pages none(0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
}

struct record {
  float x;
  int32_t index;
  uint8_t flag;
};

#if defined(KX_ADDRESS_SANITIZER)
// Memory the address sanitizer marked as redzones (a thread's stack, say) and
// that was unmapped keeps its marks; a block mapped where it lay is writable
// all the same.
TEST(zeroed_pages, a_block_where_marked_memory_lay_is_writable) {
  const size_t bytes = 64 * page_bytes();
  const size_t mapped = bytes + 2 * page_bytes();
  void* old = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(old, MAP_FAILED);
  __asan_poison_memory_region(old, mapped);
  ASSERT_EQ(munmap(old, mapped), 0);
  zeroed_pages block(bytes);
  const auto* first = static_cast<const std::byte*>(old);
  if (block.data() + bytes <= first || block.data() >= first + mapped)
    GTEST_SKIP() << "the block was mapped elsewhere";
  std::fill(block.data(), block.data() + bytes, std::byte{1});
  EXPECT_EQ(block.data()[bytes - 1], std::byte{1});
}
#endif

TEST(zeroed_array, holds_zeroed_records_aligned_and_moves_with_its_count) {
  zeroed_array<record> records(1000);
  ASSERT_EQ(records.size(), 1000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(records.data()) % alignof(record), 0u);
  EXPECT_EQ(records.end() - records.begin(), 1000);
  EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](const record& r) {
    return r.x == 0.0f && r.index == 0 && r.flag == 0;
  }));
  records[999].index = 42;
  zeroed_array<record> taken(std::move(records));
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(records.begin(), records.end());
  EXPECT_EQ(taken.size(), 1000u);
  EXPECT_EQ(taken[999].index, 42);
  // A byte array copies like a vector of bytes.
  zeroed_array<uint8_t> bytes(3);
  bytes[1] = 7;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{0, 7, 0}));
  EXPECT_TRUE(zeroed_array<uint8_t>().empty());
}

}  // namespace
