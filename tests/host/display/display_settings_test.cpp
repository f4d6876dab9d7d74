// The display changes of the single cabinet on a real board, window and
// software renderer (SDL's dummy video driver): picture shapes and the
// board's aspect, render scales with supersampling, the picture texture and
// its fall-back, the render-state line, the downscale and the screenshots.
#include "host/display/display_settings.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "base/threads/game_thread.h"
#include "board/romset/romset.h"
#include "games/game_host/game_host.h"
#include "host/display/gpu_checks.h"
#include "host/display/gpu_pictures.h"
#include "host/display/picture_fallbacks.h"
#include "host/display/renderer_choice.h"
#include "host/display/screenshots.h"
#include "host/display/single_cabinet.h"
#include "host/files/bg_saver.h"
#include "host/pictures/picture_downscale.h"
#include "host/render/sdl2_renderer.h"
#include "host/saves/saves.h"
#include "host/settings/host_settings.h"
#include "machine/karvex.h"
#include "support/temp_folder.h"
#include "tests/host/program/start_test_game.h"
#include "tests/host/render/forwarding_renderer.h"
#include "tests/machine/synthetic_game.h"

namespace fs = std::filesystem;

namespace {

// The start test game under the id "qd", with the shape answers a test sets.
class shape_host final : public game_host {
 public:
  shape_host() : set_(start_test_game::program_host().romset()) { set_.id = "qd"; }
  const ::romset& romset() const override { return set_; }
  const ::control_layout& control_layout() override {
    return start_test_game::program_host().control_layout();
  }
  bool set_picture_ratio(float ratio) override {
    told.push_back(ratio);
    return takes_ratio;
  }
  bool forces_standard_shape() const override { return standard_only; }

  bool takes_ratio = false;
  bool standard_only = false;
  std::vector<float> told;

 private:
  ::romset set_;
};

// A renderer over SDL's software one that can take a GPU texture as one of
// its own, refusing at one width; and a backend whose targets are tokens.
class wrapping_renderer final : public kx_test::forwarding_renderer {
 public:
  explicit wrapping_renderer(std::unique_ptr<kxr::renderer> inner)
      : forwarding_renderer(std::move(inner)) {}
  int refused_width = -1;
  int last_width = 0;  // of the backend's targets
  int wrapped = 0;
  int destroyed_wraps = 0;
  kxr::texture* wrap_gpu_texture(gpu::texture* source) override {
    if (!source || last_width == refused_width) {
      SDL_SetError("no such textures here");
      return nullptr;
    }
    wrapped += 1;
    auto* made = new kxr::texture;
    made->format = kxr::pixel_format::abgr8888;
    made->width = last_width;
    wraps_.push_back(made);
    return made;
  }
  void destroy_texture(kxr::texture* t) override {
    const auto wrap = std::find(wraps_.begin(), wraps_.end(), t);
    if (wrap == wraps_.end()) return inner->destroy_texture(t);
    wraps_.erase(wrap);
    destroyed_wraps += 1;
    delete t;
  }
  bool set_texture_blend(kxr::texture* t, kxr::blend_mode m) override {
    return is_wrap(t) || inner->set_texture_blend(t, m);
  }
  bool set_texture_scale(kxr::texture* t, kxr::scale_mode m) override {
    return is_wrap(t) || inner->set_texture_scale(t, m);
  }

 private:
  bool is_wrap(kxr::texture* t) const {
    return std::find(wraps_.begin(), wraps_.end(), t) != wraps_.end();
  }
  std::vector<kxr::texture*> wraps_;
};

class target_backend final : public render3d::gpu3d {
 public:
  explicit target_backend(wrapping_renderer& renderer) : renderer_(renderer) {}
  const char* name() const override { return "targets"; }
  bool draw(const render3d::gpu_poly*, uint64_t, const render3d::gpu_span*, uint64_t, uint64_t,
            uint32_t*, uint64_t, int32_t, int32_t, int32_t, int32_t, double*) override {
    return false;
  }
  bool make_targets(int32_t width, int32_t, int32_t n) override {
    made += 1;
    EXPECT_EQ(n, 2);
    renderer_.last_width = width;
    if (width != width_) version += 1;
    width_ = width;
    return true;
  }
  gpu::texture* target(int32_t index) const override {
    return reinterpret_cast<gpu::texture*>(const_cast<int*>(&tokens_[index]));
  }
  uint64_t targets_version() const override { return version; }
  int made = 0;
  uint64_t version = 0;

 private:
  wrapping_renderer& renderer_;
  int width_ = 0;
  int tokens_[2] = {};
};

class display_settings : public ::testing::Test {
 protected:
  temp_folder folder;
  shape_host host;
  host_settings settings;
  bool settings_changed = false;
  std::unique_ptr<karvex> machine;
  std::unique_ptr<machine_saves> saves;
  std::unique_ptr<bg_saver> saver;
  std::unique_ptr<cabinet_run> run;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    machine = std::make_unique<karvex>(synthetic_game::make_regions());
    saves = std::make_unique<machine_saves>(*machine, host, folder.path());
    saver = std::make_unique<bg_saver>(
        [](const std::string&, const unsigned char*, unsigned long long) { return true; });
    run = std::make_unique<cabinet_run>(*machine, host, settings, *saves, *saver, settings_changed,
                                        folder.path(), folder.path());
    open_window(640, 480);
    settings.scale = 2;
    settings.antialiasing = 1;
    settings.fps = 60;
    machine->set_render_scale(2);
    machine->set_aspect(16.0f / 9.0f);
  }

  void TearDown() override {
    close_cabinet_window(*run);
    run.reset();
    saver->stop();
    SDL_Quit();
  }

