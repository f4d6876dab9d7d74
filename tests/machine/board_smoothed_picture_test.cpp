// Smoothed pictures of the synthetic game with its presentation asking for
// interpolated pictures: the weight a picture time gives, the flags and the
// hook around the draw (also when the draw throws), repeat renders, the
// parts picture against the plain one, and the redraw of the last picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/fnv1a.h"
#include "host/pictures/picture_compare.h"
#include "host/pictures/png_writer.h"
#include "machine/karvex.h"
#include "support/picture_hash.h"
#include "support/test_sample.h"
#include "tests/machine/golden_frames.h"
#include "tests/machine/state_hash.h"
#include "tests/machine/synthetic_game.h"

namespace {

using kx_test::add_bytes;
using kx_test::add_frame;

// All live state a redraw could disturb: the logic frames, rings and
// histories, tile, character and palette RAM and the colours.
uint64_t live_state_hash(const karvex& board) {
  uint64_t hash = util::fnv1a64_step(util::fnv1a64_start, board.frame_counter());
  const history::frame_history& frames = board.frames();
  hash = add_frame(add_frame(add_frame(hash, frames.older), frames.newer), frames.oldest);
  hash = util::fnv1a64_step(hash, static_cast<uint32_t>(frames.last_cut_frame));
  for (const history::scroll_entry& entry : frames.scroll_ring) {
    hash = util::fnv1a64_step(hash, static_cast<uint32_t>(entry.frame));
    hash = util::fnv1a64_step(hash, entry.x_word);
  }
  for (const history::row_scroll_snapshot& snapshot : frames.row_scroll_ring)
    hash = add_bytes(hash, std::span<const uint16_t>(snapshot.rows));
  for (const auto& records : frames.row_scroll_history)
    hash = util::fnv1a64_step(hash, records.size());
  hash = add_bytes(hash, std::span<const uint16_t>(board.tiles().tile_ram));
  hash = add_bytes(hash, std::span<const uint16_t>(board.tiles().char_ram));
  hash = add_bytes(hash, std::span<const uint32_t>(board.palette_colours()));
  hash = add_bytes(hash, std::span<const uint16_t>(board.palette_ram()));
  hash = add_bytes(hash, std::span<const uint16_t>(board.colour_table()));
  return hash;
}

// The synthetic game, its pictures blended.
struct smoothed_board {
  explicit smoothed_board(int scale = 1, float aspect = 4.0f / 3.0f) {
    board = synthetic_game::picture_board(scale, aspect);
    rules = *board->presentation();
    rules.interpolated_pictures = 1;
    // Its overlay cube may go into parts, also in frames with special-pass objects.
    rules.overlay_parts = true;
    rules.keep_parts_for_special_pass = true;
    board->set_presentation(&rules);
    board->set_smoothing(true);
    for (int i = 0; i < 12; ++i) board->run_frame();
  }
  // The two newest logic frames `d` frames apart.
  void space_frames(int32_t d) {
    history::frame_history& frames = board->frames();
    frames.older.frame = frames.newer.frame - d;
    frames.oldest.frame = frames.older.frame - d;
  }
  std::unique_ptr<karvex> board;
  game::presentation rules;
};

void expect_flags_clear(const karvex& board) {
  const history::frame_history& frames = board.frames();
  EXPECT_FLOAT_EQ(frames.blend_weight, 1.0f);
  EXPECT_FALSE(frames.smooth_drawing);
  EXPECT_FALSE(frames.draw_from_older);
  EXPECT_FALSE(frames.extrapolation_valid);
  EXPECT_FALSE(board.renderer().smooth.on);
  EXPECT_FALSE(board.renderer().redraw_pass);
  EXPECT_FALSE(board.compositor().frame_drawn_hook);
}

TEST(render_smooth, the_weight_of_a_picture_time_and_the_flags_after_the_call) {
  struct weight_case {
    const char* name;
    int32_t d;     // 0: the frames cleared (older equal to newer)
    double after;  // the picture's time past the newer frame
    float weight;
  };
  const weight_case cases[] = {
      {"d=1 at g + 1: the older frame (a lag of two)", 1, 1.0, 0.0f},
      {"d=1 half way", 1, 1.5, 0.5f},
      {"d=1 at g + 2: the newer frame", 1, 2.0, 1.0f},
      {"d=2 at g", 2, 0.0, 0.0f},
      {"d=2 at g + 1", 2, 1.0, 0.5f},
      {"d=3 at g + 1.5", 3, 1.5, 0.5f},
      {"older equal to newer after clear_logic_frames", 0, 0.5, 1.0f},
  };
  for (const weight_case& c : cases) {
    SCOPED_TRACE(c.name);
    smoothed_board s;
    if (c.d == 0) {
      s.board->clear_logic_frames();
    } else {
      s.space_frames(c.d);
    }
    const double t = s.board->frames().newer.frame + c.after;
    EXPECT_TRUE(s.board->render_smooth(t, true));
    EXPECT_FLOAT_EQ(s.board->frames().shown_weight, c.weight);
    EXPECT_DOUBLE_EQ(s.board->frames().smooth_time, t - 2.0);
    expect_flags_clear(*s.board);
    // The picture is recorded for a redraw at its time and frame.
    EXPECT_TRUE(s.board->redraw_info().redraw_recorded);
    EXPECT_DOUBLE_EQ(s.board->redraw_info().redraw_time, t);
    EXPECT_EQ(s.board->redraw_info().redraw_frame_number,
              static_cast<int64_t>(s.board->frame_counter()));
  }
}

TEST(render_smooth, a_throwing_draw_leaves_the_weight_the_flags_and_the_history_as_before) {
  smoothed_board s;
  const uint64_t before = live_state_hash(*s.board);
  s.board->compositor().frame_step_hook = [](std::string_view step) {
    if (step == "upper layers") throw std::bad_alloc();
  };
  EXPECT_THROW(s.board->render_smooth(s.board->frames().newer.frame + 1.5, true), std::bad_alloc);
  expect_flags_clear(*s.board);
  EXPECT_EQ(live_state_hash(*s.board), before);
  // The next picture draws as usual.
  s.board->compositor().frame_step_hook = nullptr;
  EXPECT_TRUE(s.board->render_smooth(s.board->frames().newer.frame + 1.5, true));
  expect_flags_clear(*s.board);
}

TEST(render_smooth, the_hook_runs_once_when_the_parts_are_taken_and_before_the_hand_off) {
  smoothed_board s(2, 16.0f / 9.0f);
  karvex& board = *s.board;
  board.compositor().compose_parts = true;
  int hand_offs = 0;
  bool drawing_at_hand_off = true;
  // The steps of the picture seen so far when the parts were handed off.
  size_t steps_before = 0;
  std::vector<bool> drawing;  // the flag at every step of the picture
  board.compositor().parts_hand_off = [&] {
    hand_offs += 1;
    drawing_at_hand_off = board.frames().smooth_drawing;
    steps_before = drawing.size();
  };
  board.compositor().frame_step_hook = [&](std::string_view) {
    drawing.push_back(board.frames().smooth_drawing);
  };
  board.render_smooth(board.frames().newer.frame + 1.5, true);
  EXPECT_EQ(hand_offs, 1);
  EXPECT_FALSE(drawing_at_hand_off);
  // Set while the picture is drawn up to the hand-off, clear after it.
  ASSERT_GT(steps_before, 0u);
  for (size_t i = 0; i < drawing.size(); ++i) EXPECT_EQ(drawing[i], i < steps_before) << i;
  EXPECT_TRUE(board.redraw_info().redraw_recorded);
  expect_flags_clear(board);
}

TEST(render_smooth, a_repeat_render_leaves_the_shown_weight_and_position_alone) {
  smoothed_board s;
  karvex& board = *s.board;
  const double g = board.frames().newer.frame;
  board.render_smooth(g + 1.25, true);
  const float weight = board.frames().shown_weight;
  const std::array<float, 3> position = board.frames().shown_mean_position;
  EXPECT_FLOAT_EQ(weight, 0.25f);
  board.frames().repeat_render = true;
  board.render_smooth(g + 1.75, true);
  board.frames().repeat_render = false;
  EXPECT_FLOAT_EQ(board.frames().shown_weight, weight);
  EXPECT_EQ(board.frames().shown_mean_position, position);
  expect_flags_clear(board);
}

TEST(render_smooth, a_game_without_interpolated_pictures_never_draws_smoothed) {
  smoothed_board s;
  s.rules.interpolated_pictures = 0;
  bool ever = false;
  s.board->compositor().frame_step_hook = [&](std::string_view) {
    ever |= s.board->frames().smooth_drawing || s.board->renderer().smooth.on;
  };
  s.board->render_smooth(s.board->frames().newer.frame + 1.5, true);
  EXPECT_FALSE(ever);
  EXPECT_TRUE(s.board->redraw_info().redraw_recorded);
}

TEST(render_smooth_parts, the_parts_put_together_equal_the_plain_picture) {
  smoothed_board parts_board(2, 16.0f / 9.0f);
  smoothed_board plain_board(2, 16.0f / 9.0f);
  karvex& a = *parts_board.board;
  karvex& b = *plain_board.board;
  picture::gpu_parts parts;
  std::vector<unsigned> composed;
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    const double t = a.frames().newer.frame + 1.5;
    const int result = a.render_smooth_parts(t, parts, true);
    b.render_smooth(t, true);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(a.compositor().frame_parts, &parts);
    const bitmap_rgb32& plain = b.picture();
    a.compose_cpu(parts, plain.width, plain.height, composed);
    int64_t differing = 0;
    for (size_t i = 0; i < composed.size(); ++i)
      differing += (composed[i] & 0xffffff) != (plain.pixels[i] & 0xffffff);
    EXPECT_EQ(differing, 0);
    a.run_frame();
    b.run_frame();
  }
}

