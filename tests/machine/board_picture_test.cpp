// The whole picture of the synthetic game: its frames against golden hashes,
// the frame update's fixed order, the marker pass, edge smoothing and the
// overlay objects under the upper tile layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/karvex.h"
#include "support/golden_picture.h"
#include "support/picture_hash.h"
#include "support/test_sample.h"
#include "tests/machine/golden_frames.h"
#include "tests/machine/synthetic_game.h"

namespace {

using synthetic_game::picture_board;

TEST(board_picture, the_synthetic_games_frames_keep_their_hashes) {
  // The sanitizer build checks a fixed sample of the goldens: the frames up
  // to each are the test's cost there.
  synthetic_game::check_golden_frames([](karvex&) {});
}

TEST(board_picture, the_frame_update_runs_its_steps_in_order) {
  auto board = picture_board(2, 16.0f / 9.0f);
  for (int i = 0; i < 3; ++i) board->run_frame();
  std::vector<std::string> steps;
  board->compositor().frame_step_hook = [&steps](std::string_view step) {
    steps.emplace_back(step);
  };
  board->compositor().edge_smoothing_on = true;
  board->run_frame();
  const std::vector<std::string> expected = {
      "tile update", "backdrop",    "wide decision",  "lower layers", "undrawn marking",
      "walk",        "marker pass", "edge smoothing", "upper layers", "overlays"};
  EXPECT_EQ(steps, expected);
  // A second picture of the same emulated frame decodes no tiles again; at
  // scale 1 there is no marker pass, and without smoothing no marking.
  board->compositor().edge_smoothing_on = false;
  board->set_render_scale(1);
  bitmap_rgb32& frame = board->compositor().geometry.frame_bitmap;
  board->screen_update(frame, frame.whole());
  steps.clear();
  board->screen_update(frame, frame.whole());
  const std::vector<std::string> redrawn = {"backdrop", "wide decision", "lower layers",
                                            "walk",     "upper layers",  "overlays"};
  EXPECT_EQ(steps, redrawn);
  for (uint32_t p : frame.pixels) ASSERT_EQ(p & 0xff000000u, 0u);
  board->redraw_frame();
  EXPECT_FALSE(board->compositor().geometry.picture_ready);
}

// The host's one call: the picture the frame end drew, drawn again only when
// the request or a draw the frame history held back asks for it.
TEST(board_picture, the_host_takes_the_picture_the_frame_end_drew) {
  using request = karvex::picture_request;
  struct row {
    request asked;
    bool smoothing;
    bool pending;    // the frame history held a draw back
    bool redrawn;    // the call draws the current state again
    uint64_t draws;  // frame-end pictures the call adds
    bool black;      // smooth mode with no smoothed picture yet to draw again
  };
  const row rows[] = {
      {request::finished, false, false, false, 0, false},
      // The held-back frame-end picture: drawn now, at its own frame's counter
      // (redraw_if_pending's own test follows the counter).
      {request::finished, false, true, false, 1, false},
      {request::again, false, false, true, 0, false},
      {request::again, true, false, false, 0, true},
  };
  for (const row& r : rows) {
    auto board = picture_board(2, 16.0f / 9.0f);
    for (int i = 0; i < 60; ++i) board->run_frame();
    ASSERT_EQ(board->pictures_drawn(), 60u);
    const std::string frame_end = kx_test::sha256_hex(board->picture());
    // The picture of the machine as it stands now (its frame number has moved on).
    bitmap_rgb32 now;
    now.resize(board->picture().width, board->picture().height);
    board->screen_update(now, now.whole());
    board->set_smoothing(r.smoothing);
    board->frames().redraw_pending = r.pending;
    const bitmap_rgb32& taken = board->take_picture(r.asked);
    EXPECT_EQ(&taken, &board->picture());
    EXPECT_EQ(board->pictures_drawn(), 60u + r.draws) << static_cast<int>(r.asked);
    EXPECT_FALSE(board->frames().redraw_pending);
    bitmap_rgb32 black;
    black.resize(now.width, now.height);
    std::fill(black.pixels.begin(), black.pixels.end(), 0u);
    const std::string expected = r.black     ? kx_test::sha256_hex(black)
                                 : r.redrawn ? kx_test::sha256_hex(now)
                                             : frame_end;
    if (r.pending) continue;
    EXPECT_EQ(kx_test::sha256_hex(taken), expected) << static_cast<int>(r.asked) << r.smoothing;
  }
}

TEST(board_picture, a_redraw_with_smoothing_and_no_smoothed_picture_is_black) {
  auto board = picture_board(1, 4.0f / 3.0f);
  for (int i = 0; i < 3; ++i) board->run_frame();
  board->set_smoothing(true);
  board->redraw_frame();
  for (uint32_t p : board->picture().pixels) ASSERT_EQ(p, 0u);
  EXPECT_FALSE(board->compositor().geometry.picture_ready);
}

// A redraw walks the list again; the frame-end pre-scan must run as the
// frame's own walk left it, and the redrawn picture is plain pixels.
TEST(board_picture, a_redraw_keeps_the_pre_scan_skip_byte_and_leaves_no_parts) {
  auto board = picture_board(2, 16.0f / 9.0f);
  for (int i = 0; i < 3; ++i) board->run_frame();
  for (bool walked : {false, true}) {
    board->renderer().skip_frame = walked;
    board->redraw_frame();
    EXPECT_EQ(board->renderer().skip_frame, walked);
  }
  // As a frame drawn as parts leaves it.
  board->compositor().picture_in_parts = true;
  board->compositor().frame_parts = &board->compositor().own_parts;
  board->redraw_frame();
  EXPECT_FALSE(board->compositor().picture_in_parts);
  EXPECT_EQ(board->compositor().frame_parts, nullptr);
  EXPECT_FALSE(board->compositor().geometry.picture_ready);
}

TEST(board_picture, the_marker_pass_resolves_marker_and_blended_pixels) {
  karvex board{synthetic_game::make_regions()};
  board.write_palette(0, 0x8000 | 16 << 10 | 12 << 5 | 8, 0xffff);  // 0x406080 under the 3D
  ASSERT_EQ(board.colour_under_3d(0, 0), 0x426384u);
  struct row {
    uint32_t before, after;
  };
  const row table[] = {
      {0xff000000, 0xff000000},                               // empty stays empty
      {0xfd102030, ((0x426384 >> 1) & 0x7f7f7f) + 0x102030},  // half 3D + half under
      {0x41123456, 0x40123456},                               // only bit 30 of the tag kept
      {0x01abcdef, 0x00abcdef},                               // a blended mark cleared
      {0x00abcdef, 0x00abcdef},
  };
  bitmap_rgb32 frame;
  frame.resize(4, std::size(table));
  for (size_t y = 0; y < std::size(table); ++y)
    for (int x = 0; x < 4; ++x) frame.row(static_cast<int>(y))[x] = table[y].before;
  board.renderer().raster.marker_rows = {1, 3};  // row 0 and row 4 lie outside
  board.marker_pass(frame, {1, 2, 0, 10});       // columns 1 and 2 only
  for (size_t y = 0; y < std::size(table); ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool inside = y >= 1 && y <= 3 && x >= 1 && x <= 2;
      EXPECT_EQ(frame.row(static_cast<int>(y))[x], inside ? table[y].after : table[y].before)
          << y << " " << x;
    }
  }
  EXPECT_EQ(board.renderer().raster.marker_rows.first, 0x40000000);
  EXPECT_EQ(board.renderer().raster.marker_rows.last, -1);
}

