// The GPU compositor on our Vulkan renderer: the self test, the renderers it
// refuses, the texture limit, clip columns, transparency bytes, uploads by
// dirty rectangle and version, the sky's background texture and its
// adoption by the sky slot, and the scaling down.
#include "host/compositor/gpu_compositor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/switches/switch_record.h"
#include "host/display/cabinet_display.h"
#include "host/render/sdl2_renderer.h"
#include "host/render/vk_renderer.h"
#include "support/gpu_device.h"
#include "tests/host/compositor/compositor_fixture.h"
#include "video/sky/sky.h"

namespace {

using kx_test::compositor_test;
using kx_test::part_picture;
using kx_test::whole_placement;

// The self test draws with the compositor's own textures, so it must leave none behind:
// picture_texture is null afterwards, and the second run cannot lean on what the first one made.
TEST_F(compositor_test, passes_its_self_test_on_our_vulkan_renderer) {
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
  std::string error;
  EXPECT_TRUE(compositor.self_test(error)) << error;
  EXPECT_EQ(compositor.picture_texture(), nullptr) << "the test's textures are released";
  // A second run starts from nothing again and agrees with the first.
  EXPECT_TRUE(compositor.self_test(error)) << error;
}

// Needs no Vulkan device, so it does not use the fixture. The name is checked first, so that the
// refusal is known to concern the software renderer.
TEST(gpu_compositor, refuses_sdls_software_renderer) {
  std::unique_ptr<kxr::sdl2_renderer> software = kxr::sdl2_renderer::create_offscreen(64, 48);
  ASSERT_NE(software, nullptr) << SDL_GetError();
  ASSERT_STREQ(software->name(), "software");
  gpu_compositor compositor;
  EXPECT_FALSE(compositor.attach(*software, host_switches{}));
}

// A session cabinet's choice: the switches and the renderer first, then
// the self test, whose failure is logged once with its reason.
TEST_F(compositor_test, a_cabinet_composes_on_the_gpu_unless_a_switch_or_its_test_says_no) {
  // The unchecked rows show what `checked` changes: without it the failure switch has no effect,
  // yet the last row, also unchecked, is still rejected for its 300x20 part. A gpu_max of 0 marks
  // a row that sets no limit.
  struct case_ {
    const char* what;
    bool fail_compose, cpu_2d, checked;
    long gpu_max;
    bool composes;
  } cases[] = {
      {"plainly", false, false, true, 0, true},
      {"KX_TEST_FAIL_COMPOSE, checked", true, false, true, 0, false},
      {"KX_TEST_FAIL_COMPOSE, not checked", true, false, false, 0, true},
      {"KX_CPU_2D", false, true, false, 0, false},
      {"a limit its test cannot keep", false, false, false, 256, false},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    host_switches switches;
    switches.test_fail_compose = c.fail_compose;
    switches.cpu_2d = c.cpu_2d;
    // Left alone for 0, so that those rows keep the switch's default instead of asking for a limit
    // of zero.
    if (c.gpu_max) switches.gpu_max = c.gpu_max;
    gpu_compositor compositor;
    testing::internal::CaptureStderr();
    EXPECT_EQ(try_gpu_composition(compositor, *renderer, c.checked, switches), c.composes);
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string rejected =
        "two cabinets: compositor rejected gpu (couldn't put the picture together (a 300x20 part "
        "is larger than this GPU's 256))\n";
    // Looks for the text both ways: the limit row must log it, and the other rows, including those
    // refused for another reason, must not.
    EXPECT_EQ(told.find(rejected) != std::string::npos, c.gpu_max != 0) << told;
    compositor.release();
  }
  std::unique_ptr<kxr::sdl2_renderer> software = kxr::sdl2_renderer::create_offscreen(64, 48);
  ASSERT_NE(software, nullptr);
  gpu_compositor compositor;
  EXPECT_FALSE(try_gpu_composition(compositor, *software, false, host_switches{}));
}

TEST_F(compositor_test, a_part_or_picture_over_the_texture_limit_is_refused_before_drawing) {
  host_switches switches;
  switches.gpu_max = 256;
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, switches));
  EXPECT_EQ(compositor.texture_limit(), 256);
  std::string error;
  // The self test has a part 300 wide, over the limit of 256. textures_made staying 0 shows that
  // the size is checked before a texture is created.
  EXPECT_FALSE(compositor.self_test(error));
  EXPECT_EQ(error,
            "couldn't put the picture together (a 300x20 part is larger than this GPU's 256)");
  EXPECT_EQ(compositor.textures_made, 0u);

  // 252 x 144 fits within 256 both ways, so the same parts compose here and fail below only
  // because the picture grows to 300 wide.
  part_picture small(252, 144, 0x00405060);
  picture::gpu_parts parts;
  parts.slots[0] = small.slot(1);
  parts.placements = {whole_placement(0, 252, 144)};
  EXPECT_TRUE(compositor.compose(parts, 252, 144, kxr::scale_mode::nearest)) << SDL_GetError();
  EXPECT_FALSE(compositor.compose(parts, 300, 144, kxr::scale_mode::nearest));
  EXPECT_STREQ(SDL_GetError(), "a 300x144 picture is larger than this GPU's 256");
  compositor.release();
}

