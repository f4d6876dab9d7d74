#include <gtest/gtest.h>

#include <string>

#include "raster_rig.h"
#include "support/render_rig.h"
#include "video/render3d/view.h"

namespace {

using render3d::view_t;

TEST(render3d_viewport_log, viewport_log_prints_each_integer_key_once) {
  view_t v;
  v.log_windows = true;
  testing::internal::CaptureStderr();
  v.set_window(100.25f, 50, 1, 300, 2, 200);
  v.set_window(100.75f, 50, 1, 300, 2, 200);
  v.set_window(101, 50, 1, 300, 2, 200);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "viewport c=(100.25,50) x=1..300 y=2..200\n"
            "viewport c=(101,50) x=1..300 y=2..200\n");
}

// A renderer built without the viewport switch logs no window.
TEST(render3d_viewport_log, without_the_switch_no_viewport_is_logged) {
  kx_test::render_rig rig;
  testing::internal::CaptureStderr();
  rig.renderer.view->set_window(120, 60, 1, 300, 2, 200);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The list-as-selected switch: the selected list is always recorded.
TEST(render3d_start_switches, list_as_selected_records_the_selected_list) {
  kx_test::render_rig rig;
  rig.renderer.switches.from_start.list_as_selected = true;
  rig.frame_counter = 100;
  rig.renderer.list_control = {0, 0x1f};
  rig.list_written_frame = {-1, 100};  // otherwise the fresh other list would win
  EXPECT_EQ(rig.renderer.select_recorded_list(), 0);
}

// The pick switch: every quad that changes the pixel is reported, in the
// frame it names only.
TEST(render3d_start_switches, pick_reports_the_quads_that_change_its_pixel) {
  kx_test::raster_rig r(1);
  r.rig.renderer.switches.from_start.pick = "100,50,600";
  const std::vector<kx_test::quad_spec> quads = {
      kx_test::box_quad(90, 40, 110, 60, 0x01112233, 0x123456, 9),
      kx_test::box_quad(0, 0, 10, 10, 0x00778899, 0x1, 8),  // elsewhere
      kx_test::box_quad(95, 45, 105, 55, 0x00445566, 0xabcdef, 7),
  };
  for (uint64_t frame : {599, 600, 601}) {
    r.rig.frame_counter = frame;
    r.clear();
    testing::internal::CaptureStderr();
    r.flush(quads);
    const std::string log = testing::internal::GetCapturedStderr();
    if (frame != 600) {
      EXPECT_EQ(log, "") << frame;
      continue;
    }
    // The translucent first quad sets (100, 50) (an even cell of its
    // checkerboard), the second lies elsewhere, the third covers it again.
    EXPECT_EQ(log,
              "pick: quad 0/3 obj 123456 col 112233 z 9.00: (90,40 z1.00) (110,40 z1.00) "
              "(110,60 z1.00) (90,60 z1.00)\n"
              "pick: quad 2/3 obj abcdef col 445566 z 7.00: (95,45 z1.00) (105,45 z1.00) "
              "(105,55 z1.00) (95,55 z1.00)\n");
  }
}

// Without the shadow depth pass, shadows blend like any translucent quad,
// over the objects standing on the ground too.
TEST(render3d_start_switches, without_the_shadow_depth_pass_shadows_blend_over_everything) {
  kx_test::raster_rig r(2);
  r.rig.renderer.switches.from_start.no_shadow_depth = true;
  r.rig.presentation.shadow_receiver_bound = 0x100;
  r.flush({kx_test::box_quad(0, 0, 10, 10, 0x00000040, 0x200, 9),
           kx_test::box_quad(0, 0, 10, 10, 0x01404040, 0x800, 1)});
  EXPECT_EQ(r.bitmap.row(5)[5], 0x01202040u);
  EXPECT_TRUE(r.rig.renderer.raster.owner_buffer.empty());
}

}  // namespace