TEST(render_smooth_parts, a_one_scale_picture_or_a_refused_part_is_drawn_on_the_cpu) {
  smoothed_board one_scale;
  picture::gpu_parts parts;
  EXPECT_EQ(one_scale.board->render_smooth_parts(one_scale.board->frames().newer.frame + 1.5,
                                                 parts, true),
            2);
  struct cpu_case {
    const char* name;
    bool refuse;             // a part of the picture is refused
    bool keep_special_pass;  // the game keeps parts for special-pass frames
  };
  const cpu_case cases[] = {
      {"a refused part", true, true},
      {"a special-pass frame", false, false},
  };
  for (const cpu_case& c : cases) {
    SCOPED_TRACE(c.name);
    smoothed_board drawn(2, 16.0f / 9.0f);
    smoothed_board plain(2, 16.0f / 9.0f);
    drawn.rules.keep_parts_for_special_pass = c.keep_special_pass;
    ASSERT_TRUE(drawn.board->frames().newer.special_pass);
    const double t = drawn.board->frames().newer.frame + 1.5;
    drawn.board->compositor().frame_step_hook = [&](std::string_view step) {
      if (c.refuse && step == "upper layers") drawn.board->renderer().raster.parts_refused = true;
    };
    EXPECT_EQ(drawn.board->render_smooth_parts(t, parts, true), 2);
    drawn.board->compositor().frame_step_hook = nullptr;
    plain.board->render_smooth(t, true);
    EXPECT_EQ(kx_test::sha256_hex(drawn.board->picture()),
              kx_test::sha256_hex(plain.board->picture()));
    EXPECT_FALSE(drawn.board->compositor().picture_in_parts);
    EXPECT_EQ(drawn.board->compositor().frame_parts, nullptr);
  }
}