TEST_F(compositor_test, clip_columns_bound_a_placement) {
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
  part_picture red(252, 144, 0x00ff0000);
  picture::gpu_parts parts;
  parts.slots[0] = red.slot(1);
  // Lies under the clipped part, so that columns the clip leaves out show white rather than
  // whatever the target held.
  const picture::part_placement white = kx_test::solid_fill(0xffffff, 252, 144);
  picture::part_placement clipped = whole_placement(0, 252, 144);
  clipped.clip_x0 = 30;
  clipped.clip_x1 = 222;
  parts.placements = {white, clipped};
  const std::vector<uint32_t> got = compose_and_read(compositor, parts, 252, 144);
  ASSERT_EQ(got.size(), 252u * 144u);
  // Samples both sides of each bound. The left one is inclusive and the right one exclusive: 29 is
  // white, 30 and 221 are red, 222 is white again.
  for (int y : {0, 71, 143})
    for (int x : {0, 29, 30, 221, 222, 251})
      EXPECT_EQ(got[static_cast<size_t>(y) * 252 + x], x >= 30 && x < 222 ? 0xff0000u : 0xffffffu)
          << x << "," << y;
  compositor.release();
}

// Transparency byte 0xff leaves the picture below, 0 replaces it, 0x80 blends
// within rounding of the CPU's rule.
TEST_F(compositor_test, a_parts_transparency_byte_keeps_replaces_or_blends) {
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
  // The top byte is the transparency. The first texel carries a colour that must not show, and the
  // last is black, so its blend with the white below darkens it.
  const uint32_t texels[3] = {0xff123456u, 0x00abcdefu, 0x80000000u};
  part_picture columns(3, 1, 0);
  for (int x = 0; x < 3; ++x) columns.pixels[static_cast<size_t>(x)] = texels[x];
  picture::gpu_parts parts;
  parts.slots[0] = columns.slot(1);
  const picture::part_placement white = kx_test::solid_fill(0xffffff, 30, 4);
  picture::part_placement over = whole_placement(0, 3, 1);
  // Three texels over 30 columns give each one ten: 0 to 9, 10 to 19 and 20 to 29. Columns 5, 15
  // and 25 read below lie well inside them, and the helper's default nearest mode does not mix
  // neighbours.
  over.dst_w = 30;
  over.dst_h = 4;
  parts.placements = {white, over};
  const std::vector<uint32_t> got = compose_and_read(compositor, parts, 30, 4);
  ASSERT_EQ(got.size(), 120u);
  EXPECT_EQ(got[5], 0xffffffu);
  EXPECT_EQ(got[15], 0xabcdefu);
  // The expected blend comes from the CPU's compose_pixel for the same parts and position, and the
  // two must be equal.
  EXPECT_EQ(got[25], picture::compose_pixel(parts, 25, 0, -1));
  compositor.release();
}