  void open_window(int width, int height) {
    close_cabinet_window(*run);
    run->window = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_HIDDEN);
    ASSERT_NE(run->window, nullptr) << SDL_GetError();
    run->renderer = kxr::sdl2_renderer::create(run->window, "software");
    ASSERT_NE(run->renderer, nullptr) << SDL_GetError();
  }

  int logical_width() const {
    int width = 0;
    int height = 0;
    run->renderer->logical_size(width, height);
    EXPECT_EQ(height, 384);
    return width;
  }
  std::string title() const { return SDL_GetWindowTitle(run->window); }
  const bitmap_rgb32& frame() const { return machine->picture(); }
};

TEST(picture_shapes, the_window_shape_is_clamped_and_the_others_are_fixed) {
  struct case_ {
    int shape, width, height;
    float aspect;
  };
  const case_ cases[] = {
      {0, 1000, 1000, 4.0f / 3.0f},    // clamped up
      {0, 4000, 500, 32.0f / 9.0f},    // clamped down
      {0, 1600, 0, 16.0f / 9.0f},      // no height
      {0, 1920, 1200, 1.6f},           // the window's own
      {1, 4000, 500, 4.0f / 3.0f},     // a fixed shape ignores the window
      {4, 1000, 1000, 64.0f / 27.0f},  //
      {9, 1000, 1000, 4.0f / 3.0f},    // out of range: "auto"
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape << " in " << c.width << "x" << c.height);
    EXPECT_FLOAT_EQ(shape_aspect(c.shape, c.width, c.height), c.aspect);
  }
}

TEST(picture_shapes, render_scale_is_the_scale_times_the_supersampling_up_to_eight) {
  struct case_ {
    int scale, antialiasing, render_scale;
  };
  const case_ cases[] = {{3, 3, 6}, {4, 2, 8}, {6, 2, 6}, {5, 3, 5},
                         {2, 0, 2}, {2, 1, 2}, {1, 3, 3}, {2, 3, 6}};
  for (const case_& c : cases)
    EXPECT_EQ(board_render_scale(c.scale, c.antialiasing), c.render_scale)
        << c.scale << "x with " << c.antialiasing;
}

TEST(picture_shapes, fit_rect_to_aspect_centres_the_largest_rectangle) {
  struct case_ {
    SDL_Rect rect;
    float aspect;
    SDL_FRect fit;
  };
  const case_ cases[] = {
      {{0, 0, 1920, 1080}, 4.0f / 3.0f, {240, 0, 1440, 1080}},
      {{100, 50, 1000, 1000}, 2.0f, {100, 300, 1000, 500}},
      {{5, 5, 0, 100}, 1.0f, {0, 0, 0, 0}},
      {{5, 5, 100, -1}, 1.0f, {0, 0, 0, 0}},
  };
  for (const case_& c : cases) {
    const SDL_FRect fit = fit_rect_to_aspect(c.rect, c.aspect);
    SCOPED_TRACE(testing::Message() << c.rect.w << "x" << c.rect.h << " at " << c.aspect);
    EXPECT_FLOAT_EQ(fit.x, c.fit.x);
    EXPECT_FLOAT_EQ(fit.y, c.fit.y);
    EXPECT_FLOAT_EQ(fit.w, c.fit.w);
    EXPECT_FLOAT_EQ(fit.h, c.fit.h);
  }
}

TEST_F(display_settings, each_shape_sets_the_title_presentation_and_board_aspect) {
  struct case_ {
    int shape;
    const char* name;
    int logical_width;
  };
  // "auto" in the 640 x 480 window is 4:3.
  const case_ cases[] = {{1, "4:3", 512},  {2, "16:10", 614}, {3, "16:9", 683},
                         {4, "21:9", 910}, {5, "32:9", 1365}, {0, "auto", 512}};
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    settings_changed = false;
    EXPECT_FALSE(set_picture_shape(*run, c.shape, false, false));
    EXPECT_EQ(settings.picture_shape, c.shape);
    EXPECT_TRUE(settings_changed);
    EXPECT_FLOAT_EQ(host.told.back(), picture_shape_ratio(c.shape));
    EXPECT_EQ(title(), std::string(product_title()) + "  2x  " + c.name);
    EXPECT_EQ(logical_width(), c.logical_width);
    EXPECT_NEAR(machine->compositor().geometry.aspect, run->displayed_aspect, 1e-6);
    // The texture follows the board's new frame.
    EXPECT_EQ(run->picture_width, frame().width);
    EXPECT_EQ(run->picture_height, frame().height);
    EXPECT_TRUE(run->picture_new);
  }
}

TEST_F(display_settings, a_game_shown_four_by_three_keeps_the_wide_title_and_presentation) {
  host.standard_only = true;
  EXPECT_FALSE(set_picture_shape(*run, 5, false, false));
  EXPECT_EQ(title(), std::string(product_title()) + "  2x  32:9");
  EXPECT_EQ(logical_width(), 1365);
  EXPECT_FLOAT_EQ(run->displayed_aspect, 32.0f / 9.0f);
  EXPECT_NEAR(machine->compositor().geometry.aspect, 4.0f / 3.0f, 1e-6);
  EXPECT_EQ(frame().width, 2 * 496);
}

TEST_F(display_settings, a_game_that_takes_the_ratio_wants_a_reset_unless_the_menu_is_open) {
  host.takes_ratio = true;
  update_window_title(*run);
  const std::string before = title();
  const float aspect = machine->compositor().geometry.aspect;
  // Menu closed: the caller resets at once and nothing else changes here.
  EXPECT_TRUE(set_picture_shape(*run, 1, false, false));
  EXPECT_TRUE(run->reset_requested);
  EXPECT_EQ(settings.picture_shape, 1);
  EXPECT_EQ(title(), before);
  EXPECT_EQ(machine->compositor().geometry.aspect, aspect);
  EXPECT_EQ(run->picture, nullptr);
  // Menu open: the reset waits for the menu; the shape shows now.
  EXPECT_FALSE(set_picture_shape(*run, 1, true, true));
  EXPECT_TRUE(run->reset_requested);
  EXPECT_EQ(title(), std::string(product_title()) + "  2x  4:3");
  EXPECT_NE(run->picture, nullptr);
  host.takes_ratio = false;
  EXPECT_FALSE(set_picture_shape(*run, 2, false, false));
  EXPECT_FALSE(run->reset_requested);
}