// The race replay's playback machine: an early picture draws between the two
// frames before the newest, and the history is byte for byte as it was; the
// replay view says whether the replay camera was applied.
TEST(render_replay_view, an_early_picture_on_the_playback_machine_leaves_the_history_alone) {
  karvex::regions regions = synthetic_game::make_picture_regions();
  regions.isolated_playback = true;
  auto board = std::make_unique<karvex>(std::move(regions));
  board->create_sound_board();
  board->reset();
  game::presentation rules = *board->presentation();
  rules.interpolated_pictures = 1;
  board->set_presentation(&rules);
  board->set_smoothing(true);
  for (int i = 0; i < 12; ++i) board->run_frame();
  const history::frame_history& frames = board->frames();
  ASSERT_LT(frames.oldest.frame, frames.older.frame);
  const uint64_t before = live_state_hash(*board);
  // Before older + 2: the picture lies between oldest and older.
  const double t = frames.older.frame + 1.5;
  ASSERT_TRUE(history::replay_rewind_applies(frames, t));
  // Car 5, the game's cube model, with a view from behind it, in every frame.
  render3d::car_pose pose;
  pose.object_number = 5;
  pose.valid = 1;
  pose.texture_address = 0x40100;
  pose.polygon_address = 0x30000000;
  pose.car_matrix = {0.7f, 0, 0, 0, 0.7f, 0, 0, 0, 0.7f, 0.5f, -1.5f, 7.0f};
  pose.view_matrices[0] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, -1.2f, 4.5f};
  pose.projection_scale[0] = {64, 64};
  history::pose_record record;
  std::memcpy(record.bytes.data(), &pose, sizeof pose);
  for (history::logic_frame* frame : {&board->frames().oldest, &board->frames().older,
                                      &board->frames().newer})
    frame->poses = {record};
  struct view_case {
    const char* name;
    uint32_t valid;  // the replay camera's override
    bool applied;
  };
  for (const view_case& c : {view_case{"the game's own camera", 0, false},
                             view_case{"car 5's recorded view", 1, true}}) {
    SCOPED_TRACE(c.name);
    karvex::replay_camera_override o;
    o.valid = c.valid;
    o.recorded_view = 1;
    o.car = 5;
    ASSERT_TRUE(board->set_replay_camera(o));
    EXPECT_EQ(board->render_replay_view(t), c.applied);
    EXPECT_FALSE(frames.use_replay_camera);
    EXPECT_FLOAT_EQ(frames.shown_weight, 0.5f);  // between oldest and older, one apart
    EXPECT_EQ(live_state_hash(*board), before);
    expect_flags_clear(*board);
  }
}

