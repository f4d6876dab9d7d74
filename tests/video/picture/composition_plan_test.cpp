// The placements laid out once for a whole picture give, pixel for pixel,
// what the pixel rule gives one pixel at a time, on records made to find the
// ends of runs: fractional and negative destinations, clip columns, solid
// fills, every kind of transparency byte, placements off the picture, empty
// slots and numbers that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/part_placements.h"
#include "support/test_sample.h"
#include "video/picture/picture_parts.h"

namespace {

using picture::gpu_parts;
using picture::part_placement;
using picture_test::placed;
using picture_test::solid;

// The reference: every output pixel through the pixel rule on its own.
std::vector<uint32_t> per_pixel(const gpu_parts& parts, int w, int h) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[static_cast<size_t>(y) * w + x] = picture::compose_pixel(parts, x, y, -1);
  return out;
}

std::vector<uint32_t> planned(const gpu_parts& parts, int w, int h) {
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0xdeadbeef);
  const picture::composition_plan plan(parts, w, h);
  for (int y = 0; y < h; ++y) plan.compose_row(y, out.data() + static_cast<size_t>(y) * w);
  return out;
}

// The first pixel where the two differ, as text; empty when they agree.
std::string first_difference(const gpu_parts& parts, int w, int h) {
  const std::vector<uint32_t> want = per_pixel(parts, w, h), got = planned(parts, w, h);
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "(%d, %d): rule %06x, plan %06x", static_cast<int>(i % w),
                    static_cast<int>(i / w), want[i], got[i]);
      return text;
    }
  }
  return {};
}

part_placement clipped(part_placement p, int32_t x0, int32_t x1) {
  p.clip_x0 = x0;
  p.clip_x1 = x1;
  return p;
}

// The slot pictures the records draw from: each texel's top byte is one of
// the transparency bytes that matter (0 replaces, 0x80 half, 0xff and the
// empty 0xff000000 show nothing, the rest blend), its colour tells where it is.
struct slot_pictures {
  static constexpr int32_t width = 13, height = 9, stride = 16;
  std::vector<uint32_t> texels;
  std::vector<uint32_t> opaque;

  slot_pictures() : texels(stride * height), opaque(stride * height) {
    const uint32_t tops[] = {0x00, 0x80, 0xff, 0x01, 0xfe, 0x40, 0x00};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < stride; ++x) {
        const size_t i = static_cast<size_t>(y) * stride + x;
        const uint32_t colour = static_cast<uint32_t>(x * 19 + 7) << 16 |
                                static_cast<uint32_t>(y * 27 + 11) << 8 |
                                static_cast<uint32_t>((x * y * 5) & 0xff);
        texels[i] = (i % 11 == 3) ? 0xff000000 : tops[i % 7] << 24 | colour;
        opaque[i] = colour;
      }
    }
  }

  // Slots 0 and 3 hold the mixed texels, 7 the opaque ones; 5 is left empty.
  void into(gpu_parts& parts) const {
    parts.slots[0] = {texels.data(), width, height, stride, 1};
    parts.slots[3] = {texels.data() + stride + 2, width - 2, height - 1, stride, 1};
    parts.slots[7] = {opaque.data(), width, height, stride, 1};
  }
};