TEST_F(display_settings, scale_and_antialiasing_set_the_render_scale_texture_and_state_line) {
  struct case_ {
    int scale, antialiasing, fps;
    int render_scale;
    const char* antialiasing_text;
  };
  const case_ cases[] = {
      {3, 3, 60, 6, "2x"}, {6, 2, 60, 6, "off"}, {4, 2, 120, 8, "2x"},
      {2, 3, 30, 6, "3x"}, {2, 0, 60, 2, "Low"}, {1, 1, 60, 1, "off"},
  };
  settings.picture_shape = 3;
  int holds = 0;
  int counters = 0;
  run->reset_interpolation_hold = [&] { holds += 1; };
  run->restart_picture_counters = [&] { counters += 1; };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << "x with " << c.antialiasing);
    settings.antialiasing = c.antialiasing;
    settings.fps = c.fps;
    testing::internal::CaptureStderr();
    set_scale(*run, c.scale, false);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.scale, c.scale);
    EXPECT_EQ(machine->compositor().geometry.render_scale, c.render_scale);
    EXPECT_EQ(machine->compositor().edge_smoothing_on, c.antialiasing == 0);
    EXPECT_EQ(machine->smoothing(), c.fps != 30);
    const int n = c.render_scale / c.scale;
    EXPECT_EQ(supersampling_factor(*machine, settings), n);
    EXPECT_EQ(run->picture_width, frame().width / n);
    EXPECT_EQ(run->picture_height, 384 * c.scale);
    EXPECT_EQ(title(), std::string(product_title()) + "  " + std::to_string(c.scale) + "x  16:9");
    char start[200];
    std::snprintf(start, sizeof start,
                  "render state (the player's scale or antialiasing): %dx (drawn at %dx), "
                  "antialiasing %s, 16:9, the 3D: CPU, the 2D on the CPU (software), %d FPS, ",
                  c.scale, c.render_scale, c.antialiasing_text, c.fps);
    EXPECT_EQ(told.rfind(start, 0), 0u) << told;
    EXPECT_NE(told.find("window 640 x 480\n"), std::string::npos) << told;
  }
  EXPECT_EQ(holds, 6);
  EXPECT_EQ(counters, 6);

  // step_scale stops at both ends.
  step_scale(*run, -1, false);
  EXPECT_EQ(settings.scale, 1);
  set_scale(*run, 6, false);
  step_scale(*run, 1, false);
  EXPECT_EQ(settings.scale, 6);
}

TEST_F(display_settings, antialiasing_steps_through_its_menu_order_and_stops_at_the_ends) {
  struct case_ {
    int from, delta, to;
  } cases[] = {
      {1, 1, 0},  {0, 1, 2},  {2, 1, 3},  {3, 1, 3},   // Off, Low, 2x, 3x and no further
      {3, -1, 2}, {2, -1, 0}, {0, -1, 1}, {1, -1, 1},  // and back to Off
      {1, 3, 3},  {3, -5, 1},
  };
  int counters = 0;
  run->restart_picture_counters = [&] { counters += 1; };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
    settings.antialiasing = c.from;
    testing::internal::CaptureStderr();
    step_antialiasing(*run, c.delta, false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.antialiasing, c.to);
    EXPECT_EQ(settings.scale, 2);
    EXPECT_EQ(machine->compositor().geometry.render_scale, board_render_scale(2, c.to));
    EXPECT_EQ(machine->compositor().edge_smoothing_on, c.to == 0);
  }
  EXPECT_EQ(counters, 10);  // through set_scale every time
}

TEST_F(display_settings, the_frame_rate_wraps_both_ways_and_turns_smoothing_off_at_thirty) {
  struct case_ {
    int from, delta, to;
  } cases[] = {{30, 1, 60},  {60, 1, 120},  {120, 1, 30}, {30, -1, 120},
               {60, -1, 30}, {120, -1, 60}, {45, 1, 30},  {45, -1, 60}};
  int timings = 0;
  int holds = 0;
  run->restart_picture_timing = [&] { timings += 1; };
  run->reset_interpolation_hold = [&] { holds += 1; };
  for (const case_& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
    settings.fps = c.from;
    settings_changed = false;
    testing::internal::CaptureStderr();
    step_frame_rate(*run, c.delta, false);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.fps, c.to);
    EXPECT_TRUE(settings_changed);
    EXPECT_EQ(machine->smoothing(), c.to != 30);
    EXPECT_EQ(told.rfind("render state (the player's frame rate): ", 0), 0u) << told;
    EXPECT_NE(told.find(", " + std::to_string(c.to) + " FPS, "), std::string::npos) << told;
  }
  EXPECT_EQ(timings, 8);
  EXPECT_EQ(holds, 8);
  // A standing game shows its picture again.
  run->picture_new = false;
  testing::internal::CaptureStderr();
  step_frame_rate(*run, 1, true);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(run->picture_new);
}

TEST_F(display_settings, the_background_filter_reaches_the_board) {
  for (bool stopped : {false, true}) {
    const bool before = settings.background_filter;
    settings_changed = false;
    run->picture_new = false;
    toggle_background_filter(*run, stopped);
    EXPECT_EQ(settings.background_filter, !before);
    EXPECT_EQ(machine->sky().background_filter(), !before);
    EXPECT_TRUE(settings_changed);
    EXPECT_EQ(run->picture_new, stopped);
  }
}