// The picture oracle: the half-rate game's picture half way between two of
// its logic frames against the full-rate game's picture of the frame between
// them. Only the 3D is compared (the tile layers, which both games scroll
// every frame, are not drawn).
struct oracle_board {
  explicit oracle_board(karvex::regions&& regions) {
    machine_switches switches;
    switches.video.tile_skip = 0xff;
    board = std::make_unique<karvex>(std::move(regions), switches);
    board->create_sound_board();
    board->reset();
    rules = *board->presentation();
    rules.interpolated_pictures = 1;
    board->set_presentation(&rules);
    board->set_smoothing(true);
  }
  // The picture at weight `w` of the two newest logic frames.
  bitmap_rgb32 picture_at(double w) {
    const history::frame_history& frames = board->frames();
    const int32_t d = frames.newer.frame - frames.older.frame;
    const int32_t lag = d == 1 ? 2 : d;
    board->render_smooth(frames.older.frame + lag + w * d, true);
    return board->picture();
  }
  std::unique_ptr<karvex> board;
  game::presentation rules;
};

// The overlay cube (drawn by command 65 from the drawn frame's recorded
// matrix: the walk blends no overlay objects) lies in this box of the
// one-scale 4:3 picture; it is left out of the comparison.
constexpr int overlay_left = 60, overlay_right = 160, overlay_bottom = 80;

