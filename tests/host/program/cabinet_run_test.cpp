// The program with the test game running its main loop: in a window on a
// virtual X display with its sound written to a file, and with SDL's dummy
// drivers where the window does not matter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "host/display/single_cabinet.h"
#include "host/pacing/loop_clock.h"
#include "host/settings/build_info.h"
#include "support/golden_picture.h"
#include "support/temp_folder.h"
#include "tests/host/program/program_fixture.h"
#include "tests/host/program/program_runner.h"
#include "tests/host/program/start_test_game.h"
#include "tests/host/program/start_test_replay.h"

namespace fs = std::filesystem;

namespace {

constexpr double samples_per_machine_frame = 48000.0 / pacing::machine_frame_rate;

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

start_test_game::nvram_marks marks_of(const std::vector<uint8_t>& nvram) {
  return {word_at(nvram, 0),  word_at(nvram, 4),  word_at(nvram, 8),  word_at(nvram, 12),
          word_at(nvram, 16), word_at(nvram, 20), word_at(nvram, 24), word_at(nvram, 28),
          word_at(nvram, 32), word_at(nvram, 36), word_at(nvram, 40)};
}

using kx_test::decoded_png;
using kx_test::pixels_beyond_rounding;
using kx_test::read_png;

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

// The golden window: the hash of the RGB bytes of the 640 x 480 window
// showing the test game's bars at 16:9, scaled with linear filtering.
constexpr uint64_t golden_window = 502600160572593253ull;

// What the device played is every frame's sound in order: nothing
// repeated or out of place, silence skipped. The ramp's sample frames heard;
// a frame out of place fails unless `dropped` (the log tells of dropped
// sound, after which the ramp goes on further along).
uint64_t played_ramp_frames(const std::vector<uint8_t>& played, bool dropped,
                            const std::string& log) {
  EXPECT_EQ(played.size() % 4, 0u);
  auto sample = [&](size_t frame, int channel) {
    return static_cast<int16_t>(played[frame * 4 + channel * 2] |
                                played[frame * 4 + channel * 2 + 1] << 8);
  };
  uint64_t next = 0;  // the ramp's next sample frame
  for (size_t frame = 0; frame < played.size() / 4; ++frame) {
    const int16_t left = sample(frame, 0);
    const int16_t expected = start_test_game::ramp_value(next);
    if (left == 0 && sample(frame, 1) == 0 && expected != 0) continue;
    EXPECT_EQ(sample(frame, 1), left) << "sample frame " << frame;
    if (sample(frame, 1) != left) return next;
    if (left != expected) {
      EXPECT_TRUE(dropped) << "sample frame " << next << " out of place at " << frame << "\n"
                           << log;
      if (!dropped) return next;
      // Dropped sound: the ramp goes on further along (its period is 30000).
      next += static_cast<uint64_t>((left - expected + 30000) % 30000);
    }
    next += 1;
  }
  return next;
}

// A window run whose checks are not about the 3D draws it on the CPU
// (KX_3D=cpu): Auto would start the GPU's 3D and its start-up check on every
// run only to find a software device. The runs that check the 3D's choice or
// the GPU renderer, the plain window run and a new player's first start keep
// Auto or choose for themselves.
class cabinet_run : public program_fixture {
 protected:
  cabinet_run() : program_fixture(KX_START_TEST_PROGRAM) {}

  // The shared stepped run, ended after 120 passes with its saves written.
  std::map<std::string, std::string> stepped_environment() const {
    std::map<std::string, std::string> env = program_fixture::stepped_environment();
    env["KX_QUIT_AFTER"] = "120";
    env["KX_SAVE"] = "1";
    return env;
  }

  // A window on the virtual display drawn by our Vulkan renderer (no
  // SDL_RENDER_DRIVER), the test game's cube drawn by the GPU 3D, stepped at
  // 60 passes a second; `extra` adds to it or replaces its entries.
  std::map<std::string, std::string> vulkan_window_environment(
      const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env = {
        {"KX_DATA", data},           {"KX_3D", "gpu"},
        {"SDL_VIDEODRIVER", "x11"},  {"SDL_AUDIODRIVER", "dummy"},
        {"HOME", root.file("home")}, {"PATH", "/usr/bin:/bin"},
        {"KX_WINDOW", "640x480"},    {"KX_STEP_HZ", "60"},
        {"KX_TEST_CUBE", "1"},       {"ASAN_OPTIONS", vulkan_run_asan_options}};
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }

