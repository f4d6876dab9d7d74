#include "base/util/fnv1a.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(fnv1a, thirty_two_bit_form_matches_the_published_values) {
  EXPECT_EQ(util::fnv1a32(bytes_of("")), 0x811c9dc5u);
  EXPECT_EQ(util::fnv1a32(bytes_of("a")), 0xe40c292cu);
  EXPECT_EQ(util::fnv1a32(bytes_of("foobar")), 0xbf9cf968u);
}

TEST(fnv1a, sixty_four_bit_form_starts_from_the_project_value) {
  // With the standard basis the published value of "a" comes out, so the
  // step is right; the project's start value then changes only the start.
  EXPECT_EQ(util::fnv1a64(bytes_of("a"), 0xcbf29ce484222325ull), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(util::fnv1a64(bytes_of("")), 0x14650fb0739d0383ull);
  uint64_t by_hand = (0x14650fb0739d0383ull ^ 0x61) * 0x100000001b3ull;
  EXPECT_EQ(util::fnv1a64(bytes_of("a")), by_hand);
}

TEST(fnv1a, a_step_takes_a_whole_wider_value) {
  uint64_t word_step = util::fnv1a64_step(util::fnv1a64_start, 0x1234);
  EXPECT_EQ(word_step, (0x14650fb0739d0383ull ^ 0x1234) * 0x100000001b3ull);
  EXPECT_NE(word_step, util::fnv1a64(std::array<const uint8_t, 2>{0x34, 0x12}));
}

}  // namespace
