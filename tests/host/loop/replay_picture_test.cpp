// A shown replay's picture on the live display's road, on our Vulkan renderer
// (lavapipe here): put together by the GPU compositor from the replay
// machine's parts when the live pictures are, and checked against the
// replay's own picture drawn on the CPU; a composition the GPU cannot do
// falls back to the CPU with its line; a replay picture on the CPU is copied
// into the live board's picture as plain pixels; one of another size is not
// shown.
#include "host/loop/replay_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "board/game/control_layout.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/display/single_cabinet.h"
#include "host/files/bg_saver.h"
#include "host/pictures/png_writer.h"
#include "host/render/vk_renderer.h"
#include "host/saves/saves.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "support/gpu_device.h"
#include "support/temp_folder.h"
#include "tests/machine/golden_frames.h"
#include "video/gpu3d/gpu3d_sdlgpu.h"

namespace {

class picture_road_host final : public game_host {
 public:
  const ::romset& romset() const override { return *find_romset(synthetic_game::id); }
  const ::control_layout& control_layout() override { return layout_; }

 private:
  ::control_layout layout_;
};

// The synthetic game's picture in smooth mode, its cubes turning, at
// render scale `scale` and 16:9.
struct smoothed_picture_board {
  explicit smoothed_picture_board(int scale) {
    board = synthetic_game::picture_board(scale, 16.0f / 9.0f);
    rules = *board->presentation();
    rules.interpolated_pictures = 1;
    rules.overlay_parts = true;
    rules.keep_parts_for_special_pass = true;
    board->set_presentation(&rules);
    board->set_smoothing(true);
    for (int i = 0; i < 12; ++i) board->run_frame();
  }
  double moment() const { return static_cast<double>(board->frame_counter()) - 1.0 + 0.5; }
  std::unique_ptr<karvex> board;
  game::presentation rules;
};

int channel_difference(uint32_t a, uint32_t b) {
  int most = 0;
  for (const int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                   static_cast<int>((b >> shift) & 0xff)));
  return most;
}

// One renderer for the program, kept to its end, so that the Vulkan
// drivers under it are not unloaded under the leak checker.
kxr::vk_renderer* program_renderer() {
  static kxr::vk_renderer* const made =
      kxr::vk_renderer::create_offscreen(64, 48, kx_test::gpu_validation_wanted()).release();
  return made;
}

class replay_picture_road : public kx_test::gpu_test {
 protected:
  temp_folder folder;
  picture_road_host host;
  host_settings settings;
  bool settings_changed = false;
  smoothed_picture_board live{2};
  std::unique_ptr<machine_saves> saves;
  std::unique_ptr<bg_saver> saver;
  std::unique_ptr<cabinet_run> run;
  picture::gpu_parts parts;

  void SetUp() override {
    gpu_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    saves = std::make_unique<machine_saves>(*live.board, host, folder.path());
    saver = std::make_unique<bg_saver>(
        [](const std::string&, const unsigned char*, unsigned long long) { return true; });
    run = std::make_unique<cabinet_run>(*live.board, host, settings, *saves, *saver,
                                        settings_changed, folder.path(), folder.path());
    settings.scale = 2;
    settings.antialiasing = 1;
    kxr::vk_renderer* renderer = program_renderer();
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    run->renderer.reset(renderer);
  }

  void TearDown() override {
    if (run) {
      run->compositor.release();
      (void)run->renderer.release();
      run.reset();
      saver->stop();
    }
    gpu_test::TearDown();
  }

  void attach_compositor() {
    ASSERT_TRUE(run->compositor.attach(*run->renderer, run->switches)) << SDL_GetError();
    run->pictures_on_gpu = true;
  }
};

