// One quad to pixels: the float fill at pixel centres, the fixed-point chain
// walk, degenerate quads as lines, outlines, and quads no fill may convert.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "quad_fixture.h"
#include "support/render_rig.h"
#include "video/render3d/scan_convert.h"

namespace {

using kx_test::at;
using kx_test::corner;
using kx_test::quad_spec;
using render3d::draw_context;

using pixel_list = std::vector<std::pair<int, int>>;  // (x, y)

// Draws one quad or line into a small picture and compares the list of pixels that changed with an
// expected list. A test's corners become a quad in the rig's renderer, scan_quad draws it through
// ctx into bitmap, and drawn() reads back what differs from the empty value. Nothing clears the
// bitmap between scans, so independent cases take a fresh scan_rig, while the row band test relies
// on several scans adding up in one picture.
struct scan_rig {
  kx_test::render_rig rig;
  bitmap_rgb32 bitmap;
  render3d::raster_state shared;
  draw_context ctx;

  // ctx keeps pointers to the members bitmap and shared, so a copied or moved scan_rig would still
  // draw into the first one. The bitmap must have its size before whole() is read for the two
  // clips. One argument sets both float switches, so the two fills are tested with the flags in
  // step.
  explicit scan_rig(bool float_fill, int size = 32) {
    bitmap.resize(size, size);
    // This value marks a pixel as untouched, so a quad drawn in the same colour would look to
    // drawn() as if it had not been drawn.
    std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), picture::pixel_empty);
    ctx.bitmap = &bitmap;
    ctx.shared = &shared;
    ctx.clip = bitmap.whole();
    ctx.line_clip = bitmap.whole();
    ctx.hi_res_raster = float_fill;
    ctx.scaled_picture = float_fill;
  }
  void scan(const std::array<corner, 4>& corners, uint32_t colour = 0x123456) {
    quad_spec s;
    s.corners = corners;
    s.colour = colour;
    render3d::scan_quad(ctx, kx_test::add_quad(rig.renderer, s));
  }
  // Goes row by row and left to right within a row. Lists are compared element by element, so
  // expected lists must keep this order, as block() does.
  pixel_list drawn() const {
    pixel_list out;
    for (int y = 0; y < bitmap.height; ++y) {
      for (int x = 0; x < bitmap.width; ++x) {
        if (bitmap.row(y)[x] != picture::pixel_empty) out.push_back({x, y});
      }
    }
    return out;
  }
};

// All pixels of the inclusive rectangle.
pixel_list block(int x0, int y0, int x1, int y1) {
  pixel_list out;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) out.push_back({x, y});
  }
  return out;
}

TEST(scan_convert, coverage_of_the_two_fills) {
  struct row {
    const char* name;
    bool float_fill;
    std::array<corner, 4> corners;
    pixel_list expected;
  };
  // Pixel x has its centre at x + 0.5. In the float rectangle from 3.5 to 8.5 the centre of pixel
  // 3 lies on the near edge and counts, that of pixel 8 lies on the far edge and does not, which
  // leaves columns 3 to 7. The fixed fill includes both ends instead, so corners at 0 and 10 give
  // 11 columns.
  const std::vector<row> rows = {
      {"a point: one pixel by the fixed fill",
       false,
       {at(5, 5), at(5, 5), at(5, 5), at(5, 5)},
       {{5, 5}}},
      {"a point: nothing by the float fill", true, {at(5, 5), at(5, 5), at(5, 5), at(5, 5)}, {}},
      {"float: centres inside, half-open",
       true,
       {at(3.5f, 10.5f), at(8.5f, 10.5f), at(8.5f, 20.5f), at(3.5f, 20.5f)},
       block(3, 10, 7, 19)},
      {"fixed: the square covers its far row and column",
       false,
       {at(0, 0), at(10, 0), at(10, 10), at(0, 10)},
       block(0, 0, 10, 10)},
      {"fixed: listed the other way its last row stays empty",
       false,
       {at(0, 10), at(10, 10), at(10, 0), at(0, 0)},
       block(0, 0, 10, 9)},
      {"fixed: a flat quad is one row",
       false,
       {at(2, 4), at(6, 4), at(9, 4), at(3, 4)},
       block(2, 4, 9, 4)},
      {"fixed: a triangle",
       false,
       {at(0, 0), at(4, 4), at(0, 4), at(0, 4)},
       {{0, 0},
        {0, 1},
        {1, 1},
        {0, 2},
        {1, 2},
        {2, 2},
        {0, 3},
        {1, 3},
        {2, 3},
        {3, 3},
        {0, 4},
        {1, 4},
        {2, 4},
        {3, 4},
        {4, 4}}},
      {"clipped to the picture",
       true,
       {at(-5, -5), at(40, -5), at(40, 2), at(-5, 2)},
       block(0, 0, 31, 1)},
  };
  for (const row& r : rows) {
    scan_rig s(r.float_fill);
    s.scan(r.corners);
    EXPECT_EQ(s.drawn(), r.expected) << r.name;
  }
}