// The 2D is the GPU's in the render-state line only while the GPU composes
// at the current render scale: a scale that fell back says CPU, another
// keeps its own decision.
TEST_F(display_settings, the_state_line_says_cpu_at_a_scale_that_fell_back) {
  run->pictures_on_gpu = true;
  run->cpu_render_scales.insert(3);
  struct case_ {
    int scale;
    const char* road;
  } cases[] = {{2, "GPU"}, {3, "CPU"}, {1, "GPU"}};
  for (const case_& c : cases) {
    testing::internal::CaptureStderr();
    set_scale(*run, c.scale, false);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(composes_on_gpu(*run), c.road[0] == 'G');
    EXPECT_NE(told.find(std::string("the 2D on the ") + c.road + " (software)"), std::string::npos)
        << told;
  }
  run->pictures_on_gpu = false;
  EXPECT_FALSE(composes_on_gpu(*run));
  EXPECT_NE(render_state_text(*run, "x").find("the 2D on the CPU"), std::string::npos);
}

// A composition that failed at one render scale sends that scale to the
// CPU for the run with its line, notice and toast line; another scale keeps
// the GPU, and the notice keeps its first text.
TEST_F(display_settings, a_failed_composition_sends_its_scale_to_the_cpu_for_the_run) {
  run->pictures_on_gpu = true;
  machine->compositor().compose_parts = true;
  run->renderer_3d =
      std::make_unique<solo_renderer_3d>(*machine, settings, settings_changed, folder.path());
  struct case_ {
    failed_picture kind;
    int scale;
    const char* line;
    const char* advice;
  } cases[] = {
      {failed_picture::interpolated, 2,
       "pictures drawn on the CPU at 2x: the GPU couldn't put them together (test fault)\n",
       "A lower Display > Render scale puts it back on the GPU."},
      {failed_picture::arcade, 1,
       "arcade picture composition failed at 1x (test fault); drawing whole pictures at this "
       "scale\n",
       "The next start tries the GPU again."},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.scale);
    testing::internal::CaptureStderr();
    set_scale(*run, c.scale, false);
    EXPECT_TRUE(machine->compositor().compose_parts);
    SDL_SetError("test fault");
    gpu_composition_failed(*run, c.kind);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(c.line), std::string::npos) << told;
    const std::string toast = std::string(
                                  "the notice: Drawing on the CPU: the GPU couldn't put the "
                                  "pictures together at this size. ") +
                              c.advice + "\n";
    EXPECT_NE(told.find(toast), std::string::npos) << told;
    EXPECT_TRUE(run->cpu_render_scales.contains(c.scale));
    EXPECT_FALSE(machine->compositor().compose_parts);
    EXPECT_FALSE(composes_on_gpu(*run));
  }
  // Only the first notice of the run is kept; it was shown as the toast.
  EXPECT_EQ(run->renderer_3d->notice.text,
            "the GPU couldn't put the pictures together at this size. A lower Display > Render "
            "scale puts it back on the GPU.");
  EXPECT_FALSE(run->renderer_3d->notice.is_new);
  // Scale 3 never failed: the GPU puts its pictures together; 2 stays on the CPU.
  testing::internal::CaptureStderr();
  set_scale(*run, 3, false);
  EXPECT_TRUE(machine->compositor().compose_parts);
  set_scale(*run, 2, false);
  EXPECT_FALSE(machine->compositor().compose_parts);
  testing::internal::GetCapturedStderr();
  // With the 3D set to the CPU no notice is kept, the toast still comes.
  run->renderer_3d->notice = {};
  settings.renderer_3d = 0;
  testing::internal::CaptureStderr();
  gpu_composition_failed(*run, failed_picture::interpolated);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("the notice: Drawing on the CPU: "),
            std::string::npos);
  EXPECT_TRUE(run->renderer_3d->notice.text.empty());
  run->renderer_3d.reset();
  machine->compositor().compose_parts = false;
}

TEST_F(display_settings, a_texture_too_large_steps_the_scale_down_with_one_line_each) {
  struct case_ {
    int largest_scale;  // the largest scale whose texture can be made; 0: none
    int scale_left;
    int lines;
  };
  const case_ cases[] = {{0, 1, 3}, {2, 2, 2}, {4, 4, 0}};
  const int one_scale_width = machine->compositor().geometry.one_scale_width();
  for (const case_& c : cases) {
    SCOPED_TRACE(c.largest_scale);
    run->make_picture_texture = [&](kxr::renderer& renderer, int width, int height) {
      if (width > c.largest_scale * one_scale_width) {
        SDL_SetError("test limit");
        return static_cast<kxr::texture*>(nullptr);
      }
      return renderer.create_texture(kxr::pixel_format::argb8888, kxr::texture_access::streaming,
                                     width, height);
    };
    settings.scale = 4;
    machine->set_render_scale(4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(recreate_picture_texture(*run), c.largest_scale > 0);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.scale, c.scale_left);
    EXPECT_EQ(machine->compositor().geometry.render_scale, c.scale_left);
    int lines = 0;
    for (char ch : told) lines += ch == '\n';
    EXPECT_EQ(lines, c.lines) << told;
    if (c.lines > 0) {
      const std::string first = "a " + std::to_string(4 * one_scale_width) +
                                "x1536 picture is too large here (test limit): trying 3x\n";
      EXPECT_EQ(told.rfind(first, 0), 0u) << told;
    }
    EXPECT_EQ(run->picture_width, c.largest_scale > 0 ? one_scale_width * c.scale_left : 0);
  }
}

TEST_F(display_settings, the_stopped_redraw_runs_only_while_the_game_stands_still) {
  machine->set_smoothing(false);
  bitmap_rgb32& picture = machine->compositor().geometry.frame_bitmap;
  std::fill(picture.pixels.begin(), picture.pixels.end(), 0x12345678u);
  redraw_stopped_picture(*run, false);
  EXPECT_FALSE(run->picture_new);
  EXPECT_EQ(picture.pixels[0], 0x12345678u);
  redraw_stopped_picture(*run, true);
  EXPECT_TRUE(run->picture_new);
  EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), 0x12345678u), 0);
}

