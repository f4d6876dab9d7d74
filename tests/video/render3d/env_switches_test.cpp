#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/render_rig.h"
#include "video/render3d/view.h"

namespace {

using render3d::view_t;

TEST(render3d_view, viewport_log_prints_each_integer_key_once) {
  // KX_LOG_VIEWPORT is read once per process; this program places no window
  // before this test.
  setenv("KX_LOG_VIEWPORT", "1", 1);
  view_t v;
  testing::internal::CaptureStderr();
  v.set_window(100.25f, 50, 1, 300, 2, 200);
  v.set_window(100.75f, 50, 1, 300, 2, 200);
  v.set_window(101, 50, 1, 300, 2, 200);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "viewport c=(100.25,50) x=1..300 y=2..200\n"
            "viewport c=(101,50) x=1..300 y=2..200\n");
}

// KX_LIST_AS_SELECTED, read once per process: the selected list is always recorded.
TEST(render3d_env, list_as_selected_records_the_selected_list) {
  setenv("KX_LIST_AS_SELECTED", "", 1);
  kx_test::render_rig rig;
  rig.frame_counter = 100;
  rig.renderer.list_control = {0, 0x1f};
  rig.list_written_frame = {-1, 100};  // otherwise the fresh other list would win
  EXPECT_EQ(rig.renderer.select_recorded_list(), 0);
}

}  // namespace