TEST(scan_convert, two_distinct_corners_draw_a_line_and_translucent_ones_a_checkerboard) {
  // Bresenham from (0,0) to (4,2).
  for (bool translucent : {false, true}) {
    scan_rig s(false);
    s.scan({at(0, 0), at(4, 2), at(4, 2), at(0, 0)}, translucent ? 0x01abcdefu : 0x00abcdefu);
    // The translucent line keeps those pixels of the full line whose x + y is even: the sums along
    // it are 0, 1, 3, 4 and 6, so (1,0) and (2,1) drop out.
    const pixel_list expected = translucent ? pixel_list{{0, 0}, {3, 1}, {4, 2}}
                                            : pixel_list{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}};
    EXPECT_EQ(s.drawn(), expected) << translucent;
    EXPECT_EQ(s.bitmap.row(0)[0], 0x00abcdefu);  // bit 24 cleared, no blending
  }
}

TEST(scan_convert, a_colour_word_with_bit_31_is_inverted) {
  scan_rig s(false);
  // The complement of 0x00204060 is 0xffdfbf9f, which has bit 31 set; inverting it again gives the
  // colour expected in the middle of the square.
  s.scan({at(1, 1), at(3, 1), at(3, 3), at(1, 3)}, ~0x00204060u);
  EXPECT_EQ(s.bitmap.row(2)[2], 0x00204060u);
}

TEST(scan_convert, clipped_lines) {
  struct row {
    const char* name;
    int x0, y0, x1, y1;
    pixel_list expected;
  };
  // Clip rectangle x 2..8, y 2..8.
  const std::vector<row> rows = {
      {"an end on the clip edge stays", 2, 5, 8, 5, block(2, 5, 8, 5)},
      {"clipped at both sides", 0, 3, 12, 3, block(2, 3, 8, 3)},
      {"fully outside", 0, 0, 1, 9, {}},
      {"horizontal outside the clip rows", 0, 1, 9, 1, {}},
      {"vertical through", 4, 0, 4, 20, block(4, 2, 4, 8)},
  };
  for (const row& r : rows) {
    scan_rig s(false);
    // The last two fields are the first and last row the target accepts. This range is far wider
    // than the picture, so only the clip rectangle limits the lines here.
    render3d::line_target target{&s.bitmap, 0x111111, -0x40000000, 0x40000000};
    render3d::draw_line_clipped(2, 8, 2, 8, 32, 32, r.x0, r.y0, r.x1, r.y1, false, target);
    EXPECT_EQ(s.drawn(), r.expected) << r.name;
  }
  // A row band keeps a line to the rows of one row job.
  scan_rig s(false);
  // The clip now covers the whole picture and the band alone cuts the line: of rows 0 to 31 only 4
  // and 5 remain.
  render3d::line_target band{&s.bitmap, 0x111111, 4, 5};
  render3d::draw_line_clipped(0, 31, 0, 31, 32, 32, 3, 0, 3, 31, false, band);
  EXPECT_EQ(s.drawn(), block(3, 4, 3, 5));
}

// The row jobs cut a flush into bands at rows that depend on the number of
// threads: a quad drawn band by band must come out as the quad drawn whole,
// wherever the cut falls.
TEST(scan_convert, a_quad_cut_into_row_bands_draws_as_the_whole_quad) {
  struct row {
    const char* name;
    bool float_fill;
    std::array<corner, 4> corners;
  };
  const std::vector<row> rows = {
      {"fixed: a square, its last row drawn", false, {at(2, 3), at(20, 3), at(20, 17), at(2, 17)}},
      {"fixed: slanted edges whose steps round",
       false,
       {at(3, 1), at(29, 6), at(23, 27), at(1, 19)}},
      {"fixed: a kite, corners on four rows", false, {at(15, 0), at(30, 9), at(13, 30), at(0, 13)}},
      {"fixed: the other way round", false, {at(0, 13), at(13, 30), at(30, 9), at(15, 0)}},
      {"fixed: a triangle with a flat bottom", false, {at(7, 2), at(26, 24), at(3, 24), at(3, 24)}},
      {"fixed: a bow tie", false, {at(0, 0), at(20, 20), at(20, 0), at(0, 20)}},
      {"fixed: going up and down again", false, {at(5, 0), at(10, 20), at(5, 3), at(0, 20)}},
      {"fixed: over the picture's top and bottom",
       false,
       {at(4, -6), at(28, 2), at(20, 40), at(-3, 25)}},
      {"fixed: a bow tie crossing above the picture",
       false,
       {at(0, -9), at(25, 20), at(25, -9), at(0, 20)}},
      {"float: slanted edges",
       true,
       {at(3.3f, 1.7f), at(29.1f, 6.2f), at(23.6f, 27.4f), at(1.2f, 19.9f)}},
  };
  for (const row& r : rows) {
    scan_rig whole(r.float_fill);
    whole.scan(r.corners);
    // Two empty pictures would compare equal below, so the whole quad must first be shown to draw
    // something.
    ASSERT_FALSE(whole.drawn().empty()) << r.name;
    // Two bands split before each row, and bands of one row each.
    for (int cut = 0; cut <= whole.bitmap.height; ++cut) {
      scan_rig banded(r.float_fill);
      const int32_t last_row = banded.bitmap.height - 1;
      const bool one_row_bands = cut == banded.bitmap.height;
      for (int32_t first = 0; first <= last_row;) {
        // With cut 10 the bands are rows 0 to 9 and 10 to 31. Cut 0 gives a single band of all
        // rows, and cut 32, the picture's height, gives 32 bands of one row.
        const int32_t end = one_row_bands ? first : (first < cut ? cut - 1 : last_row);
        // The clip rows and the band rows are set to the same range before each scan. The bands go
        // into one bitmap, which ends up holding their union.
        banded.ctx.clip.min_y = banded.ctx.band_first = first;
        banded.ctx.clip.max_y = banded.ctx.band_last = end;
        banded.scan(r.corners);
        first = end + 1;
      }
      EXPECT_EQ(banded.drawn(), whole.drawn()) << r.name << ", cut before row " << cut;
    }
  }
}