// In smooth mode the stopped redraw draws the last smoothed picture again,
// rather than a blank one or a picture of another time.
TEST_F(display_settings, the_stopped_redraw_in_smooth_mode_shows_the_last_smoothed_picture) {
  karvex picture_machine(synthetic_game::make_picture_regions());
  cabinet_run picture_run(picture_machine, host, settings, *saves, *saver, settings_changed,
                          folder.path(), folder.path());
  picture_machine.set_smoothing(true);
  picture_machine.reset();
  for (int frame = 0; frame < 4; ++frame) picture_machine.run_frame();
  picture_machine.render_smooth(static_cast<double>(picture_machine.frame_counter()) - 0.5, true);
  bitmap_rgb32& picture = picture_machine.compositor().geometry.frame_bitmap;
  const auto drawn = picture.pixels;
  ASSERT_GT(std::count_if(drawn.begin(), drawn.end(),
                          [](uint32_t pixel) { return (pixel & 0xffffff) != 0; }),
            0);
  std::fill(picture.pixels.begin(), picture.pixels.end(), 0x12345678u);
  redraw_stopped_picture(picture_run, true);
  EXPECT_TRUE(picture_run.picture_new);
  EXPECT_TRUE(picture.pixels == drawn);
}

// A plain per-channel average, the reference for the fast forms.
uint32_t reference_average(const bitmap_rgb32& source, int n, int x, int y) {
  uint32_t sums[3] = {};
  for (int sy = 0; sy < n; ++sy)
    for (int sx = 0; sx < n; ++sx)
      for (int channel = 0; channel < 3; ++channel)
        sums[channel] += source.row(n * y + sy)[n * x + sx] >> (16 - 8 * channel) & 0xff;
  const uint32_t area = static_cast<uint32_t>(n * n);
  return (sums[0] / area) << 16 | (sums[1] / area) << 8 | sums[2] / area;
}

TEST(downscale_picture, every_factor_averages_its_box_into_rows_a_pitch_apart) {
  std::mt19937 random(7);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    bitmap_rgb32 source;
    // Rows and columns left over past the last whole box are not read.
    source.resize(n * 37 + n - 1, n * 29 + n - 1);
    for (uint32_t& pixel : source.pixels) pixel = static_cast<uint32_t>(random());
    const int pitch = 41;
    std::vector<uint32_t> out(static_cast<size_t>(pitch) * 29, 0xdeadbeef);
    downscale_picture(source, n, out.data(), pitch);
    for (int y = 0; y < 29; ++y) {
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(out[y * pitch + x], reference_average(source, n, x, y)) << x << "," << y;
      for (int x = 37; x < pitch; ++x) ASSERT_EQ(out[y * pitch + x], 0xdeadbeef);
    }
  }
  // The largest sums: white stays white.
  for (int n : {2, 3}) {
    bitmap_rgb32 white;
    white.resize(n, n);
    std::fill(white.pixels.begin(), white.pixels.end(), 0xffffffffu);
    uint32_t out = 0;
    downscale_picture(white, n, &out, 1);
    EXPECT_EQ(out, 0x00ffffffu) << n;
  }
}

TEST_F(display_settings, a_supersampled_picture_is_uploaded_and_saved_at_the_scale_size) {
  settings.antialiasing = 2;
  set_scale(*run, 2, false);
  ASSERT_EQ(machine->compositor().geometry.render_scale, 4);
  bitmap_rgb32& picture = machine->compositor().geometry.frame_bitmap;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      picture.row(y)[x] = static_cast<uint32_t>(x * 3 + y * 5) & 0xffffff;
  ASSERT_TRUE(upload_board_picture(*run));
  EXPECT_FALSE(run->picture_new);
  EXPECT_EQ(run->picture_width, picture.width / 2);
  EXPECT_EQ(run->picture_height, 768);

  const std::string path = take_screenshot(*run).path;
  ASSERT_EQ(path, folder.path() + "/Screenshots/qd_0001.png");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(static_cast<int>(image.width), picture.width / 2);
  ASSERT_EQ(static_cast<int>(image.height), 768);
  for (int y = 0; y < 768; y += 97) {
    for (int x = 0; x < picture.width / 2; x += 13) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
      ASSERT_EQ(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]),
                reference_average(picture, 2, x, y))
          << x << "," << y;
    }
  }
}

TEST_F(display_settings, screenshots_count_past_the_files_there_and_never_go_back) {
  const std::string shots = folder.path() + "/Screenshots";
  fs::create_directories(shots);
  for (int i = 1; i <= 3; ++i) put_file(shots + "/qd_000" + std::to_string(i) + ".png", "x");
  EXPECT_EQ(take_screenshot(*run).path, shots + "/qd_0004.png");
  fs::remove(shots + "/qd_0004.png");
  EXPECT_EQ(take_screenshot(*run).path, shots + "/qd_0005.png");
  EXPECT_FALSE(fs::exists(shots + "/qd_0004.png"));
}

TEST_F(display_settings, past_9999_screenshots_take_five_digits_and_replace_nothing) {
  const std::string shots = folder.path() + "/Screenshots";
  fs::create_directories(shots);
  char name[32];
  for (int i = 1; i <= 9999; ++i) {
    std::snprintf(name, sizeof name, "/qd_%04d.png", i);
    std::ofstream(shots + name).flush();
  }
  EXPECT_EQ(take_screenshot(*run).path, shots + "/qd_10000.png");
  EXPECT_EQ(take_screenshot(*run).path, shots + "/qd_10001.png");
  EXPECT_GT(fs::file_size(shots + "/qd_10000.png"), 0u);
  EXPECT_GT(fs::file_size(shots + "/qd_10001.png"), 0u);
  for (int i = 1; i <= 9999; ++i) {
    std::snprintf(name, sizeof name, "/qd_%04d.png", i);
    ASSERT_EQ(fs::file_size(shots + name), 0u) << name;
  }
}

