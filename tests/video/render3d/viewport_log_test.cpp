#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "video/render3d/view.h"

namespace {

using render3d::view_t;

TEST(render3d_view, viewport_log_prints_each_integer_key_once) {
  // KX_LOG_VIEWPORT is read once per process; this test sets it before any
  // window is placed in this program.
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

}  // namespace
