// The cabinet session runner in the test program, in a window on a virtual
// X display drawn by our Vulkan renderer: the next frame run ahead of its
// time beside the picture's composition and the present, the GPU's pictures
// checked against the CPU's, and the GPU 3D on a device of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/util/sanitizers.h"
#include "support/golden_picture.h"
#include "tests/host/program/program_fixture.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"

namespace fs = std::filesystem;

namespace {

#if defined(KX_ADDRESS_SANITIZER) || defined(KX_THREAD_SANITIZER)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif

using kx_test::decoded_png;
using kx_test::pixels_beyond_rounding;
using kx_test::read_png;

uint32_t nvram_word(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The number after `before` in the log's last line that holds it; -1 when none does.
long number_after(const std::string& text, const std::string& before) {
  const size_t at = text.rfind(before);
  if (at == std::string::npos) return -1;
  return std::atol(text.c_str() + at + before.size());
}

class session_window : public program_fixture {
 protected:
  session_window() : program_fixture(KX_START_TEST_PROGRAM) {}

  void SetUp() override {
    program_fixture::SetUp();
    single_cabinet = false;
  }

  // The test game's cube drawn by the GPU 3D in the 1280 x 480 players'
  // window on our Vulkan renderer; `extra` adds to it or replaces entries.
  program_result run_vulkan(const std::map<std::string, std::string>& extra) {
    fs::remove(data + "/log.txt");
    std::map<std::string, std::string> env = {
        {"KX_DATA", data},           {"KX_3D", "gpu"},
        {"SDL_VIDEODRIVER", "x11"},  {"SDL_AUDIODRIVER", "dummy"},
        {"HOME", root.file("home")}, {"PATH", "/usr/bin:/bin"},
        {"KX_TEST_CUBE", "1"},       {"ASAN_OPTIONS", vulkan_run_asan_options}};
    for (const auto& [name, value] : extra) env[name] = value;
    return run_on_display_as_is(env);
  }

  // False (the case skipped) when no Vulkan renderer started here, outside CI.
  bool vulkan_here(const std::string& text) const {
    return text.find("two cabinets: SDL's gpu renderer: Vulkan") != std::string::npos ||
           std::getenv("CI") != nullptr;
  }
};

}  // namespace

namespace {

// The test game's cube in the colours and place the CPU's 3D gives it, at
// the same frame: put together on the GPU from the GPU 3D's textures, and
// with the GPU 3D read back and the pictures put together on the CPU
// (KX_CPU_2D) from a device of its own, on SDL's software renderer, and
// with the renderer's device kept from the 3D (KX_G3_NO_TARGET). The cube
// turns a quarter each frame and the shot shows the frame the pass after
// KX_SHOT_AT's ran (30, or later on a slower road), so each shot is held to
// the CPU's shot of its own frame: a slower road's shot at frame 31 looks
// like a cube in the wrong colours beside the CPU's at 30.
TEST_F(session_window, the_cube_shows_the_cpus_colours_on_every_road_of_the_gpu_3d) {
  const auto shoot = [&](const std::map<std::string, std::string>& extra, long at, long& frame) {
    fs::remove(data + "/build/host_window_at.png");
    put_file(data + "/settings.ini", "fps = 30\nscale = 1\npicture_shape = 1\nrenderer_3d = 1\n");
    std::map<std::string, std::string> env = {{"KX_QUIT_AFTER", "45"},
                                              {"KX_SHOT_AT", std::to_string(at)}};
    for (const auto& [name, value] : extra) env[name] = value;
    const program_result result = run_vulkan(env);
    EXPECT_EQ(result.exit_code, 0) << log() << result.error_output;
    frame = number_after(log(), "test: frame ");
    return read_png(data + "/build/host_window_at.png");
  };
  std::map<long, decoded_png> cpu_shots;
  const auto cpu_shot_of = [&](long frame) -> const decoded_png* {
    // A pass may run several frames (more under the sanitizers): the shot
    // is asked a frame or three early as well.
    for (int run = 0; run < 8 && !cpu_shots.count(frame); ++run) {
      long made = -1;
      decoded_png shot = shoot({{"KX_3D", "cpu"}, {"KX_CPU_2D", "1"}}, frame - run % 4, made);
      cpu_shots.emplace(made, std::move(shot));
    }
    const auto found = cpu_shots.find(frame);
    return found == cpu_shots.end() ? nullptr : &found->second;
  };
  struct run_case {
    const char* what;
    std::map<std::string, std::string> extra;
  };
  const run_case cases[] = {
      {"put together on the GPU", {}},
      {"its own device", {{"KX_G3_OWN_DEVICE", "1"}, {"KX_CPU_2D", "1"}}},
      {"SDL's software renderer",
       {{"KX_G3_OWN_DEVICE", "1"}, {"KX_CPU_2D", "1"}, {"SDL_RENDER_DRIVER", "software"}}},
      {"no target", {{"KX_G3_NO_TARGET", "1"}, {"KX_CPU_2D", "1"}}},
  };
  for (const run_case& test : cases) {
    SCOPED_TRACE(test.what);
    long frame = -1;
    const decoded_png shot = shoot(test.extra, 30, frame);
    const std::string text = log();
    if (text.find("3D renderer: CPU") != std::string::npos && std::getenv("CI") == nullptr)
      GTEST_SKIP() << "no GPU 3D here\n" << text;
    ASSERT_NE(text.find("3D renderer: vulkan"), std::string::npos) << text;
    ASSERT_EQ(shot.width, 1280) << text;
    fs::copy_file(data + "/build/host_window_at.png",
                  "session_window_3d_road_" + std::to_string(&test - cases) + ".png",
                  fs::copy_options::overwrite_existing);
    const decoded_png* cpu = cpu_shot_of(frame);
    ASSERT_NE(cpu, nullptr) << "no CPU run shot frame " << frame;
    EXPECT_LE(pixels_beyond_rounding(*cpu, shot), 64u) << text;
  }
}

}  // namespace

namespace {

// With the frame thread on, the next session frame runs ahead of its time:
// where the GPU puts the pictures together, beside the composition; where
// the CPU draws them (KX_CPU_2D), while the present waits. Frames run
// ahead, each is finished once, and the machine reaches the frame a run
// without them (KX_NO_EARLY_FRAME) reaches, with the same sound made, the
// same inputs and its before-frame called as often. The test game's
// half-rate cube asks for pictures between its frames; the sound, played at
// its rate, paces the clock.
TEST_F(session_window, the_next_frame_runs_beside_the_composition_and_the_present) {
  put_file(data + "/settings.ini", "fps = 60\nscale = 1\npicture_shape = 3\n");
  struct marks {
    long ahead = -1;
    long early = -1;
    std::vector<uint8_t> nvram;
  };
  const auto run = [&](const std::map<std::string, std::string>& extra) {
    fs::remove(data + "/nvram.sav");
    std::map<std::string, std::string> env = {{"KX_QUIT_AFTER", "125"},
                                              {"KX_SAVE", "1"},
                                              {"KX_MULTIPLAYER_GAME_THREAD", "1"},
                                              {"KX_TEST_CUBE", "2"},
                                              {"KX_3D", "cpu"},
                                              {"SDL_AUDIODRIVER", "disk"},
                                              {"SDL_DISKAUDIOFILE", root.file("sound.raw")}};
    for (const auto& [name, value] : extra) env[name] = value;
    const program_result result = run_vulkan(env);
    EXPECT_EQ(result.exit_code, 0) << log() << result.error_output;
    marks m;
    const std::string text = log();
    m.ahead = number_after(text, "link exchanges, ");
    m.early = number_after(text, " LAN, ");
    m.nvram = file_bytes(data + "/nvram.sav");
    return m;
  };
  const marks without = run({{"KX_NO_EARLY_FRAME", "1"}});
  EXPECT_EQ(without.ahead, 0) << log();
  EXPECT_EQ(without.early, 0) << log();
  ASSERT_EQ(without.nvram.size(), 0x10000u);
  EXPECT_EQ(nvram_word(without.nvram, 0), 125u);
  for (const bool gpu : {true, false}) {
    SCOPED_TRACE(gpu ? "the GPU's road" : "the CPU's road");
    const marks with = run(gpu ? std::map<std::string, std::string>{}
                               : std::map<std::string, std::string>{{"KX_CPU_2D", "1"}});
    const std::string text = log();
    const bool composed = text.find("two cabinets: pictures put together on the GPU (renderer: ") !=
                          std::string::npos;
    if (gpu && !composed && std::getenv("CI") == nullptr)
      GTEST_SKIP() << "no renderer here puts the pictures together\n" << text;
    EXPECT_EQ(composed, gpu) << text;
    // A frame runs ahead only while the session keeps its pace (the picture
    // half a frame along): how many did follows the machine's speed. The
    // plain build runs dozens; a sanitizer build may fall behind its pace
    // and run none, so there only the frames' sameness is asked.
    if (!sanitized_build) {
      EXPECT_GT(with.ahead, 0) << text;
      if (gpu) {
        EXPECT_GT(with.early, 0) << text;
      }
    }
    if (!gpu) {
      EXPECT_EQ(with.early, 0) << text;
    }
    EXPECT_LE(with.early, with.ahead) << text;
    ASSERT_EQ(with.nvram.size(), 0x10000u);
    // The frames, the sound's sample frames, the inputs pressed, the boots
    // and the before-frame calls; the passes (word 1) follow the clock.
    for (const size_t word : {0u, 2u, 3u, 4u, 5u}) {
      SCOPED_TRACE(word);
      EXPECT_EQ(nvram_word(with.nvram, word * 4), nvram_word(without.nvram, word * 4));
    }
  }
}

// Every picture the GPU puts together checked against the same parts put
// together on the CPU (KX_GPU_CHECK=1): none differs, at render scale 2
// with 2x supersampling, and the totals are told at the end.
TEST_F(session_window, every_checked_gpu_picture_equals_the_cpus) {
  put_file(data + "/settings.ini", "fps = 60\nscale = 2\nantialiasing = 2\npicture_shape = 3\n");
  const program_result result = run_vulkan({{"KX_QUIT_AFTER", "40"}, {"KX_GPU_CHECK", "1"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  if (!vulkan_here(text)) GTEST_SKIP() << "no Vulkan renderer here\n" << text;
  ASSERT_NE(text.find("two cabinets: pictures put together on the GPU (renderer: gpu)"),
            std::string::npos)
      << text;
  EXPECT_GT(number_after(text, "gpu check: "), 5) << text;
  EXPECT_NE(text.find(" pictures put together on the GPU checked, 0 differ\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("differs from the CPU's"), std::string::npos) << text;
  EXPECT_EQ(text.find("pixels differ (frame"), std::string::npos) << text;
  EXPECT_EQ(text.find("The GPU failed a game picture check"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(data + "/gpu_check_gpu.png"));
}

// Magenta pixels in a window shot: the mark KX_TEST_GPU_MARK puts on the
// GPU's pictures.
size_t marked_pixels(const decoded_png& shot) {
  size_t marked = 0;
  for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
    marked += shot.rgb[i] == 255 && shot.rgb[i + 1] == 0 && shot.rgb[i + 2] == 255;
  return marked;
}

// Every picture checked (KX_GPU_CHECK=1), and the GPU's pictures marked
// (KX_TEST_GPU_MARK) so that they differ from the CPU's. Marked from the
// first picture on, the start-up check there and its two retries differ for
// good: composition turns off with its notice, the pair of pictures is
// written, nothing is checked after it, the totals count no periodic check,
// and the pictures are the CPU's from then on (the shot shows no mark).
// Marked from the second on, the start-up check passes and each periodic
// check only tells its difference: the totals count them all as differing,
// and the GPU's marked pictures are shown. The run ends before the start-up
// check at picture 60.
TEST_F(session_window, gpu_pictures_that_differ_from_the_cpus_are_told_and_turn_composition_off) {
  put_file(data + "/settings.ini", "fps = 60\nscale = 1\npicture_shape = 3\n");
  const std::string notice =
      "two cabinets: The GPU failed a game picture check. Drawing on the CPU; the next launch "
      "tries again.\n";
  // A run to `frames`, the GPU's pictures marked from `mark` on, its shot
  // at `shot_at` kept as `name`.
  const auto run_marked = [&](const char* mark, int frames, int shot_at, const char* name) {
    fs::remove_all(data + "/build");
    const program_result result = run_vulkan({{"KX_QUIT_AFTER", std::to_string(frames)},
                                              {"KX_SHOT_AT", std::to_string(shot_at)},
                                              {"KX_GPU_CHECK", "1"},
                                              {"KX_TEST_GPU_MARK", mark}});
    EXPECT_EQ(result.exit_code, 0) << log() << result.error_output;
    std::error_code kept;
    fs::copy_file(data + "/build/host_window_at.png", name, fs::copy_options::overwrite_existing,
                  kept);
    return read_png(data + "/build/host_window_at.png");
  };
  {
    SCOPED_TRACE("marked from the first picture");
    const decoded_png shot = run_marked("1", 60, 50, "session_window_gpu_check_failed.png");
    const std::string text = log();
    if (!vulkan_here(text)) GTEST_SKIP() << "no Vulkan renderer here\n" << text;
    ASSERT_NE(text.find("two cabinets: pictures put together on the GPU (renderer: gpu)"),
              std::string::npos)
        << text;
    const size_t second = text.find("the GPU's picture 2 differs from the CPU's (");
    EXPECT_NE(text.find("the GPU's picture 1 differs from the CPU's ("), std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_EQ(count_of(text, notice), 1u) << text;
    EXPECT_GT(text.find(notice), second) << text;
    EXPECT_EQ(text.find("the GPU's picture 3 differs"), std::string::npos) << text;
    EXPECT_EQ(text.find("gpu check: picture "), std::string::npos) << text;
    EXPECT_NE(text.find("gpu check: 0 pictures put together on the GPU checked, 0 differ\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(data + "/gpu_check_gpu.png"));
    EXPECT_TRUE(fs::exists(data + "/gpu_check_cpu.png"));
    ASSERT_EQ(shot.width, 1280) << text;
    EXPECT_EQ(marked_pixels(shot), 0u);
  }
  {
    SCOPED_TRACE("marked from the second picture");
    const decoded_png shot = run_marked("2", 40, 30, "session_window_gpu_marked.png");
    const std::string text = log();
    const size_t told = count_of(text, "gpu check: picture ");
    EXPECT_GE(told, 1u) << text;
    EXPECT_NE(text.find("gpu check: picture 2: "), std::string::npos) << text;
    EXPECT_EQ(text.find("differs from the CPU's"), std::string::npos) << text;
    EXPECT_EQ(text.find(notice), std::string::npos) << text;
    const std::string totals = "gpu check: " + std::to_string(told) +
                               " pictures put together on the GPU checked, " +
                               std::to_string(told) + " differ\n";
    EXPECT_NE(text.find(totals), std::string::npos) << totals << text;
    ASSERT_EQ(shot.width, 1280) << text;
    EXPECT_GT(marked_pixels(shot), 0u) << "the shown picture is the GPU's";
  }
}

}  // namespace

namespace {

// A GPU start that fails under the menu (the cabinet's GPU start marker
// cannot be read: a folder stands in its place) raises the session's
// restart flag: at the pass's end every cabinet is saved, the session is
// torn down and brought up again with its player, the GPU's 3D left for the
// next launch, and play goes on to the frame limit. The settings file keeps
// the 3D renderer the player chose. Stepped at 100 passes a second, 17
// frames run before the menu opens at pass 30, and the menu holds the
// session until the restart.
TEST_F(session_window, a_gpu_start_failing_under_the_menu_restarts_the_session) {
  copy_build_assets();
  put_file(data + "/settings.ini", "renderer_3d = 0\n");
  fs::create_directories(data + "/gpu-start.crashed");
  // Display, Quality, 3D renderer stepped from CPU to GPU; the restart
  // closes the menu.
  const std::vector<std::string> keys = {"esc",   "down", "enter", "down",
                                         "enter", "down", "down",  "right"};
  std::string events;
  for (size_t k = 0; k < keys.size(); ++k)
    events += (k ? "," : "") + std::to_string(30 + 6 * k) + ":" + keys[k];
  const program_result result = run_on_display(
      {{"KX_EVENTS_AT", events}, {"KX_QUIT_AFTER", "60"}, {"KX_STEP_HZ", "100"}, {"KX_SAVE", "1"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  EXPECT_EQ(count_of(text, "two cabinets: read GPU marker: "), 1u) << text;
  EXPECT_NE(text.find("two cabinets: the GPU couldn't start; restarting the session with the "
                      "GPU's 3D left for the next launch\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(count_of(text, "two cabinets: session restarted (1), 1 cabinet(s) running\n"), 1u)
      << text;
  EXPECT_EQ(count_of(text, "one cabinet running\n"), 2u) << text;
  EXPECT_NE(text.find("two cabinets: 60 frames, 1 cabinet(s) running"), std::string::npos) << text;
  const std::string settings = file_text(data + "/settings.ini");
  EXPECT_NE(settings.find("renderer_3d = 1\n"), std::string::npos) << settings;
}

}  // namespace

namespace {

// FNV-1a over the left half of a window's RGB bytes above its bottom band,
// where the menu's version text carries the build's date.
uint64_t menu_half_hash(const decoded_png& window) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const size_t row = static_cast<size_t>(window.width) * 3;
  for (int y = 0; y + 24 < window.height; ++y)
    for (size_t x = 0; x < row / 2; ++x)
      hash = (hash ^ window.rgb[static_cast<size_t>(y) * row + x]) * 0x100000001b3ull;
  return hash;
}

// On SDL's software renderer the colour pass cannot run: with Brightness at
// 110 the session's Screen filter and colours page, open over the test
// game's attract (which runs on under it, so the test shot comes), says so
// beside the three colour rows: "Off (not with this renderer)", "110% (not
// with this renderer)", "100% (not with this renderer)".
TEST_F(session_window, the_colour_rows_say_the_renderer_cannot_show_the_colours) {
  copy_build_assets();
  put_file(data + "/settings.ini", "fps = 30\nbrightness = 110\n");
  const program_result result =
      run_on_display({{"KX_QUIT_AFTER", "60"},
                      {"KX_SHOT_AT", "30"},
                      {"KX_TEST_ATTRACT", "1"},
                      {"KX_EVENTS_AT", "1:esc,2:down,3:enter,4:down,5:down,6:enter"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  EXPECT_NE(text.find("CRT colours, brightness and gamma: not on this renderer"), std::string::npos)
      << text;
  const decoded_png window = read_png(data + "/build/host_window_at.png");
  ASSERT_EQ(window.width, 1280) << text;
  std::error_code kept;
  fs::copy_file(data + "/build/host_window_at.png", "session_colours_not_shown.png",
                fs::copy_options::overwrite_existing, kept);
  EXPECT_EQ(menu_half_hash(window), 11002568683943516500ull)
      << kx_test::keep_got_picture(data + "/build/host_window_at.png", "session_colours_not_shown");
}

}  // namespace