// A file or folder that takes the chosen name after the check, before the
// screenshot is in place, is kept; the screenshot takes the next number.
TEST_F(display_settings, a_file_that_appears_before_the_screenshot_is_in_place_is_kept) {
  const std::string shots = folder.path() + "/Screenshots";
  for (const bool plant_folder : {false, true}) {
    SCOPED_TRACE(plant_folder ? "a folder" : "a file");
    fs::remove_all(shots);
    run->screenshot_counter = 0;
    std::vector<std::string> checked;
    run->before_screenshot_file = [&](const std::string& path) {
      checked.push_back(path);
      if (checked.size() > 1) return;
      if (plant_folder)
        fs::create_directory(path);
      else
        put_file(path, "theirs");
    };
    const screenshot_result shot = take_screenshot(*run);
    EXPECT_TRUE(shot.written);
    EXPECT_EQ(shot.path, shots + "/qd_0002.png");
    EXPECT_EQ(checked, (std::vector<std::string>{shots + "/qd_0001.png", shots + "/qd_0002.png"}));
    if (plant_folder)
      EXPECT_TRUE(fs::is_directory(shots + "/qd_0001.png"));
    else
      EXPECT_EQ(file_text(shots + "/qd_0001.png"), "theirs");
    EXPECT_GT(fs::file_size(shots + "/qd_0002.png"), 0u);
    EXPECT_FALSE(fs::exists(shots + "/qd_0001.png.tmp"));
    EXPECT_FALSE(fs::exists(shots + "/qd_0002.png.tmp"));
  }
}

// A screenshot that cannot be written (a folder where its file is written
// first) says why, in the log and in the result the loop's toast shows.
TEST_F(display_settings, a_screenshot_that_cannot_be_written_is_logged_with_its_reason) {
  const std::string shots = folder.path() + "/Screenshots";
  fs::create_directories(shots + "/qd_0001.png.tmp");
  log_capture log;
  screenshot_result shot;
  {
    log_scope scope(log.record());
    shot = take_screenshot(*run);
  }
  EXPECT_FALSE(shot.written);
  EXPECT_EQ(shot.path, shots + "/qd_0001.png");
  EXPECT_EQ(shot.reason, "Is a directory");
  EXPECT_NE(
      log.text().find("screenshot: couldn't write " + shots + "/qd_0001.png: Is a directory\n"),
      std::string::npos)
      << log.text();
  EXPECT_FALSE(fs::exists(shots + "/qd_0001.png"));
  EXPECT_TRUE(fs::is_directory(shots + "/qd_0001.png.tmp"));
}

// The GPU checks' schedule: pictures 1, 60 and 600 at the start, a real
// difference tried again at the next picture and the third one ending the
// GPU's composition; rounding passes; periodic checks only count.
TEST(gpu_checks, the_start_up_checks_retry_and_the_periodic_ones_count) {
  const picture_difference same{};
  const picture_difference rounding{.differing = 40, .beyond_8 = 3, .largest = 9};
  const picture_difference real{
      .differing = 9000, .beyond_8 = 9000, .largest = 80, .significant = true};
  gpu_check_state state;
  state.period = 50;
  struct step {
    int64_t number;
    bool due;
    const picture_difference* difference;  // null: not checked
    gpu_check_verdict verdict;
  };
  const step steps[] = {
      {1, true, &rounding, gpu_check_verdict::rounding},  // the first start-up check passes
      {2, false, nullptr, {}},
      {50, true, &real, gpu_check_verdict::told},  // periodic: told only
      {59, false, nullptr, {}},
      {60, true, &real, gpu_check_verdict::try_next},
      {61, true, &same, gpu_check_verdict::same},  // the second passes on its retry
      {100, true, &same, gpu_check_verdict::same},
      {599, false, nullptr, {}},
      {600, true, &real, gpu_check_verdict::try_next},
      {601, true, &real, gpu_check_verdict::try_next},
      {602, true, &real, gpu_check_verdict::cpu_from_now},
      {650, false, nullptr, {}},  // no checks after the fall-back
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.number);
    state.gpu_pictures = s.number - 1;
    EXPECT_EQ(gpu_check_due(state), s.due);
    if (!s.difference) continue;
    EXPECT_EQ(judge_gpu_check(state, s.number, *s.difference), s.verdict);
  }
  EXPECT_EQ(state.checked, 2);
  EXPECT_EQ(state.differing, 1);
  EXPECT_TRUE(state.off);
  // A start-up check the pictures ran past (they were not all checkable)
  // is made at the next picture that is.
  gpu_check_state late;
  late.gpu_pictures = 4;
  EXPECT_TRUE(gpu_check_due(late));
}

