/*
 * Checks how compare_pictures sums up two pictures: how many pixels differ, how many differ by
 * more than 8 in a channel, the largest channel difference, and whether the result is significant.
 * Both tests walk a table of cases; the first compares single pixels, the second fills whole
 * pictures to step across the limits of significance.
 */
#include "host/pictures/picture_compare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(compare_pictures, counts_channel_differences) {
  struct case_ {
    const char* what;
    uint32_t a, b;
    bool tolerant;
    int64_t differing, beyond_8;
    int32_t largest;
  };
  const case_ cases[] = {
      {"top byte only", 0x00123456, 0xff123456, false, 0, 0, 0},
      {"1, 2 and 2 apart, tolerant", 0x00101010, 0x00111212, true, 0, 0, 0},
      {"1, 2 and 2 apart", 0x00101010, 0x00111212, false, 1, 0, 2},
      {"3 apart, tolerant", 0x00000010, 0x00000013, true, 1, 0, 3},
      {"9 apart in red", 0x00090000, 0x00000000, true, 1, 1, 9},
      {"8 apart in green", 0x00000800, 0x00000000, false, 1, 0, 8},
      {"255 apart in blue", 0x000000ff, 0x00000000, false, 1, 1, 255},
  };
  for (const case_& c : cases) {
    picture_difference d = compare_pictures(&c.a, &c.b, 1, c.tolerant);
    EXPECT_EQ(d.differing, c.differing) << c.what;
    EXPECT_EQ(d.beyond_8, c.beyond_8) << c.what;
    EXPECT_EQ(d.largest, c.largest) << c.what;
    EXPECT_FALSE(d.significant) << c.what;
  }
}

TEST(compare_pictures, significant_beyond_sixty_four_or_one_per_cent) {
  struct case_ {
    size_t count, beyond;
    bool significant;
  };
  // The pixels beyond 8 must exceed both 64 and one per cent of the picture. For 1920 x 1080 that
  // is 20736, so 20737 is the first significant count; 65 exceeds 64.99 at 6499 pixels but only
  // equals the limit at 6500.
  const case_ cases[] = {
      {1920 * 1080, 20736, false}, {1920 * 1080, 20737, true}, {6499, 65, true}, {6499, 64, false},
      {6500, 65, false},           {6500, 66, true},           {100, 65, true},  {0, 0, false},
  };
  for (const case_& c : cases) {
    std::vector<uint32_t> a(c.count, 0x00808080), b = a;
    for (size_t i = 0; i < c.beyond; ++i) b[i] = 0xff000000;
    picture_difference d = compare_pictures(a.data(), b.data(), c.count, false);
    EXPECT_EQ(d.beyond_8, static_cast<int64_t>(c.beyond)) << c.count;
    EXPECT_EQ(d.significant, c.significant) << c.count << " pixels, " << c.beyond << " beyond 8";
  }
}

}  // namespace
