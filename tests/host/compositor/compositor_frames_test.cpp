// The synthetic game's parts frames (render scale 2, 16:9, its sky, layers
// and overlay cube as slots) put together by the GPU compositor frame after
// frame and by the board's CPU composition, with the 3D from slot 7's
// pixels and from a texture of its own; and the compositor's edge pass
// against the board's edge smoothing of the same frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/switches/switch_record.h"
#include "host/compositor/gpu_compositor.h"
#include "host/pictures/png_writer.h"
#include "tests/host/compositor/compositor_fixture.h"
#include "tests/machine/synthetic_game.h"

namespace {

using kx_test::compositor_test;

// The compositor's own rule: a pixel is beyond rounding when a channel
// differs by more than 8, and 64 such pixels are still kept.
struct comparison {
  size_t differing = 0;
  size_t beyond_rounding = 0;
};
comparison compare(const std::vector<uint32_t>& gpu, const std::vector<unsigned>& cpu) {
  comparison c;
  for (size_t i = 0; i < gpu.size() && i < cpu.size(); ++i) {
    if (gpu[i] == cpu[i]) continue;
    c.differing += 1;
    if (kx_test::largest_channel_difference(gpu[i], cpu[i]) > 8) c.beyond_rounding += 1;
  }
  return c;
}

const game::presentation& overlay_parts_presentation() {
  static const game::presentation made = [] {
    game::presentation p;
    p.overlay_parts = true;
    return p;
  }();
  return made;
}

std::unique_ptr<karvex> parts_board(bool edge_smoothing) {
  auto board = std::make_unique<karvex>(synthetic_game::make_sky_picture_regions());
  board->set_render_scale(2);
  board->set_aspect(16.0f / 9.0f);
  board->create_sound_board();
  board->reset();
  board->set_presentation(&overlay_parts_presentation());
  board->compositor().compose_parts = true;
  board->compositor().edge_smoothing_on = edge_smoothing;
  return board;
}

// Slot 7 as the GPU 3D would leave it: a texture of the picture's size.
class texture_3d {
 public:
  texture_3d(kxr::renderer& renderer, int w, int h)
      : renderer_(renderer),
        texture_(renderer.create_texture(kxr::pixel_format::argb8888,
                                         kxr::texture_access::streaming, w, h)) {}
  ~texture_3d() {
    if (texture_) renderer_.destroy_texture(texture_);
  }
  kxr::texture* fill(const picture::part_slot& slot) {
    if (!texture_ || !renderer_.update_texture(texture_, nullptr, slot.pixels,
                                               static_cast<int>(slot.stride * 4)))
      return nullptr;
    return texture_;
  }

