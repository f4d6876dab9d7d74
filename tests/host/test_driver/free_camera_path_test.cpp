// The free-camera path: its grammar and refusals, the timed commands and the
// poses sampled between the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/test_driver/free_camera_path.h"
#include "machine/karvex.h"
#include "tests/machine/synthetic_game.h"

namespace {

// Loads camera flights from text and checks what they do over time. A path is loaded first; sample
// then gives the pose for a time, and run_commands applies the commands that have come due to a
// board and to the caller's paused and running flags. Angles are written in degrees but kept in
// radians, so expected values are converted. Each command remembers that it has run, so the order
// of the calls within a test matters.
constexpr float pi = 3.14159265f;

// The stream is gone when this returns, so everything checked later rests on what the path stored
// while loading.
bool load_text(free_camera_path& path, const std::string& text) {
  std::istringstream in(text);
  return path.load(in);
}

// The second key stands 50 away at 90 degrees and 10 up, which puts it at x 50, y 10, z 0.
const char* const three_lines =
    "key 0 game look 0 0\n"
    "key 100 rel 50 90 10 lookat game\n"
    "at 200 quit\n";

TEST(free_camera_path, reads_keys_and_commands_and_samples_between_the_keys) {
  free_camera_path path;
  ASSERT_TRUE(load_text(path, three_lines)) << path.error();
  ASSERT_EQ(path.keys().size(), 2u);
  const camera_key& far = path.keys()[1];
  EXPECT_NEAR(far.x, 50.0f, 1e-4f);
  EXPECT_FLOAT_EQ(far.y, 10.0f);
  EXPECT_NEAR(far.z, 0.0f, 1e-4f);
  EXPECT_NEAR(far.yaw, std::atan2(-50.0f, 0.0f), 1e-5f);  // looking back at the origin
  EXPECT_NEAR(far.pitch, std::atan2(-10.0f, 50.0f), 1e-5f);

  picture::camera_pose pose;
  // Before the first key there is no pose, while after the last key its pose holds, as the sample
  // at 1e9 shows.
  EXPECT_FALSE(path.sample(-1.0, pose));
  ASSERT_TRUE(path.sample(50.0, pose));
  EXPECT_NEAR(pose.x, 25.0f, 1e-4f);  // no keys around the segment: the ends' tangents are 0
  EXPECT_NEAR(pose.y, 5.0f, 1e-4f);
  EXPECT_NEAR(pose.yaw, far.yaw / 2, 1e-4f);  // eased angles are halfway at the middle
  ASSERT_TRUE(path.sample(100.0, pose));      // a key's own time gives its pose
  EXPECT_FLOAT_EQ(pose.x, far.x);
  EXPECT_FLOAT_EQ(pose.pitch, far.pitch);
  ASSERT_TRUE(path.sample(1e9, pose));
  EXPECT_FLOAT_EQ(pose.y, far.y);

  auto board = std::make_unique<karvex>(synthetic_game::make_regions());
  bool paused = false;
  bool running = true;
  // Half a unit before its time the command must not run; at exactly 200 it does.
  path.run_commands(199.5, *board, paused, running);
  EXPECT_TRUE(running);
  path.run_commands(200.0, *board, paused, running);
  EXPECT_FALSE(running);
  EXPECT_TRUE(path.commands()[0].done);
}

TEST(free_camera_path, runs_each_command_once_in_file_order) {
  // "+0" takes the time of the line before it, so "off" falls at 20 together with "unpause".
  free_camera_path path;
  ASSERT_TRUE(load_text(path, "at 10 on\nat 10 pause\nat 20 unpause\nat +0 off\n")) << path.error();
  auto board = std::make_unique<karvex>(synthetic_game::make_regions());
  bool paused = false;
  bool running = true;
  path.run_commands(10.0, *board, paused, running);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(board->free_camera_on());
  // Cleared by hand so that a second run of "pause" would show.
  paused = false;
  path.run_commands(15.0, *board, paused, running);  // already run
  EXPECT_FALSE(paused);
  paused = true;
  path.run_commands(20.0, *board, paused, running);
  EXPECT_FALSE(paused);
  EXPECT_FALSE(board->free_camera_on());
}

TEST(free_camera_path, takes_relative_times_comments_and_keys_alone) {
  free_camera_path path;
  // "key +10" counts from the line before, 100 + 10 = 110. The command after it may share that
  // time, although two keys may not.
  ASSERT_TRUE(load_text(path,
                        "# a flight\n\nnotoast\nkey 100 pos 1 2 3 look 90 -45 # right\n"
                        "key +10 pos 4 5 6 look 0 0\nat 110 pause\n"))
      << path.error();
  ASSERT_EQ(path.keys().size(), 2u);
  EXPECT_DOUBLE_EQ(path.keys()[1].time, 110.0);
  // The factor is pi / 180, so 90 degrees is about 1.5708.
  EXPECT_FLOAT_EQ(path.keys()[0].yaw, 90 * 0.017453292f);
  EXPECT_FLOAT_EQ(path.keys()[0].pitch, -45 * 0.017453292f);
  EXPECT_DOUBLE_EQ(path.commands()[0].time, 110.0);  // at the previous line's time
}

TEST(free_camera_path, refuses_a_broken_line_with_its_number) {
  struct refusal_case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<refusal_case> cases{
      {"key_at_the_previous_keys_time", "key 5 game look 0 0\nkey 5 game look 1 1\n",
       "line 2: not understood"},
      {"a_word_too_many", "key 5 pos 1 2 3 look 0 0 extra\n", "line 1: not understood"},
      {"time_going_back", "at 10 on\n# fine\nkey 9 game look 0 0\n", "line 3: not understood"},
      {"negative_time", "at -1 on\n", "line 1: not understood"},
      {"unknown_command", "at 1 jump\n", "line 1: not understood"},
      {"unknown_word", "fly 1 2\n", "line 1: not understood"},
      {"missing_view", "key 1 game\n", "line 1: not understood"},
      {"lookat_something_else", "key 1 pos 1 1 1 lookat car\n", "line 1: not understood"},
      {"negative_distance", "key 1 rel -1 0 0 look 0 0\n", "line 1: not understood"},
      {"number_with_tail", "key 1x game look 0 0\n", "line 1: not understood"},
      {"not_finite", "key 1 pos inf 0 0 look 0 0\n", "line 1: not understood"},
      {"beyond_single_precision", "key 1 pos 1e39 0 0 look 0 0\n", "line 1: not understood"},
      {"at_with_a_word_too_many", "at 1 on now\n", "line 1: not understood"},
      {"only_comments", "# nothing\n   # here\n", "path is empty"},
      {"nothing", "", "path is empty"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    free_camera_path path;
    EXPECT_FALSE(load_text(path, c.text));
    EXPECT_EQ(path.error(), c.error);
  }
}

TEST(free_camera_path, turns_yaw_the_shorter_way_round) {
  free_camera_path path;
  // The text wants degrees, so 3 radians is written as about 171.887.
  const float degrees_per_radian = 1.0f / 0.017453292f;
  std::ostringstream text;
  text << "key 0 game look " << 3.0f * degrees_per_radian << " 0\n"
       << "key 10 game look " << -3.0f * degrees_per_radian << " 0\n";
  ASSERT_TRUE(load_text(path, text.str())) << path.error();
  picture::camera_pose pose;
  ASSERT_TRUE(path.sample(5.0, pose));
  // Halfway from 3 to -3 through pi: 3 + (2 pi - 6) / 2, about pi, never 0.
  EXPECT_NEAR(pose.yaw, 3.0f + (2 * pi - 6.0f) / 2, 1e-3f);
  // Just short of the key, yaw is near 2 pi - 3 = 3.283, not -3: between keys it runs on past pi
  // without wrapping. At 10 itself the key's own -3 would be given.
  ASSERT_TRUE(path.sample(9.999, pose));
  EXPECT_NEAR(pose.yaw, 3.0f + (2 * pi - 6.0f), 1e-3f);
}

TEST(free_camera_path, a_middle_segment_uses_the_neighbouring_keys_tangents) {
  free_camera_path path;
  ASSERT_TRUE(load_text(path,
                        "key 0 pos 0 0 0 look 0 0\nkey 10 pos 10 0 0 look 0 0\n"
                        "key 20 pos 20 0 0 look 0 0\nkey 30 pos 30 0 0 look 0 0\n"))
      << path.error();
  picture::camera_pose pose;
  ASSERT_TRUE(path.sample(15.0, pose));
  EXPECT_NEAR(pose.x, 15.0f, 1e-4f);  // evenly spaced keys: a straight line
  // The midpoint above would be 15 with flat tangents as well. Here a cubic with flat ends would
  // give 10 + 10 * 0.15625, about 11.56, so 12.5 shows that the neighbouring keys count.
  ASSERT_TRUE(path.sample(12.5, pose));
  EXPECT_NEAR(pose.x, 12.5f, 1e-4f);
  ASSERT_TRUE(path.sample(2.5, pose));
  EXPECT_LT(pose.x, 2.5f);  // the first key's tangent is 0: the camera starts slowly
}

}  // namespace