// After a whole first upload, only slot 7's dirty rectangles reach its
// texture: a change outside them stays unseen.
TEST_F(compositor_test, only_the_3d_slots_dirty_rectangles_are_uploaded) {
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
  part_picture three_d(64, 32, 0x00102030);
  picture::gpu_parts parts;
  // The slot points at the part's own pixels, so writing to them later changes what an upload
  // would read without a new slot being made.
  parts.slots[7] = three_d.slot(0);
  parts.full_3d_upload = true;
  parts.placements = {whole_placement(7, 64, 32)};
  ASSERT_EQ(compose_and_read(compositor, parts, 64, 32).size(), 64u * 32u);
  const uint64_t uploaded = compositor.pixels_uploaded;

  // Changes every pixel but reports only two rectangles, so the old colour outside them proves
  // that the rest was not sent.
  for (uint32_t& p : three_d.pixels) p = 0x00c0ffee;
  parts.full_3d_upload = false;
  // Left, top, right and bottom, the last two exclusive. The first covers 8 x 8 = 64 pixels and
  // the second 24 x 12 = 288, so 352 of the 2048 go up.
  parts.dirty_rects = {{4, 2, 12, 10}, {40, 20, 64, 32}};
  const std::vector<uint32_t> got = compose_and_read(compositor, parts, 64, 32);
  ASSERT_EQ(got.size(), 64u * 32u);
  EXPECT_EQ(compositor.pixels_uploaded - uploaded, 8u * 8u + 24u * 12u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      // The second rectangle reaches the picture's right and bottom edges, so it needs no upper
      // bounds here.
      const bool inside = (x >= 4 && x < 12 && y >= 2 && y < 10) || (x >= 40 && y >= 20);
      ASSERT_EQ(got[static_cast<size_t>(y) * 64 + x], inside ? 0xc0ffeeu : 0x102030u)
          << x << "," << y;
    }
  // Other slots go up whole, and only when their version moves.
  part_picture layer(64, 32, 0x00ff00ff);
  // From here only the upload counter is checked. The new layer goes first in the placements,
  // under slot 7's opaque part, so the picture would not show it. With the dirty rectangles
  // cleared, slot 7 adds nothing to the count.
  parts.slots[0] = layer.slot(5);
  parts.dirty_rects.clear();
  parts.placements.insert(parts.placements.begin(), whole_placement(0, 64, 32));
  compose_and_read(compositor, parts, 64, 32);
  const uint64_t with_layer = compositor.pixels_uploaded;
  compose_and_read(compositor, parts, 64, 32);
  EXPECT_EQ(compositor.pixels_uploaded, with_layer);
  // The pixels are the same as before; the changed version alone causes the whole 64 x 32 upload.
  parts.slots[0].version = 6;
  compose_and_read(compositor, parts, 64, 32);
  EXPECT_EQ(compositor.pixels_uploaded - with_layer, 64u * 32u);
  compositor.release();
}

