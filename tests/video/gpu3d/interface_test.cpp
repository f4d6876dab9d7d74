// The GPU 3D interface's defaults: a backend that keeps every optional
// operation is usable and offers neither tracing nor a target road; and which
// device names the backend takes for software rasterisers.
#include <gtest/gtest.h>

#include "video/gpu3d/gpu3d_sdlgpu.h"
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

TEST(gpu3d_interface, software_rasterisers_are_told_by_their_device_name) {
  struct row {
    const char* name;
    bool software;
  };
  const row rows[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"Mesa llvmpipe", true},
      {"SwiftShader Device (Subzero)", true},
      {"Microsoft Basic Render Driver", true},
      {"AMD Radeon RX 6600 (RADV NAVI23)", false},
      {"Intel(R) UHD Graphics 620", false},
      {"LLVMPIPE", false},  // the words are matched as written
      {"?", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(gpu3d_backend::names_software_rasteriser(r.name), r.software) << r.name;
  }
}

}  // namespace
