// The fighting game's drawing hooks: the appearance of a made fighter being
// built, the colours its codes give, and the head entry a model drawn by both
// fighters takes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "games/pn/pn.h"
#include "machine/karvex.h"
#include "tests/games/pn/pn_test_board.h"

namespace {

using game::pn::build_fade_step;

TEST(pn_appearance, group_2_appears_flashes_turns_grey_and_takes_its_colours_back) {
  // Group 2: appears from frame 12, colours back from frame 74; 32 polygons.
  struct row {
    int64_t t;
    int polygon;
    int code;
  };
  for (const row& r : {row{12, 0, 2}, row{12, 1, -1},                   // the first polygon, white
                       row{20, 16, 2}, row{20, 17, -1}, row{20, 9, 2},  // 32/16 a frame
                       row{20, 8, 3},                                   // white for 4 frames
                       row{40, 31, 3}, row{40, 0, 3},                   // all grey
                       row{73, 5, 3}, row{74, 0, 2}, row{74, 1, 3},     // colours back from 74
                       row{80, 19, 2}, row{80, 20, 3}, row{80, 7, 2}, row{80, 6, 0},
                       row{120, 31, 0}, row{120, 0, 0}}) {
    const build_fade_step step{r.t, 12, 74, 32};
    EXPECT_EQ(game::pn::appearance_code(step, r.polygon), r.code) << r.t << " " << r.polygon;
  }
  // One polygon counts as one whatever the count says.
  EXPECT_EQ(game::pn::appearance_code({12, 12, 74, 1}, 0), 2);
}

TEST(pn_appearance, codes_2_and_3_make_white_and_grey) {
  struct row {
    int code;
    std::array<int, 3> in;
    std::array<int, 3> out;
  };
  for (const row& r : {row{2, {3, 4, 5}, {31, 31, 31}}, row{3, {0, 0, 0}, {9, 9, 9}},
                       row{3, {31, 31, 31}, {24, 24, 24}}, row{3, {31, 0, 0}, {13, 13, 13}},
                       row{0, {3, 4, 5}, {3, 4, 5}}}) {
    std::array<int, 3> c = r.in;
    game::pn::apply_effect_code(r.code, c[0], c[1], c[2]);
    EXPECT_EQ(c, r.out) << r.code;
  }
}

TEST(pn_video_hooks, a_fighter_being_built_is_hidden_until_it_appears) {
  auto board = pn_test::pn_board(0x1000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  constexpr uint32_t part_address = 0x80010;
  s.model_set[0] = {part_address};
  s.builds[0].frame = 0;
  s.builds[0].list[part_address] = {2, 32};
  board->set_frame_counter(11);
  EXPECT_EQ(s.draw_fighter_object(part_address, nullptr).hidden, 1);
  board->set_frame_counter(12);
  const game::object_hooks hooks = s.draw_fighter_object(part_address, nullptr);
  EXPECT_EQ(hooks.hidden, 0);
  ASSERT_TRUE(hooks.polygon_filter && hooks.colour_hook);
  EXPECT_EQ(hooks.polygon_filter(0), 2);
  EXPECT_EQ(hooks.polygon_filter(1), -1);
  // Another model keeps its own look.
  const game::object_hooks stage = s.draw_fighter_object(0x1000, nullptr);
  EXPECT_FALSE(stage.polygon_filter || stage.colour_hook || stage.vertex_modifier);
}

TEST(pn_video_hooks, a_head_drawn_by_both_fighters_takes_the_second_entry_at_its_second_drawing) {
  auto board = pn_test::pn_board(0x1000);
  game::pn::gameplay_state& s = pn_test::state(*board);
  constexpr uint32_t head = 0x80100;
  s.model_tilts[head] = {head, 0.0f, 1.0f, -1, -1, 1, 0, 0};         // a quarter turn
  s.second_model_tilts[head] = {head, 1.0f, 0.0f, -1, -1, 1, 1, 0};  // unturned
  for (int walk = 0; walk < 2; ++walk) {
    board->gameplay().on_walk_begin();
    EXPECT_TRUE(s.draw_fighter_object(head, nullptr).vertex_modifier);   // the first entry
    EXPECT_FALSE(s.draw_fighter_object(head, nullptr).vertex_modifier);  // the second
    EXPECT_TRUE(s.draw_fighter_object(head, nullptr).vertex_modifier);
  }
  float x = 1, y = 2, z = 0;
  s.draw_fighter_object(head, nullptr).vertex_modifier(x, y, z);
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(z, -1.0f);
  EXPECT_FLOAT_EQ(y, 2.0f);
}

}  // namespace
