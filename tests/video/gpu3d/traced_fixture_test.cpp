// The traced fixture scene drawn by the CPU's ray-traced shading and by the
// traced GPU kernels, with the sun, its shadows, the lamp's light and the
// mirror's reflections. The GPU picture must stay within the limits a judged
// check allows, against the CPU drawing at full and at half resolution; the
// pictures and their difference are written to look at.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/pictures/png_writer.h"
#include "support/gpu_device.h"
#include "video/gpu3d/traced_fixture_scene.h"
#include "video/gpu3d/traced_gpu.h"

namespace {

using traced_test::fixture_scene;
constexpr int width = traced_test::fixture_width;
constexpr int height = traced_test::fixture_height;

// The pixel comparison of a picture check.
struct comparison {
  long differing = 0;
  long drawn_on_one_only = 0;
  long beyond_rounding = 0;
  int largest = 0;
};

// What a judged check lets pass at this size.
constexpr long pixel_count = long(width) * height;
constexpr long beyond_rounding_limit = std::max(64L, pixel_count / 100);
constexpr long drawn_on_one_only_limit = std::max(64L, pixel_count / 20);

comparison compare(const std::vector<uint32_t>& cpu, const std::vector<uint32_t>& gpu) {
  comparison result;
  for (size_t i = 0; i < cpu.size(); ++i) {
    const uint32_t c = cpu[i], g = gpu[i];
    if (c == g) continue;
    ++result.differing;
    if ((c >> 24) != (g >> 24) || ((c & 0xffffff) == 0) != ((g & 0xffffff) == 0)) {
      ++result.drawn_on_one_only;
      continue;
    }
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
      d = std::max(d, std::abs(int((c >> shift) & 0xff) - int((g >> shift) & 0xff)));
    result.largest = std::max(result.largest, d);
    if (d > 8) ++result.beyond_rounding;
  }
  return result;
}

// Black where both agree, the channel differences eight times over, magenta
// where only one drew.
std::vector<uint32_t> difference_picture(const std::vector<uint32_t>& cpu,
                                         const std::vector<uint32_t>& gpu) {
  std::vector<uint32_t> out(cpu.size(), 0);
  for (size_t i = 0; i < cpu.size(); ++i) {
    if ((cpu[i] >> 24) != (gpu[i] >> 24)) {
      out[i] = 0xff00ff;
      continue;
    }
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = std::abs(int((cpu[i] >> shift) & 0xff) - int((gpu[i] >> shift) & 0xff));
      out[i] |= uint32_t(std::min(255, d * 8)) << shift;
    }
  }
  return out;
}

std::vector<uint32_t> shown(std::vector<uint32_t> picture) {
  for (uint32_t& p : picture) {
    if (p == 0xff000000u) p = 0;
  }
  return picture;
}

class traced_fixture : public kx_test::gpu_test {};

// traced_fixture_<what>[_<resolution>].png beside the test program.
std::string output_path(const char* what, const char* resolution) {
  std::string path = KX_TEST_OUTPUT_DIR;
  path += "/traced_fixture_";
  path += what;
  if (resolution) {
    path += '_';
    path += resolution;
  }
  return path + ".png";
}

TEST_F(traced_fixture, the_gpu_picture_is_within_a_judged_checks_limits_of_the_cpus) {
  traced_test::gpu_rig& rig = traced_test::gpu_rig::get(dev);
  ASSERT_TRUE(rig.ready()) << rig.why_not();
  const fixture_scene s = traced_test::make_fixture_scene();
  ASSERT_GT(s.gpu.nodes.size(), 1u) << "the scene should need an inner node";
  ASSERT_EQ(s.lights.size(), 1u);
  const std::vector<uint32_t> gpu = rig.draw_read_back(s.gpu);
  ASSERT_FALSE(gpu.empty());

  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "the CPU at half resolution" : "the CPU at full resolution");
    const std::vector<uint32_t> cpu = traced_test::cpu_picture(s, half);
    const comparison c = compare(cpu, gpu);
    std::printf(
        "traced fixture, CPU at %s resolution: %ld of %ld pixels differ, %ld drawn on one "
        "only, %ld by more than 8, colours by %d at most\n",
        half ? "half" : "full", c.differing, pixel_count, c.drawn_on_one_only, c.beyond_rounding,
        c.largest);
    EXPECT_LE(c.beyond_rounding, beyond_rounding_limit);
    EXPECT_LE(c.drawn_on_one_only, drawn_on_one_only_limit);
    EXPECT_EQ(c.drawn_on_one_only, 0) << "both draw the same spans";

    // The pictures to look at come from the plain run only: the validation
    // run of the same program runs at the same time and would write the
    // same files.
    if (kx_test::gpu_validation_wanted()) continue;
    const char* resolution = half ? "half" : "full";
    EXPECT_TRUE(write_png(output_path("cpu", resolution), shown(cpu).data(), width, height));
    EXPECT_TRUE(write_png(output_path("difference", resolution),
                          difference_picture(cpu, gpu).data(), width, height));
  }
  if (!kx_test::gpu_validation_wanted()) {
    EXPECT_TRUE(write_png(output_path("gpu", nullptr), shown(gpu).data(), width, height));
  }

  // The target road traces the same picture: drawn pixels (R, G, B, 0) in
  // memory order, empty ones (0, 0, 0, 255).
  if (!rig.has_target_road()) return;
  const std::vector<uint32_t> target = rig.draw_target(s.gpu);
  ASSERT_EQ(target.size(), gpu.size());
  long mismatched = 0;
  for (size_t i = 0; i < gpu.size(); ++i) {
    const uint32_t p = gpu[i];
    const uint32_t wanted =
        p == 0xff000000u ? 0xff000000u : ((p >> 16) & 0xff) | (p & 0xff00) | ((p & 0xff) << 16);
    mismatched += target[i] != wanted;
  }
  EXPECT_EQ(mismatched, 0) << "target pixels unlike the read-back picture";
}

// Without the half-resolution pass every pixel traces its own rays, in the
// CPU's arithmetic step for step: on the software device, whose operations
// round as the host's do, the picture is the CPU's to the last bit.
TEST_F(traced_fixture, tracing_mode_0_traces_every_pixel_as_the_cpu_does) {
  traced_test::gpu_rig& rig = traced_test::gpu_rig::get(dev);
  ASSERT_TRUE(rig.ready()) << rig.why_not();
  fixture_scene s = traced_test::make_fixture_scene();
  s.gpu.shadows_on = 0;
  s.gpu.reflections_on = 0;
  const std::vector<uint32_t> gpu = rig.draw_read_back(s.gpu);
  ASSERT_FALSE(gpu.empty());
  const comparison c = compare(traced_test::cpu_picture(s, false), gpu);
  EXPECT_EQ(c.drawn_on_one_only, 0);
  if (rig.backend().software()) {
    EXPECT_EQ(c.differing, 0);
  } else {
    EXPECT_LE(c.beyond_rounding, beyond_rounding_limit);
  }
}

}  // namespace
