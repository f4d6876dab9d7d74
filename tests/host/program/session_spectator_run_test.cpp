// The Live Monitor's spectator window in the test program, on a virtual X
// display: opened as the players' window is, on our Vulkan renderer when
// the monitor's cabinet wants the GPU, on SDL's usual renderer otherwise,
// and showing the same picture on both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/golden_picture.h"
#include "tests/host/program/program_fixture.h"
#include "tests/host/program/test_game_bars.h"

namespace fs = std::filesystem;

namespace {

using kx_test::decoded_png;
using kx_test::read_png;

class session_spectator : public program_fixture {
 protected:
  session_spectator() : program_fixture(KX_START_TEST_PROGRAM) {}

  void SetUp() override {
    program_fixture::SetUp();
    single_cabinet = false;
    // Two players with the monitor in its own window, and the shots taken
    // once both play: stepped at 100 passes a second, player 2 joins at
    // pass 8 (about frame 5). At 30 pictures a second each picture is the one its
    // frame ended with.
    put_file(data + "/settings.ini", "live_monitor = 2\nfps = 30\nrenderer_3d = 1\n");
  }

  std::map<std::string, std::string> two_players() const {
    return {{"KX_EVENTS_AT", "2:fourpads,4:tap1,8:tap2"},
            {"KX_SHOT_AT", "60"},
            {"KX_QUIT_AFTER", "70"},
            {"KX_STEP_HZ", "100"},
            {"SDL_AUDIODRIVER", "dummy"}};
  }
};

// Under the Vulkan renderer the monitor's window is ours on Vulkan, said
// under the Live Monitor's topic, and its shot is the one SDL's software
// renderer gives (the Live Monitor's bars, its own picture). The pictures
// are drawn on the CPU on both (SDL's software renderer cannot put them
// together; on Vulkan KX_CPU_2D), so that only the renderers differ: put
// together on the GPU, the test game's tagged bars are empty parts.
TEST_F(session_spectator, the_spectator_window_shows_the_same_picture_on_vulkan_and_on_software) {
  std::map<std::string, std::string> software = two_players();
  software["KX_3D"] = "cpu";
  const program_result on_software = run_on_display(software);
  ASSERT_EQ(on_software.exit_code, 0) << log() << on_software.error_output;
  std::string text = log();
  EXPECT_NE(text.find("Live Monitor: spectator window, player audio only (monitor muted)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Live Monitor: SDL's gpu renderer"), std::string::npos) << text;
  const decoded_png by_software = read_png(data + "/build/host_monitor_at.png");
  ASSERT_EQ(by_software.width, 640) << text;
  ASSERT_EQ(by_software.height, 480);
  EXPECT_TRUE(test_game_bars::shows_bars(by_software, test_game_bars::picture_in({0, 0, 640, 480}),
                                         start_test_game::monitor_bar_colours));

  fs::remove_all(data + "/build");
  fs::remove_all(data + "/two-cabinets");
  fs::remove_all(data + "/live-monitor");
  fs::remove(data + "/log.txt");
  std::map<std::string, std::string> vulkan = two_players();
  vulkan["KX_DATA"] = data;
  vulkan["KX_3D"] = "gpu";
  vulkan["KX_CPU_2D"] = "1";
  vulkan["SDL_VIDEODRIVER"] = "x11";
  vulkan["HOME"] = root.file("home");
  vulkan["PATH"] = "/usr/bin:/bin";
  vulkan["ASAN_OPTIONS"] = vulkan_run_asan_options;
  const program_result on_vulkan = run_on_display_as_is(vulkan);
  ASSERT_EQ(on_vulkan.exit_code, 0) << log() << on_vulkan.error_output;
  text = log();
  if (text.find("two cabinets: SDL's gpu renderer: Vulkan") == std::string::npos &&
      std::getenv("CI") == nullptr)
    GTEST_SKIP() << "no Vulkan renderer here\n" << text;
  EXPECT_NE(text.find("Live Monitor: SDL's gpu renderer: Vulkan ("), std::string::npos) << text;
  EXPECT_EQ(text.find("Live Monitor: SDL's gpu renderer unavailable"), std::string::npos) << text;
  EXPECT_NE(text.find("two cabinets: pictures drawn on the CPU (KX_CPU_2D)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Live Monitor: spectator window, player audio only (monitor muted)\n"),
            std::string::npos)
      << text;
  std::error_code kept;
  fs::copy_file(data + "/build/host_monitor_at.png", "session_spectator_vulkan.png",
                fs::copy_options::overwrite_existing, kept);
  const decoded_png by_vulkan = read_png(data + "/build/host_monitor_at.png");
  ASSERT_EQ(by_vulkan.width, 640) << text;
  ASSERT_EQ(by_vulkan.height, 480);
  EXPECT_LE(kx_test::pixels_beyond_rounding(by_software, by_vulkan), 64u) << text;
}

}  // namespace