// Edge smoothing fixtures: a frame of 3D pixels (top byte 0) and untouched
// background (bit 30), one column edge across the middle rows.
struct edge_case {
  const char* name;
  uint32_t left, right;  // the colours left of and from column `edge`
  bool right_is_background;
  uint32_t left_after, right_after;  // the two pixels beside the edge, row 2
};

TEST(board_picture, edge_smoothing_pulls_strong_edges_only) {
  karvex board{synthetic_game::make_regions()};
  constexpr uint32_t bg = picture::pixel_undrawn_bit;
  const edge_case table[] = {
      // Black against white: t = 0.25, weight 2 towards the other side.
      {"black and white", 0x000000, 0xffffff, false, 0x020202, 0xfdfdfd},
      {"flat", 0x336699, 0x336699, false, 0x336699, 0x336699},
      // Luma 29 * 255 = 7395 and 77 * 107 = 8239 steps: below 8192 nothing moves.
      {"weak blue", 0x000000, 0x0000ff, false, 0x000000, 0x0000ff},
      {"red over 8192", 0x000000, 0x6b0000, false, 0x010000, 0x6a0000},
      // The 3D's pixel beside untouched background is pulled all the same.
      {"3D beside background", 0x000000, 0xffffff, true, 0x020202, 0xfdfdfd},
  };
  for (const edge_case& c : table) {
    bitmap_rgb32 frame;
    frame.resize(6, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        frame.row(y)[x] = x < 3 ? c.left : c.right | (c.right_is_background ? bg : 0);
    board.edge_smooth(frame, false);
    EXPECT_EQ(frame.row(2)[2], c.left_after) << c.name;
    EXPECT_EQ(frame.row(2)[3], c.right_after) << c.name;
    // The first and last rows and columns keep their colours; no mark is left.
    EXPECT_EQ(frame.row(0)[2], c.left) << c.name;
    EXPECT_EQ(frame.row(4)[3], c.right) << c.name;
    EXPECT_EQ(frame.row(2)[0], c.left) << c.name;
    for (uint32_t p : frame.pixels) EXPECT_EQ(p & 0xff000000u, 0u) << c.name;
  }
  // All background: nothing changes but the marks.
  bitmap_rgb32 frame;
  frame.resize(6, 5);
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 5; ++y) frame.row(y)[x] = bg | (x < 3 ? 0x000000 : 0xffffff);
  board.edge_smooth(frame, false);
  EXPECT_EQ(frame.row(2)[2], 0x000000u);
  EXPECT_EQ(frame.row(2)[3], 0xffffffu);
}