TEST(scan_convert, polygon_override_draws_outlines_or_leaves_quads_out) {
  render3d::polygon_override_hook hook = [](uint32_t polygon, uint32_t colour) {
    // Bit 31 is set in this word, so a prepared colour would arrive inverted and fail here.
    EXPECT_EQ(colour, 0x81000000u);  // the stored word, not the prepared one
    // A returned colour asks for an outline in that colour; no value leaves the quad out.
    return polygon == 7 ? std::optional<uint32_t>(0xfe00ff00u) : std::nullopt;
  };
  for (bool float_fill : {false, true}) {
    for (uint32_t polygon : {7u, 8u}) {
      scan_rig s(float_fill);
      // ctx keeps only the address, so the hook must outlive the scans.
      s.ctx.polygon_override = &hook;
      quad_spec q;
      q.corners = {at(1, 1), at(6, 1), at(6, 4), at(1, 4)};
      q.colour = 0x81000000u;
      q.polygon_address = polygon;
      render3d::scan_quad(s.ctx, kx_test::add_quad(s.rig.renderer, q));
      if (polygon == 8) {
        EXPECT_TRUE(s.drawn().empty());
        continue;
      }
      pixel_list outline;
      for (const auto& p : block(1, 1, 6, 4)) {
        // Keeps the border of a 6 by 4 block, 16 pixels. Column 6 and row 4 belong to it for both
        // fills, although the float fill itself would stop before them.
        if (p.first == 1 || p.first == 6 || p.second == 1 || p.second == 4) outline.push_back(p);
      }
      EXPECT_EQ(s.drawn(), outline) << float_fill;
      EXPECT_EQ(s.bitmap.row(1)[1], 0xfe00ff00u);
    }
  }
}

TEST(scan_convert, corners_no_fill_may_convert_draw_nothing_and_odd_shapes_end) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Converting NaN, infinity or a value outside the int32 range to an integer is undefined in C++.
  // 1e30 and -3e9 are finite but outside that range, so a check for finite corners alone would let
  // them through.
  const std::vector<std::array<corner, 4>> unusable = {
      {at(nan, 1), at(10, 1), at(10, 10), at(1, 10)},
      {at(1, 1), at(10, inf), at(10, 10), at(1, 10)},
      {at(1, 1), at(1e30f, 1), at(10, 10), at(1, 10)},
      {at(1, 1), at(-3e9f, 1), at(10, 10), at(1, 10)},
  };
  for (bool float_fill : {false, true}) {
    for (const auto& corners : unusable) {
      scan_rig s(float_fill);
      quad_spec q;
      q.corners = corners;
      render3d::quad& made = kx_test::add_quad(s.rig.renderer, q);
      // The fixed fill works from the integer position, so the extreme value is planted there
      // directly, after add_quad has made the point and before the scan reads it.
      if (!float_fill) made.p1->sx_int = std::numeric_limits<int32_t>::min();
      render3d::scan_quad(s.ctx, made);
      EXPECT_TRUE(s.drawn().empty());
    }
  }
  // Extreme but usable corners, bow ties and corners that go up and down
  // again: drawn within the picture without overflow.
  const std::vector<std::array<corner, 4>> odd = {
      {at(-8388608, 0), at(8388608, 1), at(8388608, 30), at(-8388608, 8388608)},
      {at(0, 0), at(20, 20), at(20, 0), at(0, 20)},
      {at(5, 0), at(10, 20), at(5, 3), at(0, 20)},
      {at(0, 30), at(30, 0), at(0, 0), at(30, 30)},
  };
  for (bool float_fill : {false, true}) {
    for (const auto& corners : odd) {
      scan_rig s(float_fill);
      s.scan(corners);
      // Only the fact that something is drawn is checked, not which pixels. The widest quad runs
      // from -2^23 to 2^23, a width of 2^24.
      EXPECT_FALSE(s.drawn().empty());
    }
  }
}

}  // namespace
