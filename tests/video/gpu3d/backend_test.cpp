// The GPU 3D backend on the device: the interface's rules, the per-pixel
// rule of owners, depth and shadows, the rows kernel's spans, the read-back
// codes, the frames it refuses, and the target road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gpu3d_test_rig.h"
#include "video/gpu/gpu.h"
#include "video/picture/bitmap.h"
#include "video/raytrace/records.h"
#include "video/render3d/raster_state.h"
#include "video/render3d/scan_convert.h"

namespace {

using kx_test::empty_pixel;
using kx_test::gpu_frame;
using kx_test::read_target;
using kx_test::widened_shadow_channel;
using render3d::gpu_poly_depth_test;
using render3d::gpu_poly_line;
using render3d::gpu_poly_mesh;
using render3d::gpu_poly_shadow;
using render3d::gpu_poly_takes_shadows;

// An empty derivation that only gives these tests a suite of their own over the shared rig, from
// which `dev`, `backend` and `draw` come. Tests that need tracing use gpu3d_traced_test below,
// whose SetUp prepares it first.
class gpu3d_backend_test : public kx_test::gpu3d_test {};

// The term each side gives to a shadow blend. The shift moves the low bit of one channel into the
// top bit of the next, and the mask clears it: 0x0001ff becomes 0x0000ff, then 0x00007f. Each half
// is at most 0x7f, so two of them add up to at most 0xfe and never carry into the neighbouring
// channel. Bits 24 and up are lost too.
uint32_t half(uint32_t c) {
  return (c >> 1) & 0x7f7f7f;
}

TEST_F(gpu3d_backend_test, names_itself_and_tells_lavapipe_is_software) {
  EXPECT_STREQ(backend->name(), "vulkan (SPIR-V)");
  const std::string device = gpu::device_name(dev);
  // Compared for equality, not just for true on a software device: a hardware device must answer
  // false.
  EXPECT_EQ(backend->software(), device.find("llvmpipe") != std::string::npos ||
                                     device.find("lavapipe") != std::string::npos)
      << device;
}

TEST_F(gpu3d_backend_test, draws_with_nothing_or_without_room_leave_the_picture) {
  gpu_frame f;
  // Covers row 1, columns 0 to 3, so a case that drew after all would change the picture and not
  // pass unseen.
  f.span(f.add(0x123456), 1, 0, 3);
  std::vector<uint32_t> picture(8 * 4, empty_pixel);
  const std::vector<uint32_t> before = picture;
  struct row {
    const char* name;
    uint64_t count;
    uint64_t bytes;
    int32_t width;
    int32_t first;
    int32_t last;
    bool result;
  };
  // An 8 x 4 picture of 4-byte pixels needs exactly 128 bytes, so 127 is the largest size that
  // must be refused. The first three cases have nothing to draw and count as success; the last two
  // are bad requests and answer false.
  const row rows[] = {
      {"no polygons", 0, 128, 8, 0, 3, true},
      {"last row above the first", 1, 128, 8, 3, 2, true},
      {"rows all below the picture", 1, 128, 8, 4, 9, true},
      {"one byte short of the picture", 1, 127, 8, 0, 3, false},
      {"no width", 1, 128, 0, 0, 3, false},
  };
  for (const row& r : rows) {
    // Read afresh for each case: neither an empty draw nor a refused one may reach the device, so
    // the count has to stand still either way.
    const uint64_t submitted = gpu::submissions(dev);
    EXPECT_EQ(backend->draw(f.polys.data(), r.count, f.spans.data(), f.spans.size(), 0,
                            picture.data(), r.bytes, r.width, 4, r.first, r.last, nullptr),
              r.result)
        << r.name;
    EXPECT_EQ(picture, before) << r.name;
    EXPECT_EQ(gpu::submissions(dev), submitted) << r.name;
  }
}

// One pixel rule case: the frame, and pixels with what they must become over
// a picture whose rows 0-3 are empty and rows 4-7 hold `background`.
constexpr uint32_t background = 0x00204060;

struct probe {
  int32_t x;
  int32_t y;
  uint32_t expected;
};

// The picture is always 8 x 8, and each probe's `expected` is the whole 32-bit pixel, mark in the
// top byte included.
struct rule_case {
  const char* name;
  gpu_frame frame;
  std::vector<probe> probes;
};

std::vector<rule_case> rule_cases() {
  std::vector<rule_case> cases;
  {
    // The order of the add() calls decides who is later, not the order of the spans. Both ends of
    // a span are covered: columns 2 and 3 lie in both polygons and go to `b`, columns 4 and 5 only
    // in `a`.
    rule_case c{"the later of two opaque polygons owns the pixel", {}, {}};
    const uint32_t a = c.frame.add(0x112233);
    const uint32_t b = c.frame.add(0x445566);
    c.frame.span(b, 0, 0, 3);  // listed first, drawn later
    c.frame.span(a, 0, 2, 5);
    c.probes = {{1, 0, 0x445566}, {3, 0, 0x445566}, {4, 0, 0x112233}, {6, 0, empty_pixel}};
    cases.push_back(c);
  }
  {
    // Again the spans are listed against the polygon order. Column 2 has both shadows and takes
    // s1: 0x404040 + 0x102030 = 0x506070, marked 0x01 in the top byte. Column 5 has only s2 and
    // gives 0x017f7f7f. Applying both would darken column 2 a second time.
    rule_case c{"of two shadows only the earlier applies", {}, {}};
    const uint32_t o = c.frame.add(0x808080);
    const uint32_t s1 = c.frame.add(0x204060, gpu_poly_shadow);
    const uint32_t s2 = c.frame.add(0x7e7e7e, gpu_poly_shadow);
    c.frame.span(o, 1, 0, 7);
    c.frame.span(s2, 1, 0, 7);
    c.frame.span(s1, 1, 2, 3);
    c.probes = {{2, 1, 0x01000000 | (half(0x808080) + half(0x204060))},
                {5, 1, 0x01000000 | (half(0x808080) + half(0x7e7e7e))}};
    cases.push_back(c);
  }
  {
    rule_case c{
        "a shadow under a later polygon is not applied, over an earlier one halves both", {}, {}};
    // Column 1 blends to 0x223344 + 0x112233 = 0x335577 with the 0x01 mark. In column 5 the
    // polygon drawn after the shadow owns the pixel, so its colour stays whole and carries no
    // mark.
    const uint32_t earlier = c.frame.add(0x446688);
    const uint32_t s = c.frame.add(0x224466, gpu_poly_shadow);
    const uint32_t later = c.frame.add(0x102030);
    c.frame.span(earlier, 2, 0, 3);
    c.frame.span(s, 2, 0, 7);
    c.frame.span(later, 2, 4, 7);
    c.probes = {{1, 2, 0x01000000 | (half(0x446688) + half(0x224466))}, {5, 2, 0x102030}};
    cases.push_back(c);
  }
  {
    rule_case c{"a lone shadow marks an empty pixel and blends over a drawn one", {}, {}};
    // The two spans lie on either side of the picture's change from empty to background. On row 3
    // there is nothing to blend with, so the pixel holds the shadow's half alone under the mark
    // 0xfd: 0xfd112233. On row 4 the colour already in the picture takes the other half: 0x112233
    // + 0x102030 gives 0x01214263.
    const uint32_t s = c.frame.add(0x1224466, gpu_poly_shadow);  // bit 24 is never read
    c.frame.span(s, 3, 0, 1);
    c.frame.span(s, 4, 0, 1);
    c.probes = {{0, 3, 0xfd000000 | half(0x224466)},
                {1, 4, 0x01000000 | (half(0x224466) + half(background))},
                {2, 4, background}};
    cases.push_back(c);
  }
  {
    rule_case c{"a mesh covers pixels whose column and row have the same parity", {}, {}};
    // Row 5 is odd, so of columns 2 to 7 only 3, 5 and 7 are covered; the even ones keep what the
    // picture held.
    const uint32_t m = c.frame.add(0x00ff00, gpu_poly_mesh);
    c.frame.span(m, 5, 2, 7);
    c.probes = {{3, 5, 0x00ff00}, {4, 5, background}, {5, 5, 0x00ff00}, {2, 5, background}};
    cases.push_back(c);
  }
  {
    rule_case c{"the depth test withholds a shadow from its own batch's non-receivers", {}, {}};
    // Four pairs of columns differ in one thing each. `plain` shares batch 0 with the shadow and
    // does not take shadows, so it stays unshaded. The receiver flag or another batch number lifts
    // that and gives 0x404040 + 0x201008 = 0x605048. Columns 6 and 7 have no polygon at all, so
    // the depth test has nothing to withhold the shadow for and it falls on the background.
    const uint32_t plain = c.frame.add(0x808080, 0, 0);
    const uint32_t receiver = c.frame.add(0x808080, gpu_poly_takes_shadows, 0);
    const uint32_t other_batch = c.frame.add(0x808080, 0, 1);
    const uint32_t s = c.frame.add(0x402010, gpu_poly_shadow | gpu_poly_depth_test, 0);
    c.frame.span(plain, 6, 0, 1);
    c.frame.span(receiver, 6, 2, 3);
    c.frame.span(other_batch, 6, 4, 5);
    c.frame.span(s, 6, 0, 7);
    const uint32_t shaded = 0x01000000 | (half(0x808080) + half(0x402010));
    c.probes = {{1, 6, 0x808080},
                {2, 6, shaded},
                {5, 6, shaded},
                {7, 6, 0x01000000 | (half(0x402010) + half(background))}};
    cases.push_back(c);
  }
  {
    rule_case c{"meshes and lines cover pixels but stay out of the depth record", {}, {}};
    // The colour's owner and the depth record can name different polygons. In column 3 the line
    // owns the colour, but the record still holds the solid of the same batch beneath it, so the
    // shadow is withheld and 0xc0c0c0 stays. In column 0 the line is alone, leaves no record and
    // is shaded. The mesh sits in column 7 of row 7 because equal parity is what makes it cover
    // that pixel.
    const uint32_t solid = c.frame.add(0x808080, 0, 0);
    const uint32_t line = c.frame.add(0xc0c0c0, gpu_poly_line, 0);
    const uint32_t mesh = c.frame.add(0xa0a0a0, gpu_poly_mesh, 0);
    const uint32_t s = c.frame.add(0x402010, gpu_poly_shadow | gpu_poly_depth_test, 0);
    c.frame.span(line, 7, 0, 1);
    c.frame.span(solid, 7, 2, 5);
    c.frame.span(line, 7, 2, 3);  // over the solid, whose depth then withholds
    c.frame.span(mesh, 7, 7, 7);
    c.frame.span(s, 7, 0, 7);
    c.probes = {{0, 7, 0x01000000 | (half(0xc0c0c0) + half(0x402010))},
                {3, 7, 0xc0c0c0},
                {4, 7, 0x808080},
                {7, 7, 0x01000000 | (half(0xa0a0a0) + half(0x402010))}};
    cases.push_back(c);
  }
  {
    // Rows 1..6 are scanned; the centres 2.5, 3.5 and 4.5 lie in [2.5, 5.5).
    rule_case c{"an edge through the centre row: the upper end inside, the lower outside", {}, {}};
    // The numbers after the corners are the first row, the count of rows, the colour and the last
    // column and row of the clip. Columns follow the same half-open rule as rows: centre 1.5 is on
    // the left edge and inside, centre 6.5 on the right edge and outside, so columns 1 to 5 are
    // filled.
    c.frame.add_rows({1.5f, 6.5f, 6.5f, 1.5f}, {2.5f, 2.5f, 5.5f, 5.5f}, 1, 6, 0x0000ff, 7, 7);
    c.probes = {{1, 1, empty_pixel}, {1, 2, 0x0000ff}, {5, 3, 0x0000ff},  {6, 3, empty_pixel},
                {0, 3, empty_pixel}, {3, 4, 0x0000ff}, {3, 5, background}};
    cases.push_back(c);
  }
  {
    // Row 1's centre line crosses x = 0, 1.5, 6.5 and 8: runs 0..0 and 6..7.
    rule_case c{"a bow-tie gives two runs in its row's two slots", {}, {}};
    // The crossings pair up from the left as half-open runs. Row 1 has [0, 1.5) and [6.5, 8), so
    // column 1, centred on 1.5, is out and column 6, centred on 6.5, is in. Row 3 crosses at 0,
    // 3.5, 4.5 and 8, which leaves only column 3 empty.
    c.frame.add_rows({0.0f, 8.0f, 8.0f, 0.0f}, {0.0f, 8.0f, 0.0f, 8.0f}, 0, 8, 0xff0000, 7, 7);
    c.probes = {{0, 1, 0xff0000}, {1, 1, empty_pixel}, {5, 1, empty_pixel}, {6, 1, 0xff0000},
                {7, 1, 0xff0000}, {2, 3, 0xff0000},    {3, 3, empty_pixel}, {4, 3, 0xff0000}};
    cases.push_back(c);
  }
  return cases;
}

TEST_F(gpu3d_backend_test, pixel_rule_of_owners_depth_and_shadows) {
  for (const rule_case& c : rule_cases()) {
    std::vector<uint32_t> picture(8 * 8, empty_pixel);
    // 32 is 4 rows of 8 pixels: the lower half holds a drawn colour, so blends with the picture's
    // own contents can be probed beside the empty pixels above.
    std::fill(picture.begin() + 32, picture.end(), background);
    ASSERT_TRUE(draw(c.frame, picture, 8, 8, 0, 7)) << c.name;
    for (const probe& p : c.probes) {
      EXPECT_EQ(picture[p.y * 8 + p.x], p.expected)
          << c.name << " at (" << p.x << ", " << p.y << ")";
    }
  }
}

// Rows -7 to 2 are asked for, and only 0 to 2 exist. Row 1 has no span and row 2 has a single
// pixel, so rows written back at a wrong offset, or a blank row left out, would show in the
// comparison of the whole picture.
TEST_F(gpu3d_backend_test, a_read_back_from_a_negative_first_row_starts_at_row_0) {
  gpu_frame f;
  const uint32_t p = f.add(0x335577);
  f.span(p, 0, 0, 2);
  f.span(p, 2, 1, 1);
  std::vector<uint32_t> picture(4 * 4, empty_pixel);
  ASSERT_TRUE(draw(f, picture, 4, 4, -7, 2));
  const std::vector<uint32_t> expected = {0x335577,    0x335577,    0x335577,    empty_pixel,
                                          empty_pixel, empty_pixel, empty_pixel, empty_pixel,
                                          empty_pixel, 0x335577,    empty_pixel, empty_pixel,
                                          empty_pixel, empty_pixel, empty_pixel, empty_pixel};
  EXPECT_EQ(picture, expected);
}

TEST_F(gpu3d_backend_test, a_picture_5_wide_has_a_second_group_of_one_pixel) {
  gpu_frame f;
  const uint32_t p = f.add(0x0a0b0c);
  const uint32_t s = f.add(0x404040, gpu_poly_shadow);
  // Runs across the boundary between the first four columns and the fifth, while the shadow on row
  // 1 lies wholly in the fifth. Its blend over 0x010203 is 0x202020 + 0x000101 = 0x202121, marked
  // 0x01.
  f.span(p, 0, 3, 4);
  f.span(s, 1, 4, 4);
  std::vector<uint32_t> picture(5 * 2, 0x00010203);
  ASSERT_TRUE(draw(f, picture, 5, 2, 0, 1));
  const uint32_t blended = 0x01000000 | (half(0x404040) + half(0x00010203));
  const std::vector<uint32_t> expected = {0x00010203, 0x00010203, 0x00010203, 0x0a0b0c,   0x0a0b0c,
                                          0x00010203, 0x00010203, 0x00010203, 0x00010203, blended};
  EXPECT_EQ(picture, expected);
}

TEST_F(gpu3d_backend_test, a_frame_goes_to_the_device_in_one_submission) {
  gpu_frame f;
  f.span(f.add(0x123456), 1, 0, 3);
  // The frame mixes a ready span with a polygon whose spans the device must still work out, so
  // both stages are needed and must share the one submission.
  f.add_rows({0.5f, 4.5f, 4.5f, 0.5f}, {0.5f, 0.5f, 2.5f, 2.5f}, 0, 2, 0x654321, 7, 3);
  std::vector<uint32_t> picture(8 * 4, empty_pixel);
  const uint64_t before = gpu::submissions(dev);
  EXPECT_TRUE(draw(f, picture, 8, 4, 0, 3));
  EXPECT_EQ(gpu::submissions(dev) - before, 1u);
}

TEST_F(gpu3d_backend_test, frames_over_the_devices_limits_are_refused_and_left_to_the_cpu) {
  // Span slots whose buffer passes one binding's range, and a picture whose
  // per-pixel buffers do (a 16:9 picture at render scale 12).
  gpu_frame f;
  f.span(f.add(0x123456), 0, 0, 0);
  // Raises only the count of slots; the picture is small, so the refusal can come from nothing
  // else. It is set back to 0 below so that the next refusal depends on the picture's size alone
  // and the last draw can succeed.
  f.row_slots = 1u << 24;
  std::vector<uint32_t> small(16 * 16, empty_pixel);
  const uint64_t before = gpu::submissions(dev);
  EXPECT_FALSE(draw(f, small, 16, 16, 0, 15));
  EXPECT_EQ(gpu::submissions(dev), before);
  EXPECT_EQ(small, std::vector<uint32_t>(16 * 16, empty_pixel));
  f.row_slots = 0;
  // Left uninitialised but for one pixel: the refused draw touches none.
  const uint64_t pixels = 7944ull * 4608;
  // 36,605,952 pixels of 4 bytes are 146,423,808 bytes, above the 2^27 that Vulkan guarantees for
  // one storage binding. Plain `new` leaves them unwritten, where make_unique would fill them all
  // with zeros.
  const std::unique_ptr<uint32_t[]> large(new uint32_t[pixels]);
  large[0] = empty_pixel;
  // The byte count given is the true one, so the refusal is not for want of room. The span covers
  // pixel 0, the one pixel that was set and may be read afterwards.
  EXPECT_FALSE(backend->draw(f.polys.data(), 1, f.spans.data(), 1, 0, large.get(), 4 * pixels, 7944,
                             4608, 0, 4607, nullptr));
  EXPECT_EQ(large[0], empty_pixel);
  // The backend draws on afterwards.
  EXPECT_TRUE(draw(f, small, 16, 16, 0, 15));
  EXPECT_EQ(small[0], 0x123456u);
}

TEST_F(gpu3d_backend_test, rows_and_cpu_spans_share_one_frame) {
  gpu_frame f;
  const uint32_t cpu = f.add(0x010101);
  f.span(cpu, 0, 0, 7);
  f.span(cpu, 1, 0, 7);
  // Covers columns 0 to 3 of row 0 only, since the row centre 1.5 lies on its lower edge and is
  // outside. The next quad covers columns 4 to 7 of rows 0 and 1. Both were added after `cpu` and
  // so win over its spans, whichever road the spans came by.
  f.add_rows({0.5f, 4.5f, 4.5f, 0.5f}, {0.5f, 0.5f, 1.5f, 1.5f}, 0, 2, 0x020202, 7, 7);
  f.add_rows({4.5f, 8.5f, 8.5f, 4.5f}, {0.5f, 0.5f, 2.5f, 2.5f}, 0, 3, 0x030303, 7, 7);
  std::vector<uint32_t> picture(8 * 3, empty_pixel);
  ASSERT_TRUE(draw(f, picture, 8, 3, 0, 2));
  const std::vector<uint32_t> expected = {
      0x020202,    0x020202,    0x020202,    0x020202,    0x030303,    0x030303,
      0x030303,    0x030303,    0x010101,    0x010101,    0x010101,    0x010101,
      0x030303,    0x030303,    0x030303,    0x030303,    empty_pixel, empty_pixel,
      empty_pixel, empty_pixel, empty_pixel, empty_pixel, empty_pixel, empty_pixel};
  EXPECT_EQ(picture, expected);
}

// A random corner: mostly inside a small picture, on the half and quarter
// pixel now and then (centres and edges meet exactly there), a few as far
// out as `far`.
float random_coordinate(std::mt19937& random, float extent, float far) {
  // Reaches 6 pixels past both ends, so that many edges cross the picture's border and the clip.
  std::uniform_real_distribution<float> inside(-6.0f, extent + 6.0f);
  // One draw in eight goes to each special case and five in eight to the plain one. Rounding keeps
  // the value near where it fell: 3.3 becomes 3.5 on the half pixel and 3.25 on the quarter pixel.
  switch (random() % 8) {
    case 0:
      return std::round(inside(random) * 2.0f) * 0.5f;
    case 1:
      return std::round(inside(random) * 4.0f) * 0.25f;
    case 2:
      return std::uniform_real_distribution<float>(-far, far)(random);
    default:
      return inside(random);
  }
}

TEST_F(gpu3d_backend_test, rows_spans_equal_the_cpu_float_fill_over_random_quads) {
  // Each quad in a band of its own, clipped to a window inside the band, so
  // that no quad hides another's spans: drawn by the CPU's float fill and by
  // the rows kernel, every pixel of every band must agree.
  constexpr int32_t width = 61, band_height = 47, bands = 100;
  constexpr int32_t height = band_height * bands;
  // A fixed seed, set once outside the loop: every run starts from the same engine state, and each
  // of the three frames continues the sequence with new quads.
  std::mt19937 random(0x726f7773u);
  for (int frame = 0; frame < 3; ++frame) {
    bitmap_rgb32 cpu;
    cpu.resize(width, height);
    std::fill(cpu.pixels.begin(), cpu.pixels.end(), empty_pixel);
    render3d::raster_state shared;
    render3d::draw_context ctx;
    ctx.bitmap = &cpu;
    ctx.shared = &shared;
    ctx.hi_res_raster = true;
    ctx.scaled_picture = true;
    gpu_frame f;
    for (int32_t band = 0; band < bands; ++band) {
      // Given as first and last column, then first and last row. Band 0 keeps rows 2 to 44 and
      // band 1 rows 49 to 91, so four rows between neighbours must stay empty, and a span that
      // escapes its clip shows up there.
      const rectangle clip{3, 55, band * band_height + 2, band * band_height + 44};
      ctx.clip = clip;
      ctx.line_clip = clip;
      const float top = static_cast<float>(band * band_height);
      render3d::point corners[4];
      float x[4], y[4];
      for (int i = 0; i < 4; ++i) {
        // Columns as far out as int32's range and beyond, rows within it.
        corners[i].sx = x[i] = random_coordinate(random, width, 4.0e9f);
        // One value goes to both fills, so they start from identical float bits; `top` is added
        // before it is stored, not once on each road. Rows stay within a few million because they
        // are converted to int32 below, where a float out of range would be undefined behaviour.
        corners[i].sy = y[i] = random_coordinate(random, band_height, 4.0e6f) + top;
      }
      // Different in each band, and at most 0x010203 x 100 = 6,605,100, which still fits in 24
      // bits. A span that lands in the wrong band therefore has the wrong colour as well as the
      // wrong place.
      const uint32_t colour = 0x010203u * static_cast<uint32_t>(band + 1);
      render3d::quad q;
      q.p0 = &corners[0];
      q.p1 = &corners[1];
      q.p2 = &corners[2];
      q.p3 = &corners[3];
      render3d::fill_quad_float(ctx, q, colour);
      // The rows the batch builder hands over: the clipped row range.
      const float y_min = std::min({y[0], y[1], y[2], y[3]});
      const float y_max = std::max({y[0], y[1], y[2], y[3]});
      // The first row whose centre is at or below the top edge, and the last whose centre is
      // strictly above the bottom edge. For y from 2.5 to 5.5 this gives rows 2 to 4, which agrees
      // with the half-open rule. A quad wholly outside its clip ends with `last` before `first`,
      // and the max with 0 then hands over no rows.
      const int32_t first = std::max<int32_t>(clip.min_y, std::ceil(y_min - 0.5f));
      const int32_t last = std::min<int32_t>(clip.max_y, std::ceil(y_max - 0.5f) - 1);
      const uint32_t index =
          f.add_rows(x, y, first, std::max(0, last - first + 1), colour, clip.max_x, clip.max_y);
      // add_rows takes only the clip's far corner, so the near one is set on the record
      // afterwards. It has to be done before the draw, or the kernel would fill columns that the
      // CPU's clip cuts off.
      f.polys[index].clip_min_x = clip.min_x;
      f.polys[index].clip_min_y = clip.min_y;
    }
    std::vector<uint32_t> gpu(width * height, empty_pixel);
    ASSERT_TRUE(draw(f, gpu, width, height, 0, height - 1));
    int differing = 0;
    // Stops after eight differences in a frame, enough to show a pattern without flooding the log.
    // The index is taken apart as row, then band: 3054 is row 50, column 4, which is band 1 at (4,
    // 3).
    for (int32_t i = 0; i < width * height && differing < 8; ++i) {
      if (gpu[i] != cpu.pixels[i]) {
        ADD_FAILURE() << "frame " << frame << ", band " << i / width / band_height << " pixel ("
                      << i % width << ", " << i / width % band_height << "): GPU " << std::hex
                      << gpu[i] << ", CPU " << cpu.pixels[i];
        differing += 1;
      }
    }
  }
}

TEST_F(gpu3d_backend_test, frames_of_any_records_draw_only_inside_the_picture) {
  // Spans naming polygons that do not exist, rows and columns far outside
  // the picture, row polygons with corners that are not numbers: the frame
  // draws or is refused, the device writes nowhere else, and the next frame
  // draws as if nothing had happened.
  std::mt19937 random(0x62616473u);
  const auto any_int = [&] { return static_cast<int32_t>(random()); };
  const auto any_float = [&] {
    const float specials[] = {NAN, INFINITY, -INFINITY, 3.0e38f, -1.0e9f, 0.5f};
    return random() % 3 == 0 ? specials[random() % 6]
                             : std::uniform_real_distribution<float>(-40.0f, 60.0f)(random);
  };
  for (int frame = 0; frame < 6; ++frame) {
    gpu_frame f;
    for (int i = 0; i < 40; ++i) {
      // The remainder of a negative number is negative in C++, so the last argument runs from -2
      // to 2 and includes values that cannot index a batch.
      const uint32_t p = f.add(random() & 0xffffff, random() & 0x3f, any_int() % 3);
      // About half of these spans name a random 32-bit polygon number, with rows and columns
      // mostly near the picture. The span after it names a real polygon, but its row and columns
      // may be any int32.
      f.span(random() % 2 ? p : static_cast<uint32_t>(random()), any_int() % 40, any_int() % 40,
             any_int() % 60);
      f.span(p, any_int(), any_int(), any_int());
      float x[4], y[4];
      for (int k = 0; k < 4; ++k) {
        x[k] = any_float();
        y[k] = any_float();
      }
      const uint32_t r = f.add_rows(x, y, any_int() % 30, random() % 30, random() & 0xffffff,
                                    any_int() % 50, any_int() % 50);
      f.polys[r].clip_min_x = any_int() % 50;
      f.polys[r].flags |= random() & 0x2f;
    }
    std::vector<uint32_t> picture(24 * 20, empty_pixel);
    // The result is left unchecked because either answer is allowed, and so is the picture. The
    // row range is random too, from -24 to 24 at each end, so it may be reversed or begin above
    // the picture.
    draw(f, picture, 24, 20, any_int() % 25, any_int() % 25);
  }
  gpu_frame plain;
  // Row 19, column 23 is the last pixel of the 24 x 20 picture, index 479. Comparing the whole
  // picture also shows whether anything from the random frames was carried over.
  plain.span(plain.add(0x0c0d0e), 19, 23, 23);
  std::vector<uint32_t> picture(24 * 20, empty_pixel);
  ASSERT_TRUE(draw(plain, picture, 24, 20, 0, 19));
  std::vector<uint32_t> expected(24 * 20, empty_pixel);
  expected.back() = 0x0c0d0e;
  EXPECT_EQ(picture, expected);
}

// ---- traced read-backs

// A traced frame: one receiving polygon whose receiver asks for nothing the
// rays could change, so its picture is the polygon's colour.
struct traced_frame {
  gpu_frame frame;
  std::vector<int32_t> receiver_of;
  std::vector<raytrace::receiver> receivers = std::vector<raytrace::receiver>(1);
  std::vector<raytrace::batch_constants> batches = std::vector<raytrace::batch_constants>(1);