TEST(board_picture, edge_smoothing_in_parts_mode_keeps_to_the_dirty_rows) {
  karvex board{synthetic_game::make_regions()};
  bitmap_rgb32 frame;
  frame.resize(6, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 6; ++x) frame.row(y)[x] = x < 3 ? 0x000000 : 0xffffff;
  const std::vector<uint32_t> before(frame.pixels.begin(), frame.pixels.end());
  board.renderer().raster.dirty_rows = {};
  board.edge_smooth(frame, true);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), frame.pixels.begin()));
  board.renderer().raster.dirty_rows = {3, 3};  // rows 2 to 4 are visited
  board.edge_smooth(frame, true);
  for (int y = 0; y < 8; ++y) {
    const bool visited = y >= 2 && y <= 4;
    EXPECT_EQ(frame.row(y)[2], visited ? 0x020202u : 0u) << y;
  }
}

TEST(board_picture, overlay_objects_stay_under_the_upper_layers) {
  // The overlay cube reaches over the HUD's left bar: where the bar shows,
  // the bar's colour (palette 0x33: 0xffe721 at full range) and nowhere a cube pixel.
  for (int scale : {1, 2}) {
    auto board = picture_board(scale, 4.0f / 3.0f);
    for (int i = 0; i < 4; ++i) board->run_frame();
    const bitmap_rgb32& frame = board->picture();
    const uint32_t bar = board->palette_colours()[3 * 16 + 3];
    int bar_pixels = 0;
    for (int y = 16 * scale; y < 24 * scale; ++y)
      for (int x = 16 * scale; x < 168 * scale; ++x) bar_pixels += frame.row(y)[x] == bar;
    EXPECT_EQ(bar_pixels, 152 * 8 * scale * scale) << scale;
    EXPECT_EQ(board->renderer().overlay_objects_seen, true);
  }
}

}  // namespace