// Level 1 is refused and leaves the targets as they are; level 3 resolves
// through a target of twice the size, and blocks of three pixels come out
// as their colour.
TEST_F(compositor_test, scales_down_at_levels_2_and_3_only) {
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
  part_picture blocks(4, 2, 0);
  const uint32_t colours[8] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0x00ffffff,
                               0x00808080, 0x00ffff00, 0x0000ffff, 0x00000000};
  for (int i = 0; i < 8; ++i) blocks.pixels[static_cast<size_t>(i)] = colours[i];
  picture::gpu_parts parts;
  parts.slots[0] = blocks.slot(1);
  picture::part_placement p = whole_placement(0, 4, 2);
  // Each of the 4 x 2 texels becomes a 3 x 3 block of the 12 x 6 picture, so reducing it to 4 x 2
  // should bring back one pixel per block.
  p.dst_w = 12;
  p.dst_h = 6;
  parts.placements = {p};
  ASSERT_TRUE(compositor.compose(parts, 12, 6, kxr::scale_mode::linear)) << SDL_GetError();
  // Taken after composing, so that the picture's own textures are not counted among those
  // scale_down makes.
  const uint32_t made = compositor.textures_made;
  EXPECT_FALSE(compositor.scale_down(1, 12, 6));
  EXPECT_EQ(compositor.downscaled_texture(), nullptr);
  EXPECT_EQ(compositor.textures_made, made);

  ASSERT_TRUE(compositor.scale_down(3, 4, 2)) << SDL_GetError();
  EXPECT_EQ(compositor.textures_made, made + 2) << "the downscale target and the 2w x 2h one";
  ASSERT_NE(compositor.downscaled_texture(), nullptr);
  // The reduced picture is read by making it the render target. The row pitch of 16 bytes is 4
  // pixels of 4 bytes. The target is set back to null afterwards because later tests share this
  // renderer.
  ASSERT_TRUE(renderer->set_target(compositor.downscaled_texture()));
  std::vector<uint32_t> small(8);
  ASSERT_TRUE(renderer->read_pixels(nullptr, kxr::pixel_format::argb8888, small.data(), 16));
  ASSERT_TRUE(renderer->set_target(nullptr));
  // The colours need only come back close: a channel may be off by up to 48, and the top byte is
  // not compared.
  for (int i = 0; i < 8; ++i)
    EXPECT_LE(kx_test::largest_channel_difference(small[static_cast<size_t>(i)], colours[i]), 48)
        << i << ": " << std::hex << small[static_cast<size_t>(i)];
  ASSERT_TRUE(compositor.scale_down(2, 6, 3)) << SDL_GetError();
  compositor.release();
}

// The budget of 0x300000 pixels takes a 4096 x 768 sky in one call and an
// 8192 x 768 one in two; a finished background becomes the sky slot's
// texture without another upload (once the picture's size is settled).
TEST_F(compositor_test, fills_the_background_in_slices_and_hands_it_to_the_sky_slot) {
  struct sky_case {
    int width;
    int calls;
  };
  // The budget is 3145728 pixels. At 4096 wide that is 768 rows, the whole sky; at 8192 it is 384
  // rows, half of it.
  for (const sky_case c : {sky_case{4096, 1}, sky_case{8192, 2}}) {
    SCOPED_TRACE(c.width);
    gpu_compositor compositor;
    ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
    part_picture sky(c.width, 768, 0x00336699);
    // The first row has a colour of its own, so the picture's top and bottom rows can show that
    // the sky arrived the right way up.
    for (int x = 0; x < c.width; ++x) sky.pixels[static_cast<size_t>(x)] = 0x00ff8800;
    const sky::sky_picture_view view{sky.pixels.data(), sky.width, sky.height, sky.width, 77};
    // A picture of a new size starts with every texture new, the background's too.
    ASSERT_TRUE(compositor.compose(picture::gpu_parts{}, 64, 48, kxr::scale_mode::nearest));
    // Goes one call past the finish, when nothing more may be uploaded. For the 8192 sky the
    // expected rows are 384, 768 and 768. The compositor is new and the empty parts above upload
    // nothing, so the counter holds the background's pixels alone.
    for (int call = 1; call <= c.calls + 1; ++call) {
      compositor.upload_background(view, 0x300000);
      const uint64_t rows = std::min(768, call * (0x300000 / c.width));
      EXPECT_EQ(compositor.pixels_uploaded, rows * static_cast<uint64_t>(c.width)) << call;
    }
    picture::gpu_parts parts;
    // Carries the same version, 77, as the view that was uploaded, which marks the slot as the
    // same sky. The picture also keeps its 64 x 48 size, since a new size would start the textures
    // afresh.
    parts.slots[6] = sky.slot(77);
    picture::part_placement p = whole_placement(6, 64, 48);
    p.dst_w = 64;
    p.dst_h = 48;
    parts.placements = {p};
    const uint64_t before = compositor.pixels_uploaded;
    const std::vector<uint32_t> got = compose_and_read(compositor, parts, 64, 48);
    EXPECT_EQ(compositor.pixels_uploaded, before) << "the slot took the background as it is";
    ASSERT_EQ(got.size(), 64u * 48u);
    EXPECT_EQ(got[0], 0xff8800u);
    EXPECT_EQ(got[64 * 47], 0x336699u);
    compositor.release();
  }
}

}  // namespace