  traced_frame() {
    const uint32_t p = frame.add(0x5a6b7c);
    frame.span(p, 1, 0, 5);
    receiver_of = {0};
  }
  // The scene only borrows: its pointers lead into this object's vectors, so it must not outlive
  // the frame, and resizing a vector makes an earlier scene stale. Building it anew for each draw
  // lets a test change a receiver in between.
  render3d::tracing_scene scene() const {
    render3d::tracing_scene s;
    s.receiver_indices = receiver_of.data();
    s.receivers = receivers.data();
    s.receiver_count = receivers.size();
    s.batches = batches.data();
    s.batch_count = batches.size();
    s.shadows_on = 1;
    return s;
  }
};

class gpu3d_traced_test : public kx_test::gpu3d_test {
 protected:
  void SetUp() override {
    gpu3d_test::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only. Without this
    // check the code would go on to call a backend that may not have been made.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(backend->prepare_tracing());
  }
  // GPU submissions a traced read-back of `f` takes; its picture in `picture`.
  uint64_t submissions_of(const traced_frame& f, std::vector<uint32_t>& picture) {
    // Emptied every time, so that a read-back that needs no GPU work must still write the whole
    // result and cannot pass on what the last call left in the vector.
    picture.assign(8 * 4, empty_pixel);
    const uint64_t before = gpu::submissions(dev);
    EXPECT_TRUE(backend->draw_traced(f.frame.polys.data(), f.frame.polys.size(),
                                     f.frame.spans.data(), f.frame.spans.size(), 0, picture.data(),
                                     picture.size() * 4, 8, 4, 0, 3, f.scene(), nullptr));
    return gpu::submissions(dev) - before;
  }
};

TEST_F(gpu3d_traced_test, tracing_is_prepared_once_with_both_roads_on_a_shared_device) {
  EXPECT_TRUE(backend->can_trace());
  EXPECT_TRUE(backend->can_trace_into());
  // SetUp has prepared tracing already; asking again must answer true as well.
  EXPECT_TRUE(backend->prepare_tracing());
}

TEST_F(gpu3d_traced_test, a_repeated_traced_read_back_is_composed_without_gpu_work) {
  traced_frame f;
  std::vector<uint32_t> first, again;
  EXPECT_EQ(submissions_of(f, first), 1u);
  // Column 2 of row 1, inside the frame's only span. This ties the first picture to a known
  // colour, since the later checks only compare pictures with this one.
  EXPECT_EQ(first[8 + 2], 0x5a6b7cu);
  EXPECT_EQ(submissions_of(f, again), 0u);
  EXPECT_EQ(again, first);

  // Any byte of any input, an untraced read-back in between, or repeated
  // passes make the GPU draw again.
  f.receivers[0].triangles[1].s0[0] = 1.0f;
  EXPECT_EQ(submissions_of(f, again), 1u);
  // The changed frame is now the remembered one, so its own repeat is free again.
  EXPECT_EQ(submissions_of(f, again), 0u);
  std::vector<uint32_t> plain(8 * 4, empty_pixel);
  // Same polygons and spans, but without tracing. The traced result must not be reused after it,
  // even though the traced inputs are unchanged.
  ASSERT_TRUE(draw(f.frame, plain, 8, 4, 0, 3));
  EXPECT_EQ(submissions_of(f, again), 1u);
  EXPECT_EQ(again, first);
  // With 2 passes the work still goes in one submission, but nothing is reused, so both calls
  // draw. After the return to 1 the first call draws once more and only the second is free.
  backend->repeat = 2;
  EXPECT_EQ(submissions_of(f, again), 1u);
  EXPECT_EQ(submissions_of(f, again), 1u);
  backend->repeat = 1;
  EXPECT_EQ(submissions_of(f, again), 1u);
  EXPECT_EQ(submissions_of(f, again), 0u);
  EXPECT_EQ(again, first);
}

// ---- the target road

struct rgba {
  uint8_t r, g, b, a;
  bool operator==(const rgba&) const = default;
};

// Lets a failed comparison print the channels. The int conversions matter because a uint8_t would
// be streamed as a character.
std::ostream& operator<<(std::ostream& out, const rgba& v) {
  return out << '(' << int{v.r} << ", " << int{v.g} << ", " << int{v.b} << ", " << int{v.a} << ')';
}

// On a target, alpha tells the kinds of texel apart: 0 for a drawn colour, 128 for a shadow over
// nothing and 255 for empty. The colour's top byte is dropped by the casts, so the marks of the
// read-back codes have no place here.
rgba drawn(uint32_t colour) {
  return {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
          static_cast<uint8_t>(colour), 0};
}

constexpr rgba empty_texel{0, 0, 0, 255};

// A shadow over nothing: its half colour widened by 255/127, alpha 128/255,
// through the 8-bit store.
rgba shadow_texel(uint32_t colour) {
  // half() leaves at most 0x7f in each channel and clears the top byte, so `h >> 16` is the red
  // half alone. For 0xfe4002 the halves are 0x7f, 0x20 and 0x01, and 0x7f widens to the full 255.
  const uint32_t h = half(colour);
  return {widened_shadow_channel(h >> 16), widened_shadow_channel((h >> 8) & 0xff),
          widened_shadow_channel(h & 0xff), 128};
}

TEST_F(gpu3d_backend_test, target_texels_follow_the_target_rule) {
  ASSERT_TRUE(backend->make_targets(8, 6, 2));
  gpu_frame f;
  const uint32_t o = f.add(0x112233);
  // Over `o` the halves add up to 0x081119 + 0x7f2001 = 0x87311a, stored as an ordinary drawn
  // texel. Columns 4 and 5 have no polygon beneath and keep the shadow's own form, for the blend
  // with whatever lies behind the target.
  const uint32_t s = f.add(0xfe4002, gpu_poly_shadow);
  f.span(o, 0, 0, 3);
  f.span(o, 1, 0, 3);
  f.span(s, 1, 2, 5);
  f.span(o, 5, 0, 7);  // beyond the last row: the row stays empty
  ASSERT_TRUE(backend->draw_into(f.polys.data(), f.polys.size(), f.spans.data(), f.spans.size(), 0,
                                 8, 6, 0, 4, 1));
  const std::vector<uint8_t> bytes = read_target(dev, backend->target(1));
  ASSERT_EQ(bytes.size(), 8u * 6 * 4);
  const auto at = [&](int x, int y) {
    const uint8_t* p = &bytes[(y * 8 + x) * 4];
    return rgba{p[0], p[1], p[2], p[3]};
  };
  struct row {
    int x, y;
    rgba expected;
  };
  const row rows[] = {
      {0, 0, drawn(0x112233)},
      {1, 1, drawn(0x112233)},
      {3, 1, drawn(half(0x112233) + half(0xfe4002))},
      {5, 1, shadow_texel(0xfe4002)},
      {6, 1, empty_texel},
      {0, 2, empty_texel},
      {3, 5, empty_texel},
  };
  for (const row& r : rows) EXPECT_EQ(at(r.x, r.y), r.expected) << r.x << ", " << r.y;
}

TEST_F(gpu3d_backend_test, targets_are_made_once_per_size_and_count) {
  ASSERT_TRUE(backend->make_targets(8, 6, 2));
  // The version is how a holder of target pointers can tell that they were replaced. Asking for
  // the same size and count again leaves it alone, a refused request leaves it and the textures
  // alone, and only the change to 10 x 6 with 3 targets moves it, by one.
  const uint64_t version = backend->targets_version();
  gpu::texture* first = backend->target(0);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(backend->target(1), nullptr);
  EXPECT_EQ(backend->target(-1), nullptr);
  EXPECT_EQ(backend->target(2), nullptr);
  EXPECT_TRUE(backend->make_targets(8, 6, 2));
  EXPECT_EQ(backend->targets_version(), version);
  EXPECT_FALSE(backend->make_targets(8, 6, 0));
  EXPECT_FALSE(backend->make_targets(0, 6, 2));
  EXPECT_EQ(backend->target(0), first);
  EXPECT_TRUE(backend->make_targets(10, 6, 3));
  EXPECT_EQ(backend->targets_version(), version + 1);
  EXPECT_NE(backend->target(2), nullptr);
  EXPECT_EQ(gpu::texture_width(backend->target(2)), 10u);
}

TEST_F(gpu3d_backend_test, target_draws_check_size_and_index_and_empty_the_whole_target) {
  ASSERT_TRUE(backend->make_targets(8, 6, 2));
  gpu_frame f;
  f.span(f.add(0x445566), 2, 0, 7);
  const auto draw_into = [&](uint64_t count, int32_t w, int32_t h, int32_t index) {
    return backend->draw_into(f.polys.data(), count, f.spans.data(), f.spans.size(), 0, w, h, 0, 5,
                              index);
  };
  // A draw must name the targets' exact size and an index from 0 to 1; one row or one column too
  // many is already refused.
  EXPECT_FALSE(draw_into(1, 8, 7, 0));
  EXPECT_FALSE(draw_into(1, 9, 6, 0));
  EXPECT_FALSE(draw_into(1, 8, 6, 2));
  EXPECT_FALSE(draw_into(1, 8, 6, -1));
  ASSERT_TRUE(draw_into(1, 8, 6, 0));
  // Byte 67 is the alpha of the texel at (0, 2), and 0 there means drawn. This makes sure there is
  // something to clear before the next step.
  EXPECT_EQ(read_target(dev, backend->target(0))[2 * 8 * 4 + 3], 0);  // drawn
  // With no polygons a target draw still runs and empties every texel, whereas a read-back with
  // none leaves the caller's picture as it was. Otherwise the previous frame would stay on the
  // target.
  ASSERT_TRUE(draw_into(0, 8, 6, 0));
  const std::vector<uint8_t> bytes = read_target(dev, backend->target(0));
  ASSERT_EQ(bytes.size(), 8u * 6 * 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    ASSERT_EQ((rgba{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]}), empty_texel) << i / 4;
  }
}

TEST_F(gpu3d_backend_test, a_backend_on_its_own_device_has_no_target_road) {
  // Made without the rig's shared device. Target requests are refused or answer null here, while a
  // read-back needs only the caller's memory and still works: 2 x 2 pixels in 16 bytes.
  auto own = gpu3d_backend::make_gpu3d_sdlgpu("vulkan", kx_test::gpu_validation_wanted());
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->make_targets(8, 6, 1));
  EXPECT_EQ(own->target(0), nullptr);
  EXPECT_FALSE(own->can_trace_into());
  gpu_frame f;
  f.span(f.add(0x010203), 0, 0, 0);
  std::vector<uint32_t> picture(4, empty_pixel);
  EXPECT_TRUE(
      own->draw(f.polys.data(), 1, f.spans.data(), 1, 0, picture.data(), 16, 2, 2, 0, 1, nullptr));
  EXPECT_EQ(picture[0], 0x010203u);
}

}  // namespace