  // What the device played is every frame's sound in order: nothing
  // repeated or out of place. Silence comes wherever the device ran dry (the
  // program fell behind it: a loaded machine, a sanitizer build); that delays
  // the sound but loses none of it. Queued sound is dropped only where the
  // program says so (a clock gap: the clock's own or the keep-alive's between
  // two passes; a stalled device reopened); without that, every sample frame
  // the machine made (`made`) was played, up to at most the sound still
  // queued when the run ended, which the loop keeps below 17 frames.
  void expect_played_in_order(const std::string& text, uint64_t made) const {
    const bool dropped =
        text.find("reopening the default playback device") != std::string::npos ||
        text.find("not run as game time") != std::string::npos ||
        text.find("clock: sleep-inclusive clock detected a gap; restarting the pacing\n") !=
            std::string::npos;
    const uint64_t next = played_ramp_frames(file_bytes(root.file("sound.raw")), dropped, text);
    EXPECT_GT(next, 0u) << "nothing was played";
    if (!dropped) {
      EXPECT_LE(next, made);
      EXPECT_GE(next + 17 * 834, made);
    }
  }
};

// The menu's selected row is the one blue thing the window can show here.
int selected_row_pixels(const decoded_png& window) {
  int count = 0;
  for (size_t i = 0; i + 2 < window.rgb.size(); i += 3)
    count += window.rgb[i + 2] > window.rgb[i] + 80 && window.rgb[i + 2] > 120;
  return count;
}

// A key held on the display from the moment the window is mapped to the end
// of the run reaches the board's input bytes: Coin 1 as its own bit, the
// camera (a host input) as the bit the game host maps it to; nothing else is
// pressed. The runs are stepped by the fixed clock: what is checked is the
// keys, and a run paced by the real clock on a slow build would spend every
// pass catching up machine frames.
TEST_F(cabinet_run, a_key_held_on_the_display_reaches_the_boards_input_bytes) {
  const char* source = std::getenv("KX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string press = std::string(source) + "/tests/host/program/press_key.py";
  struct key_case {
    const char* key;  // X keysym name
    uint32_t pressed;
  };
  const key_case cases[] = {{"5", 0x01u}, {"c", uint32_t{start_test_game::camera_button} << 16}};
  for (const key_case& test : cases) {
    SCOPED_TRACE(test.key);
    fs::remove(data + "/nvram.sav");
    const program_result result =
        run_on_display({{"KX_QUIT_AFTER", "300"},
                        {"KX_STEP_HZ", "100"},
                        {"KX_3D", "cpu"},
                        {"SDL_AUDIODRIVER", "dummy"}},
                       "1280x720x24",
                       "\"$0\" & program=$!; python3 '" + press + "' " + test.key +
                           " & presser=$!; wait $program; status=$?; kill $presser; exit $status");
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const start_test_game::nvram_marks marks = marks_of(file_bytes(data + "/nvram.sav"));
    EXPECT_EQ(marks.pressed, test.pressed) << log();
  }
}

// A first start binds the game's default keys: the steering and accelerator
// keys held on the display reach the board's analog channels (Left turns the
// wheel full left, Up floors the accelerator), and the settings file it
// writes names them. Bindings missing from a file are the defaults too; a
// binding the file sets to none is unbound. The runs are stepped by the
// fixed clock, as above.
TEST_F(cabinet_run, the_default_steering_and_accelerator_keys_reach_the_boards_analog_inputs) {
  const char* source = std::getenv("KX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string press = std::string(source) + "/tests/host/program/press_key.py";
  struct settings_case {
    const char* what;
    const char* settings;  // null: no file (a first start)
    uint32_t wheel_low;
    uint32_t accelerator_high;
  };
  const settings_case cases[] = {
      {"a first start", nullptr, 0x00, 0xff},
      {"a file without bindings", "fps = 60\npicture_shape = 3\n", 0x00, 0xff},
      {"a file that unbinds both keys", "p1_key_left = none\np1_key_accelerator = none\n",
       start_test_game::wheel_rest, start_test_game::accelerator_rest},
  };
  for (const settings_case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove(data + "/nvram.sav");
    fs::remove(data + "/settings.ini");
    if (test.settings) put_file(data + "/settings.ini", test.settings);
    // F9 marks the settings changed, so that the run writes its file.
    const program_result result = run_on_display(
        {{"KX_QUIT_AFTER", "300"},
         {"KX_STEP_HZ", "100"},
         {"KX_3D", "cpu"},
         {"KX_EVENTS_AT", "20:F9"},
         {"SDL_AUDIODRIVER", "dummy"}},
        "1280x720x24",
        "\"$0\" & program=$!; python3 '" + press +
            "' Left Up & presser=$!; wait $program; status=$?; kill $presser; exit $status");
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const start_test_game::nvram_marks marks = marks_of(file_bytes(data + "/nvram.sav"));
    EXPECT_EQ(marks.wheel_low, test.wheel_low) << log();
    EXPECT_LE(marks.wheel_high, start_test_game::wheel_rest) << "Right is never held";
    EXPECT_EQ(marks.accelerator_high, test.accelerator_high);
    const std::string written = file_text(data + "/settings.ini");
    EXPECT_NE(written.find("p1_key_right = Right\n"), std::string::npos) << written;
    EXPECT_NE(written.find("p1_key_camera = C\n"), std::string::npos) << written;
    if (test.wheel_low == 0) {
      EXPECT_NE(written.find("p1_key_left = Left\n"), std::string::npos) << written;
      EXPECT_NE(written.find("p1_key_accelerator = Up\n"), std::string::npos) << written;
    } else {
      EXPECT_NE(written.find("p1_key_left = none\n"), std::string::npos) << written;
      EXPECT_NE(written.find("p1_key_accelerator = none\n"), std::string::npos) << written;
    }
  }
}

TEST_F(cabinet_run, plays_the_game_in_a_window_with_its_sound_and_saves) {
  // At 30 pictures a second the board draws its picture at each frame's end,
  // under the bars the test game paints after the frame. The picture is 16:9
  // (the shape that fits the window would fill this 4:3 one).
  put_file(data + "/settings.ini", "fps = 30\npicture_shape = 3\n");
  const program_result result = run_on_display({{"KX_QUIT_AFTER", "200"}});
  ASSERT_EQ(result.exit_code, 0) << log();
  const std::string text = log();
  EXPECT_NE(text.find("pictures drawn on the CPU (renderer: software; this renderer can't)\n"),
            std::string::npos)
      << text;
  // The 3D's backend was started (or found none), under the marker.
  EXPECT_NE(text.find("the 3D on the GPU: "), std::string::npos) << text;
  EXPECT_EQ(text.find("no audio"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(data + "/gpu-start.crashed"));

  // The saves have the board's sizes and hold the last frame's marks.
  const std::vector<uint8_t> nvram = file_bytes(data + "/nvram.sav");
  ASSERT_EQ(nvram.size(), 0x10000u);
  EXPECT_EQ(fs::file_size(data + "/eeprom_93c46.sav"), 128u);
  const start_test_game::nvram_marks marks = marks_of(nvram);
  EXPECT_GT(marks.frames, 20u);
  EXPECT_GT(marks.passes, 0u);
  // 48000 sample frames a second at the machine's frame rate (about 834.43 a
  // frame; the rounded figure drifts past the tolerance over a long run).
  EXPECT_NEAR(marks.sample_frames, marks.frames * samples_per_machine_frame, 2.0);

  ASSERT_NO_FATAL_FAILURE(expect_played_in_order(text, marks.sample_frames));

  // The window's last picture: the board's picture (the test game's bars)
  // letterboxed into the window at its 16:9 shape.
  const decoded_png shot = read_png(data + "/build/host_window.png");
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  for (int bar = 0; bar < 8; ++bar) {
    SCOPED_TRACE(bar);
    EXPECT_EQ(pixel(bar * 80 + 40, 240), start_test_game::bar_colours[bar]);
    EXPECT_EQ(pixel(bar * 80 + 40, 10), 0u);   // above the picture
    EXPECT_EQ(pixel(bar * 80 + 40, 470), 0u);  // below it
  }
  if (fnv1a(shot.rgb) != golden_window) {
    ADD_FAILURE() << "the window's hash is " << fnv1a(shot.rgb) << ", expected " << golden_window
                  << "; the picture it got is "
                  << kx_test::keep_got_picture(data + "/build/host_window.png", "cabinet_window");
  }
  const decoded_png last = read_png(data + "/build/host_last.png");
  EXPECT_GT(last.width, 0);
}

TEST_F(cabinet_run, runs_the_same_frames_and_frame_calls_with_and_without_the_game_thread) {
  // 120 passes of 1/100 s at 57.52 frames a second: 69 frames, the next one
  // running on the game thread whenever it is at least half due. The host
  // has race replay support: every frame calls before_frame, the recording
  // step, the frame and after_frame in this order, on either thread.
  std::vector<uint8_t> nvram[2];
  for (int without = 0; without < 2; ++without) {
    SCOPED_TRACE(without);
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_TEST_REPLAY_CALLS"] = "1";
    if (without) env["KX_NO_GAME_THREAD"] = "1";
    const program_result result = run_program(program, {}, env, work);
    ASSERT_EQ(result.exit_code, 0) << log();
    nvram[without] = file_bytes(data + "/nvram.sav");
    ASSERT_EQ(nvram[without].size(), 0x10000u);
    const start_test_game::nvram_marks marks = marks_of(nvram[without]);
    EXPECT_EQ(marks.frames, 69u);
    EXPECT_GT(marks.passes, 0u);
    EXPECT_EQ(marks.ordered_frames, marks.frames);
    if (without) {
      EXPECT_EQ(marks.recordings_off_main, 0u);
    } else {
      EXPECT_GT(marks.recordings_off_main, 0u);
      EXPECT_LT(marks.recordings_off_main, marks.frames);
    }
    EXPECT_NE(log().find("no audio: "), std::string::npos);
    fs::remove(data + "/nvram.sav");
    // Which thread ran each frame's recording step is the one mark that differs.
    std::fill_n(nvram[without].begin() + 40, 4, 0);
  }
  EXPECT_EQ(nvram[0], nvram[1]);
}

TEST_F(cabinet_run, a_quit_after_passes_without_kx_save_writes_no_save) {
  std::map<std::string, std::string> env = stepped_environment();
  env.erase("KX_SAVE");
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  EXPECT_FALSE(fs::exists(data + "/nvram.sav"));
  EXPECT_FALSE(fs::exists(data + "/eeprom_93c46.sav"));
  // The window and the board's picture of the last pass are written all the same.
  EXPECT_GT(read_png(data + "/build/host_window.png").width, 0);
  EXPECT_GT(read_png(data + "/build/host_last.png").width, 0);
}

// A test script drives the run: its capture span's pictures are written one
// per machine frame, and the run ends when the span does.
TEST_F(cabinet_run, a_script_with_a_capture_span_writes_its_pictures_and_ends_at_stop) {
  put_file(root.file("script.txt"), "wait 10\nrec\nhold 0 1\nwait 5\nstop\nwait 100\n");
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_SCRIPT"] = root.file("script.txt");
  env["KX_CAPTURE"] = root.file("captured");
  const program_result result = run_program(program, {}, env, work);
  ASSERT_EQ(result.exit_code, 0) << log();
  const std::string said = log();
  EXPECT_NE(said.find("script: 115 frames, recording 10-15\n"), std::string::npos) << said;
  EXPECT_NE(said.find("CAP 0 frame 10\n"), std::string::npos) << said;
  EXPECT_NE(said.find("CAP 4 frame 14\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("CAP 5 "), std::string::npos) << said;
  for (int n = 0; n < 5; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/%05d.png", n);
    EXPECT_EQ(read_png(root.file("captured") + name).width, 640) << name;
  }
  EXPECT_FALSE(fs::exists(root.file("captured") + "/00005.png"));
  EXPECT_EQ(marks_of(file_bytes(data + "/nvram.sav")).frames, 15u);
}

TEST_F(cabinet_run, a_colour_pass_it_cannot_draw_leaves_the_picture_plain_and_the_run_going) {
  put_file(data + "/settings.ini", "crt_colours = 2\n");
  ASSERT_EQ(run_program(program, {}, stepped_environment(), work).exit_code, 0) << log();
  const std::string line =
      "CRT colours, brightness and gamma: not on this renderer (SDL's GPU renderer only)\n";
  EXPECT_NE(log().find(line), std::string::npos) << log();
  EXPECT_EQ(log().find(line), log().rfind(line)) << log();
  EXPECT_EQ(log().find("picture draw failed"), std::string::npos) << log();
  EXPECT_EQ(marks_of(file_bytes(data + "/nvram.sav")).frames, 69u);
}

// Without SDL_RENDER_DRIVER the window is drawn by our Vulkan renderer; a
// device lost in the middle of the run ends GPU drawing with one line, the
// window is made again with SDL's usual renderer and the game goes on. The
// fixed clock steps the run: its 120 passes run 69 frames.
TEST_F(cabinet_run, the_gpu_renderer_draws_the_window_until_its_device_is_lost) {
  put_file(data + "/settings.ini", "fps = 30\npicture_shape = 3\n");
  const std::map<std::string, std::string> env = {
      {"KX_DATA", data},
      {"SDL_VIDEODRIVER", "x11"},
      {"SDL_AUDIODRIVER", "dummy"},
      {"HOME", root.file("home")},
      {"PATH", "/usr/bin:/bin"},
      {"KX_WINDOW", "640x480"},
      {"KX_SAVE", "1"},
      {"KX_QUIT_AFTER", "120"},
      {"KX_STEP_HZ", "100"},
      {"KX_SHOT_AT", "30"},
      {"KX_EVENTS_AT", "60:lose_gpu"},
      // The test game paints its bars into the board's own picture, which
      // holds only the 3D of a picture put together from parts.
      {"KX_CPU_2D", "1"},
      // The renderer's own tests check the Vulkan driver's start for leaks.
      {"ASAN_OPTIONS", vulkan_run_asan_options}};
  ASSERT_EQ(run_on_display_as_is(env).exit_code, 0) << log();
  const std::string text = log();
  if (text.find("SDL's gpu renderer: Vulkan (first): started\n") == std::string::npos &&
      !std::getenv("CI"))
    GTEST_SKIP() << "no Vulkan device here: " << text;
  EXPECT_NE(text.find("SDL's gpu renderer: Vulkan (first): started\n"), std::string::npos) << text;
  const std::string lost =
      "SDL's gpu renderer: the GPU device was lost: SDL's usual renderer from now on\n";
  EXPECT_NE(text.find(lost), std::string::npos) << text;
  EXPECT_EQ(text.find(lost), text.rfind(lost)) << text;
  EXPECT_FALSE(fs::exists(data + "/gpu-start.crashed"));
  // The GPU's window and SDL's after the fall-back show the same picture.
  const decoded_png gpu_window = read_png(data + "/build/host_window_at.png");
  const decoded_png usual_window = read_png(data + "/build/host_window.png");
  ASSERT_TRUE(gpu_window.width == 640 && gpu_window.height == 480);
  ASSERT_TRUE(usual_window.width == 640 && usual_window.height == 480);
  size_t far_off = 0;
  size_t lit = 0;
  for (size_t i = 0; i < gpu_window.rgb.size(); ++i) {
    far_off += std::abs(int{gpu_window.rgb[i]} - int{usual_window.rgb[i]}) > 8;
    lit += gpu_window.rgb[i] > 60;
  }
  EXPECT_LT(far_off, gpu_window.rgb.size() / 100) << far_off;
  EXPECT_GT(lit, gpu_window.rgb.size() / 3) << "the test game's bars are not in the window";
  EXPECT_GT(marks_of(file_bytes(data + "/nvram.sav")).frames, 60u);
}

TEST_F(cabinet_run, fullscreen_covers_the_display_one_pixel_taller) {
  put_file(data + "/settings.ini", "fullscreen = 1\n");
  const program_result result = run_on_display(
      {{"KX_QUIT_AFTER", "10"}, {"KX_3D", "cpu"}, {"SDL_AUDIODRIVER", "dummy"}}, "1024x600x24");
  ASSERT_EQ(result.exit_code, 0) << log();
  EXPECT_NE(log().find("fullscreen: borderless window at 0,0, 1024 x 601\n"), std::string::npos)
      << log();
  const decoded_png shot = read_png(data + "/build/host_window.png");
  EXPECT_EQ(shot.width, 1024);
  EXPECT_EQ(shot.height, 601);
}

// Keys sent by the test switches reach the running program's hot keys and
// menu: P pauses the machine, Esc opens the menu over it and Return on its
// first row resumes, F3 resets the machine, F12 writes a screenshot and F9 is
// kept in the settings.
// 120 stepped passes run 69 frames when nothing stops them.
TEST_F(cabinet_run, keys_sent_to_the_program_reach_its_hot_keys_and_menu) {
  copy_build_assets();
  struct key_case {
    const char* what;
    const char* events_at;
    const char* menu_keys;
    uint32_t frames;
    uint32_t boots;   // one at the start, one more per reset
    bool menu_shown;  // at the end
  };
  const key_case cases[] = {
      {"nothing", "", "", 69, 1, false},
      {"paused for 30 passes", "30:p,60:p", "", 52, 1, false},
      {"the menu from pass 30", "30:esc", "", 17, 1, true},
      {"the menu for 6 passes", "", "esc,enter", 65, 1, false},
      {"reset at pass 60", "60:F3", "", 69, 2, false},
      {"a screenshot and the statistics", "20:F12,21:F9", "", 69, 1, false},
  };
  for (const key_case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(data + "/Screenshots");
    fs::remove(data + "/settings.ini");
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_EVENTS_AT"] = test.events_at;
    env["KX_MENU_KEYS"] = test.menu_keys;
    const program_result result = run_program(program, {}, env, work);
    ASSERT_EQ(result.exit_code, 0) << log();
    const start_test_game::nvram_marks marks = marks_of(file_bytes(data + "/nvram.sav"));
    EXPECT_EQ(marks.frames, test.frames) << log();
    EXPECT_EQ(marks.before_frames, test.frames)
        << "the host maps every machine frame's inputs once";
    EXPECT_EQ(marks.boots, test.boots);
    const int row = selected_row_pixels(read_png(data + "/build/host_window.png"));
    EXPECT_EQ(row > 1000, test.menu_shown) << row;
  }
  // The last case: its keys are logged, and the screenshot is the board's
  // picture at the display size.
  EXPECT_NE(log().find("test: pass 20: F12\n"), std::string::npos) << log();
  const decoded_png shot = read_png(data + "/Screenshots/kxstart_0001.png");
  EXPECT_GT(shot.width, 0);
  EXPECT_EQ(shot.height, 768);
  EXPECT_NE(file_text(data + "/settings.ini").find("frame_timings = 1"), std::string::npos);
}

// What the player's keys did is said over the picture: P shows "Paused" as
// the notice, F5 and F6 the new scale and shape and F12 the screenshot's
// file name as a toast (one that could not be written why); F12 over the
// open menu saves the picture under it and says so over the menu. Each case
// looks at the window some passes after the key: the notice sits centred at
// the bottom, the toast at the right above it, both in the black band under
// the 16:9 picture.
TEST_F(cabinet_run, the_players_keys_are_confirmed_over_the_picture) {
  copy_build_assets();
  struct feedback_case {
    const char* what;
    const char* events_at;
    const char* words;           // logged as what the player was told; null: nothing
    bool notice;                 // the centred notice shows
    bool toast;                  // the toast shows
    const char* screenshot;      // the file F12 wrote; null: none
    bool write_blocked = false;  // a folder stands where the screenshot is written first
  };
  const feedback_case cases[] = {
      {"nothing", "", nullptr, false, false, nullptr},
      {"paused", "30:p", nullptr, true, false, nullptr},
      {"the next scale", "30:F5", "Render scale: 3x", false, true, nullptr},
      {"the next shape", "30:F6", "Picture shape: 21:9", false, true, nullptr},
      {"a screenshot", "30:F12", "Screenshot saved: Screenshots/kxstart_0001.png", false, true,
       "kxstart_0001.png"},
      {"a screenshot over the menu", "25:esc,30:F12",
       "Screenshot saved: Screenshots/kxstart_0001.png", true, false, "kxstart_0001.png"},
      {"a screenshot that cannot be written", "30:F12", "Screenshot failed: Is a directory", false,
       true, nullptr, true},
  };
  // Lit pixels in a part of the window's bottom band.
  const auto lit = [](const decoded_png& shot, int x0, int x1, int y0, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
        count += p[0] + p[1] + p[2] > 60;
      }
    return count;
  };
  for (const feedback_case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(data + "/Screenshots");
    if (test.write_blocked) fs::create_directories(data + "/Screenshots/kxstart_0001.png.tmp");
    put_file(data + "/settings.ini", "fps = 30\npicture_shape = 3\n");
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_QUIT_AFTER"] = "60";
    env["KX_EVENTS_AT"] = test.events_at;
    env["KX_SHOT_AT"] = "45";
    const program_result result = run_program(program, {}, env, work);
    ASSERT_EQ(result.exit_code, 0) << log();
    const std::string text = log();
    if (test.words) {
      EXPECT_NE(text.find(std::string("the notice: ") + test.words + "\n"), std::string::npos)
          << text;
    } else {
      EXPECT_EQ(text.find("the notice: "), std::string::npos) << text;
    }
    const decoded_png shot = read_png(data + "/build/host_window_at.png");
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The notice is centred on the window and reaches lower than the toast,
    // which ends near the window's right edge; the version text (while the
    // menu is open) lies to the right of the one and below the other.
    const int notice = lit(shot, 280, 350, 455, 468);
    const int toast = lit(shot, 560, 610, 426, 453);
    const auto kept = [&] {
      return kx_test::keep_got_picture(data + "/build/host_window_at.png",
                                       "feedback_" + std::to_string(&test - cases));
    };
    EXPECT_EQ(notice > 100, test.notice) << notice << " lit; the window is " << kept();
    EXPECT_EQ(toast > 100, test.toast) << toast << " lit; the window is " << kept();
    if (test.screenshot) {
      // The board's picture (the bars), not the menu over it.
      const decoded_png saved = read_png(data + "/Screenshots/" + test.screenshot);
      ASSERT_GT(saved.width, 0);
      for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * saved.width / 16;
        const uint8_t* p =
            &saved.rgb[(static_cast<size_t>(saved.height / 2) * saved.width + x) * 3];
        EXPECT_EQ(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]),
                  start_test_game::bar_colours[bar])
            << bar;
      }
    } else if (test.write_blocked) {
      EXPECT_NE(text.find("screenshot: couldn't write " + data +
                          "/Screenshots/kxstart_0001.png: Is a directory\n"),
                std::string::npos)
          << text;
      EXPECT_FALSE(fs::exists(data + "/Screenshots/kxstart_0001.png"));
    } else {
      EXPECT_FALSE(fs::is_directory(data + "/Screenshots")) << "no screenshot";
    }
  }
}

// A clock gap restarts the pacing and drops the queued sound, but keeps the
// sound device: neither the gap nor the display changes after it reopen it.
// The sound played goes on in order past the drop.
TEST_F(cabinet_run, a_clock_gap_and_display_changes_keep_the_sound_device_open) {
  const program_result result = run_on_display(
      {{"KX_QUIT_AFTER", "120"}, {"KX_3D", "cpu"}, {"KX_EVENTS_AT", "30:sleep,40:F5,50:F6,60:F5"}});
  ASSERT_EQ(result.exit_code, 0) << log();
  const std::string text = log();
  EXPECT_NE(text.find("clock: sleep-inclusive clock detected a gap; restarting the pacing\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("the notice: Picture shape: "), std::string::npos) << text;
  EXPECT_EQ(text.find("no audio"), std::string::npos) << text;
  EXPECT_EQ(text.find("reopening the default playback device"), std::string::npos) << text;
  const start_test_game::nvram_marks marks = marks_of(file_bytes(data + "/nvram.sav"));
  ASSERT_NO_FATAL_FAILURE(expect_played_in_order(text, marks.sample_frames));
}

// The trace's picture kinds: while the game runs in smooth mode every pass
// shows a new interpolated picture (N) or the hold's (H) once the first
// uploads are done; from the pause on every pass is a stopped one (X), and
// the picture time stays where it stopped, and the picture drawn again as
// the pause began is the game's. The picture's columns: no time is
// negative, a pass that uploads a picture and makes no texture sends the
// picture's pixels (in thousands), and once the pause's one redraw is
// uploaded no pass sends any. The board's columns: the one tile update that
// decodes everything is the first before the pause; the layers are built for the running
// game's pictures and not while it stops; every picture is the cube's one
// unchanging list (one object, its hash in both logic frames once the older
// is there), three of its faces drawn over the whole height, in smooth mode
// on the CPU; the live board draws the running passes' pictures and none once
// stopped, and no replay draws any.
TEST_F(cabinet_run, the_trace_tells_each_passs_picture_kind) {
  put_file(data + "/settings.ini", "fps = 60\nscale = 1\npicture_shape = 3\n");
  const std::string trace = data + "/trace.txt";
  const program_result result = run_on_display({{"KX_QUIT_AFTER", "60"},
                                                {"KX_STEP_HZ", "60"},
                                                {"KX_EVENTS_AT", "40:P"},
                                                {"KX_SHOT_AT", "55"},
                                                {"KX_TEST_CUBE", "1"},
                                                {"KX_TRACE", trace}});
  ASSERT_EQ(result.exit_code, 0) << log();
  const decoded_png paused = read_png(data + "/build/host_window_at.png");
  size_t lit = 0;
  for (size_t i = 0; i + 2 < paused.rgb.size(); i += 3)
    lit += paused.rgb[i] + paused.rgb[i + 1] + paused.rgb[i + 2] > 150;
  EXPECT_GT(lit, 1000u) << "the paused window shows no cube";
  std::ifstream file(trace);
  std::string line;
  std::map<char, int> before, after;
  std::set<std::string> stopped_times;
  // The board's picture at scale 1 in 16:9: its 496 columns with 83 on
  // either side, by 384 rows.
  constexpr unsigned long long picture_kpx = (496ull + 2 * 83) * 384 / 1000;
  int uploads = 0;
  int stopped_uploads = 0;
  int tiles_full = 0;
  int first_tiles_full = -1;
  int layered_pictures = 0;
  int stopped_layers = 0;
  int drawn_pictures = 0;
  int smoothed_passes = 0;
  int stopped_pictures = 0;
  std::set<std::string> hashes;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::vector<std::string> columns;
    for (std::string column; row >> column;) columns.push_back(column);
    ASSERT_EQ(columns.size(), 40u) << line;
    const long pass = std::stol(columns[0]);
    const char kind = columns[9][0];
    if (pass >= 10 && pass < 40) before[kind] += 1;
    if (pass > 41) {
      after[kind] += 1;
      stopped_times.insert(columns[10]);
    }
    // draw, compose, upload and present, in milliseconds.
    for (const int time : {5, 6, 7, 8}) EXPECT_GE(std::stod(columns[time]), 0.0) << line;
    const int tex_made = std::stoi(columns[21]);
    const unsigned long long up_kpx = std::stoull(columns[22]);
    EXPECT_GE(tex_made, 0) << line;
    if (kind == 'S') {
      EXPECT_EQ(up_kpx, 0u) << line;
    }
    if (up_kpx > 0 && tex_made == 0) {
      EXPECT_EQ(up_kpx, picture_kpx) << line;
      uploads += 1;
      if (pass > 41) stopped_uploads += 1;
    }
    // The board's picture work.
    if (pass < 40) tiles_full += std::stoi(columns[12]);
    if (pass == 0) first_tiles_full = std::stoi(columns[12]);
    const int layers = std::stoi(columns[14]);
    const unsigned live = static_cast<unsigned>(std::stoul(columns[27]));
    if (kind == 'N') {
      smoothed_passes += 1;
      layered_pictures += layers > 0;
      drawn_pictures += live > 0;
    }
    if (pass > 41) {
      stopped_layers += layers;
      stopped_pictures += static_cast<int>(live);
    }
    // From the third frame on both frames the pass blends hold the cube,
    // drawn over the whole height; the first passes of the stepped clock
    // come before a second frame is due.
    if (std::stoull(columns[3]) > 2) {
      EXPECT_EQ(columns[24], columns[25]) << line;
      EXPECT_NE(columns[25], "0") << line;
      hashes.insert(columns[25]);
      EXPECT_EQ(columns[33], "1") << line;    // list0
      EXPECT_EQ(columns[29], "383") << line;  // r2
      EXPECT_EQ(columns[30], "3") << line;    // quads
    }
    EXPECT_EQ(columns[26], "0") << line;  // replay
    EXPECT_EQ(columns[28], "0") << line;  // r1
    EXPECT_EQ(columns[31], "1") << line;  // mode: smoothed, whole on the CPU
    EXPECT_EQ(columns[34], "1") << line;  // list1
    const double alpha = std::stod(columns[32]);
    EXPECT_TRUE(alpha >= 0.0 && alpha <= 1.0) << line;
  }
  EXPECT_EQ(first_tiles_full, 1);
  EXPECT_EQ(tiles_full, 1);
  EXPECT_GT(layered_pictures, 20);
  EXPECT_EQ(stopped_layers, 0);
  EXPECT_EQ(drawn_pictures, smoothed_passes) << "an N pass whose picture was not drawn";
  EXPECT_EQ(stopped_pictures, 0);
  EXPECT_EQ(hashes.size(), 1u);
  EXPECT_GT(before['N'] + before['H'], 20) << log();
  EXPECT_EQ(before['X'], 0);
  EXPECT_EQ(after.size(), 1u);
  EXPECT_GT(after['X'], 10);
  EXPECT_EQ(stopped_times.size(), 1u);
  EXPECT_GT(uploads, 20);
  EXPECT_LE(stopped_uploads, 1);
}

// A new player's first start: the program from its build folder with the
// build's assets beside it, started from another folder with a fresh HOME
// and its set in the per-user data folder, on a display. Esc opens the menu.
TEST_F(cabinet_run, a_first_start_from_another_folder_opens_the_menu_on_esc) {
  copy_build_assets();
  const std::string home = root.file("fresh home");
  const std::string per_user = home + "/.local/share/Start Test PC";
  fs::create_directories(per_user);
  fs::rename(data + "/roms", per_user + "/roms");
  const std::map<std::string, std::string> env = {{"HOME", home},
                                                  {"SDL_VIDEODRIVER", "x11"},
                                                  {"SDL_RENDER_DRIVER", "software"},
                                                  {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                                  {"SDL_AUDIODRIVER", "disk"},
                                                  {"SDL_DISKAUDIOFILE", root.file("sound.raw")},
                                                  {"PATH", "/usr/bin:/bin"},
                                                  {"KX_WINDOW", "640x480"},
                                                  {"KX_QUIT_AFTER", "90"},
                                                  {"KX_EVENTS_AT", "30:esc"}};
  const program_result result = run_on_display_as_is(env);
  const std::string text = file_text(per_user + "/log.txt");
  ASSERT_EQ(result.exit_code, 0) << text << result.error_output;
  EXPECT_EQ(text.find("menu: couldn't load"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(work + "/assets"));
  // The test pictures go into the data folder too, none into the current folder.
  EXPECT_FALSE(fs::exists(work + "/build"));
  const decoded_png window = read_png(per_user + "/build/host_window.png");
  ASSERT_EQ(window.width, 640);
  EXPECT_GT(selected_row_pixels(window), 1000) << "the menu is open";
}

// Without zenity the start's boxes are SDL's own. A stop signal while one is
// up ends the box and the run at once, as in the file dialog; a run killed
// outright takes its box with it; boxes the player closes go on to the next
// step. Each box's window is seen mapped and then destroyed on the display.
// The cases run one after the other on one display, each with its own data
// folder.
TEST_F(cabinet_run, a_stop_signal_ends_sdls_message_box_and_the_run) {
  const char* source = std::getenv("KX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string answer = std::string(source) + "/tests/host/program/answer_boxes.py";
  const std::string no_zenity = root.file("no zenity");
  fs::create_directories(no_zenity);
  const std::string ending = "asked to end while asking for the game's ROM set: ending\n";
  const std::string first_box = "dialog: Choose your copy of Start Test: ";
  const std::string second_box =
      "dialog: There's no file picker here. Put your kxstart.zip and karvexio.zip in this folder, "
      "then start the game again: ";
  struct box_case {
    const char* actions;  // one a box: "return" closes it, a signal name is sent to the program
    int exit_code;        // 137: killed
    std::vector<std::string> lines;
    std::vector<std::string> not_lines;
  };
  const box_case cases[] = {
      {"TERM", 0, {ending}, {first_box}},
      {"INT", 0, {ending}, {first_box}},
      {"return TERM", 0, {first_box, ending}, {second_box}},
      {"return return", 1, {first_box, second_box}, {ending}},
      {"KILL", 137, {}, {first_box, ending}},
  };
  std::string command;
  const auto folder_of = [&](const box_case& test) {
    return root.file("case " + std::to_string(&test - cases));
  };
  for (const box_case& test : cases) {
    fs::create_directories(folder_of(test));
    command += "python3 '" + answer + "' 'Start Test' " + test.actions + " -- env PATH='" +
               no_zenity + "' KX_DATA='" + folder_of(test) + "' \"$0\"; echo $? > '" +
               folder_of(test) + "/exit code'; ";
  }
  const program_result result =
      run_on_display({{"SDL_AUDIODRIVER", "dummy"}}, "1280x720x24", command);
  ASSERT_EQ(result.exit_code, 0) << result.error_output;
  for (const box_case& test : cases) {
    SCOPED_TRACE(test.actions);
    const std::string folder = folder_of(test);
    const std::string text = file_text(folder + "/log.txt");
    EXPECT_EQ(file_text(folder + "/exit code"), std::to_string(test.exit_code) + "\n")
        << text << result.error_output;
    for (const std::string& line : test.lines)
      EXPECT_NE(text.find(line), std::string::npos) << text;
    for (const std::string& line : test.not_lines)
      EXPECT_EQ(text.find(line), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(folder + "/roms/kxstart.zip"));
  }
}

// A guest program that runs into an opcode the V60 has no handler for halts
// the machine, not the program: no frame runs after it, the window goes on
// with the halt's notice over the last picture, the menu still opens over it,
// and the scripted quit ends the run with exit code 0 and the saves written.
TEST_F(cabinet_run, a_guest_fault_halts_the_machine_and_the_window_goes_on) {
  copy_build_assets();
  // As in the window test above: the test game's bars at 16:9, drawn under
  // the frame's end at 30 pictures a second.
  put_file(data + "/settings.ini", "fps = 30\npicture_shape = 3\n");
  const program_result result = run_on_display({{"KX_QUIT_AFTER", "120"},
                                                {"KX_STEP_HZ", "100"},
                                                {"KX_3D", "cpu"},
                                                {"KX_TEST_FAULT_FRAME", "20"},
                                                {"KX_SHOT_AT", "90"},
                                                {"KX_EVENTS_AT", "100:esc"},
                                                {"SDL_AUDIODRIVER", "dummy"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  const std::string halted = "v60: halted: Unhandled OpCode found : 04 at 00f810";
  const size_t at = text.find(halted);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(halted, at + 1), std::string::npos) << "logged once";

  // The saves hold the marks of the frame the machine halted in, which never
  // ended: 20 frames counted, where 120 passes would have run 69.
  const std::vector<uint8_t> nvram = file_bytes(data + "/nvram.sav");
  ASSERT_EQ(nvram.size(), 0x10000u);
  EXPECT_EQ(fs::file_size(data + "/eeprom_93c46.sav"), 128u);
  EXPECT_EQ(marks_of(nvram).frames, 20u) << text;

  // Long after the halt the last picture is still shown, and the notice
  // under it, where the letterboxed window is otherwise black.
  const decoded_png halted_window = read_png(data + "/build/host_window_at.png");
  ASSERT_EQ(halted_window.width, 640);
  ASSERT_EQ(halted_window.height, 480);
  auto pixel = [](const decoded_png& shot, int x, int y) {
    const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  for (int bar = 0; bar < 8; ++bar)
    EXPECT_EQ(pixel(halted_window, bar * 80 + 40, 240), start_test_game::bar_colours[bar]) << bar;
  int notice_pixels = 0;
  for (int y = 420; y < 480; ++y)
    for (int x = 0; x < 640; ++x) notice_pixels += pixel(halted_window, x, y) != 0;
  EXPECT_GT(notice_pixels, 2000);

  // Esc still opens the menu (its selected row is the one blue thing here).
  const decoded_png last = read_png(data + "/build/host_window.png");
  int selected_row = 0;
  for (size_t i = 0; i + 2 < last.rgb.size(); i += 3)
    selected_row += last.rgb[i + 2] > last.rgb[i] + 80 && last.rgb[i + 2] > 120;
  EXPECT_GT(selected_row, 1000);
}

// F3 on a halted machine resets it, and the game runs on from its boot.
TEST_F(cabinet_run, a_reset_after_a_guest_fault_runs_the_game_again) {
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_TEST_FAULT_FRAME"] = "20";
  env["KX_EVENTS_AT"] = "60:F3";
  const program_result result = run_program(program, {}, env, work);
  ASSERT_EQ(result.exit_code, 0) << log();
  const std::string text = log();
  const size_t at = text.find("v60: halted: ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("v60: halted: ", at + 1), std::string::npos) << "halted once";
  const start_test_game::nvram_marks marks = marks_of(file_bytes(data + "/nvram.sav"));
  EXPECT_EQ(marks.boots, 2u);
  EXPECT_GT(marks.frames, 40u) << text;
}

// Starts the program and kills it after `delay`; false when it could not start.
bool run_and_kill(const std::string& program, const std::map<std::string, std::string>& environment,
                  const std::string& folder, std::chrono::microseconds delay) {
  const pid_t child = start_program(program, {}, environment, folder);
  if (child < 0) return false;
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

TEST_F(cabinet_run, a_run_killed_at_any_point_never_leaves_a_torn_save) {
  // Runs of 30 passes at 120 a second that end with their saves, killed
  // anywhere from the start to a little after their end.
  std::map<std::string, std::string> env = stepped_environment();
  env.erase("KX_STEP_HZ");
  env.erase("KX_HZ");
  env["KX_QUIT_AFTER"] = "30";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);
  const std::vector<uint8_t> complete = file_bytes(data + "/nvram.sav");
  ASSERT_EQ(complete.size(), 0x10000u);
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int64_t> at(0, whole_run.count() * 11 / 10);
  for (int kill = 0; kill < 20; ++kill) {
    const std::chrono::microseconds delay(at(random));
    SCOPED_TRACE(delay.count());
    ASSERT_TRUE(run_and_kill(program, env, work, delay));
    const std::vector<uint8_t> nvram = file_bytes(data + "/nvram.sav");
    ASSERT_EQ(nvram.size(), 0x10000u);
    const start_test_game::nvram_marks marks = marks_of(nvram);
    EXPECT_GT(marks.frames, 0u);
    EXPECT_NEAR(marks.sample_frames, marks.frames * samples_per_machine_frame, 2.0) << marks.frames;
    EXPECT_EQ(marks.before_frames, marks.frames);
    // Beside the counting marks every run leaves the same bytes.
    EXPECT_TRUE(std::equal(nvram.begin() + 12, nvram.begin() + 20, complete.begin() + 12));
    EXPECT_TRUE(std::equal(nvram.begin() + 24, nvram.end(), complete.begin() + 24));
    EXPECT_EQ(fs::file_size(data + "/eeprom_93c46.sav"), 128u);
  }
}

TEST(window_size, follows_kx_window_or_the_usable_display) {
  struct row {
    const char* kx_window;
    int usable_width;
    int usable_height;
    int width;
    int height;
  };
  const row table[] = {
      {nullptr, 0, 0, 1366, 768},        // the display unknown
      {nullptr, 3840, 2160, 1366, 768},  // never larger than the default
      {nullptr, 1280, 720, 1152, 647},   // nine tenths of the narrower side
      {"800x600", 1280, 720, 800, 600},  // as given, not shrunk
      {"1000", 1280, 720, 843, 647},     // a width alone keeps the height and shrinks
      {"wide", 1280, 720, 1152, 647},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.kx_window ? r.kx_window : "(none)");
    const window_size size = start_window_size(r.kx_window, r.usable_width, r.usable_height);
    EXPECT_EQ(size.width, r.width);
    EXPECT_EQ(size.height, r.height);
  }
}

// Who draws the 3D, in the program on the test game's cube (its bars left
// off): the GPU, chosen, passes its start-up check and draws the board's
// picture exactly as the CPU does, before and after a new scale (F5); Auto
// takes the CPU on a software device; a marker of this build's left in the
// data folder keeps the GPU off.
TEST_F(cabinet_run, the_gpu_draws_the_3d_as_the_cpu_does_and_the_marker_guards_its_start) {
  struct run_case {
    const char* what;
    const char* settings;
    bool marker;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const run_case cases[] = {
      {"the CPU",
       "fps = 60\nscale = 1\nrenderer_3d = 0\n",
       false,
       {"the 3D on the CPU (the setting): the GPU's from the next start if chosen\n",
        "3D renderer: CPU (the start): the CPU (no GPU 3D here)\n"},
       {"GPU startup check"}},
      {"the GPU",
       "fps = 60\nscale = 1\nrenderer_3d = 1\n",
       false,
       {"GPU startup check: passed backend=vulkan (SPIR-V) shared=0 completed=1 pixels=",
        " differ=0 ",
        "the 3D on the GPU (vulkan (SPIR-V)): its test picture is the CPU's, pixel for pixel\n",
        "3D renderer: the player's setting (the start): the GPU\n",
        "3D renderer: the player's setting (a new scale or antialiasing): the GPU\n",
        "render state (the player's scale or antialiasing): 2x (drawn at 2x), antialiasing off, "
        "16:9, the 3D: GPU, "},
       {"the GPU failed"}},
      {"Auto",
       "fps = 60\nscale = 1\nrenderer_3d = 2\n",
       false,
       {"3D renderer: Auto (the start) at 1x, antialiasing 1: the CPU (its GPU is drawn on the "
        "CPU)\n",
        "the 3D: Auto (CPU), the 2D"},
       {}},
      {"this build's marker",
       "fps = 60\nscale = 1\nrenderer_3d = 1\n",
       true,
       {"the 3D on the CPU: the last start closed while starting the GPU's (" + data +
            "/gpu-start.crashed; a new build tries it again)\n",
        "the 3D: CPU (GPU crashed: choose to retry), the 2D"},
       {"the 3D on the GPU: ", "GPU startup check"}},
  };
  std::vector<uint64_t> hashes;
  for (const run_case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove(data + "/log.txt");
    fs::remove(data + "/build/host_window.png");
    put_file(data + "/settings.ini", std::string(test.settings) + "picture_shape = 3\n");
    if (test.marker) put_file(data + "/gpu-start.crashed", build_string());
    const program_result result = run_on_display({{"KX_QUIT_AFTER", "40"},
                                                  {"KX_STEP_HZ", "60"},
                                                  {"KX_TEST_CUBE", "1"},
                                                  {"KX_EVENTS_AT", "10:F5"},
                                                  {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const std::string text = log();
    for (const std::string& line : test.lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& line : test.absent)
      EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(fs::exists(data + "/gpu-start.crashed"), test.marker);
    fs::remove(data + "/gpu-start.crashed");
    const decoded_png shot = read_png(data + "/build/host_window.png");
    ASSERT_EQ(shot.width, 640);
    // The cube's faces are in the picture: full red, green and blue.
    int coloured = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
      const bool red = shot.rgb[i] > 200 && shot.rgb[i + 1] < 40 && shot.rgb[i + 2] < 40;
      const bool green = shot.rgb[i] < 40 && shot.rgb[i + 1] > 200 && shot.rgb[i + 2] < 40;
      const bool blue = shot.rgb[i] < 40 && shot.rgb[i + 1] < 40 && shot.rgb[i + 2] > 200;
      coloured += red || green || blue;
    }
    EXPECT_GT(coloured, 1000);
    hashes.push_back(fnv1a(shot.rgb));
  }
  // Hash for hash the same window, whoever drew the 3D.
  for (size_t k = 1; k < hashes.size(); ++k) EXPECT_EQ(hashes[k], hashes[0]) << cases[k].what;
}

// On our Vulkan renderer (no SDL_RENDER_DRIVER) the start's self test puts
// the pictures together on the GPU, the GPU's 3D drawing straight into the
// renderer's textures; the window then shows, within the compositor's
// rounding rule, what the same frames put together on the CPU (KX_CPU_2D,
// the 3D read back) show on the same renderer.
// The screen filter over the window's picture: a 1024 x 768 window of a
// 4:3 picture has two window rows per arcade row, so Scanlines darken every
// even row to 0.8 on SDL's software renderer (which only modulates) and
// leave the odd rows as they were; CRT's stripes change every row. The
// shots are kept to look at.
TEST_F(cabinet_run, the_screen_filter_lies_over_the_window_picture) {
  std::vector<decoded_png> shots;
  for (int filter : {0, 1, 2}) {
    SCOPED_TRACE(filter);
    fs::remove(data + "/build/host_window.png");
    put_file(data + "/settings.ini", "fps = 30\nscale = 1\npicture_shape = 1\nscreen_filter = " +
                                         std::to_string(filter) + "\n");
    const program_result result = run_on_display({{"KX_WINDOW", "1024x768"},
                                                  {"KX_QUIT_AFTER", "24"},
                                                  {"KX_STEP_HZ", "60"},
                                                  {"KX_3D", "cpu"}},
                                                 "1280x800x24");
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    shots.push_back(read_png(data + "/build/host_window.png"));
    ASSERT_EQ(shots.back().width, 1024);
    ASSERT_EQ(shots.back().height, 768);
    fs::copy_file(data + "/build/host_window.png",
                  "cabinet_window_filter_" + std::to_string(filter) + ".png",
                  fs::copy_options::overwrite_existing);
  }
  const std::vector<uint8_t>& plain = shots[0].rgb;
  size_t lit = 0;
  size_t wrong = 0;
  size_t crt_changed = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] < 40) continue;
    lit += 1;
    const bool even = (i / 3 / 1024) % 2 == 0;
    const int want = even ? static_cast<int>(std::lround(plain[i] * 204 / 255.0)) : plain[i];
    wrong += std::abs(shots[1].rgb[i] - want) > 2;
    crt_changed += shots[2].rgb[i] < plain[i] - 2;
  }
  EXPECT_GT(lit, plain.size() / 10);
  EXPECT_LE(wrong, lit / 100) << wrong << " of " << lit;
  EXPECT_GT(crt_changed, lit / 2) << crt_changed << " of " << lit;
}

TEST_F(cabinet_run, puts_its_pictures_together_on_the_gpu_in_a_vulkan_window) {
  struct run_case {
    const char* what;
    std::map<std::string, std::string> extra;
    std::vector<std::string> lines;
  };
  const run_case cases[] = {
      {"on the GPU",
       {},
       {"pictures put together on the GPU (renderer: gpu)\n",
        "the 3D on the GPU: on the renderer's device, straight into its textures\n"}},
      {"on the CPU",
       {{"KX_CPU_2D", "1"}},
       {"pictures drawn on the CPU (renderer: gpu; KX_CPU_2D)\n"}},
  };
  std::vector<decoded_png> shots;
  for (const run_case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove(data + "/log.txt");
    fs::remove(data + "/build/host_window.png");
    put_file(data + "/settings.ini", "fps = 30\nscale = 1\npicture_shape = 3\n");
    std::map<std::string, std::string> env = vulkan_window_environment({{"KX_QUIT_AFTER", "24"}});
    for (const auto& [name, value] : test.extra) env[name] = value;
    const program_result result = run_on_display_as_is(env);
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const std::string text = log();
    if (text.find("renderer: gpu") == std::string::npos && std::getenv("CI") == nullptr)
      GTEST_SKIP() << "no Vulkan renderer here\n" << text;
    for (const std::string& line : test.lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << text;
    shots.push_back(read_png(data + "/build/host_window.png"));
    ASSERT_EQ(shots.back().width, 640);
    ASSERT_EQ(shots.back().height, 480);
    fs::copy_file(
        data + "/build/host_window.png",
        std::string("cabinet_window_composed_") + (test.extra.empty() ? "gpu" : "cpu") + ".png",
        fs::copy_options::overwrite_existing);
  }
  EXPECT_LE(pixels_beyond_rounding(shots[0], shots[1]), 64u);
}

// With every interpolated picture put together on the GPU checked against
// the same parts put together on the CPU (KX_GPU_CHECK=1), none differs at
// render scales 1 and 2 and with 2x supersampling, the GPU's 3D on the
// renderer's device; the window shows what a KX_CPU_2D run shows, and what
// a run without any Vulkan driver (SDL's usual renderer, the 3D on the CPU)
// shows.
TEST_F(cabinet_run, every_checked_gpu_picture_equals_the_cpus) {
  struct run_case {
    const char* settings;
    bool cpu;
    bool no_vulkan;
  };
  const run_case cases[] = {{"scale = 1\n", false, false},
                            {"scale = 2\n", false, false},
                            {"scale = 2\nantialiasing = 2\n", false, false},
                            {"scale = 2\nantialiasing = 2\n", true, false},
                            {"scale = 2\nantialiasing = 2\n", true, true}};
  std::vector<decoded_png> shots;
  for (const run_case& test : cases) {
    SCOPED_TRACE(test.settings);
    fs::remove(data + "/log.txt");
    fs::remove(data + "/build/host_window.png");
    put_file(data + "/settings.ini", std::string("fps = 60\npicture_shape = 3\n") + test.settings);
    std::map<std::string, std::string> env =
        vulkan_window_environment({{"KX_QUIT_AFTER", "40"}, {"KX_GPU_CHECK", "1"}});
    if (test.cpu) env["KX_CPU_2D"] = "1";
    if (test.no_vulkan) env["VK_ICD_FILENAMES"] = env["VK_DRIVER_FILES"] = "/nonexistent.json";
    const program_result result = run_on_display_as_is(env);
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const std::string text = log();
    shots.push_back(read_png(data + "/build/host_window.png"));
    if (test.no_vulkan) {
      EXPECT_EQ(text.find("renderer: gpu"), std::string::npos) << text;
      continue;
    }
    if (text.find("renderer: gpu") == std::string::npos && std::getenv("CI") == nullptr)
      GTEST_SKIP() << "no Vulkan renderer here\n" << text;
    if (test.cpu) {
      EXPECT_NE(text.find("gpu check: 0 pictures put together on the GPU checked, 0 differ\n"),
                std::string::npos)
          << text;
      continue;
    }
    const size_t at = text.find(" pictures put together on the GPU checked, 0 differ\n");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t line = text.rfind("gpu check: ", at);
    ASSERT_NE(line, std::string::npos);
    EXPECT_GT(std::stoi(text.substr(line + 11, at - line - 11)), 10) << text;
    EXPECT_EQ(text.find("differs from the CPU's"), std::string::npos) << text;
    EXPECT_EQ(text.find("pixels differ (frame"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(data + "/gpu_check_gpu.png"));
  }
  ASSERT_EQ(shots.size(), 5u);
  // Against the KX_CPU_2D run's window: the GPU's composition within
  // rounding, and SDL's usual renderer within its own scaling.
  EXPECT_LE(pixels_beyond_rounding(shots[2], shots[3]), 64u);
  EXPECT_LE(pixels_beyond_rounding(shots[4], shots[3]), shots[3].rgb.size() / 3 / 100);
}

// A window shot's "test: " line: its pass, the machine frame and the two
// newest logic frames at the shot; pass -1 when the log has none.
struct shot_line {
  long long pass = -1;
  unsigned long long frame = 0;
  int older = 0;
  int newer = 0;
};

shot_line find_shot_line(const std::string& log, const std::string& path) {
  shot_line line;
  const size_t at = log.find(": " + path + " at machine frame ");
  if (at == std::string::npos) return line;
  const size_t start = log.rfind("test: pass ", at);
  if (start == std::string::npos) return line;
  const std::string format =
      "test: pass %lld: " + path + " at machine frame %llu, logic frames %d and %d";
  if (std::sscanf(log.c_str() + start, format.c_str(), &line.pass, &line.frame, &line.older,
                  &line.newer) != 4)
    line.pass = -1;
  return line;
}

// A compositor that cannot put together pictures wider than 1000 pixels
// (KX_GPU_MAX) fails at render scales 6 and 2 of a 16:9 picture and not at
// 1: F5 steps from 6 to 1 and then 2. Each failing scale says so once with
// its notice and draws on the CPU for the rest of the run, while 1, after
// 6 failed, keeps the GPU (its pictures are checked). The window at 2 then
// shows what a KX_CPU_2D run of the same passes shows: the fixed clock step
// runs the same machine frames in both, whatever the sound queue holds.
TEST_F(cabinet_run, a_composition_failing_at_one_scale_draws_that_scale_on_the_cpu) {
  put_file(data + "/settings.ini", "fps = 60\npicture_shape = 3\nscale = 6\n");
  std::vector<decoded_png> shots;
  std::vector<unsigned long long> shot_frames;
  std::string text;
  for (const bool cpu : {false, true}) {
    SCOPED_TRACE(cpu ? "KX_CPU_2D" : "the GPU");
    fs::remove(data + "/log.txt");
    fs::remove(data + "/build/host_window.png");
    std::map<std::string, std::string> env =
        vulkan_window_environment({{"KX_QUIT_AFTER", "44"},
                                   {"KX_GPU_MAX", "1000"},
                                   {"KX_GPU_CHECK", "1"},
                                   {"KX_EVENTS_AT", "2:F5,24:F5"}});
    if (cpu) env["KX_CPU_2D"] = "1";
    const program_result result = run_on_display_as_is(env);
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    shots.push_back(read_png(data + "/build/host_window.png"));
    ASSERT_EQ(shots.back().width, 640);
    fs::copy_file(data + "/build/host_window.png",
                  std::string("cabinet_window_scale_steps_") + (cpu ? "cpu" : "gpu") + ".png",
                  fs::copy_options::overwrite_existing);
    shot_frames.push_back(find_shot_line(log(), "build/host_window.png").frame);
    if (!cpu) text = log();
  }
  // The stepped clock runs the same machine frames in both, however fast the
  // sound device drains.
  EXPECT_EQ(shot_frames[0], shot_frames[1]) << text;
  if (text.find("renderer: gpu") == std::string::npos && std::getenv("CI") == nullptr)
    GTEST_SKIP() << "no Vulkan renderer here\n" << text;
  ASSERT_NE(text.find("pictures put together on the GPU (renderer: gpu)\n"), std::string::npos)
      << text;
  for (int scale : {6, 1, 2}) {
    SCOPED_TRACE(scale);
    const std::string line = "pictures drawn on the CPU at " + std::to_string(scale) +
                             "x: the GPU couldn't put them together (a ";
    EXPECT_EQ(count_of(text, line), scale == 1 ? 0u : 1u) << text;
  }
  EXPECT_EQ(count_of(text,
                     "the notice: Drawing on the CPU: the GPU couldn't put the pictures "
                     "together at this size. A lower Display > Render scale puts it back "
                     "on the GPU.\n"),
            2u)
      << text;
  const std::string state = "render state (the player's scale or antialiasing): ";
  EXPECT_NE(text.find(state + "1x (drawn at 1x), antialiasing off, 16:9, the 3D: GPU, the 2D on "
                              "the GPU"),
            std::string::npos)
      << text;
  // Only the pictures at 1x were put together on the GPU, each checked.
  const size_t at = text.find(" pictures put together on the GPU checked, 0 differ\n");
  ASSERT_NE(at, std::string::npos) << text;
  const size_t line = text.rfind("gpu check: ", at);
  ASSERT_NE(line, std::string::npos);
  EXPECT_GT(std::stoi(text.substr(line + 11, at - line - 11)), 5) << text;
  EXPECT_LE(pixels_beyond_rounding(shots[0], shots[1]), 64u);
}

// A render targets reset and then a render device reset on the Vulkan
// window whose pictures the GPU puts together under the CRT filter: the
// targets reset makes the compositor's textures again; the device reset
// also the picture texture and the filter's overlay, and the GPU 3D, which
// drew straight into the renderer's textures, brings its pictures back by
// read-back from then on, told once. The window ends as a run without the
// resets leaves it.
TEST_F(cabinet_run, render_resets_make_again_what_they_release) {
  put_file(data + "/settings.ini", "fps = 60\npicture_shape = 3\nscale = 1\nscreen_filter = 2\n");
  const std::string trace = data + "/trace.txt";
  const std::string lost =
      "the 3D on the GPU: the renderer's device was reset: its pictures come back to the CPU "
      "from now on\n";
  std::vector<decoded_png> shots;
  for (const bool resets : {false, true}) {
    SCOPED_TRACE(resets ? "with the resets" : "without");
    fs::remove(data + "/log.txt");
    fs::remove(data + "/build/host_window.png");
    std::map<std::string, std::string> env =
        vulkan_window_environment({{"KX_QUIT_AFTER", "36"}, {"KX_TRACE", trace}});
    if (resets) env["KX_EVENTS_AT"] = "12:targets,24:reset";
    const program_result result = run_on_display_as_is(env);
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const std::string text = log();
    if (text.find("renderer: gpu") == std::string::npos && std::getenv("CI") == nullptr)
      GTEST_SKIP() << "no Vulkan renderer here\n" << text;
    ASSERT_NE(text.find("pictures put together on the GPU (renderer: gpu)\n"), std::string::npos)
        << text;
    ASSERT_NE(text.find("the 3D on the GPU: on the renderer's device, straight into its textures"),
              std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, lost), resets ? 1u : 0u) << text;
    shots.push_back(read_png(data + "/build/host_window.png"));
    ASSERT_EQ(shots.back().width, 640);
    // The textures made in the passes of each reset and the one after.
    std::map<long, int> made;
    std::ifstream rows(trace);
    for (std::string line; std::getline(rows, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream row(line);
      std::vector<std::string> columns;
      for (std::string column; row >> column;) columns.push_back(column);
      ASSERT_GT(columns.size(), 21u) << line;
      made[std::stol(columns[0])] = std::stoi(columns[21]);
    }
    const int after_targets = made[12] + made[13];
    const int after_device = made[24] + made[25];
    if (resets) {
      // The compositor's textures; then those again, the picture texture
      // and the overlay.
      EXPECT_GE(after_targets, 1);
      EXPECT_EQ(after_device, after_targets + 2);
    } else {
      EXPECT_EQ(after_targets, 0);
      EXPECT_EQ(after_device, 0);
    }
  }
  EXPECT_LE(pixels_beyond_rounding(shots[0], shots[1]), 64u);
}

// Where the GPU puts the pictures together, the next machine frame starts
// on the game thread as soon as the picture's parts are ready, and runs
// through the composition and the present: the passes whose next frame is
// at least half due run it during the present (at 60 steps a second and the
// board's 57.5 frames, about half of them: 59 of the 116 frames), each such
// frame is finished once, and the machine ends as a run without early
// frames leaves it after the same frames.
TEST_F(cabinet_run, the_gpu_roads_early_frame_runs_once_beside_the_composition) {
  put_file(data + "/settings.ini", "fps = 60\npicture_shape = 3\nscale = 2\n");
  const auto run = [&](int quit_after, bool early) {
    fs::remove(data + "/log.txt");
    fs::remove(data + "/nvram.sav");
    std::map<std::string, std::string> env = vulkan_window_environment(
        {{"KX_QUIT_AFTER", std::to_string(quit_after)}, {"KX_SAVE", "1"}, {"KX_PERF", "1"}});
    if (!early) env["KX_NO_EARLY_FRAME"] = "1";
    const program_result result = run_on_display_as_is(env);
    EXPECT_EQ(result.exit_code, 0) << log() << result.error_output;
  };
  // The count of frames run during the present, from the line of pass 120.
  const auto during_present = [&](const std::string& text) {
    const std::string mark = "# pass 120 long passes: ";
    const size_t at = text.find(mark);
    if (at == std::string::npos) return -1;
    const size_t count = text.find("frames run during the present ", at);
    if (count == std::string::npos) return -1;
    return std::atoi(text.c_str() + count + 30);
  };
  run(125, true);
  const std::string text = log();
  if (text.find("renderer: gpu") == std::string::npos && std::getenv("CI") == nullptr)
    GTEST_SKIP() << "no Vulkan renderer here\n" << text;
  ASSERT_NE(text.find("pictures put together on the GPU"), std::string::npos) << text;
  EXPECT_GE(during_present(text), 50) << text;
  const std::vector<uint8_t> with_early = file_bytes(data + "/nvram.sav");
  ASSERT_EQ(with_early.size(), 0x10000u);
  const uint32_t frames = marks_of(with_early).frames;
  EXPECT_GT(frames, 100u);
  // Without early frames a pass runs its frames in the clock step alone; a
  // pass or two more reach the same frame.
  std::vector<uint8_t> without_early;
  for (int extra = 0; extra < 3; ++extra) {
    run(125 + extra, false);
    EXPECT_EQ(during_present(log()), 0) << log();
    without_early = file_bytes(data + "/nvram.sav");
    ASSERT_EQ(without_early.size(), 0x10000u);
    if (marks_of(without_early).frames >= frames) break;
  }
  EXPECT_EQ(marks_of(without_early).frames, frames);
  EXPECT_EQ(without_early, with_early);
}

// A self test that fails on our Vulkan renderer (here a texture limit too
// small for its picture) has the start say so, make SDL's usual renderer
// instead and try it there; failing again, the pictures are drawn on the
// CPU with the test's reason, and the game runs.
TEST_F(cabinet_run, a_failed_self_test_on_our_renderer_moves_to_sdls_usual_one) {
  put_file(data + "/settings.ini", "fps = 30\npicture_shape = 3\n");
  const program_result result = run_on_display_as_is({{"KX_DATA", data},
                                                      {"KX_GPU_MAX", "256"},
                                                      {"SDL_VIDEODRIVER", "x11"},
                                                      {"SDL_AUDIODRIVER", "dummy"},
                                                      {"HOME", root.file("home")},
                                                      {"PATH", "/usr/bin:/bin"},
                                                      {"KX_WINDOW", "640x480"},
                                                      {"KX_QUIT_AFTER", "20"},
                                                      {"ASAN_OPTIONS", vulkan_run_asan_options}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  if (text.find("SDL's gpu renderer: Vulkan (first): started") == std::string::npos &&
      std::getenv("CI") == nullptr)
    GTEST_SKIP() << "no Vulkan renderer here\n" << text;
  const std::string reason =
      "couldn't put the picture together (a 300x20 part is larger than this GPU's 256)";
  for (const std::string& line :
       {"SDL's gpu renderer on Vulkan can't put pictures together exactly (" + reason + "): ",
        "SDL's gpu renderer can't put pictures together exactly (" + reason +
            "): SDL's usual renderer instead\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_NE(text.find("pictures drawn on the CPU (renderer: "), std::string::npos) << text;
  EXPECT_EQ(text.find("pictures drawn on the CPU (renderer: gpu"), std::string::npos) << text;
  EXPECT_EQ(text.find("pictures put together on the GPU (renderer"), std::string::npos) << text;
  EXPECT_EQ(read_png(data + "/build/host_window.png").width, 640);
}

// The half-rate variant of the test game in smooth mode at 120 pictures a
// second: the pass log of two window shots shows them taken while the
// newest logic frame stayed the same, its logic frames two machine frames
// apart; and the game thread changes nothing the machine does.
TEST_F(cabinet_run, half_rate_pictures_between_logic_frames_and_the_game_thread) {
  put_file(data + "/settings.ini", "fps = 120\npicture_shape = 3\n");
  const auto run = [&](int shot_pass, int quit_pass, bool without_thread) {
    fs::remove(data + "/log.txt");
    fs::remove(data + "/nvram.sav");
    std::map<std::string, std::string> env = {{"KX_TEST_CUBE", "2"},
                                              {"KX_3D", "cpu"},
                                              {"SDL_AUDIODRIVER", "none"},
                                              {"KX_STEP_HZ", "120"},
                                              {"KX_SHOT_AT", std::to_string(shot_pass)},
                                              {"KX_QUIT_AFTER", std::to_string(quit_pass)}};
    if (without_thread) env["KX_NO_GAME_THREAD"] = "1";
    const program_result result = run_on_display(env);
    EXPECT_EQ(result.exit_code, 0) << log() << result.error_output;
  };
  // The fixed step runs the same frames in the same passes every time: the
  // first two passes in a row that show one pair of logic frames.
  shot_line first;
  shot_line second;
  for (int pass = 60; pass < 66; ++pass) {
    run(pass, pass + 2, false);
    first = find_shot_line(log(), "build/host_window_at.png");
    second = find_shot_line(log(), "build/host_window.png");
    ASSERT_EQ(first.pass, pass) << log();
    ASSERT_EQ(second.pass, pass + 1) << log();
    if (first.older == second.older && first.newer == second.newer) break;
  }
  EXPECT_EQ(first.newer, second.newer) << log();
  EXPECT_EQ(first.older, second.older) << log();
  EXPECT_EQ(first.newer - first.older, 2) << log();
  EXPECT_EQ(first.frame, second.frame) << log();
  // Both shots show the cube (its faces in full colours on the black
  // background), and the second, a picture later between the same logic
  // frames, has it turned on.
  const decoded_png shots[] = {read_png(data + "/build/host_window_at.png"),
                               read_png(data + "/build/host_window.png")};
  for (const decoded_png& shot : shots) {
    ASSERT_GE(shot.width, 640);
    int coloured = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
      coloured += std::max({shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]}) > 200;
    EXPECT_GT(coloured, 1000) << log();
  }
  ASSERT_EQ(shots[0].rgb.size(), shots[1].rgb.size());
  size_t differing = 0;
  for (size_t i = 0; i < shots[0].rgb.size(); i += 3)
    differing += !std::equal(&shots[0].rgb[i], &shots[0].rgb[i] + 3, &shots[1].rgb[i]);
  EXPECT_GT(differing, 100u);
  fs::copy_file(data + "/build/host_window_at.png", "cabinet_half_rate_first.png",
                fs::copy_options::overwrite_existing);
  fs::copy_file(data + "/build/host_window.png", "cabinet_half_rate_second.png",
                fs::copy_options::overwrite_existing);

  // The same NVRAM after the same machine frames without the game thread,
  // which runs the frame the thread ran during the last present a pass or
  // two later.
  const std::vector<uint8_t> with_thread = file_bytes(data + "/nvram.sav");
  ASSERT_EQ(with_thread.size(), 0x10000u);
  const uint32_t frames = marks_of(with_thread).frames;
  EXPECT_GT(frames, 20u);
  std::vector<uint8_t> without_thread;
  for (int extra = 0; extra < 3; ++extra) {
    run(static_cast<int>(first.pass), static_cast<int>(first.pass) + 2 + extra, true);
    without_thread = file_bytes(data + "/nvram.sav");
    ASSERT_EQ(without_thread.size(), 0x10000u);
    if (marks_of(without_thread).frames >= frames) break;
  }
  EXPECT_EQ(marks_of(without_thread).frames, frames);
  EXPECT_EQ(without_thread, with_thread);
}

// A plain start of the program plays in the cabinet session runner: one
// cabinet in the 1280 x 480 side-by-side window.
class session_run : public cabinet_run {
 protected:
  void SetUp() override {
    cabinet_run::SetUp();
    single_cabinet = false;
  }
  // The window runs draw the 3D on the CPU unless a case asks otherwise: the
  // GPU's road has a case of its own.
  program_result run_on_display(std::map<std::string, std::string> extra,
                                const std::string& screen = "1280x720x24",
                                const std::string& command = "") {
    extra.emplace("KX_3D", "cpu");
    return cabinet_run::run_on_display(extra, screen, command);
  }
  // The data folder's nth screenshot.
  std::string screenshot(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "/Screenshots/kxstart_%04d.png", n);
    return data + name;
  }
  static bool has(const std::string& text, const std::string& words) {
    return text.find(words) != std::string::npos;
  }
};

TEST_F(session_run, a_plain_start_runs_the_session_and_plays_every_sample_in_order) {
  const program_result result = run_on_display({{"KX_QUIT_AFTER", "120"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  EXPECT_TRUE(has(text, "LAN: local game fingerprint ")) << text;
  EXPECT_TRUE(has(text, "two cabinets: build " + build_string() + "\n")) << text;
  EXPECT_TRUE(has(text, "two cabinets: on-demand split-screen side-by-side, one cabinet running\n"))
      << text;
  EXPECT_TRUE(has(text,
                  "two cabinets: 120 frames, 1 cabinet(s) running, 0/0 link exchanges, 0 "
                  "ahead frames (0 LAN, 0 early)\n"))
      << text;
  EXPECT_FALSE(has(text, "no audio")) << text;
  EXPECT_FALSE(has(text, "single-cabinet")) << text;

  // One cabinet at volume 100 mixes to itself: every sample frame of the
  // ramp reaches the disk file in order.
  const std::vector<uint8_t> nvram = file_bytes(data + "/nvram.sav");
  ASSERT_EQ(nvram.size(), 0x10000u);
  const start_test_game::nvram_marks marks = marks_of(nvram);
  EXPECT_NEAR(marks.sample_frames, 120 * samples_per_machine_frame, 2.0);
  // Queued sound is dropped only where the log says so: a stalled device
  // reopened, or a gap between two passes (a loaded machine can stand the
  // program still for over half a second).
  const bool dropped =
      has(text, "reopening the default playback device") ||
      has(text, "clock: sleep-inclusive clock detected a gap; restarting playback\n");
  const uint64_t heard = played_ramp_frames(file_bytes(root.file("sound.raw")), dropped, text);
  EXPECT_GT(heard, 0u) << "nothing was played";
  if (!dropped) {
    EXPECT_LE(heard, marks.sample_frames);
    // At most a third of a second of sound is still queued at the end.
    EXPECT_GE(heard + 48000 / 3, marks.sample_frames);
  }
}

// A gap between two passes (the computer slept) restarts the session's
// clock and drops the sound queued before it, and the log says so; the ramp
// plays on in order past the drop.
TEST_F(session_run, a_clock_gap_drops_the_queued_sound_and_says_so) {
  const program_result result =
      run_on_display({{"KX_QUIT_AFTER", "120"}, {"KX_EVENTS_AT", "30:sleep"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  EXPECT_TRUE(has(text, "clock: sleep-inclusive clock detected a gap; restarting playback\n"))
      << text;
  EXPECT_FALSE(has(text, "no audio")) << text;
  EXPECT_GT(played_ramp_frames(file_bytes(root.file("sound.raw")), true, text), 0u)
      << "nothing was played";
}

// KX_QUIT_AFTER ends after that many machine frames and keeps no saves
// unless KX_SAVE is set; with it, the data folder's saves and settings are
// player 1's, which a single-cabinet start then reads.
TEST_F(session_run, a_frame_limit_keeps_its_saves_only_with_KX_SAVE) {
  std::map<std::string, std::string> env = stepped_environment();
  env.erase("KX_SAVE");
  env["KX_QUIT_AFTER"] = "30";
  program_result result = run_program(program, {"--scale", "3"}, env, work);
  ASSERT_EQ(result.exit_code, 0) << log();
  EXPECT_TRUE(has(log(), "two cabinets: 30 frames, 1 cabinet(s) running")) << log();
  for (const char* name : {"nvram.sav", "eeprom_93c46.sav", "settings.ini"})
    EXPECT_FALSE(fs::exists(data + "/" + name)) << name;

  env["KX_SAVE"] = "1";
  result = run_program(program, {"--scale", "3"}, env, work);
  ASSERT_EQ(result.exit_code, 0) << log();
  EXPECT_EQ(fs::file_size(data + "/nvram.sav"), 0x10000u);
  EXPECT_EQ(fs::file_size(data + "/eeprom_93c46.sav"), 128u);
  EXPECT_TRUE(has(file_text(data + "/settings.ini"), "scale = 3\n"));
  EXPECT_EQ(marks_of(file_bytes(data + "/nvram.sav")).frames, 30u) << "the boot takes none here";

  // The single-cabinet way reads the scale back: its last picture is drawn at
  // 3x (20 passes run the 11 frames that draw it).
  single_cabinet = true;
  env = stepped_environment();
  env["KX_QUIT_AFTER"] = "20";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  EXPECT_EQ(read_png(data + "/build/host_last.png").width, 3 * 496) << log();
}

// A failure inside a session frame (the game's frame hook throws) is told
// and ends the session through its end, with the saves, and exit code 1;
// on the frame thread too.
TEST_F(session_run, a_frame_that_throws_ends_with_1_and_the_saves) {
  for (const bool thread : {false, true}) {
    SCOPED_TRACE(thread ? "on the frame thread" : "on the main thread");
    fs::remove(data + "/nvram.sav");
    std::map<std::string, std::string> env = stepped_environment();
    env.erase("KX_QUIT_AFTER");
    env["KX_TEST_THROW_FRAME"] = "40";
    if (thread) env["KX_MULTIPLAYER_GAME_THREAD"] = "1";
    const program_result result = run_program(program, {}, env, work);
    EXPECT_EQ(result.exit_code, 1) << log();
    const std::string text = log();
    EXPECT_TRUE(has(text, "two cabinets: test game: frame hook failed at frame 40\n")) << text;
    EXPECT_TRUE(has(text, " frames, 1 cabinet(s) running")) << text;
    EXPECT_EQ(fs::file_size(data + "/nvram.sav"), 0x10000u);
  }
}

// An audio driver that SDL does not know: the session runs silent.
TEST_F(session_run, runs_silent_without_audio) {
  std::map<std::string, std::string> env = stepped_environment();
  env["SDL_AUDIODRIVER"] = "nonesuch";
  env["KX_QUIT_AFTER"] = "20";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  EXPECT_TRUE(has(log(), "two cabinets: no audio: ")) << log();
  EXPECT_TRUE(has(log(), "two cabinets: 20 frames")) << log();
}

// F12's screenshots of the window: the picture centred at its shape, at
// render scales 1 and 2 and under both screen filters; top and bottom opens
// an 800 x 600 window. The pictures are kept to look at.
TEST_F(session_run, screenshots_show_the_window_at_its_shape_scale_and_filter) {
  struct shot_case {
    const char* what;
    const char* settings;
    std::vector<std::string> arguments;
    std::string screen;
    int width, height;
    int picture_left, picture_width;  // the 4:3 picture's columns
  } cases[] = {
      {"scale 1", "scale = 1\n", {}, "1280x720x24", 1280, 480, 320, 640},
      {"scale 2", "scale = 2\n", {}, "1280x720x24", 1280, 480, 320, 640},
      {"CRT filter", "scale = 2\nscreen_filter = 2\n", {}, "1280x720x24", 1280, 480, 320, 640},
      {"scanlines, fullscreen",
       "scale = 2\nscreen_filter = 1\n",
       {"--split-screen", "--fullscreen"},
       "1920x1080x24",
       1920,
       1081,
       239,
       1441},
      {"top and bottom",
       "scale = 2\n",
       {"--split-screen", "--split-layout", "top-bottom"},
       "1280x720x24",
       800,
       600,
       0,
       800},
  };
  for (const shot_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data + "/Screenshots");
    // At 30 pictures a second the board's picture is the one its frame ended
    // with, under the test game's bars; the shape is 4:3. Stepped at 100
    // passes a second, F12 comes at pass 30 (frame 17), well before the
    // limit's 60 frames (about pass 105).
    put_file(data + "/settings.ini", std::string(c.settings) + "picture_shape = 1\nfps = 30\n");
    const program_result result = run_on_display(
        {{"KX_QUIT_AFTER", "60"},
         {"KX_STEP_HZ", "100"},
         {"KX_EVENTS_AT", "30:F12"},
         {"SDL_AUDIODRIVER", "dummy"}},
        c.screen, "\"$0\" " + [&] {
          std::string words;
          for (const std::string& a : c.arguments) words += a + " ";
          return words;
        }());
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const decoded_png shot = read_png(screenshot(1));
    ASSERT_EQ(shot.width, c.width) << log();
    ASSERT_EQ(shot.height, c.height);
    EXPECT_FALSE(fs::exists(screenshot(2)));
    // Kept in the working folder (the test's build folder) to look at.
    std::string name = std::string("session_shot_") + c.what;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
    std::error_code kept;
    fs::copy_file(screenshot(1), name + ".png", fs::copy_options::overwrite_existing, kept);
    auto at = [&](int x, int y) {
      const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
      return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    const int middle = shot.height / 2;
    if (c.picture_left > 2) {
      EXPECT_EQ(at(c.picture_left - 2, middle), 0u) << "beside the picture";
    }
    EXPECT_NE(at(c.picture_left + c.picture_width / 16, middle), 0u) << "the first bar";
  }
}

// Without SDL_RENDER_DRIVER the players' window is drawn by our Vulkan
// renderer and the cabinet's compositor puts its pictures together there,
// the GPU 3D on the renderer's device; under KX_CPU_2D, with the 3D on the
// CPU, the same window is drawn on the CPU. Both shots show the same picture.
TEST_F(session_run, the_cabinets_pictures_are_put_together_on_the_gpu_in_a_vulkan_window) {
  struct run_case {
    const char* what;
    std::map<std::string, std::string> extra;
    std::vector<std::string> lines;
  };
  const run_case cases[] = {
      {"on the GPU",
       {},
       {"two cabinets: pictures put together on the GPU (renderer: gpu)\n",
        "3D draws directly into renderer textures\n"}},
      {"on the CPU",
       {{"KX_CPU_2D", "1"}, {"KX_3D", "cpu"}},
       {"two cabinets: pictures drawn on the CPU (KX_CPU_2D)\n"}},
  };
  std::vector<decoded_png> shots;
  for (const run_case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove(data + "/log.txt");
    fs::remove(data + "/build/host_window_at.png");
    put_file(data + "/settings.ini", "fps = 30\nscale = 1\npicture_shape = 1\nrenderer_3d = 1\n");
    std::map<std::string, std::string> env = {{"KX_DATA", data},
                                              {"SDL_VIDEODRIVER", "x11"},
                                              {"SDL_AUDIODRIVER", "dummy"},
                                              {"HOME", root.file("home")},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"KX_QUIT_AFTER", "40"},
                                              {"KX_SHOT_AT", "30"},
                                              {"KX_3D", "gpu"},
                                              {"KX_TEST_CUBE", "1"},
                                              {"ASAN_OPTIONS", vulkan_run_asan_options}};
    for (const auto& [name, value] : test.extra) env[name] = value;
    const program_result result = run_on_display_as_is(env);
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const std::string text = log();
    // The CPU road's log does not name the renderer.
    if (test.extra.empty() && !has(text, "two cabinets: SDL's gpu renderer: Vulkan") &&
        std::getenv("CI") == nullptr)
      GTEST_SKIP() << "no Vulkan renderer here\n" << text;
    for (const std::string& line : test.lines) EXPECT_TRUE(has(text, line)) << line << text;
    shots.push_back(read_png(data + "/build/host_window_at.png"));
    ASSERT_EQ(shots.back().width, 1280);
    ASSERT_EQ(shots.back().height, 480);
    fs::copy_file(
        data + "/build/host_window_at.png",
        std::string("session_window_composed_") + (test.extra.empty() ? "gpu" : "cpu") + ".png",
        fs::copy_options::overwrite_existing);
  }
  size_t beyond_rounding = 0;
  size_t lit = 0;
  for (size_t i = 0; i + 2 < shots[0].rgb.size(); i += 3) {
    int most = 0;
    for (int c = 0; c < 3; ++c)
      most = std::max(most, std::abs(shots[0].rgb[i + c] - shots[1].rgb[i + c]));
    beyond_rounding += most > 8;
    lit += shots[0].rgb[i] > 60 || shots[0].rgb[i + 1] > 60 || shots[0].rgb[i + 2] > 60;
  }
  EXPECT_LE(beyond_rounding, 64u);
  EXPECT_GT(lit, 5000u) << "the cube is not in the window";
}

// The session's timelines: "status" prints the status lines; an item that
// does not read ends the session with 2 before anything runs, as do
// commands that need a window or a pad that is not there; the milliseconds'
// items wait for the last pass item.
TEST_F(session_run, its_timelines_run_their_commands_or_end_with_2) {
  struct timeline_case {
    const char* what;
    const char* at;
    const char* ms;
    int exit_code;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const timeline_case cases[] = {
      {"status",
       "2:status",
       nullptr,
       0,
       {"test: pass 2: status\n", "two cabinets: status frame=", " cabinets=1 ",
        "two cabinets: audio paused=-1 queued=-1\n",
        "two cabinets: player=1 phase=", " role=0 participants=0 machine_frame=",
        "two cabinets: picture player=1 aspect=", " picture_shape="},
       {}},
      {"an item without its colon",
       "1:status,status",
       nullptr,
       2,
       {"two cabinets: invalid KX_EVENTS_AT timeline\n"},
       {"two cabinets: status frame=", "two cabinets: 10 frames"}},
      {"a milliseconds item that does not read",
       nullptr,
       "5:status,x",
       2,
       {"two cabinets: invalid KX_EVENTS_AT timeline\n"},
       {"test: pass"}},
      {"the milliseconds after the passes",
       "3:sleep",
       "0:status",
       0,
       {"test: pass 3: sleep\ntest: pass 3: status\n"},
       {}},
      {"no spectator window to close",
       "2:close-monitor",
       nullptr,
       2,
       {"Live Monitor: no spectator window to close\n"},
       {}},
      {"no spectator window to resize",
       "2:resize-monitor",
       nullptr,
       2,
       {"Live Monitor: no spectator window to resize\n"},
       {}},
      {"a click that does not read",
       "2:click-4-x",
       nullptr,
       2,
       {"two cabinets: invalid mouse click timeline\n"},
       {}},
      {"a d-pad press without a pad",
       "2:dpadleft",
       nullptr,
       2,
       {"two cabinets: no test controller for d-pad input\n"},
       {}},
      {"a replay trigger without a pad",
       "2:replaylive",
       nullptr,
       2,
       {"two cabinets: no test controller for replay trigger\n"},
       {}},
  };
  for (const timeline_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data + "/log.txt");
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_QUIT_AFTER"] = "10";
    if (c.at) env["KX_EVENTS_AT"] = c.at;
    if (c.ms) env["KX_EVENTS_MS"] = c.ms;
    const program_result result = run_program(program, {}, env, work);
    const std::string text = log();
    EXPECT_EQ(result.exit_code, c.exit_code) << text;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(text, line)) << line << text;
    for (const std::string& line : c.absent) EXPECT_FALSE(has(text, line)) << line << text;
  }
}

// F3 resets the cabinet (its saves first) and play goes on; P pauses the
// session and resumes it, each change told with the frame it came at.
TEST_F(session_run, f3_resets_and_p_pauses_and_resumes) {
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_QUIT_AFTER"] = "60";
  env["KX_EVENTS_AT"] = "5:F3,15:P,25:P";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const std::string text = log();
  const size_t reset = text.find("two cabinets: reset complete, 1 cabinet(s) running\n");
  const size_t paused = text.find("local session: paused at frame ");
  const size_t resumed = text.find("local session: resumed at frame ");
  ASSERT_NE(reset, std::string::npos) << text;
  ASSERT_NE(paused, std::string::npos) << text;
  ASSERT_NE(resumed, std::string::npos) << text;
  EXPECT_LT(reset, paused);
  EXPECT_LT(paused, resumed);
  EXPECT_TRUE(has(text, "two cabinets: 60 frames, 1 cabinet(s) running")) << text;
  // The reset wrote the saves before it booted again.
  EXPECT_EQ(fs::file_size(data + "/nvram.sav"), 0x10000u);
}

// The left half of a window picture, where the menu's panel lies (the
// version text at the right changes with every build).
uint64_t left_half_hash(const decoded_png& window) {
  std::vector<uint8_t> left;
  const size_t row = static_cast<size_t>(window.width) * 3;
  for (int y = 0; y < window.height; ++y) {
    const auto begin = window.rgb.begin() + static_cast<std::ptrdiff_t>(y * row);
    left.insert(left.end(), begin, begin + static_cast<std::ptrdiff_t>(row / 2));
  }
  return fnv1a(left);
}

// The golden window: the session's menu open over the test game's attract,
// titled "MENU", Display selected after the keys went down to it, into its
// page and back.
constexpr uint64_t golden_session_menu = 16700087991478826363ull;

// Esc opens the session's menu over the attract, which runs on under it; the
// arrows move its selection, Return opens a row's page, Esc goes back and
// closes the menu, and play goes on to the frame limit. Quit ends the run
// at once, with exit code 0. Without the attract the menu holds the
// session: no frame runs while it is open. Stepped at 100 passes a second,
// each pass runs 0.58 frames: the keys come in the first passes, well before
// the shot's frame 30 (pass 53); the menu closes at pass 80, at most 47
// frames in, well before the limit's 120.
TEST_F(session_run, esc_opens_the_menu_its_keys_move_and_activate_rows_and_esc_closes_it) {
  copy_build_assets();
  struct menu_case {
    const char* what;
    bool attract;
    const char* events;
    bool to_the_limit;  // the run reaches KX_QUIT_AFTER
  } cases[] = {
      {"over the attract", true, "1:esc,2:down,3:enter,4:esc,80:esc", true},
      {"Quit", true, "1:esc,2:up,3:enter", false},
      {"holding the session", false, "1:esc,2:down,80:esc", true},
  };
  for (const menu_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data + "/build");
    fs::remove(data + "/log.txt");
    // At 30 pictures a second the board's picture, with the test game's bars.
    put_file(data + "/settings.ini", "fps = 30\n");
    std::map<std::string, std::string> env = {{"KX_QUIT_AFTER", "120"},
                                              {"KX_STEP_HZ", "100"},
                                              {"KX_SHOT_AT", "30"},
                                              {"KX_EVENTS_AT", c.events}};
    if (c.attract) env["KX_TEST_ATTRACT"] = "1";
    const program_result result = run_on_display(env);
    ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
    const std::string text = log();
    EXPECT_FALSE(has(text, "settings menu unavailable")) << text;
    EXPECT_EQ(has(text, "two cabinets: 120 frames, 1 cabinet(s) running"), c.to_the_limit) << text;
    if (!c.to_the_limit) continue;
    // The shot's frame comes under the menu only while the attract runs on.
    const size_t shot = text.find("test: frame ");
    const size_t closed = text.find("test: pass 80: esc");
    ASSERT_NE(shot, std::string::npos) << text;
    ASSERT_NE(closed, std::string::npos) << text;
    EXPECT_EQ(shot < closed, c.attract) << text;
    if (!c.attract) continue;
    const decoded_png window = read_png(data + "/build/host_window_at.png");
    ASSERT_EQ(window.width, 1280) << text;
    ASSERT_EQ(window.height, 480);
    std::error_code kept;
    fs::copy_file(data + "/build/host_window_at.png", "session_menu.png",
                  fs::copy_options::overwrite_existing, kept);
    EXPECT_EQ(left_half_hash(window), golden_session_menu)
        << kx_test::keep_got_picture(data + "/build/host_window_at.png", "session_menu");
  }
}

// The session's toasts are drawn over the window as the single cabinet's
// are: F12's "Screenshot saved" shows on the test shot a moment later, the
// only difference from the screenshot itself (the same still picture, taken
// before the toast was drawn), and it lies at the bottom right.
TEST_F(session_run, a_toast_is_drawn_over_the_players_window) {
  copy_build_assets();
  put_file(data + "/settings.ini", "fps = 30\n");
  const program_result result =
      run_on_display({{"KX_QUIT_AFTER", "60"}, {"KX_SHOT_AT", "30"}, {"KX_EVENTS_AT", "1:F12"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  EXPECT_TRUE(has(log(), "two cabinets: toast: Screenshot saved\n")) << log();
  const decoded_png shot = read_png(data + "/build/host_window_at.png");
  const decoded_png plain = read_png(screenshot(1));
  ASSERT_EQ(shot.width, 1280) << log();
  ASSERT_EQ(plain.width, shot.width);
  ASSERT_EQ(plain.height, shot.height);
  std::error_code kept;
  fs::copy_file(data + "/build/host_window_at.png", "session_toast.png",
                fs::copy_options::overwrite_existing, kept);
  int differing = 0;
  int outside = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * shot.width + x) * 3;
      if (std::equal(&shot.rgb[at], &shot.rgb[at] + 3, &plain.rgb[at])) continue;
      ++differing;
      outside += x < shot.width / 2 || y < shot.height / 2;
    }
  EXPECT_GT(differing, 500) << "the toast";
  EXPECT_EQ(outside, 0) << "at the bottom right only\n" << log();
}

// KX_ATTRACT_TRACE logs a cabinet's line whenever its game's phase changes:
// the test game's phase is its frame counter, so one line a frame.
TEST_F(session_run, the_attract_trace_follows_the_phase_only_when_asked) {
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced" : "not traced");
    fs::remove(data + "/log.txt");
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_QUIT_AFTER"] = "20";
    if (traced) env["KX_ATTRACT_TRACE"] = "1";
    ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
    const std::string text = log();
    EXPECT_EQ(count_of(text, "attract trace: frame="), traced ? 20u : 0u) << text;
    if (traced) {
      EXPECT_TRUE(has(text, " cabinet=1 phase=")) << text;
    }
  }
}

// KX_PERF turns the title statistics on from the start: after 120 frames
// the perf line, once for every 120 frames.
TEST_F(session_run, kx_perf_prints_the_perf_line_every_120_frames) {
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_QUIT_AFTER"] = "250";
  env["KX_PERF"] = "1";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const std::string text = log();
  EXPECT_EQ(count_of(text, "two cabinets perf: 1 cabinet(s), 12"), 2u) << text;
}

// A resized window traces the next three frames of the pass: each stage
// of the frames, the pictures and the present in the order the pass takes
// them, counted down by the presents.
TEST_F(session_run, a_display_event_traces_the_stages_of_three_frames) {
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_QUIT_AFTER"] = "40";
  env["KX_EVENTS_AT"] = "5:resize";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const std::string text = log();
  ASSERT_TRUE(has(text, "display: event=PIXEL_SIZE_CHANGED data=800,450\n")) << text;
  // The stages of each traced frame, the session frames' pairs apart.
  std::map<int, std::vector<std::string>> stages;
  std::map<int, std::vector<std::string>> frames;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("display frame: window=");
    if (at == std::string::npos) continue;
    int remaining = 0;
    char stage[96] = {};
    ASSERT_EQ(
        std::sscanf(line.c_str() + at, "display frame: window=%*u remaining=%d stage=%95[^\n]",
                    &remaining, stage),
        2)
        << line;
    if (std::string(stage).rfind("simulation ", 0) == 0) {
      frames[remaining].push_back(stage);
    } else {
      stages[remaining].push_back(stage);
    }
  }
  const std::vector<std::string> one_frame = {"picture preparation begin",
                                              "aspect change/redraw begin",
                                              "aspect change/redraw returned",
                                              "picture preparation returned",
                                              "clear begin",
                                              "clear returned; picture/filter draw begin",
                                              "picture/filter draw returned",
                                              "menu render begin",
                                              "menu render returned",
                                              "SDL_RenderPresent begin",
                                              "SDL_RenderPresent returned"};
  EXPECT_EQ(stages.size(), 3u) << text;
  for (int remaining : {3, 2, 1}) {
    EXPECT_EQ(stages[remaining], one_frame) << remaining << text;
    const std::vector<std::string>& run = frames[remaining];
    EXPECT_EQ(run.size() % 2, 0u) << remaining;
    for (size_t n = 0; n < run.size(); ++n)
      EXPECT_EQ(run[n], n % 2 ? "simulation returned" : "simulation begin") << remaining;
  }
  EXPECT_FALSE(frames[3].empty() && frames[2].empty() && frames[1].empty())
      << "the session frames of the traced passes are traced too" << text;
}

// Cabinet 0's race is recorded for its replays in every session frame:
// after the game was given the frame's inputs and before the frame runs.
TEST_F(session_run, every_session_frame_starts_its_recording_between_its_inputs_and_the_frame) {
  std::map<std::string, std::string> env = stepped_environment();
  env["KX_TEST_REPLAY_CALLS"] = "1";
  env["KX_QUIT_AFTER"] = "60";
  ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
  const std::vector<uint8_t> nvram = file_bytes(data + "/nvram.sav");
  ASSERT_EQ(nvram.size(), 0x10000u);
  const start_test_game::nvram_marks marks = marks_of(nvram);
  EXPECT_GT(marks.frames, 30u);
  EXPECT_EQ(marks.ordered_frames, marks.frames) << log();
}

// What the status commands said of a shown replay, in order.
struct replay_status_line {
  size_t position = 0;
  int paused = -1;
  size_t length = 0;
  int direction = 0;
};

std::vector<replay_status_line> replay_status_lines(const std::string& text) {
  std::vector<replay_status_line> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("two cabinets: replay player=1 ");
    if (at == std::string::npos) continue;
    replay_status_line status;
    double speed = 0;
    unsigned long long elapsed = 0;
    int view = 0;
    EXPECT_EQ(std::sscanf(line.c_str() + at,
                          "two cabinets: replay player=1 position=%zu speed=%lf paused=%d "
                          "elapsed_ms=%llu length=%zu direction=%d view=%d",
                          &status.position, &speed, &status.paused, &elapsed, &status.length,
                          &status.direction, &view),
              7)
        << line;
    found.push_back(status);
  }
  return found;
}

// With the test game's replays, P opens the race's replay in the player's
// view, paused at its end, holding the session; Left plays it backwards,
// Space pauses it, Right steps one frame; the window shows the replay's
// picture; P closes it and the race plays on.
TEST_F(session_run, p_opens_a_replay_in_the_players_view_that_the_replay_keys_drive) {
  copy_build_assets();
  // Whole pictures, not smoothed ones: the test replay paints its own.
  put_file(data + "/settings.ini", "fps = 30\n");
  const program_result result = run_on_display(
      {{"KX_TEST_REPLAY_SESSION", "1"},
       {"KX_QUIT_AFTER", "60"},
       {"KX_EVENTS_AT",
        "5:P,8:status,9:Left,40:status,41:space,43:status,44:Right,46:status,47:F12,48:esc,"
        "49:esc,70:status,71:P,74:status"}});
  ASSERT_EQ(result.exit_code, 0) << log() << result.error_output;
  const std::string text = log();
  EXPECT_TRUE(has(text, "local session: paused at frame ")) << text;
  EXPECT_TRUE(has(text, "local session: resumed at frame ")) << text;
  EXPECT_FALSE(has(text, "replay bar unavailable")) << text;
  const std::vector<replay_status_line> statuses = replay_status_lines(text);
  ASSERT_EQ(statuses.size(), 5u) << "no replay is shown once P closed it" << text;
  EXPECT_EQ(statuses[0].paused, 1);
  EXPECT_EQ(statuses[0].length, start_test_game::test_replay_frames);
  EXPECT_EQ(statuses[0].position, statuses[0].length) << "opened at its end";
  EXPECT_EQ(statuses[1].direction, -1);
  EXPECT_EQ(statuses[1].paused, 0);
  EXPECT_LT(statuses[1].position, statuses[0].position) << "played backwards";
  EXPECT_GT(statuses[1].position, 0u);
  EXPECT_EQ(statuses[2].paused, 1);
  EXPECT_EQ(statuses[3].position, statuses[2].position + 1) << "one frame stepped";
  EXPECT_EQ(statuses[3].paused, 1);
  // The menu opened and closed over the replay: the replay still holds the
  // session, whose frames stand still.
  EXPECT_EQ(statuses[4].position, statuses[3].position);
  std::vector<int> frames;
  for (size_t at = text.find("two cabinets: status frame="); at != std::string::npos;
       at = text.find("two cabinets: status frame=", at + 1))
    frames.push_back(std::atoi(text.c_str() + at + std::strlen("two cabinets: status frame=")));
  ASSERT_EQ(frames.size(), 6u) << text;
  EXPECT_EQ(frames[4], frames[0]) << text;
  // The shot shows the replay's colour with its band where the replay stood.
  const std::string shot = screenshot(1);
  ASSERT_TRUE(fs::exists(shot)) << text;
  const decoded_png window = read_png(shot);
  size_t replay_pixels = 0;
  for (size_t i = 0; i + 2 < window.rgb.size(); i += 3)
    replay_pixels +=
        window.rgb[i] == 0x20 && window.rgb[i + 1] == 0x60 && window.rgb[i + 2] == 0xc0;
  EXPECT_GT(replay_pixels, window.rgb.size() / 3 / 4) << "the replay's picture fills its view";
  std::error_code kept;
  fs::copy_file(shot, "session_replay_window.png", fs::copy_options::overwrite_existing, kept);
}

// A shown replay's status names how its machine draws the 3D: the ray
// tracing the switches ask for (the test game allows it), at full
// resolution, and the CPU's 3D (no GPU drawing it). P opens the replay,
// holding the session, and closes it again.
TEST_F(session_run, a_shown_replays_status_tells_its_ray_tracing) {
  struct tracing_case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* line;
  };
  const tracing_case cases[] = {
      {"none", {}, "shadows=0 reflections=0 shadow_half=0 reflection_half=0 gpu=0\n"},
      {"shadows",
       {{"KX_RT_SHADOWS", "1"}},
       "shadows=1 reflections=0 shadow_half=0 "
       "reflection_half=0 gpu=0\n"},
      {"reflections",
       {{"KX_RT_REFLECTIONS", "1"}},
       "shadows=0 reflections=1 shadow_half=0 "
       "reflection_half=0 gpu=0\n"},
  };
  for (const tracing_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data + "/log.txt");
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_TEST_REPLAY_SESSION"] = "1";
    env["KX_QUIT_AFTER"] = "20";
    env["KX_EVENTS_AT"] = "3:status,5:P,8:status,10:P";
    for (const auto& [name, value] : c.env) env[name] = value;
    ASSERT_EQ(run_program(program, {}, env, work).exit_code, 0) << log();
    const std::string text = log();
    // Said once: at the status over the shown replay, after its replay line.
    EXPECT_EQ(count_of(text, "two cabinets: replay raytracing "), 1u) << text;
    const size_t replay = text.find("two cabinets: replay player=1 ");
    const size_t tracing = text.find(std::string("two cabinets: replay raytracing ") + c.line);
    ASSERT_NE(replay, std::string::npos) << text;
    ASSERT_NE(tracing, std::string::npos) << text;
    EXPECT_LT(replay, tracing);
  }
}

// The way a start takes: the session runner for normal play and the
// two-cabinet modes, the single-cabinet way for the starts that ask for one
// cabinet and for a game without local multiplayer.
TEST_F(session_run, each_start_takes_its_way) {
  struct way_case {
    const char* what;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
    bool session;
  } cases[] = {
      {"a plain start", {}, {}, true},
      {"--interp", {"--interp"}, {}, true},
      {"--split-screen", {"--split-screen"}, {}, true},
      {"--local-multiplayer", {"--local-multiplayer"}, {}, true},
      {"--arcade", {"--arcade"}, {}, false},
      {"a game without local multiplayer", {}, {{"KX_TEST_SINGLE_CABINET", "1"}}, false},
  };
  for (const way_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data + "/log.txt");
    std::map<std::string, std::string> env = stepped_environment();
    env["KX_QUIT_AFTER"] = "5";
    for (const auto& [name, value] : c.env) env[name] = value;
    const program_result result = run_program(program, c.arguments, env, work);
    ASSERT_EQ(result.exit_code, 0) << log();
    EXPECT_EQ(has(log(), "two cabinets: build "), c.session) << log();
    const bool interpreted = !c.arguments.empty() && c.arguments[0] == "--interp";
    // The test game's assets hold its code map: a session builds its code
    // unless it runs the interpreter.
    EXPECT_EQ(has(log(), "two cabinets: cabinet 1 compiled "), c.session && !interpreted) << log();
  }
}

}  // namespace