namespace {

TEST(board_free_camera, poses_are_kept_in_range_and_moves_follow_the_view) {
  karvex board{synthetic_game::make_regions()};
  EXPECT_FALSE(board.renderer().cameras.free_camera_on);
  const std::array<float, 12> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(board.renderer().cameras.free_camera, identity);
  struct pose_case {
    karvex::camera_pose in;
    float yaw, pitch;
  };
  const pose_case table[] = {
      {{0, 0, 0, 7.0f, 0}, 0.7168145f, 0},
      {{0, 0, 0, 3.14159265f + 0.1f, 0}, -3.14159265f + 0.1f, 0},
      {{0, 0, 0, 0, 2.0f}, 0, 1.55334f},
      {{0, 0, 0, 0, -2.0f}, 0, -1.55334f},
  };
  for (const pose_case& c : table) {
    board.set_free_camera(c.in);
    EXPECT_NEAR(board.compositor().free_camera_pose.yaw, c.yaw, 1e-5) << c.in.yaw;
    EXPECT_FLOAT_EQ(board.compositor().free_camera_pose.pitch, c.pitch) << c.in.pitch;
  }
  // A position the camera sits at is carried to the view's origin.
  board.set_free_camera({1, 2, 3, 0.4f, 0.3f});
  const std::array<float, 12> m = board.renderer().cameras.free_camera;
  for (int row = 0; row < 3; ++row)
    EXPECT_NEAR(m[3 * row] * 1 + m[3 * row + 1] * 2 + m[3 * row + 2] * 3 + m[9 + row], 0.0f, 1e-5);
  const std::array<float, 12> before = m;
  board.set_free_camera({INFINITY, 0, 0, 0, 0});
  EXPECT_EQ(board.renderer().cameras.free_camera, before);

  struct move_case {
    float forward, sideways, turn;
    float x, z;
  };
  const move_case moves[] = {{1, 0, 0, 0, 1}, {0, 1, 0, 1, 0}, {1, 0, 1.5707964f, 1, 0}};
  for (const move_case& c : moves) {
    board.set_free_camera_mode(true);
    EXPECT_TRUE(board.renderer().cameras.free_camera_on);
    board.move_free_camera(c.forward, c.sideways, 0, c.turn, 0);
    EXPECT_NEAR(board.compositor().free_camera_pose.x, c.x, 1e-6);
    EXPECT_NEAR(board.compositor().free_camera_pose.y, 0.0f, 1e-6);
    EXPECT_NEAR(board.compositor().free_camera_pose.z, c.z, 1e-6);
  }
  board.set_free_camera_mode(false);
  EXPECT_EQ(board.renderer().cameras.free_camera, identity);
}

TEST(board_free_camera, replay_overrides_are_checked_before_they_are_kept) {
  karvex::regions regions = synthetic_game::make_regions();
  karvex plain{synthetic_game::make_regions()};
  karvex::replay_camera_override o;
  EXPECT_FALSE(plain.set_replay_camera(o));  // not a playback machine, valid or not
  regions.isolated_playback = true;
  karvex playback{std::move(regions)};
  o.valid = 1;
  o.view = -1;
  EXPECT_FALSE(playback.set_replay_camera(o));
  o.view = 5;
  o.pitch = NAN;
  EXPECT_FALSE(playback.set_replay_camera(o));
  EXPECT_EQ(playback.compositor().replay_override.valid, 0u);
  o.pitch = 0.2f;
  o.car = 3;
  playback.renderer().cameras.replay_camera_active = true;
  playback.renderer().replay.extra_object_valid = true;
  EXPECT_TRUE(playback.set_replay_camera(o));
  EXPECT_EQ(playback.compositor().replay_override.car, 3u);
  EXPECT_FALSE(playback.renderer().cameras.replay_camera_active);
  EXPECT_FALSE(playback.renderer().replay.extra_object_valid);
}

// The backdrop turns with the free camera: its x offset grows by yaw x
// 325.9493 columns, and frame column c of a 4:3 frame shows backdrop column
// floor((c + ceil(x * s - 0.001)) / s); without a turn the frame shows the
// backdrop as it is.
TEST(board_free_camera, the_backdrop_turns_with_the_camera) {
  for (int scale : {1, 2}) {
    auto board = picture_board(scale, 4.0f / 3.0f);
    for (int i = 0; i < 3; ++i) board->run_frame();
    board->set_free_camera_mode(true);
    for (float yaw : {0.0f, 0.05f}) {
      board->set_free_camera({0, 0, 0, yaw, 0});
      board->run_frame();
      const float x = yaw * 325.9493f;
      const int64_t h = static_cast<int64_t>(std::ceil(x * scale - 0.001f));
      // yaw 0.05: x = 16.297; column 0 shows backdrop column 17 at scale 1, 16 at scale 2.
      if (yaw != 0.0f) {
        EXPECT_EQ(h / scale, scale == 1 ? 17 : 16);
      }
      const bitmap_rgb32& frame = board->compositor().geometry.frame_bitmap;
      const bitmap_rgb32& backdrop = board->layers().layer_pass;
      // The grass rows at the bottom, below the HUD's cube; their pattern
      // repeats every four columns, so columns 0 to 7 tell every offset apart.
      int compared = 0;
      for (int y = 376; y < 384; ++y) {
        for (int c = 0; c < 8; ++c) {
          const int64_t column = (c + h) / scale;
          ASSERT_EQ(frame.row(y * scale)[c], backdrop.row(y)[column])
              << scale << " " << yaw << " " << y << " " << c;
          compared += 1;
        }
      }
      EXPECT_EQ(compared, 8 * 8);
    }
  }
}

// In the free camera the game's own layers stay away: the HUD bar is gone.
TEST(board_free_camera, the_free_camera_picture_has_no_hud) {
  auto board = picture_board(1, 4.0f / 3.0f);
  for (int i = 0; i < 3; ++i) board->run_frame();
  board->set_free_camera_mode(true);
  board->run_frame();
  const uint32_t bar = board->palette_colours()[3 * 16 + 3];
  const bitmap_rgb32& frame = board->picture();
  for (int x = 16; x < 168; ++x) EXPECT_NE(frame.row(20)[x], bar) << x;
}

}  // namespace
