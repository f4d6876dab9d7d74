// The layers under the 3D prepared and drawn on the board's side job while
// the main thread walks the display list for the GPU 3D: when that happens,
// and that the parts it gives put together the same picture, pixel for pixel,
// as the parts of frames drawn inline (on both roads of the GPU 3D: read back
// into slot 7, and straight into the backend's target). Run under
// ThreadSanitizer, which watches the two threads share the frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/karvex.h"
#include "support/gpu_device.h"
#include "tests/machine/synthetic_game.h"
#include "tests/video/gpu3d/gpu3d_test_rig.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

namespace {

class board_layer_overlap : public kx_test::gpu_test {
 protected:
  // A board at render scale 2 in 16:9 collecting parts (its overlay cube
  // allowed as a part), its 3D on a backend of its own on the shared device,
  // so that each board's targets are its own.
  std::unique_ptr<karvex> parts_board(machine_switches switches) {
    // Every frame the GPU's, none judged against the CPU's replay.
    switches.video.gpu3d_no_verify = true;
    // The images made once, a copy each board.
    static const karvex::regions images = synthetic_game::make_picture_regions();
    auto board = std::make_unique<karvex>(karvex::regions(images), switches);
    board->set_render_scale(2);
    board->set_aspect(16.0f / 9.0f);
    board->create_sound_board();
    board->reset();
    board->set_presentation(&presentation_);
    board->compositor().compose_parts = true;
    render3d::gpu_frame_state& gpu = board->renderer().gpu;
    gpu.backend = gpu3d_backend::make_gpu3d_sdlgpu_shared(dev);
    gpu.gpu3d_on = gpu.backend != nullptr;
    board->reset_gpu3d_checks();
    board->compositor().frame_step_hook = [this](std::string_view step) {
      if (step.starts_with("lower layers")) lower_layers_step_ = step;
    };
    return board;
  }

  // Runs one frame after a previous walk of `walk_ns`; the step the layers
  // under the 3D took.
  std::string frame_after_walk(karvex& board, uint64_t walk_ns) {
    lower_layers_step_.clear();
    board.compositor().list_walk_ns = walk_ns;
    board.run_frame();
    return lower_layers_step_;
  }

  // The frame's parts put together on the CPU, with the GPU's own target in
  // place of slot 7 when the 3D went there.
  std::vector<unsigned> composed(karvex& board) {
    const picture::gpu_parts* parts = board.compositor().frame_parts;
    if (parts == nullptr) return {};
    picture::gpu_parts copy = *parts;
    std::vector<uint32_t> target_pixels;
    if (copy.gpu_3d_texture >= 0) {
      const std::vector<uint8_t> texels =
          kx_test::read_target(dev, board.renderer().gpu.backend->target(copy.gpu_3d_texture));
      // RGBA bytes whose alpha is the transparency, as a slot picture.
      target_pixels.resize(texels.size() / 4);
      for (size_t i = 0; i < target_pixels.size(); ++i) {
        const uint8_t* t = texels.data() + 4 * i;
        target_pixels[i] = static_cast<uint32_t>(t[3]) << 24 | t[0] << 16 | t[1] << 8 | t[2];
      }
      picture::part_slot& slot = copy.slots[picture::slot_3d];
      if (target_pixels.size() != static_cast<size_t>(slot.width) * slot.height) return {};
      slot.pixels = target_pixels.data();
      slot.stride = slot.width;
    }
    const bitmap_rgb32& frame = board.picture();
    std::vector<unsigned> out;
    board.compose_cpu(copy, frame.width, frame.height, out);
    return out;
  }

  game::presentation presentation_ = [] {
    game::presentation p;
    p.overlay_parts = true;
    return p;
  }();
  std::string lower_layers_step_;
};

constexpr uint64_t slow_walk = picture::compositor::layer_overlap_walk_ns;
constexpr const char* beside = "lower layers beside the walk";
constexpr const char* inline_step = "lower layers";

// One board keeps the layers inline by its switch, the other takes the side
// job where the frame update allows it; both draw the same frames.
TEST_F(board_layer_overlap, the_side_job_takes_the_layers_and_gives_the_inline_frames) {
  machine_switches no_overlap;
  no_overlap.board.no_layer_overlap = true;
  auto inline_board = parts_board(no_overlap);
  auto overlap_board = parts_board({});

  // The same pixels, on both roads of the GPU 3D; the last frame without the
  // game's own layers (the free camera), which leaves slot 5 to the main thread.
  struct frame_shape {
    const char* name;
    bool into_target;
    bool free_camera;
  };
  const frame_shape shapes[] = {{"read back", false, false},
                                {"into the target", true, false},
                                {"the free camera", true, true}};
  for (const frame_shape& f : shapes) {
    for (karvex* board : {inline_board.get(), overlap_board.get()}) {
      board->renderer().gpu.straight_into_textures = f.into_target;
      board->set_free_camera_mode(f.free_camera);
    }
    const uint64_t into_texture = overlap_board->renderer().gpu.into_texture;
    ASSERT_EQ(frame_after_walk(*inline_board, slow_walk), inline_step) << f.name;
    const std::vector<unsigned> want = composed(*inline_board);
    ASSERT_EQ(frame_after_walk(*overlap_board, slow_walk), beside) << f.name;
    const std::vector<unsigned> got = composed(*overlap_board);
    EXPECT_EQ(overlap_board->renderer().gpu.into_texture > into_texture, f.into_target) << f.name;
    ASSERT_FALSE(want.empty()) << f.name;
    EXPECT_EQ(inline_board->compositor().frame_parts->placements.size(),
              overlap_board->compositor().frame_parts->placements.size())
        << f.name;
    size_t differ = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) differ += want[i] != got[i];
    EXPECT_EQ(got.size(), want.size()) << f.name;
    EXPECT_EQ(differ, 0u) << f.name;
  }

  // When the layers go beside the walk.
  struct condition {
    const char* name;
    uint64_t walk_ns;
    bool parts, gpu_3d;
    const char* step;
  };
  const condition conditions[] = {
      {"a walk just short of 1.5 ms", slow_walk - 1, true, true, inline_step},
      {"a walk of 1.5 ms", slow_walk, true, true, beside},
      {"a plain frame", slow_walk, false, true, inline_step},
      {"the 3D on the CPU", slow_walk, true, false, inline_step},
  };
  overlap_board->set_free_camera_mode(false);
  for (const condition& c : conditions) {
    overlap_board->compositor().compose_parts = c.parts;
    overlap_board->renderer().gpu.gpu3d_on = c.gpu_3d;
    EXPECT_EQ(frame_after_walk(*overlap_board, c.walk_ns), c.step) << c.name;
  }
}

}  // namespace
