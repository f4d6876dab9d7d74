/*
 * Checks how polygons written straight into a display list, as strips of records, turn into screen
 * quads. The fixture's SetUp fills a shading table and a few palette entries, and shaded() repeats
 * the same integer arithmetic, so that colours can be compared exactly. A drawing test starts from
 * view(), adds strips and an end command, then calls load_list, walk and all_quads in that order,
 * since the quads come out of the walk. Lengths are measured without a walk, on the loaded words.
 */
#include <gtest/gtest.h>

#include "support/display_list_builder.h"
#include "support/render_rig.h"

namespace {

using kx_test::display_list_builder;
using kx_test::render_rig;
using kx_test::strip_record;

// Parts of a strip record's control word, joined with |. Kind 1 brings two new points, G and O,
// and a depth of its own; kind 2 brings only G, so it takes 12 words against 20.
constexpr uint16_t kind1 = 1, kind2 = 2;
// A record with none of these polygon bits draws nothing but still moves the strip's edge on.
constexpr uint16_t polygon1 = 1 << 8, polygon2 = 2 << 8, polygon3 = 3 << 8;
// step moves the texture address on by one word before the record takes its colour.
constexpr uint16_t step = 0x1000, translucent = 0x2000;

struct inline_fixture : testing::Test {
  render_rig rig;
  void SetUp() override {
    // A shading table that scales each component by the level: c * level / 63.
    for (uint32_t bank = 0; bank < 3; ++bank) {
      for (uint32_t c = 0; c < 32; ++c) {
        for (uint32_t level = 0; level < 64; ++level) {
          // Ordered by bank, then component, then level: component 31 at level 50 sits at bank *
          // 0x2000 + 0x1f00 + 50 and holds 24 << 3, as 31 * 50 / 63 is 24.
          rig.shading_table[bank * 0x2000 + (c << 8) + level] =
              static_cast<uint16_t>((c * level / 63) << 3);
        }
      }
    }
    // Entries 0x1003 and 0x1004 serve the texture words 3 and 4 of view(). Entry 0x1000 is white
    // and entry 0 has only red 17, so the translucent test can tell which of the two an index of 0
    // reached.
    rig.set_palette(0x1000, 0x7fff);
    rig.set_palette(0x1003, 0x001f | 10 << 5 | 4 << 10);
    rig.set_palette(0x1004, 0x0000 | 31 << 5);
    rig.set_palette(0, 0x8000 | 17);
  }
  // Returns a list that is still open: the caller adds its strips and must close it with end().
  display_list_builder view() {
    display_list_builder list;
    list.screen_window(248, 192, 0, 495, 0, 383).texture_words(0x40100, {0x3, 0x4});
    return list;
  }
  // The colour a palette entry should give at a shade level. Each 5-bit component is scaled with
  // the table's own rounding, then widened to 8 bits by repeating its top bits: 31 at level 50
  // becomes 24, then 24 << 3 | 24 >> 2 = 198.
  static uint32_t shaded(uint16_t entry, uint32_t level) {
    const auto w = [level](uint32_t c) {
      const uint32_t v = c * level / 63;
      return (v << 3) | (v >> 2);
    };
    // Red is lowest in the palette entry but highest in the colour, so the order turns round.
    return w(entry & 0x1f) << 16 | w((entry >> 5) & 0x1f) << 8 | w((entry >> 10) & 0x1f);
  }
};

// Exact comparison works because the points checked here are whole numbers, which floats hold
// without rounding.
void expect_screen(const kx_test::flushed_corner& c, float sx, float sy, float z) {
  EXPECT_EQ(c.sx, sx);
  EXPECT_EQ(c.sy, sy);
  EXPECT_EQ(c.z, z);
}

TEST_F(inline_fixture, strip_records_become_screen_quads) {
  display_list_builder list = view();
  list.inline_polygons(
          0x40100, {-100, 50, 5}, {-100, -50, 5},
          {strip_record{.control = kind1 | polygon2,
                        .brightness = 200,
                        .g = {0, 50, 5},
                        .depth = 7,
                        .o = {0, -50, 5}},
           strip_record{.control = kind2 | polygon1 | step, .brightness = 100, .g = {100, 0, 6}}})
      .end();
  rig.load_list(0, list.words());
  rig.walk();
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 2u);
  // (second, first, G, O) with sx = x + 248, sy = 192 - y.
  expect_screen(quads[0].corners[0], 148, 242, 5);
  expect_screen(quads[0].corners[1], 148, 142, 5);
  expect_screen(quads[0].corners[2], 248, 142, 5);
  expect_screen(quads[0].corners[3], 248, 242, 5);
  // The record's own depth of 7 wins over the z of 5 that its corners share.
  EXPECT_EQ(quads[0].depth, 7.0f);
  EXPECT_EQ(quads[0].colour, shaded(0x001f | 10 << 5 | 4 << 10, 63));  // brightness >= 128
  EXPECT_EQ(quads[0].polygon_address, 0u);
  // Polygon 2 moved the edge to (G, O); the kind-2 record's O is G, its depth G's z.
  expect_screen(quads[1].corners[0], 248, 242, 5);
  expect_screen(quads[1].corners[1], 248, 142, 5);
  expect_screen(quads[1].corners[2], 348, 192, 6);
  expect_screen(quads[1].corners[3], 348, 192, 6);
  EXPECT_EQ(quads[1].depth, 6.0f);
  EXPECT_EQ(quads[1].colour, shaded(31 << 5, 50));  // texture stepped to 0x40101
}