TEST(composition_plan, gives_the_pixel_rule_on_a_table_of_records) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct record {
    const char* name;
    int w, h;
    std::vector<part_placement> placements;
  };
  const record table[] = {
      {"no placements: black", 7, 5, {}},
      {"solid fills, later over earlier, top byte dropped",
       20,
       12,
       {solid(0xff102030, {0, 0, 20, 12}), solid(0x00405060, {3, 2, 5, 4}),
        solid(0x7f708090, {6.5f, 3.5f, 4.25f, 2.75f})}},
      {"one to one over white: every transparency byte",
       16,
       12,
       {solid(0xffffff, {0, 0, 16, 12}), placed(0, {0, 0, 13, 9}, {0, 0, 13, 9})}},
      {"two times up, as the layers are placed",
       32,
       20,
       {solid(0x203040, {0, 0, 32, 20}), placed(0, {0, 0, 13, 9}, {0, 0, 26, 18}),
        placed(7, {0, 0, 13, 9}, {3, 1, 26, 18})}},
      {"fractional destination and scale",
       40,
       30,
       {solid(0x808080, {0, 0, 40, 30}),
        placed(0, {0.5f, 0.25f, 11.5f, 8.5f}, {3.3f, 2.7f, 27.9f, 19.1f}),
        placed(3, {1.75f, 0, 7.0f, 5.0f}, {0.49f, 0.51f, 10.6f, 7.3f})}},
      {"negative destination, partly on the picture",
       24,
       16,
       {solid(0x112233, {0, 0, 24, 16}), placed(0, {0, 0, 13, 9}, {-5.5f, -2.25f, 26, 18}),
        placed(7, {2, 1, 9, 6}, {-40, -3, 45.5f, 12})}},
      {"clip columns inside and across the destination",
       30,
       10,
       {solid(0xffffff, {0, 0, 30, 10}), clipped(placed(0, {0, 0, 13, 9}, {0, 0, 26, 9}), 4, 9),
        clipped(placed(7, {0, 0, 13, 9}, {2, 0, 26, 9}), -10, 3),
        clipped(placed(3, {0, 0, 11, 8}, {10, 1, 22, 8}), 15, picture::no_right_clip),
        clipped(solid(0xabcdef, {0, 5, 30, 2}), 29, 40),
        clipped(solid(0x123456, {0, 7, 30, 2}), 12, 12)}},
      {"a padded copy shifted by a sub-pixel scroll, clipped to the 4:3 area",
       36,
       14,
       {solid(0x000040, {0, 0, 36, 14}),
        clipped(placed(3, {0, 0, 11, 8}, {-1.0f, -3.0f, 22, 16}), 6, 30)}},
      {"source rectangle reaching outside the slot",
       20,
       14,
       {solid(0x556677, {0, 0, 20, 14}), placed(0, {-3, -2, 20, 14}, {0, 0, 20, 14}),
        placed(7, {10, 7, 9, 9}, {1, 1, 18, 12})}},
      {"mirrored source",
       20,
       10,
       {solid(0xffffff, {0, 0, 20, 10}), placed(7, {13, 0, -13, 9}, {0, 0, 20, 10})}},
      {"placements off the picture",
       16,
       8,
       {solid(0x010203, {0, 0, 16, 8}), placed(0, {0, 0, 13, 9}, {16, 0, 13, 9}),
        placed(0, {0, 0, 13, 9}, {-13, 0, 13, 9}), placed(7, {0, 0, 13, 9}, {0, 8, 13, 9}),
        placed(7, {0, 0, 13, 9}, {0, -9.0f, 13, 9}), solid(0xffffff, {100, 100, 5, 5})}},
      {"empty slots and slot numbers out of range",
       16,
       8,
       {solid(0x314159, {0, 0, 16, 8}), placed(5, {0, 0, 13, 9}, {0, 0, 16, 8}),
        placed(10, {0, 0, 13, 9}, {0, 0, 16, 8}), placed(1000, {0, 0, 13, 9}, {0, 0, 16, 8}),
        placed(-7, {0, 0, 13, 9}, {2, 2, 4, 4})}},
      {"empty and reversed destinations",
       16,
       8,
       {solid(0x314159, {0, 0, 16, 8}), placed(0, {0, 0, 13, 9}, {4, 2, 0, 4}),
        placed(0, {0, 0, 13, 9}, {4, 2, 5, 0}), placed(0, {0, 0, 13, 9}, {10, 6, -5, -4}),
        solid(0xffffff, {3, 3, -2, 2})}},
      {"numbers that are not finite",
       16,
       8,
       {solid(0x314159, {0, 0, 16, 8}), solid(0xff0000, {-inf, 0, inf, 2}),
        solid(0x00ff00, {-inf, 2, 1e30f, 2}), solid(0x0000ff, {2, 4, inf, 1}),
        solid(0xffffff, {nan, 5, 4, 1}), solid(0xffffff, {1, 6, nan, 1}),
        placed(0, {nan, 0, 13, 9}, {0, 0, 13, 9}), placed(7, {0, 0, inf, 9}, {0, 0, 13, 9}),
        placed(7, {0, 0, 13, 9}, {8, 0, 8, 8})}},
      {"edges just below and above whole columns",
       24,
       6,
       {solid(0x000000, {0, 0, 24, 6}), solid(0xff0000, {1.9999999f, 0, 3.0000002f, 1}),
        solid(0x00ff00, {2.0000002f, 1, 2.9999998f, 1}),
        placed(0, {0, 0, 13, 9},
               {std::nextafter(4.0f, 0.0f), 2, std::nextafter(13.0f, 20.0f), 4})}},
  };
  const slot_pictures pictures;
  for (const record& r : table) {
    gpu_parts parts;
    pictures.into(parts);
    parts.placements = r.placements;
    EXPECT_EQ(first_difference(parts, r.w, r.h), "") << r.name;
  }
}

// Records made up from a fixed seed: placements of every kind and position,
// on small pictures so that every pixel of every record is compared.
TEST(composition_plan, gives_the_pixel_rule_on_made_up_records) {
  const slot_pictures pictures;
  std::mt19937 random(2046);
  const auto between = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // Positions on whole, half and quarter pixels as well as anywhere.
  const auto position = [&](float lo, float hi) {
    const float at = between(lo, hi);
    switch (pick(4)) {
      case 0:
        return std::round(at);
      case 1:
        return std::round(at * 2.0f) / 2.0f;
      case 2:
        return std::round(at * 4.0f) / 4.0f;
      default:
        return at;
    }
  };
  const int records = kx_test::sampled(400);
  for (int n = 0; n < records; ++n) {
    gpu_parts parts;
    pictures.into(parts);
    const int w = 1 + pick(48), h = 1 + pick(24);
    const int count = pick(9);
    for (int i = 0; i < count; ++i) {
      const int slots[] = {picture::solid_slot, 0, 3, 5, 7};
      part_placement p = placed(
          slots[pick(5)], {position(-2, 6), position(-2, 5), position(-4, 16), position(-3, 12)},
          {position(-10, w + 4.0f), position(-8, h + 4.0f), position(-3, w * 1.5f),
           position(-3, h * 1.5f)});
      if (p.slot == picture::solid_slot) p.colour = static_cast<uint32_t>(random());
      if (pick(3) == 0) p.clip_x0 = pick(w + 8) - 4;
      if (pick(3) == 0) p.clip_x1 = pick(w + 8) - 4;
      parts.placements.push_back(p);
    }
    ASSERT_EQ(first_difference(parts, w, h), "") << "record " << n;
  }
}

// Past 2^24 neighbouring columns share one float value: the run of a
// placement there still starts and ends where the pixel rule's compares say.
TEST(composition_plan, columns_past_float_precision) {
  constexpr int32_t w = (1 << 24) + 16;
  gpu_parts parts;
  parts.placements = {solid(0x405060, {static_cast<float>((1 << 24) + 3), 0, 6.0f, 1})};
  std::vector<uint32_t> row(w);
  picture::composition_plan(parts, w, 1).compose_row(0, row.data());
  for (int32_t x = (1 << 24) - 4; x < w; ++x)
    EXPECT_EQ(row[x], picture::compose_pixel(parts, x, 0, -1)) << x;
}

}  // namespace