picture_difference difference(const bitmap_rgb32& a, const bitmap_rgb32& b) {
  std::vector<uint32_t> pa(a.pixels.begin(), a.pixels.end()), pb(b.pixels.begin(), b.pixels.end());
  for (int y = 0; y < overlay_bottom; ++y)
    for (int x = overlay_left; x < overlay_right; ++x) {
      const size_t i = static_cast<size_t>(y) * a.width + x;
      pa[i] = pb[i] = 0;
    }
  return compare_pictures(pa.data(), pb.data(), pa.size(), true);
}

TEST(picture_oracle, half_way_between_half_rate_frames_is_the_full_rate_frame_between_them) {
  oracle_board half(synthetic_game::make_half_rate_picture_regions());
  oracle_board full(synthetic_game::make_picture_regions());
  for (int i = 0; i < 40; ++i) half.board->run_frame();
  const history::frame_history& h = half.board->frames();
  // The newest list came in at the last frame or the one before it.
  if (h.newer.frame != static_cast<int32_t>(half.board->frame_counter()) - 1)
    half.board->run_frame();
  ASSERT_EQ(h.newer.frame - h.older.frame, 2);
  const int32_t between = h.older.frame + 1;
  while (full.board->frames().newer.frame < between) full.board->run_frame();
  ASSERT_EQ(full.board->frames().newer.frame, between);

  const bitmap_rgb32 expected = full.picture_at(1.0);
  const bitmap_rgb32 older = half.picture_at(0.0);
  const bitmap_rgb32 newer = half.picture_at(1.0);
  const bitmap_rgb32 middle = half.picture_at(0.5);
  EXPECT_GT(half.board->frames().blended_count, 0);
  write_png("oracle_half_rate_older.png", older.pixels.data(), older.width, older.height);
  write_png("oracle_half_rate_middle.png", middle.pixels.data(), middle.width, middle.height);
  write_png("oracle_full_rate_between.png", expected.pixels.data(), expected.width,
            expected.height);
  write_png("oracle_half_rate_newer.png", newer.pixels.data(), newer.width, newer.height);

  const picture_difference mid = difference(middle, expected);
  EXPECT_FALSE(mid.significant) << mid.differing << " differing, " << mid.beyond_8
                                << " beyond 8";
  EXPECT_TRUE(difference(older, expected).significant);
  EXPECT_TRUE(difference(newer, expected).significant);
}

// The redraw of the last smoothed picture after the game thread ran on: the
// same picture byte for byte, and the live state as it was.
TEST(redraw_frame, the_last_smoothed_picture_again_after_more_frames) {
  struct redraw_case {
    const char* name;
    int frames_after;  // frames run between the picture and its redraw
    // The copy is kept again after those frames, so that it belongs to
    // another frame than the picture (the frame loop keeps it only at the
    // frame after a recorded picture).
    bool keep_again;
  };
  const redraw_case cases[] = {
      {"the same frame: drawn without an exchange", 0, false},
      {"one frame later: the kept state exchanged in and out", 1, false},
      {"two frames later: the copy of the picture's frame exchanged in and out", 2, false},
      {"a copy of another frame: the live state drawn", 2, true},
  };
  for (const redraw_case& c : cases) {
    SCOPED_TRACE(c.name);
    smoothed_board s;
    karvex& board = *s.board;
    const double t = board.frames().newer.frame + 1.5;
    board.render_smooth(t, true);
    const std::string picture = kx_test::sha256_hex(board.picture());
    for (int i = 0; i < c.frames_after; ++i) board.run_frame();
    if (c.keep_again) board.keep_presented_state();
    const uint64_t live = live_state_hash(board);
    board.redraw_frame();
    const std::string redrawn = kx_test::sha256_hex(board.picture());
    EXPECT_EQ(live_state_hash(board), live);
    EXPECT_FALSE(board.redraw_info().picture_made);
    expect_flags_clear(board);
    if (!c.keep_again) {
      EXPECT_EQ(redrawn, picture);
      continue;
    }
    // Not the recorded picture: the same time drawn from the live frames.
    EXPECT_NE(redrawn, picture);
    board.render_smooth(t, false);
    EXPECT_EQ(kx_test::sha256_hex(board.picture()), redrawn);
  }
}

