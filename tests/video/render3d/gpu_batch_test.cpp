// GPU batches: the records a flush of an open GPU frame becomes (lines as
// CPU spans, polygon flags by scale and shadow depth, scanned rows, the CPU
// fill's own spans in plain mode) and what a frame keeps over its viewports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>

#include "gpu_rig.h"

namespace render3d {
// Stands in the namespace of gpu_span, because the comparison of two vectors finds it there by
// argument-dependent lookup.
bool operator==(const gpu_span& a, const gpu_span& b) {
  return a.polygon == b.polygon && a.row == b.row && a.first == b.first && a.last == b.last;
}
}  // namespace render3d

namespace {

using kx_test::at;
using kx_test::box_quad;
using kx_test::gpu_rig;
using kx_test::quad_spec;
using render3d::gpu_poly;
using render3d::gpu_span;

// A quad on two integer positions: a line from (x0, y0) to (x1, y1).
quad_spec line_quad(float x0, float y0, float x1, float y1, uint32_t colour) {
  // Corners 1 and 2 share the far end and corners 3 and 0 the near end, so the outline has no
  // width.
  quad_spec q;
  q.corners = {at(x0, y0), at(x1, y1), at(x1, y1), at(x0, y0)};
  q.colour = colour;
  return q;
}

// Checks that a line arrives as finished spans with both ends included, ordered left to right even
// when it is drawn leftwards, and that a line outside the clip leaves neither record nor span.
TEST(gpu_batch, lines_become_cpu_spans) {
  struct case_ {
    const char* name;
    quad_spec line;
    std::vector<gpu_span> spans;
    uint32_t flags;  // 0: no record
  };
  // The translucent line shows how a mesh trims its span: a pixel is drawn where column and row
  // are both even or both odd, so on row 20 columns 9 and 17 fall away and 10 to 16 remain. The
  // gaps in between are left to the mesh flag.
  const std::vector<case_> cases = {
      {"diagonal",
       line_quad(10, 10, 13, 13, 0x00112233),
       {{0, 10, 10, 10}, {0, 11, 11, 11}, {0, 12, 12, 12}, {0, 13, 13, 13}},
       render3d::gpu_poly_line},
      {"horizontal",
       line_quad(10, 20, 15, 20, 0x00112233),
       {{0, 20, 10, 15}},
       render3d::gpu_poly_line},
      {"translucent horizontal",
       line_quad(9, 20, 17, 20, 0x01112233),
       {{0, 20, 10, 16}},
       render3d::gpu_poly_line | render3d::gpu_poly_mesh},
      {"leftwards",
       line_quad(15, 21, 10, 21, 0x00112233),
       {{0, 21, 10, 15}},
       render3d::gpu_poly_line},
      {"outside the clip", line_quad(10, 100, 40, 100, 0x00112233), {}, 0},
  };
  gpu_rig g(1);
  for (const case_& c : cases) {
    g.start_again(1);
    // These settings come before open(), and the assertion after it makes sure that the frame
    // really traces. Without that, the -1 receiver below would show nothing about lines.
    g.backend->tracing = true;  // receivers are made: lines take none
    g.renderer.switches.rt_shadows_override = {1, 1};
    g.r.rig.presentation.raytrace_allowed = 1;
    g.open();
    ASSERT_TRUE(g.lists.tracing) << c.name;
    const rectangle clip{0, 99, 0, 49};
    g.r.flush({c.line}, &clip);
    EXPECT_EQ(g.lists.spans, c.spans) << c.name;
    ASSERT_EQ(g.lists.polys.size(), c.flags ? 1u : 0u) << c.name;
    EXPECT_EQ(g.lists.receiver_indices.size(), g.lists.polys.size()) << c.name;
    if (!c.flags) {
      // A first row beyond the last one is how an empty range is written.
      EXPECT_GT(g.lists.rows.first, g.lists.rows.last) << c.name;
      continue;
    }
    const gpu_poly& p = g.lists.polys[0];
    // Starts from zero and sets two fields, so the comparison of the whole record also demands
    // that a line leaves its corners, rows and clip at 0.
    gpu_poly expected{};
    expected.colour = 0x00112233;
    expected.flags = c.flags;
    EXPECT_EQ(std::memcmp(&p, &expected, sizeof p), 0) << c.name;
    EXPECT_EQ(g.lists.receiver_indices[0], -1) << c.name;
    EXPECT_EQ(g.lists.rows.first, c.spans.front().row) << c.name;
    EXPECT_EQ(g.lists.rows.last, c.spans.back().row) << c.name;
  }
}

// Checks the flags and colour of one box for combinations of render scale, shadow bound, colour
// word and polygon address.
TEST(gpu_batch, polygon_flags_follow_the_scale_and_the_shadow_depth) {
  struct case_ {
    int scale;
    uint32_t bound;  // the game's shadow address bound
    uint32_t colour;
    uint32_t address;
    uint32_t flags;
    uint32_t record_colour;
  };
  constexpr uint32_t rows = render3d::gpu_poly_rows;
  // With the mark 0x01 in the top byte, scale 1 gives a mesh and strips the mark from the colour,
  // while scale 2 gives a shadow and keeps it. With a bound of 0x100, address 0x10 takes shadows
  // and 0x800 does not; 0x800010 is treated like 0x10. For the complemented words, 0xfe000000
  // becomes 0x01ffffff, which carries the mark and so turns into a mesh of colour 0x00ffffff.
  const std::vector<case_> cases = {
      {1, 0, 0x01123456, 0, render3d::gpu_poly_mesh, 0x00123456},
      {2, 0, 0x01123456, 0, render3d::gpu_poly_shadow | rows, 0x01123456},
      {2, 0x100, 0x01123456, 0x800,
       render3d::gpu_poly_shadow | render3d::gpu_poly_depth_test | rows, 0x01123456},
      {2, 0x100, 0x01123456, 0x10,
       render3d::gpu_poly_shadow | render3d::gpu_poly_takes_shadows | rows, 0x01123456},
      {2, 0x100, 0x00123456, 0x800010, render3d::gpu_poly_takes_shadows | rows, 0x00123456},
      {2, 0x100, 0x00123456, 0x800, rows, 0x00123456},
      {1, 0x100, 0x01123456, 0x10, render3d::gpu_poly_mesh | render3d::gpu_poly_takes_shadows,
       0x00123456},
      // A negative colour word is drawn complemented.
      {1, 0, 0xff000000, 0, 0, 0x00ffffff},
      {1, 0, 0xfe000000, 0, render3d::gpu_poly_mesh, 0x00ffffff},
  };
  gpu_rig g(1);
  for (const case_& c : cases) {
    g.start_again(c.scale);
    g.r.rig.presentation.shadow_receiver_bound = c.bound;
    g.open();
    g.r.flush({box_quad(10, 10, 20, 20, c.colour, c.address)});
    ASSERT_EQ(g.lists.polys.size(), 1u) << c.scale << " " << std::hex << c.colour;
    EXPECT_EQ(g.lists.polys[0].flags, c.flags) << c.scale << " " << std::hex << c.colour;
    EXPECT_EQ(g.lists.polys[0].colour, c.record_colour) << c.scale << " " << std::hex << c.colour;
    // The shadow rows must be a filled range exactly when the polygon is a shadow.
    const bool shadow = (c.flags & render3d::gpu_poly_shadow) != 0;
    EXPECT_EQ(g.lists.shadow_rows.last >= g.lists.shadow_rows.first, shadow) << c.scale;
  }
}

// A row belongs to a polygon when its centre, at row + 0.5, lies between the top and bottom
// corners; the clip then cuts the range. Polygons left without rows must not take up a record or
// any slots.
TEST(gpu_batch, scanned_polygons_take_their_rows_from_the_float_corners) {
  gpu_rig g(2);
  g.open();
  const rectangle clip{0, 200, 0, 30};
  quad_spec slanted;
  slanted.corners = {at(10.2f, 20.7f), at(30, 20.2f), at(31, 40.4f), at(9, 40)};
  slanted.colour = 0x00445566;
  // Rows ceil(20.2 - 0.5) = 20 to ceil(40.4 - 0.5) - 1 = 39, cut to the clip's 30.
  g.r.flush({slanted, box_quad(50, 5.5f, 60, 9.5f, 0x00010203),
             // Four corners on one point: a polygon without rows, so no record.
             box_quad(70.1f, 7.2f, 70.3f, 7.4f, 0x00ffffff)},
            &clip);
  ASSERT_EQ(g.lists.polys.size(), 2u);
  const gpu_poly& a = g.lists.polys[0];
  const gpu_poly& b = g.lists.polys[1];
  EXPECT_EQ(a.first_row, 20);
  EXPECT_EQ(a.row_count, 11);
  EXPECT_EQ(a.span_base, 0);
  EXPECT_EQ(b.first_row, 5);  // ceil(5.0) .. ceil(9.0) - 1
  EXPECT_EQ(b.row_count, 4);
  // Each row takes two slots, so the 11 rows of the first polygon fill slots 0 to 21. The 15 rows
  // of both make 30.
  EXPECT_EQ(b.span_base, 22);
  EXPECT_EQ(g.lists.row_total, 15);
  EXPECT_EQ(g.lists.row_slots(), 30u);
  EXPECT_EQ(a.x[0], 10.2f);
  EXPECT_EQ(a.y[2], 40.4f);
  EXPECT_EQ((std::array{a.clip_min_x, a.clip_max_x, a.clip_min_y, a.clip_max_y}),
            (std::array{0, 200, 0, 30}));
  // The range covers both polygons: its start comes from the second and its end from the first.
  EXPECT_EQ(g.lists.rows.first, 5);
  EXPECT_EQ(g.lists.rows.last, 30);
  EXPECT_GT(g.lists.shadow_rows.first, g.lists.shadow_rows.last);  // no shadow polygon
  EXPECT_TRUE(g.lists.spans.empty());
}

TEST(gpu_batch, plain_mode_spans_are_the_cpu_fill_itself) {
  // Random quads at render scale 1 (the fixed-point fill): painting the
  // captured spans by the pixel rule gives the CPU's picture.
  gpu_rig g(1);
  // A fixed seed, so a failure can be repeated. Corners reach down to -40, which leaves some quads
  // partly outside the picture.
  std::mt19937 random(131);
  std::uniform_real_distribution<float> x(-40, 536), y(-40, 424);
  std::vector<quad_spec> quads;
  for (int i = 0; i < 300; ++i) {
    quad_spec q;
    for (kx_test::corner& c : q.corners) c = at(x(random), y(random));
    if (i % 3 == 0) q.corners[3] = q.corners[2];  // triangles too
    q.colour = (static_cast<uint32_t>(random()) & 0xffffff) | (i % 7 == 0 ? 0x01000000 : 0);
    // Different depths leave no ties in the drawing order, which decides the colour where quads
    // overlap.
    q.depth = static_cast<float>(i);
    quads.push_back(q);
  }
  // Drawn before the GPU frame is opened, so that the CPU fill makes this picture.
  const bitmap_rgb32 cpu = g.cpu_picture({quads});
  g.open();
  g.r.flush(quads);
  bitmap_rgb32 painted = g.r.bitmap;
  for (const gpu_span& s : g.lists.spans) {
    const gpu_poly& p = g.lists.polys[s.polygon];
    // A record that is drawn by spans has no scanned rows of its own.
    ASSERT_EQ(p.row_count, 0);
    ASSERT_GE(s.row, p.first_row);
    for (int32_t col = s.first; col <= s.last; ++col) {
      // The mesh rule leaves out pixels where column and row differ in their lowest bit.
      if ((p.flags & render3d::gpu_poly_mesh) && ((col ^ s.row) & 1)) continue;
      painted.row(s.row)[col] = p.colour;
    }
  }
  EXPECT_EQ(painted.pixels, cpu.pixels);
  // Guards against the two pictures matching merely because next to nothing was drawn.
  EXPECT_GT(g.lists.spans.size(), 300u);
}

// Runs the same frame with and without the log switch: the switch changes the message and nothing
// else.
TEST(gpu_batch, a_vertex_out_of_range_sends_the_whole_frame_to_the_cpu) {
  gpu_rig g(2);
  for (const bool logged : {false, true}) {
    g.start_again(2);
    g.renderer.switches.from_start.log_gpu3d = logged;
    g.r.rig.frame_counter = 77;
    g.open();
    g.r.flush({box_quad(10, 10, 20, 20, 0x00ff0000)});
    quad_spec far = box_quad(30, 30, 40, 40, 0x0000ff00, 0x123456);
    far.corners[1].sx = 10000000.0f;
    testing::internal::CaptureStderr();
    // The second box is fine by itself but gets no record either, because it follows the bad
    // vertex.
    g.r.flush({far, box_quad(50, 50, 60, 60, 0x000000ff)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              logged ? "gpu3d: a vertex out of range (frame 77, obj 123456: 30,30 1e+07,30 "
                       "40,40 30,40)\n"
                     : "");
    g.r.flush({box_quad(70, 70, 80, 80, 0x00ffffff)});
    EXPECT_TRUE(g.lists.cpu_only);
    EXPECT_EQ(g.lists.batches.size(), 3u);
    // Quad pointers and batches go on being collected, 1 + 2 + 1 quads over three flushes, so the
    // list for the CPU is complete while the records stop at one.
    EXPECT_EQ(g.lists.quad_pointers.size(), 4u);
    EXPECT_EQ(g.lists.polys.size(), 1u);  // only what came before
    EXPECT_EQ(g.lists.batches[2].first_quad, 3);
  }
}

TEST(gpu_batch, a_frame_keeps_every_viewport_and_opens_empty) {
  gpu_rig g(2);
  g.open();
  g.r.flush({box_quad(0, 0, 10, 10, 0x00ff0000), box_quad(0, 0, 5, 5, 0x0000ff00)});
  // The cursor after the first flush is where the second flush has to store its quad.
  render3d::quad* first_end = g.renderer.store.quad_cursor;
  const rectangle lower{0, 100, 50, 99};
  g.r.flush({box_quad(0, 60, 10, 70, 0x000000ff)}, &lower);
  // Both segments stay in the store, the second after the first.
  EXPECT_EQ(g.renderer.store.quads_in_use(), 3u);
  EXPECT_EQ(g.lists.quad_pointers[2], first_end);
  ASSERT_EQ(g.lists.batches.size(), 2u);
  EXPECT_EQ(g.lists.batches[1].clip, lower);
  EXPECT_EQ(g.lists.batches[1].first_quad, 2);
  EXPECT_EQ(g.lists.batches[1].quad_count, 1);
  EXPECT_EQ(g.lists.polys[2].batch, 1);
  EXPECT_EQ(g.lists.polys[2].clip_min_y, 50);

  // The next frame starts from nothing; a game that outlines polygons makes
  // it the CPU's.
  g.r.rig.gameplay.polygon_override = [](uint32_t, uint32_t) { return std::optional<uint32_t>{}; };
  g.open();
  EXPECT_EQ(g.renderer.store.quads_in_use(), 0u);
  EXPECT_TRUE(g.lists.batches.empty() && g.lists.polys.empty() && g.lists.quad_pointers.empty());
  EXPECT_GT(g.lists.rows.first, g.lists.rows.last);
  EXPECT_EQ(g.lists.row_total, 0);
  EXPECT_TRUE(g.lists.cpu_only);
  // The frame still counts as open, even though the CPU will draw it.
  EXPECT_TRUE(g.renderer.gpu_frame_open);
}

// Three ways to draw nothing: a box off the picture, a corner that is not a number, and a box
// between row centres, whose rows would run from ceil(29.6) = 30 to ceil(29.8) - 1 = 29.
TEST(gpu_batch, a_frame_with_nothing_drawable_keeps_its_row_range_empty) {
  gpu_rig g(2);
  g.open();
  quad_spec nan = box_quad(10, 10, 20, 20, 0x00ff0000);
  nan.corners[2].sy = NAN;
  g.r.flush({box_quad(-50, -50, -40, -40, 0x00ff0000), nan,
             box_quad(30.2f, 30.1f, 30.4f, 30.3f, 0x00ff0000)});
  EXPECT_TRUE(g.lists.polys.empty());
  // The range keeps its starting values, a very high first row and a last row of -1, which any
  // drawn row would replace.
  EXPECT_EQ(g.lists.rows.first, 0x40000000);
  EXPECT_EQ(g.lists.rows.last, -1);
  // Unlike a vertex that is too large, one that is not a number drops its quad and leaves the
  // frame to the GPU.
  EXPECT_FALSE(g.lists.cpu_only);
}

}  // namespace