TEST_F(inline_fixture, lengths_and_empty_records) {
  display_list_builder empty;
  empty.inline_polygons(0x40100, {0, 0, 1}, {0, 0, 1}, {});
  EXPECT_EQ(empty.position(), 22u);
  rig.load_list(0, empty.words());
  // The length read back must equal what the builder wrote, 22 words for a strip without records;
  // a wrong length would misplace the start of the next command.
  EXPECT_EQ(render3d::inline_polygon_length(rig.renderer.current_reader(), 0), 22u);
  display_list_builder strip;
  strip.inline_polygons(
      0x40100, {0, 0, 1}, {0, 0, 1},
      {strip_record{.control = kind2}, strip_record{.control = kind1}, strip_record{.control = 3}});
  rig.load_list(0, strip.words());
  // A record of kind 3 is measured like kind 1, at 20 words, which makes 74 in total.
  EXPECT_EQ(render3d::inline_polygon_length(rig.renderer.current_reader(), 0), 22u + 12 + 20 + 20);
  EXPECT_EQ(strip.position(), 22u + 12 + 20 + 20);
  // Point count: A and B, then two per record; no polygon bits, no quads.
  rig.load_list(
      0, view()
             .inline_polygons(
                 0x40100, {0, 0, 1}, {0, 0, 1},
                 {strip_record{.control = kind2, .g = {5, 5, 1}},
                  strip_record{.control = kind2 | polygon2, .brightness = 255, .g = {9, 9, 1}}})
             .end()
             .words());
  rig.walk();
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 1u);
  // The first record moved the edge to (G, G) without drawing.
  expect_screen(quads[0].corners[0], 253, 187, 1);
  expect_screen(quads[0].corners[1], 253, 187, 1);
  expect_screen(quads[0].corners[2], 257, 183, 1);
}

TEST_F(inline_fixture, translucent_records) {
  // Index 0 on a translucent record takes palette entry 0's colour; on an
  // opaque one the shaded entry 0x1000. Four corners in one pixel draw nothing.
  rig.load_list(
      0, view()
             .texture_words(0x40200, {0})
             .inline_polygons(
                 0x40200, {0, 0, 1}, {0, 10, 1},
                 {strip_record{
                      .control = kind1 | polygon2 | translucent, .g = {10, 0, 1}, .o = {10, 10, 1}},
                  strip_record{.control = kind1 | polygon2,
                               .brightness = 128,
                               .g = {20, 0, 1},
                               .o = {20, 10, 1}},
                  strip_record{.control = kind1, .g = {30, 0.1f, 1}, .o = {30.2f, 0.2f, 1}},
                  strip_record{.control = kind1 | polygon3 | translucent,
                               .g = {30.3f, 0.3f, 1},
                               .o = {30.4f, 0.4f, 1}}})
             .end()
             .words());
  rig.walk();
  const auto quads = rig.all_quads();
  // Four records leave two quads: the third has no polygon bits and only moves the edge, and the
  // fourth spans x 278 to 278.4 and y 191.6 to 191.9, inside a single pixel.
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].colour, rig.palette_colours[0] | render3d::colour_translucent);
  EXPECT_EQ(quads[1].colour, shaded(0x7fff, 63));
}

TEST_F(inline_fixture, full_width_pieces_widen_into_the_sides) {
  rig.picture.side_width = 40;
  rig.picture.wide_frame = true;
  // The view is told the margin separately from the picture, so both must be given the same 40.
  rig.renderer.view->take_frame_geometry(1, false, 40);
  // A full-screen rectangle x = -248..248 round the centre (native 0..496),
  // and a small piece that stays.
  display_list_builder list = view();
  list.inline_polygons(
      0x40100, {-248, 192, 1}, {-248, -192, 1},
      {strip_record{.control = kind1 | polygon2, .g = {248, 192, 1}, .o = {248, -192, 1}}});
  list.inline_polygons(
      0x40100, {0, 0, 1}, {0, 10, 1},
      {strip_record{.control = kind1 | polygon2, .g = {10, 0, 1}, .o = {10, 10, 1}}});
  // end() closes the list itself, so the words loaded into the plain rig below carry the end
  // command too.
  rig.load_list(0, list.end().words());
  rig.walk();
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].corners[0].sx, 0.0f);    // native 0 + margin 40 - 40
  EXPECT_EQ(quads[0].corners[2].sx, 576.0f);  // native 496 + 40 + 40
  // The whole-number column must move together with sx, or the two would disagree about the
  // widened edge.
  EXPECT_EQ(quads[0].corners[2].sx_int, 576);
  EXPECT_EQ(quads[1].corners[0].sx, 288.0f);  // 0 + 248 + 40, unchanged
  // Without side areas nothing moves.
  render_rig plain;
  // This rig has no shading table or palette from SetUp, so only positions are compared on it.
  plain.load_list(0, list.words());
  plain.walk();
  EXPECT_EQ(plain.all_quads()[0].corners[0].sx, 0.0f);
  EXPECT_EQ(plain.all_quads()[0].corners[2].sx, 496.0f);
}

}  // namespace