// The four game bytes a presentation names are kept with the copy and
// exchanged with work RAM; a presentation that names none, or bytes that do
// not lie wholly in work RAM, leave work RAM alone.
TEST(smoothed_presented_state, keeps_and_exchanges_the_game_bytes_the_presentation_names) {
  struct bytes_case {
    const char* name;
    uint32_t address;
    bool on;
    bool exchanged;
  };
  const bytes_case cases[] = {
      {"the frame count's word", synthetic_game::frame_count_address, true, true},
      {"the last four bytes of work RAM", 0x53fffc, true, true},
      {"named but not enabled", synthetic_game::frame_count_address, false, false},
      {"running past the end of work RAM", 0x53fffe, true, false},
      {"below work RAM", 0x4ffffe, true, false},
  };
  for (const bytes_case& c : cases) {
    SCOPED_TRACE(c.name);
    smoothed_board s;
    karvex& board = *s.board;
    s.rules.game_bytes_address = c.address;
    s.rules.keep_game_bytes = c.on;
    std::vector<uint8_t>& ram = board.work_ram();
    // The four bytes at the address, or the end of work RAM where it runs past it.
    const size_t at = std::min<size_t>(c.address >= 0x500000 ? c.address - 0x500000 : 0,
                                       ram.size() - 4);
    const std::array<uint8_t, 4> kept_bytes{0x11, 0x22, 0x33, 0x44};
    const std::array<uint8_t, 4> live_bytes{0xa1, 0xb2, 0xc3, 0xd4};
    std::copy(kept_bytes.begin(), kept_bytes.end(), ram.begin() + at);
    board.keep_presented_state();
    std::copy(live_bytes.begin(), live_bytes.end(), ram.begin() + at);
    const std::vector<uint8_t> live = ram;

    board.exchange_presented_state();
    std::vector<uint8_t> expected = live;
    if (c.exchanged) std::copy(kept_bytes.begin(), kept_bytes.end(), expected.begin() + at);
    EXPECT_EQ(ram == expected, true);
    board.exchange_presented_state();
    EXPECT_EQ(ram == live, true);
    const std::array<uint8_t, 4> none{};
    EXPECT_EQ(board.kept_presentation().game_bytes, c.exchanged ? kept_bytes : none);
  }
}

TEST(redraw_if_pending, draws_the_held_back_picture_with_the_counter_of_its_frame) {
  smoothed_board s;
  karvex& board = *s.board;
  const uint64_t counter = board.frame_counter();
  std::vector<uint64_t> seen;
  board.compositor().frame_step_hook = [&](std::string_view) {
    seen.push_back(board.frame_counter());
  };
  board.redraw_if_pending();  // nothing held back: nothing drawn
  EXPECT_TRUE(seen.empty());
  board.frames().redraw_pending = true;
  const uint64_t drawn = board.pictures_drawn();
  board.redraw_if_pending();
  ASSERT_FALSE(seen.empty());
  for (uint64_t c : seen) EXPECT_EQ(c, counter - 1);
  EXPECT_EQ(board.frame_counter(), counter);
  EXPECT_FALSE(board.frames().redraw_pending);
  EXPECT_EQ(board.pictures_drawn(), drawn + 1);
  EXPECT_TRUE(board.redraw_info().picture_made);
}

}  // namespace
