// The 3D pixel rule: what one span makes of a pixel, by the quad's colour,
// the render scale, the shadow-depth pass and the pixel's owner.
#include <gtest/gtest.h>

#include "video/render3d/raster_state.h"

namespace {

using render3d::draw_context;
using render3d::raster_state;

constexpr uint32_t empty = picture::pixel_empty;

struct case_row {
  const char* name;
  bool scaled;       // render scale above 1 (float fill)
  bool shadow_pass;  // a shadow-depth pass draws
  bool shadow;       // the quad is a shadow
  int32_t x, y;      // pixel (checkerboard parity)
  uint32_t before;
  int32_t stamp;    // the pixel's owner stamp
  uint32_t colour;  // prepared colour word
  uint32_t after;
  bool marker_row;  // the row joins the marker rows
};

TEST(pixel_rule, one_pixel_by_the_rule) {
  const uint32_t c = 0x01806040;        // translucent, h(c) = 0x403020
  const uint32_t p = 0x00204080;        // opaque 3D pixel, h(p) = 0x102040
  const uint32_t blended = 0x01505060;  // h(p) + h(c) with the blended tag
  // Stamps: base 10, receivers [1, 0]: stamp 11 is a receiver of this pass,
  // 12 a quad that receives none, 5 an earlier pass.
  const std::vector<case_row> rows = {
      {"opaque", false, false, false, 3, 3, p, 0, 0x00112233, 0x00112233, false},
      {"opaque over a marker", true, false, false, 3, 3, 0xfd000001, 0, 0x00112233, 0x00112233,
       false},
      {"translucent, scale 1, even cell", false, false, false, 2, 4, p, 0, c, 0x00806040, false},
      {"translucent, scale 1, odd cell", false, false, false, 3, 4, p, 0, c, p, false},
      {"translucent over empty", true, false, false, 3, 4, empty, 0, c, 0xfd403020, true},
      {"translucent over a blended pixel", true, false, false, 3, 4, 0x01abcdef, 0, c, 0x01abcdef,
       true},
      {"translucent over a marker", true, false, false, 3, 4, 0xfd123456, 0, c, 0xfd123456, true},
      {"translucent over an opaque pixel", true, false, false, 3, 4, p, 0, c, blended, true},
      {"translucent in a shadow pass", true, true, false, 3, 4, p, 12, c, blended, true},
      {"shadow over empty", true, true, true, 3, 4, empty, 0, c, 0xfd403020, true},
      {"shadow over a blended pixel", true, true, true, 3, 4, 0x01abcdef, 11, c, 0x01abcdef, false},
      {"shadow over a receiver", true, true, true, 3, 4, p, 11, c, blended, true},
      {"shadow over a quad that receives none", true, true, true, 3, 4, p, 12, c, p, false},
      {"shadow over an earlier pass", true, true, true, 3, 4, p, 5, c, blended, true},
      {"shadow over a pixel never stamped", true, true, true, 3, 4, p, 0, c, blended, true},
  };
  for (const case_row& r : rows) {
    bitmap_rgb32 bitmap;
    bitmap.resize(8, 8);
    bitmap.row(r.y)[r.x] = r.before;
    raster_state shared;
    shared.shadow_pass = r.shadow_pass;
    shared.owner_width = 8;
    shared.owner_buffer.assign(64, 0);
    shared.owner_buffer[r.y * 8 + r.x] = r.stamp;
    shared.owner_stamp_base = 10;
    shared.shadow_receivers = {1, 0};
    draw_context ctx;
    ctx.bitmap = &bitmap;
    ctx.shared = &shared;
    ctx.scaled_picture = r.scaled;
    ctx.hi_res_raster = r.scaled;
    ctx.shadow = r.shadow;
    render3d::dispatch_span(ctx, r.scaled, r.y, r.x, r.x, r.colour);
    EXPECT_EQ(bitmap.row(r.y)[r.x], r.after) << r.name;
    EXPECT_EQ(ctx.marker_rows.last == r.y, r.marker_row) << r.name;
  }
}

TEST(pixel_rule, opaque_spans_of_a_shadow_pass_stamp_their_owner) {
  bitmap_rgb32 bitmap;
  bitmap.resize(8, 2);
  raster_state shared;
  shared.shadow_pass = 1;
  shared.owner_width = 8;
  shared.owner_buffer.assign(16, 0);
  shared.owner_stamp_base = 40;
  draw_context ctx;
  ctx.bitmap = &bitmap;
  ctx.shared = &shared;
  ctx.quad_position = 3;
  render3d::dispatch_span(ctx, true, 1, 2, 5, 0x00ffffff);
  const std::vector<int32_t> row1(shared.owner_buffer.begin() + 8, shared.owner_buffer.end());
  EXPECT_EQ(row1, (std::vector<int32_t>{0, 0, 44, 44, 44, 44, 0, 0}));
  // The fixed-point fill never stamps.
  render3d::dispatch_span(ctx, false, 0, 0, 7, 0x00ffffff);
  EXPECT_EQ(shared.owner_buffer[0], 0);
}

TEST(pixel_rule, spans_are_cut_to_the_picture) {
  bitmap_rgb32 bitmap;
  bitmap.resize(4, 4);
  raster_state shared;
  draw_context ctx;
  ctx.bitmap = &bitmap;
  ctx.shared = &shared;
  ctx.scaled_picture = true;
  for (uint32_t colour : {0x00ffffffu, 0x01ffffffu}) {
    render3d::dispatch_span(ctx, true, -1, 0, 3, colour);
    render3d::dispatch_span(ctx, true, 4, 0, 3, colour);
    render3d::dispatch_span(ctx, true, 1, -100, 100, colour);
    render3d::dispatch_span(ctx, true, 2, 3, 1, colour);  // last below first
  }
  EXPECT_EQ(bitmap.row(1)[0], 0x01000000u | (0x7f7f7f + 0x7f7f7f));
  EXPECT_EQ(bitmap.row(2)[2], 0u);
}

}  // namespace
