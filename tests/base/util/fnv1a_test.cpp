#include "base/util/fnv1a.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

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

// The two-chain check against the hash of the whole: lengths even and odd,
// empty parts anywhere, the split inside a part and on a part's edge; then
// every byte position that a chain covers changed once, and a wrong hash.
TEST(fnv1a, the_two_chain_check_agrees_with_the_whole_hash) {
  struct split_case {
    size_t first, second, third;
  };
  const split_case cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 0},   {2, 0, 1},
                              {3, 4, 0}, {0, 7, 0}, {5, 0, 5}, {10, 10, 0}, {4097, 3, 6000}};
  for (const split_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " " << c.third);
    std::vector<uint8_t> bytes(c.first + c.second + c.third);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const auto parts = [&] {
      const std::span<const uint8_t> all(bytes);
      return std::array{all.subspan(0, c.first), all.subspan(c.first, c.second),
                        all.subspan(c.first + c.second)};
    };
    const auto matches = [&](uint64_t hash) {
      const auto p = parts();
      return util::fnv1a64_matches({p[0], p[1], p[2]}, hash);
    };
    const uint64_t whole = util::fnv1a64(bytes);
    EXPECT_TRUE(matches(whole));
    EXPECT_FALSE(matches(whole ^ 1));
    const uint64_t other_start = util::fnv1a64(bytes, 0xcbf29ce484222325ull);
    const auto p = parts();
    EXPECT_TRUE(util::fnv1a64_matches({p[0], p[1], p[2]}, other_start, 0xcbf29ce484222325ull));
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] ^= 0x80;
      EXPECT_FALSE(matches(whole)) << "byte " << i;
      bytes[i] ^= 0x80;
    }
  }
  EXPECT_EQ(util::fnv1a64_prime * util::fnv1a64_inverse_prime, 1u);
}

}  // namespace
