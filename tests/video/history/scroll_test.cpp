// Scroll records per frame and the smoothed scroll of blended pictures.
#include <gtest/gtest.h>

#include <vector>

#include "tests/video/history/history_rig.h"

namespace {

using kx_test::history_rig;

constexpr uint32_t x_variable = 0x501408;

// The game's scroll variables: x, y, their steps, the mode and phase bytes.
game::scroll_source scroll_variables(uint32_t mode) {
  return {.x_address = x_variable,
          .y_address = 0x50140a,
          .second_x_address = 0x501418,
          .second_y_address = 0x50141a,
          .select_address = 0x500501,
          .format = mode,
          .extra_address = 0x501420,
          .enabled = 1};
}

TEST(scroll, a_register_that_differs_from_the_game_has_no_fraction) {
  struct row {
    uint16_t x_register;
    float fraction;
  };
  for (const row r : {row{0x91, 0.625f}, row{0x92, 0.0f}, row{0x291, 0.0f}}) {
    history_rig rig;
    rig.render.presentation.scroll_source = scroll_variables(0);
    rig.put_work_word(x_variable, 0x1234);  // pixel 0x91 and 20/32 of one
    rig.tile_ram[0x5002] = r.x_register;
    rig.render.frame_counter = 3;
    rig.frames.note_scroll_write(0x70a004);
    EXPECT_EQ(rig.frames.x_matched, r.fraction != 0.0f) << r.x_register;
    EXPECT_EQ(rig.frames.scroll_fraction_x, r.fraction) << r.x_register;
    EXPECT_EQ(rig.frames.scroll_write_frame, 3);
    rig.end_frame();
    EXPECT_EQ(rig.frames.scroll_ring[3].x, static_cast<float>(r.x_register & 0x1ff) + r.fraction);
    EXPECT_EQ(rig.frames.scroll_ring[3].game_x, 0x91);
  }
}

// A game keeping its scroll in half steps (mode 1): x 0x123 with step 2,
// y 0x45 with step 3, the mode byte's bit 2 set.
struct half_step_rig : history_rig {
  half_step_rig() {
    render.presentation.scroll_source = scroll_variables(1);
    put_work_word(0x501408, 0x0123);
    put_work_word(0x501418, 0x0002);
    put_work_word(0x50140a, 0x0045);
    put_work_word(0x50141a, 0x0003);
    work_ram[0x501] = 0x04;
  }
};

TEST(scroll, the_game_scroll_of_both_phases) {
  half_step_rig rig;
  const history::game_scroll_value whole = rig.frames.game_scroll(false);
  EXPECT_EQ(whole.x_word, 0x123);
  EXPECT_EQ(whole.y_word, 0x8045);
  EXPECT_EQ(whole.x, 291.0f);
  EXPECT_EQ(whole.y, 69.0f);
  const history::game_scroll_value half = rig.frames.game_scroll(true);
  EXPECT_EQ(half.x_word, 0x92);  // (0x123 + 2) / 2
  EXPECT_EQ(half.y_word, 0x24);  // (0x45 + 3) / 2
  EXPECT_EQ(half.x, 146.5f);
  EXPECT_EQ(half.y, 36.0f);
  EXPECT_EQ(rig.frames.game_scroll_words(), (std::array<int32_t, 2>{0x123, 0x45}));
}

TEST(scroll, matched_registers_give_the_other_phase_and_the_layer_values) {
  half_step_rig rig;
  rig.render.gameplay.capture_logic_record = [] {
    return game::logic_record{{10, -2, 0, 0}, {20, 2, 0, 0}, 1};
  };
  rig.tile_ram[0x5002] = 0x92;
  rig.tile_ram[0x5006] = 0x24;
  rig.frames.note_scroll_write(0x70a004);  // the phase byte is 0: the half phase
  rig.frames.note_scroll_write(0x70a00c);
  EXPECT_TRUE(rig.frames.half_phase);
  EXPECT_EQ(rig.frames.scroll_fraction_x, 0.5f);
  EXPECT_EQ(rig.frames.scroll_fraction_y, 0.0f);
  rig.end_frame();
  const history::scroll_entry& e = rig.frames.scroll_ring[0];
  EXPECT_EQ(e.x, 146.5f);
  EXPECT_EQ(e.has_half, 1);
  EXPECT_EQ(e.half_x, 291.0f);
  EXPECT_EQ(e.half_y, 69.0f);
  EXPECT_EQ(e.half_y_usable, 0);
  EXPECT_EQ(e.has_layer_scroll, 1);
  EXPECT_EQ(e.layer_scroll[0], 15.0f);  // the middle in the half phase
  EXPECT_EQ(e.layer_scroll_half[0], 10.0f);
  EXPECT_EQ(e.layer_scroll[1], 0.0f);
  EXPECT_EQ(e.layer_scroll_half[1], 510.0f);  // taken modulo 512

  // Half a frame beyond the newest, layer 0 moves half its half step.
  rig.frames.smooth_drawing = true;
  rig.frames.smooth_time = 0.5 - 2.0;
  float dx = 0, dy = 0;
  rig.frames.smoothed_scroll(dx, dy, 0);
  EXPECT_EQ(dx, 146.0f - 12.5f);
  EXPECT_EQ(dy, 0.0f);

  // The game's whole pixel is 145 from the register: close enough only with sky art.
  EXPECT_FALSE(rig.frames.game_scroll_agrees(e));
  rig.frames.sky_shown = true;
  EXPECT_TRUE(rig.frames.game_scroll_agrees(e));
}

// Frames 0.. with these x register values; the registers then hold the last.
history_rig scrolled(const std::vector<uint16_t>& xs) {
  history_rig rig;
  for (uint16_t x : xs) {
    rig.tile_ram[0x5002] = x;
    rig.end_frame();
  }
  rig.frames.smooth_drawing = true;
  return rig;
}

float shift_at(history_rig& rig, double picture_time) {
  rig.frames.smooth_time = picture_time - 2.0;
  float dx = 99.0f, dy = 99.0f;
  rig.frames.smoothed_scroll(dx, dy, 5);
  EXPECT_EQ(dy, 0.0f);
  return dx;
}

TEST(scroll, blend_times_before_the_kept_frames_give_no_shift) {
  std::vector<uint16_t> xs;
  for (int frame = 0; frame < 20; ++frame) xs.push_back(static_cast<uint16_t>(2 * frame));
  history_rig rig = scrolled(xs);
  EXPECT_EQ(shift_at(rig, 10.5), 17.0f);  // between frames 10 and 11: x = 21 against 38
  EXPECT_EQ(shift_at(rig, 3.5), 0.0f);    // frame 3 is older than the last 16
  rig.frames.smooth_drawing = false;
  EXPECT_EQ(shift_at(rig, 10.5), 0.0f);
}

TEST(scroll, a_step_above_24_needs_a_previous_step_close_to_it) {
  struct row {
    const char* name;
    std::vector<uint16_t> xs;  // frames 0-5; the picture halfway between 3 and 4
    float shift;
  };
  const row rows[] = {
      {"step_24", {100, 100, 100, 100, 124, 124}, 12.0f},
      {"step_25_from_rest", {100, 100, 100, 100, 125, 125}, 25.0f},
      {"step_25_after_10", {80, 80, 90, 100, 125, 125}, 12.5f},
  };
  for (const row& r : rows) {
    history_rig rig = scrolled(r.xs);
    EXPECT_EQ(shift_at(rig, 3.5), r.shift) << r.name;
  }
}

TEST(scroll, extrapolation_stops_at_one_frames_step) {
  history_rig rig = scrolled({30, 32, 34, 36, 38});
  EXPECT_EQ(shift_at(rig, 4.5), -1.0f);
  EXPECT_EQ(shift_at(rig, 5.0), -2.0f);
  EXPECT_EQ(shift_at(rig, 7.0), -2.0f);
}

struct row_scroll_rig : history_rig {
  row_scroll_rig() {
    render.presentation.row_scroll_tracks = {{{7, 1, 480, 28, 1, 480}}};
    work_ram[0x1138] = 7;       // the scene byte
    tile_ram[0x5000] = 0x8000;  // tilemap 0 scrolls by rows
    tile_ram[0x5004] = 0x4000;
    render.picture.wide_frame = true;
  }
  void frame_with_rows(const std::vector<std::pair<int, uint16_t>>& rows, uint16_t rest) {
    for (int row = 0; row < 384; ++row) tile_ram[0x4000 + row] = rest;
    for (const auto& [row, value] : rows) tile_ram[0x4000 + row] = value;
    end_frame();
  }
};

TEST(scroll, row_scroll_interpolates_only_steady_rows) {
  row_scroll_rig rig;
  rig.frame_with_rows({{5, 10}, {6, 10}}, 10);
  rig.frames.smooth_drawing = true;
  rig.frames.smooth_time = 0.5;
  std::vector<float> rows(384, -1.0f);
  EXPECT_FALSE(rig.frames.smoothed_row_scroll(1, rows.data()));  // one record
  rig.frame_with_rows({{5, 10}, {6, 10}}, 10);  // the same rows a frame later add nothing
  EXPECT_EQ(rig.frames.row_scroll_history[1].size(), 1u);
  rig.frame_with_rows({{5, 0x200 | 20}, {6, 200}}, 20);  // frame 2
  ASSERT_EQ(rig.frames.row_scroll_history[1].size(), 2u);
  rig.frames.smooth_time = 1.0;  // halfway from frame 0 to frame 2
  ASSERT_TRUE(rig.frames.smoothed_row_scroll(1, rows.data()));
  EXPECT_EQ(rows[0], 15.0f);
  EXPECT_EQ(rows[5], 20.0f);   // the upper bits changed: the newest row
  EXPECT_EQ(rows[6], 200.0f);  // a jump above 128: the newest row
  EXPECT_FALSE(rig.frames.smoothed_row_scroll(0, rows.data()));  // no history for layer 0

  rig.tile_ram[0x5004] = 0x8000;  // tilemap 0 stops scrolling by rows
  rig.end_frame();
  EXPECT_TRUE(rig.frames.row_scroll_history[1].empty());
}

}  // namespace