 private:
  kxr::renderer& renderer_;
  kxr::texture* texture_;
};

void keep_png(const std::vector<uint32_t>& pixels, int w, int h, const std::string& name) {
  EXPECT_TRUE(write_png(name + ".png", pixels.data(), w, h)) << name;
}

TEST_F(compositor_test, the_synthetic_games_parts_frames_agree_with_the_cpus_composition) {
  for (const bool from_texture : {false, true}) {
    SCOPED_TRACE(from_texture ? "the 3D from its texture" : "the 3D from slot 7's pixels");
    std::unique_ptr<karvex> board = parts_board(false);
    const int w = board->picture().width;
    const int h = board->picture().height;
    gpu_compositor compositor;
    ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
    texture_3d three_d(*renderer, w, h);
    std::vector<unsigned> cpu;
    for (int frame = 1; frame <= 24; ++frame) {
      board->run_frame();
      ASSERT_NE(board->compositor().frame_parts, nullptr) << frame;
      picture::gpu_parts parts = *board->compositor().frame_parts;
      if (from_texture) {
        compositor.set_gpu_3d_textures(three_d.fill(parts.slots[picture::slot_3d]), nullptr);
        parts.gpu_3d_texture = 0;
      }
      ASSERT_TRUE(compositor.compose(parts, w, h, kxr::scale_mode::linear)) << SDL_GetError();
      if (frame % 6 != 0) continue;
      std::vector<uint32_t> gpu;
      ASSERT_TRUE(compositor.read_back(gpu)) << SDL_GetError();
      board->compose_cpu(*board->compositor().frame_parts, w, h, cpu);
      const comparison c = compare(gpu, cpu);
      EXPECT_LE(c.beyond_rounding, 64u) << "frame " << frame << ": " << c.differing << " differ";
      if (frame == 24 && !from_texture) {
        keep_png(gpu, w, h, "compositor_frame_gpu");
        keep_png(std::vector<uint32_t>(cpu.begin(), cpu.end()), w, h, "compositor_frame_cpu");
      }
    }
    compositor.release();
  }
}

// The same frame smoothed by the board on the CPU and, left unsmoothed, by
// the compositor's edge pass over the 3D's texture.
TEST_F(compositor_test, the_edge_pass_smooths_as_the_cpu_does) {
  std::unique_ptr<karvex> smoothed = parts_board(true);
  std::unique_ptr<karvex> plain = parts_board(false);
  const int w = plain->picture().width;
  const int h = plain->picture().height;
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
  ASSERT_TRUE(compositor.make_edge_shader()) << SDL_GetError();
  texture_3d three_d(*renderer, w, h);
  std::vector<unsigned> cpu;
  std::vector<unsigned> unsmoothed;
  for (int frame = 1; frame <= 12; ++frame) {
    smoothed->run_frame();
    plain->run_frame();
    picture::gpu_parts parts = *plain->compositor().frame_parts;
    compositor.set_gpu_3d_textures(three_d.fill(parts.slots[picture::slot_3d]), nullptr);
    parts.gpu_3d_texture = 0;
    parts.gpu_edge_pass = true;
    ASSERT_TRUE(compositor.compose(parts, w, h, kxr::scale_mode::nearest)) << SDL_GetError();
    if (frame % 4 != 0) continue;
    std::vector<uint32_t> gpu;
    ASSERT_TRUE(compositor.read_back(gpu)) << SDL_GetError();
    smoothed->compose_cpu(*smoothed->compositor().frame_parts, w, h, cpu);
    plain->compose_cpu(*plain->compositor().frame_parts, w, h, unsmoothed);
    const comparison c = compare(gpu, cpu);
    EXPECT_LE(c.beyond_rounding, 64u) << "frame " << frame << ": " << c.differing << " differ";
    // The pass did change the picture where the CPU's did.
    const comparison smoothing = compare(gpu, unsmoothed);
    EXPECT_GT(smoothing.differing, 100u) << "frame " << frame;
    if (frame == 12) {
      keep_png(gpu, w, h, "compositor_edge_gpu");
      keep_png(std::vector<uint32_t>(cpu.begin(), cpu.end()), w, h, "compositor_edge_cpu");
    }
  }
  compositor.release();
}

// Without a placement of the 3D, the pass still runs once, at the end.
TEST_F(compositor_test, the_edge_pass_runs_at_the_end_without_a_3d_placement) {
  gpu_compositor compositor;
  ASSERT_TRUE(compositor.attach(*renderer, host_switches{}));
  ASSERT_TRUE(compositor.make_edge_shader()) << SDL_GetError();
  // A black and white edge down the middle of an opaque 3D.
  kx_test::part_picture edge(16, 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 8; x < 16; ++x) edge.pixels[static_cast<size_t>(y) * 16 + x] = 0x00ffffff;
  texture_3d three_d(*renderer, 16, 8);
  compositor.set_gpu_3d_textures(three_d.fill(edge.slot(1)), nullptr);
  picture::gpu_parts parts;
  parts.slots[0] = edge.slot(1);
  parts.placements = {kx_test::whole_placement(0, 16, 8)};
  parts.gpu_3d_texture = 0;
  parts.gpu_edge_pass = true;
  std::vector<uint32_t> got = compose_and_read(compositor, parts, 16, 8);
  ASSERT_EQ(got.size(), 128u);
  // The black pixel beside the edge moves to 2, the white one to 253; the
  // outermost rows keep their colours.
  EXPECT_EQ(got[3 * 16 + 7], 0x020202u);
  EXPECT_EQ(got[3 * 16 + 8], 0xfdfdfdu);
  EXPECT_EQ(got[0 * 16 + 7], 0x000000u);
  EXPECT_EQ(got[3 * 16 + 3], 0x000000u);
  // Under KX_CPU_EDGE there is no shader, and the same record composes plainly.
  gpu_compositor on_cpu;
  host_switches switches;
  switches.cpu_edge = true;
  ASSERT_TRUE(on_cpu.attach(*renderer, switches));
  EXPECT_FALSE(on_cpu.make_edge_shader());
  on_cpu.set_gpu_3d_textures(three_d.fill(edge.slot(1)), nullptr);
  got = compose_and_read(on_cpu, parts, 16, 8);
  ASSERT_EQ(got.size(), 128u);
  EXPECT_EQ(got[3 * 16 + 7], 0x000000u);
  compositor.release();
  on_cpu.release();
}

}  // namespace
