// The synthetic game's frames with their 3D drawn by the GPU backend keep the
// CPU's golden hashes, and no frame falls back to the CPU. The frames up to
// the 60th of every shape: the later ones add emulated frames, not 3D cases.
#include <memory>

#include "support/gpu_device.h"
#include "tests/machine/golden_frames.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

namespace {

class board_gpu_picture : public kx_test::gpu_test {};

TEST_F(board_gpu_picture, the_gpu_3d_keeps_the_cpus_golden_frames) {
  const std::shared_ptr<render3d::gpu3d> backend = gpu3d_backend::make_gpu3d_sdlgpu_shared(dev);
  ASSERT_NE(backend, nullptr);
  int checked = 0;
  synthetic_game::check_golden_frames(
      [&](karvex& board) {
        render3d::gpu_frame_state& gpu = board.renderer().gpu;
        gpu.backend = backend;
        gpu.gpu3d_on = true;
        board.reset_gpu3d_checks();
      },
      "gpu_", 60,
      [&](const karvex& board) {
        // Every frame was the GPU's, and the judged ones found it equal.
        const render3d::gpu_frame_state& gpu = board.renderer().gpu;
        EXPECT_TRUE(gpu.gpu_drew);
        EXPECT_GT(gpu.gpu_frames, 0u);
        EXPECT_EQ(gpu.cpu_drawn, 0u);
        EXPECT_EQ(gpu.failures, 0u);
        checked += 1;
      });
  EXPECT_GT(checked, 0);
}

}  // namespace
