// The GPU 3D interface's defaults: a backend that keeps every optional
// operation is usable and offers neither tracing nor a target road.
#include <gtest/gtest.h>

#include "video/render3d/gpu3d.h"

namespace {

class plain_backend final : public render3d::gpu3d {
 public:
  const char* name() const override { return "plain"; }
  bool draw(const render3d::gpu_poly*, uint64_t, const render3d::gpu_span*, uint64_t, uint64_t,
            uint32_t*, uint64_t, int32_t, int32_t, int32_t, int32_t, double*) override {
    return true;
  }
};

TEST(gpu3d_interface, a_backend_keeping_every_default_offers_no_tracing_and_no_targets) {
  plain_backend backend;
  render3d::gpu3d& g = backend;
  EXPECT_EQ(g.repeat, 1);
  EXPECT_FALSE(g.software());
  EXPECT_FALSE(g.can_trace());
  EXPECT_FALSE(g.prepare_tracing());
  EXPECT_FALSE(g.can_trace_into());
  EXPECT_FALSE(g.make_targets(8, 8, 1));
  EXPECT_EQ(g.target(0), nullptr);
  EXPECT_EQ(g.targets_version(), 0u);
  const render3d::tracing_scene scene;
  uint32_t pixel = 0;
  EXPECT_FALSE(g.draw_traced(nullptr, 0, nullptr, 0, 0, &pixel, 4, 1, 1, 0, 0, scene, nullptr));
  EXPECT_FALSE(g.draw_into(nullptr, 0, nullptr, 0, 0, 1, 1, 0, 0, 0));
  EXPECT_FALSE(g.draw_traced_into(nullptr, 0, nullptr, 0, 0, 1, 1, 0, 0, 0, scene));
}

}  // namespace