// A check that cannot read the GPU's picture back, and a third real
// difference at the start: each gives its line, notice and toast, puts
// the pictures together on the CPU at every scale for the run and ends
// the checks; the first difference writes both pictures.
TEST_F(display_settings, a_failed_gpu_check_moves_the_pictures_to_the_cpu_for_the_run) {
  run->renderer_3d =
      std::make_unique<solo_renderer_3d>(*machine, settings, settings_changed, folder.path());
  settings.renderer_3d = 2;
  const int w = 16, h = 8;
  const std::vector<uint32_t> cpu(w * h, 0x00204060);
  std::vector<uint32_t> gpu = cpu;
  bool readable = true;
  run->read_back_gpu_picture = [&](std::vector<uint32_t>& out) {
    out = gpu;
    return readable;
  };
  struct case_ {
    const char* name;
    bool readable;
    int wrong_pixels;
    int checks;  // checks run, the last one failing
    const char* line;
    const char* notice;
  } cases[] = {
      {"read back", false, 0, 1,
       "pictures drawn on the CPU from now on: the GPU's picture 1 couldn't be read back\n",
       "the GPU's pictures couldn't be read back here. The next start tries the GPU again."},
      {"differs", true, 70, 3,
       "pictures drawn on the CPU from now on: the GPU's picture 3 differs from the CPU's (70 of "
       "16 x 8 pixels, 70 by more than 8, colours by 32 at most)\n",
       "the GPU put the pictures together wrongly here. The next start tries the GPU again."},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    run->pictures_on_gpu = true;
    machine->compositor().compose_parts = true;
    run->gpu_checks = {};
    run->renderer_3d->notice = {};
    fs::remove(folder.path() + "/gpu_check_gpu.png");
    readable = c.readable;
    gpu = cpu;
    for (int i = 0; i < c.wrong_pixels; ++i) gpu[static_cast<size_t>(i)] = 0x00204080;
    testing::internal::CaptureStderr();
    bool kept = true;
    for (int i = 0; i < c.checks; ++i) {
      EXPECT_TRUE(kept);
      run->gpu_checks.gpu_pictures += 1;
      ASSERT_TRUE(gpu_check_due(run->gpu_checks));
      kept = run_gpu_check(*run, cpu.data(), w, h);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(kept);
    EXPECT_NE(told.find(c.line), std::string::npos) << told;
    EXPECT_NE(told.find(std::string("the notice: Drawing on the CPU: ") + c.notice),
              std::string::npos)
        << told;
    EXPECT_EQ(run->renderer_3d->notice.text, c.notice);
    EXPECT_FALSE(run->pictures_on_gpu);
    EXPECT_FALSE(machine->compositor().compose_parts);
    EXPECT_FALSE(composes_on_gpu(*run));
    EXPECT_FALSE(gpu_check_due(run->gpu_checks));
    EXPECT_EQ(fs::exists(folder.path() + "/gpu_check_gpu.png"), c.wrong_pixels > 0);
    EXPECT_EQ(fs::exists(folder.path() + "/gpu_check_cpu.png"), c.wrong_pixels > 0);
    if (c.wrong_pixels > 0) {
      EXPECT_NE(told.find("the GPU's picture 1 differs from the CPU's (70 of 16 x 8 pixels, 70 by "
                          "more than 8, colours by 32 at most): checking the next\n"),
                std::string::npos)
          << told;
    }
  }
  run->renderer_3d.reset();
}

// A periodic check keeps the GPU: a difference is told with the frame and
// the moment and its two pictures go into KX_GPU_CHECK_DUMP's folder; the
// totals come at the end. A difference within rounding keeps it too.
TEST_F(display_settings, a_periodic_check_tells_its_difference_and_keeps_the_gpu) {
  run->pictures_on_gpu = true;
  run->switches.gpu_check_dump = folder.path();
  const int w = 10, h = 10;
  const std::vector<uint32_t> cpu(w * h, 0x00101010);
  std::vector<uint32_t> gpu = cpu;
  gpu[5] = 0x00101013;  // beyond the tolerance of 2
  gpu[6] = 0x00101012;  // within it: not counted
  run->read_back_gpu_picture = [&](std::vector<uint32_t>& out) {
    out = gpu;
    return true;
  };
  run->gpu_checks.stage = 3;
  run->gpu_checks.period = 2;
  run->gpu_checks.gpu_pictures = 2;
  run->gpu_checks.moment = 41.25;
  machine->set_frame_counter(42);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(run_gpu_check(*run, cpu.data(), w, h));
  log_gpu_check_totals(run->gpu_checks);
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("gpu check: picture 2: 1 pixels differ (frame 42, moment 41.2500)\n"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("gpu check: 1 pictures put together on the GPU checked, 1 differ\n"),
            std::string::npos)
      << told;
  EXPECT_TRUE(fs::exists(folder.path() + "/gpu_2.png"));
  EXPECT_TRUE(fs::exists(folder.path() + "/cpu_2.png"));
  EXPECT_TRUE(run->pictures_on_gpu);
  // The start-up check at picture 1 with a few pixels apart: kept on the GPU.
  run->gpu_checks = {};
  testing::internal::CaptureStderr();
  run->gpu_checks.gpu_pictures = 1;
  EXPECT_TRUE(run_gpu_check(*run, cpu.data(), w, h));
  told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("the GPU's picture 1: 1 of 10 x 10 pixels differ by rounding (0 by more "
                      "than 8, colours by 3 at most): kept on the GPU\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(run->gpu_checks.stage, 1);
  EXPECT_EQ(run->gpu_checks.next_startup, 60);
}

// The replay's GPU 3D failing sends the replay's 3D to the CPU for the
// run, with its line and notice.
TEST_F(display_settings, the_replay_gpu_failing_draws_the_replay_3d_on_the_cpu) {
  run->renderer_3d =
      std::make_unique<solo_renderer_3d>(*machine, settings, settings_changed, folder.path());
  settings.renderer_3d = 1;
  karvex replay(synthetic_game::make_regions());
  replay.renderer().gpu.gpu3d_on = true;
  testing::internal::CaptureStderr();
  replay_gpu3d_failed(*run, replay);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("3D renderer: the replay GPU failed: the CPU for this run\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(run->renderer_3d->notice.text,
            "the GPU's 3D stopped working. The next start tries the GPU again.");
  EXPECT_TRUE(run->replay_gpu3d_on_cpu);
  EXPECT_FALSE(replay.renderer().gpu.gpu3d_on);
  run->renderer_3d.reset();
}

// The GPU 3D's targets as textures of a renderer that can take them: made
// at the frame size into the compositor's slots, kept while nothing
// changes, made again for a new size or targets version; a renderer that
// refuses them gets one line and the GPU 3D goes to the CPU for the run.
// Without the shared device nothing is done, and nothing fails.
TEST_F(display_settings, the_gpu_3d_textures_follow_the_backend_and_fail_once) {
  auto owned = std::make_unique<wrapping_renderer>(std::move(run->renderer));
  wrapping_renderer& renderer = *owned;
  run->renderer = std::move(owned);
  auto backend = std::make_shared<target_backend>(renderer);
  run->renderer_3d =
      std::make_unique<solo_renderer_3d>(*machine, settings, settings_changed, folder.path());
  render3d::gpu_frame_state& gpu = machine->renderer().gpu;
  gpu.backend = backend;
  gpu.gpu3d_on = true;
  gpu.straight_into_textures = true;

  // Not on the renderer's device: the 3D comes back to the CPU as it is.
  ensure_gpu3d_textures(*run);
  EXPECT_EQ(backend->made, 0);
  EXPECT_TRUE(gpu.gpu3d_on);

  run->renderer_3d->shares_device = true;
  ensure_gpu3d_textures(*run);
  EXPECT_EQ(backend->made, 1);
  EXPECT_EQ(renderer.wrapped, 2);
  EXPECT_NE(run->gpu_3d.wrapped[0], nullptr);
  EXPECT_EQ(run->gpu_3d.width, frame().width);
  EXPECT_EQ(run->gpu_3d.height, frame().height);
  ensure_gpu3d_textures(*run);
  EXPECT_EQ(renderer.wrapped, 2);
  // New targets, then a new frame size: made again, the old ones destroyed.
  backend->version += 1;
  ensure_gpu3d_textures(*run);
  EXPECT_EQ(renderer.wrapped, 4);
  EXPECT_EQ(renderer.destroyed_wraps, 2);
  machine->set_render_scale(3);
  ensure_gpu3d_textures(*run);
  EXPECT_EQ(renderer.wrapped, 6);
  EXPECT_EQ(run->gpu_3d.width, frame().width);

  // The renderer refuses the next size.
  machine->set_render_scale(1);
  renderer.refused_width = frame().width;
  testing::internal::CaptureStderr();
  ensure_gpu3d_textures(*run);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("the 3D on the GPU: no " + std::to_string(frame().width) + "x" +
                      std::to_string(frame().height) +
                      " textures on the renderer for it (no such textures here): its pictures "
                      "come back to the CPU from now on\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(run->gpu_3d.wrapped[0], nullptr);
  EXPECT_EQ(renderer.destroyed_wraps, 6);
  EXPECT_FALSE(gpu.gpu3d_on);
  EXPECT_TRUE(run->renderer_3d->state.cpu_for_this_run);
  // Never tried again in the run.
  gpu.gpu3d_on = true;
  renderer.refused_width = -1;
  const int made = backend->made;
  ensure_gpu3d_textures(*run);
  EXPECT_EQ(backend->made, made);
  gpu.backend.reset();
  run->renderer_3d.reset();
}

// While a replay is shown its picture is saved, drawn at the replay's moment;
// a replay picture of another size saves nothing and says why.
TEST_F(display_settings, a_shown_replays_picture_is_saved_when_its_size_is_the_displays) {
  karvex replay(synthetic_game::make_regions());
  replay.set_render_scale(2);
  replay.set_aspect(16.0f / 9.0f);
  replay.take_picture();
  machine->take_picture();
  run->replay_machine = &replay;
  const uint32_t* pixels = current_display_picture(*run);
  EXPECT_EQ(pixels, replay.picture().pixels.data());
  replay.set_render_scale(3);
  log_capture log;
  screenshot_result shot;
  {
    log_scope scope(log.record());
    EXPECT_EQ(current_display_picture(*run), nullptr);
    shot = take_screenshot(*run);
  }
  EXPECT_TRUE(shot.path.empty());
  EXPECT_FALSE(shot.written);
  // The reason the F12 toast gives after "Replay screenshot failed: ".
  EXPECT_EQ(shot.reason, "picture size differs from the display");
  EXPECT_NE(log.text().find("replay screenshot: picture size differs from the live display\n"),
            std::string::npos)
      << log.text();
  EXPECT_FALSE(fs::exists(folder.path() + "/Screenshots/qd_0001.png"));
  run->replay_machine = nullptr;
}

// The early frame's hook runs once a picture's preparation reads the machine
// no more: once per picture, after the parts are the run's (or the whole
// picture is drawn), whichever road the board took; and the wait for the
// frame it posted returns with that frame run.
TEST_F(display_settings, the_machine_free_hook_runs_once_after_each_preparation) {
  machine->set_smoothing(true);
  machine->compositor().compose_parts = true;
  for (int i = 0; i < 3; ++i) machine->run_frame();
  struct case_ {
    int render_scale;
    float aspect;
    int made;
  } cases[] = {{2, 16.0f / 9.0f, 1}, {1, 4.0f / 3.0f, 2}};
  for (const case_& c : cases) {
    SCOPED_TRACE(c.render_scale);
    machine->set_render_scale(c.render_scale);
    machine->set_aspect(c.aspect);
    int calls = 0;
    bool parts_ready = false;
    const int made = render_parts_frame(*run, 2.5, true, [&] {
      calls += 1;
      parts_ready = machine->compositor().frame_parts == &run->smooth_parts &&
                    !run->smooth_parts.placements.empty();
    });
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(parts_ready, c.made == 1);
  }
  // Without a hook the preparation is the same.
  EXPECT_EQ(render_parts_frame(*run, 2.5, true), 2);
  machine->compositor().compose_parts = false;

  run->thread = std::make_unique<game_thread>();
  int ran = 0;
  run->frame_in_flight = true;
  run->thread->post([&ran] { ran += 1; });
  wait_for_frame_in_flight(*run);
  EXPECT_EQ(ran, 1);
  run->frame_in_flight = false;
  run->thread.reset();
}

}  // namespace
