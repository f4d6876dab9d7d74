// The flush on the CPU: its bookkeeping, the shadow-depth pass over several
// flushes with its owner stamps, and the overlay pass of the picture parts.
#include <gtest/gtest.h>

#include "raster_rig.h"

namespace {

using kx_test::box_quad;
using kx_test::raster_rig;

constexpr uint32_t empty = picture::pixel_empty;

TEST(rasteriser, a_flush_keeps_the_view_clip_and_counts_what_it_drew) {
  raster_rig r(1);
  render3d::renderer_state& renderer = r.rig.renderer;
  const render3d::view_t before = *renderer.view;
  r.flush({});  // nothing pending: nothing drawn, nothing counted
  EXPECT_EQ(renderer.raster.quads_drawn, 0);
  EXPECT_GT(renderer.raster.dirty_rows.first, renderer.raster.dirty_rows.last);

  const rectangle clip{0, 495, 20, 29};
  r.flush({box_quad(10, 10, 40, 40, 0x00ff0000)}, &clip);
  EXPECT_EQ(renderer.raster.quads_drawn, 1);
  EXPECT_EQ(renderer.raster.dirty_rows.first, 20);
  EXPECT_EQ(renderer.raster.dirty_rows.last, 29);
  EXPECT_EQ(r.bitmap.row(19)[20], empty);
  EXPECT_EQ(r.bitmap.row(20)[20], 0x00ff0000u);
  EXPECT_EQ(r.bitmap.row(30)[20], empty);
  EXPECT_EQ(renderer.view->clip_min_y, before.clip_min_y);
  EXPECT_EQ(renderer.view->clip_max_y, before.clip_max_y);
  EXPECT_GE(renderer.raster.raster_ms, 0.0);

  // An empty view draws nothing.
  renderer.view->clip_max_y = -1;
  r.clear();
  r.flush({box_quad(10, 10, 40, 40, 0x00ff0000)});
  EXPECT_EQ(r.bitmap.row(20)[20], empty);
}

TEST(rasteriser, shadows_fall_on_the_ground_and_earlier_flushes_but_not_on_cars) {
  raster_rig r(3);
  r.rig.presentation.shadow_receiver_bound = 0x100;
  render3d::renderer_state& renderer = r.rig.renderer;
  // An earlier flush (a car polygon) at x 0..29.
  r.flush({box_quad(0, 0, 30, 30, 0x00200000, 0x400, 5)});
  // Ground at x 30..59 and a car at x 60..89, then a shadow over all of it and
  // over empty pixels at x 90..119.
  const uint32_t shadow = 0x01404040;
  r.flush({box_quad(30, 0, 60, 30, 0x00004000, 0x10, 9),
           box_quad(60, 0, 90, 30, 0x00000040, 0x200, 8),
           box_quad(0, 0, 120, 30, shadow, 0x800, 1)});
  const auto blend = [&](uint32_t below) {
    return (render3d::half_colour(below) + render3d::half_colour(shadow)) | 0x01000000u;
  };
  EXPECT_EQ(r.bitmap.row(10)[10], blend(0x00200000));  // earlier flush
  EXPECT_EQ(r.bitmap.row(10)[40], blend(0x00004000));  // ground of this flush
  EXPECT_EQ(r.bitmap.row(10)[70], 0x00000040u);        // a car of this flush
  EXPECT_EQ(r.bitmap.row(10)[100], render3d::half_colour(shadow) | 0xfd000000u);
  EXPECT_EQ(renderer.raster.marker_rows.first, 0);
  EXPECT_EQ(renderer.raster.marker_rows.last, 29);
  EXPECT_EQ(renderer.raster.shadow_pass, 0);
  EXPECT_EQ(renderer.raster.shadow_receivers, (std::vector<uint8_t>{1, 0, 0}));
}

TEST(rasteriser, owner_stamps_stay_apart_without_clearing_until_the_width_or_the_limit_changes) {
  raster_rig r(2);
  r.rig.presentation.shadow_receiver_bound = 0x100;
  render3d::raster_state& raster = r.rig.renderer.raster;
  r.flush({box_quad(0, 0, 4, 4, 0x00111111), box_quad(4, 0, 8, 4, 0x00222222)});
  EXPECT_EQ(raster.owner_stamp_base, 0);
  EXPECT_EQ(raster.owner_buffer[0], 1);  // position 0 + base + 1
  EXPECT_EQ(raster.owner_buffer[5], 2);
  r.flush({box_quad(20, 20, 24, 24, 0x00333333)});
  EXPECT_EQ(raster.owner_stamp_base, 3);  // raised by the last count + 1
  EXPECT_EQ(raster.owner_buffer[0], 1);   // not cleared
  EXPECT_EQ(raster.owner_buffer[20 * r.bitmap.width + 20], 4);

  // Stamps about to reach the limit: the buffer is cleared and the base is 0.
  raster.owner_stamp_base = render3d::owner_stamp_limit - 2;  // + last count 1 + count 1
  r.flush({box_quad(40, 40, 44, 44, 0x00444444)});
  EXPECT_EQ(raster.owner_stamp_base, 0);
  EXPECT_EQ(raster.owner_buffer[0], 0);
  EXPECT_EQ(raster.owner_buffer[40 * r.bitmap.width + 40], 1);

  // Another width clears it too.
  r.rig.picture.set_render_scale(3, false);
  r.flush({box_quad(0, 0, 2, 2, 0x00555555)});
  EXPECT_EQ(raster.owner_width, r.bitmap.width);
  EXPECT_EQ(raster.owner_stamp_base, 0);
  EXPECT_EQ(raster.owner_buffer[40 * r.bitmap.width + 40], 0);
}

TEST(rasteriser, a_translucent_quad_in_the_overlay_pass_refuses_the_frame) {
  raster_rig r(2);
  render3d::raster_state& raster = r.rig.renderer.raster;
  raster.parts_3d_pass = true;
  const rectangle left{0, 99, 0, 99};
  r.flush({box_quad(0, 0, 10, 10, 0x00ff0000)}, &left);
  EXPECT_FALSE(raster.parts_refused);
  EXPECT_EQ(r.bitmap.row(5)[5], 0x00ff0000u);
  const rectangle lower{50, 199, 50, 149};
  r.flush({box_quad(60, 60, 70, 70, 0x01ffffff)}, &lower);
  EXPECT_TRUE(raster.parts_refused);
  EXPECT_EQ(r.bitmap.row(65)[65], empty);
  r.flush({box_quad(20, 20, 30, 30, 0x0000ff00)});  // later flushes draw nothing either
  EXPECT_EQ(r.bitmap.row(25)[25], empty);
  EXPECT_EQ(raster.parts_3d_rect, (rectangle{0, r.bitmap.width - 1, 0, r.bitmap.height - 1}));
}

TEST(rasteriser, the_shadow_buffers_are_let_go_and_made_again) {
  raster_rig r(2);
  r.rig.presentation.shadow_receiver_bound = 0x100;
  render3d::raster_state& raster = r.rig.renderer.raster;
  r.flush({box_quad(0, 0, 4, 4, 0x00111111)});
  ASSERT_EQ(raster.owner_buffer.size(), 992u * 768u);
  testing::internal::CaptureStderr();
  r.rig.renderer.release_cpu_draw_buffers();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "the 3D on the GPU: the CPU's drawing buffers let go (3.0 MB; made again if it "
            "draws)\n");
  EXPECT_EQ(raster.owner_buffer.capacity(), 0u);
  r.flush({box_quad(0, 0, 4, 4, 0x00111111)});
  EXPECT_EQ(raster.owner_buffer.size(), 992u * 768u);
  EXPECT_EQ(raster.owner_buffer[0], 1);
}

}  // namespace