// The replay's 3D on the CPU, and on the GPU 3D it takes from the live
// board's settings: the compositor's picture is the replay's own drawn all
// on the CPU, within rounding.
TEST_F(replay_picture_road, the_gpu_puts_the_replay_together_as_the_cpu_draws_it) {
  attach_compositor();
  const std::shared_ptr<render3d::gpu3d> backend = gpu3d_backend::make_gpu3d_sdlgpu_shared(dev);
  ASSERT_NE(backend, nullptr);
  for (const bool gpu3d : {false, true}) {
    SCOPED_TRACE(gpu3d ? "the 3D on the GPU" : "the 3D on the CPU");
    render3d::gpu_frame_state& live_gpu = live.board->renderer().gpu;
    live_gpu.backend = gpu3d ? backend : nullptr;
    live_gpu.gpu3d_on = gpu3d;
    smoothed_picture_board replay(2);
    smoothed_picture_board reference(2);
    replay.board->copy_render_settings(*live.board);
    replay.board->reset_gpu3d_checks();
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(frame);
      const double t = replay.moment();
      ASSERT_EQ(make_replay_picture(*run, *replay.board, t, parts), replay_picture_made::composed);
      ASSERT_NE(run->composed_picture, nullptr);
      EXPECT_EQ(run->composed_picture, run->compositor.picture_texture());
      std::vector<uint32_t> gpu;
      ASSERT_TRUE(run->compositor.read_back(gpu)) << SDL_GetError();
      reference.board->render_smooth(t, false);
      const bitmap_rgb32& cpu = reference.board->picture();
      ASSERT_EQ(gpu.size(), cpu.pixels.size());
      int64_t beyond_rounding = 0;
      int64_t coloured = 0;
      for (size_t i = 0; i < gpu.size(); ++i) {
        beyond_rounding += channel_difference(gpu[i], cpu.pixels[i]) > 8;
        coloured += (gpu[i] & 0xffffff) != 0;
      }
      EXPECT_EQ(beyond_rounding, 0);
      EXPECT_GT(coloured, static_cast<int64_t>(gpu.size() / 4)) << "a picture was drawn";
      if (frame == 0) {
        const std::string name = gpu3d ? "replay_picture_gpu3d" : "replay_picture";
        write_png(name + "_gpu.png", gpu.data(), cpu.width, cpu.height);
        write_png(name + "_cpu.png", cpu.pixels.data(), cpu.width, cpu.height);
      }
      replay.board->run_frame();
      reference.board->run_frame();
    }
    const render3d::gpu_frame_state& replay_gpu = replay.board->renderer().gpu;
    EXPECT_EQ(replay_gpu.gpu_frames > 0, gpu3d);
    EXPECT_EQ(replay_gpu.failures, 0u);
  }
  EXPECT_EQ(run->gpu_checks.gpu_pictures, 0) << "the live pictures' checks count their own";
}

// The GPU's textures cannot hold the picture: the replay's line, its scale
// drawn on the CPU from then on, and the replay's picture in the live one.
TEST_F(replay_picture_road, a_composition_the_gpu_cannot_do_draws_the_replay_on_the_cpu) {
  run->switches.gpu_max = 256;
  attach_compositor();
  smoothed_picture_board replay(2);
  log_capture log;
  replay_picture_made made;
  {
    log_scope scope(log.record());
    made = make_replay_picture(*run, *replay.board, replay.moment(), parts);
  }
  EXPECT_EQ(made, replay_picture_made::whole);
  EXPECT_NE(log.text().find("replay GPU composition failed at 2x ("), std::string::npos)
      << log.text();
  EXPECT_TRUE(run->cpu_render_scales.contains(2));
  EXPECT_EQ(live.board->picture().pixels, replay.board->picture().pixels);
  EXPECT_FALSE(live.board->compositor().picture_in_parts);
  EXPECT_EQ(make_replay_picture(*run, *replay.board, replay.moment(), parts),
            replay_picture_made::whole);
}

// On the CPU the replay's picture takes the live one's place, as plain
// pixels even when the live frame was in parts; in arcade pictures the
// replay's own picture is taken as it is.
TEST_F(replay_picture_road, a_replay_picture_on_the_cpu_is_copied_into_the_live_one) {
  for (const bool smooth : {true, false}) {
    SCOPED_TRACE(smooth);
    smoothed_picture_board replay(2);
    if (!smooth) {
      replay.board->set_smoothing(false);
      replay.board->run_frame();
    }
    live.board->compositor().picture_in_parts = true;
    EXPECT_EQ(make_replay_picture(*run, *replay.board, replay.moment(), parts),
              replay_picture_made::whole);
    EXPECT_EQ(live.board->picture().pixels, replay.board->picture().pixels);
    EXPECT_FALSE(live.board->compositor().picture_in_parts);
    EXPECT_EQ(live.board->compositor().frame_parts, nullptr);
  }
}

TEST_F(replay_picture_road, a_replay_picture_of_another_size_is_not_shown) {
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu);
    if (gpu) attach_compositor();
    smoothed_picture_board replay(3);
    const auto before = live.board->picture().pixels;
    EXPECT_EQ(make_replay_picture(*run, *replay.board, replay.moment(), parts),
              replay_picture_made::size_differs);
    EXPECT_EQ(run->composed_picture, nullptr);
    EXPECT_EQ(live.board->picture().pixels, before);
  }
}

}  // namespace
