#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "support/display_list_builder.h"
#include "support/render_rig.h"

namespace {

using kx_test::display_list_builder;
using kx_test::model_builder;
using kx_test::render_rig;
using kx_test::translation_matrix;

struct walk_fixture : testing::Test {
  render_rig rig;
  void SetUp() override {
    rig.set_palette(0x1005, 0x401f);  // red 31, blue 16
  }
  // Texture word 0x405 (unlit, palette entry 0x1005) at 0x40100.
  display_list_builder scene() {
    display_list_builder list = kx_test::full_window_view();
    list.texture_words(0x40100, {0x405});
    return list;
  }
};

TEST_F(walk_fixture, an_end_opcode_at_once_resets_the_matrix_and_runs_both_hooks) {
  int begins = 0, ends = 0;
  rig.gameplay.on_walk_begin = [&] { begins += 1; };
  rig.gameplay.on_walk_end = [&] {
    ends += 1;
    EXPECT_FALSE(rig.renderer.rt_capture);
  };
  rig.renderer.view->matrix[3] = 7;
  rig.renderer.cameras.look_back_axis.centre = {1, 2, 3};
  rig.load_list(0, display_list_builder().end(0x2a).words());
  rig.walk();
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(rig.flushes.empty());
  EXPECT_EQ(rig.renderer.view->matrix, translation_matrix(0, 0, 0));
  EXPECT_EQ(rig.renderer.cameras.look_back_axis.centre, (std::array<float, 3>{0, 0, 0}));
  EXPECT_TRUE(rig.renderer.skip_frame);
  // 0x0001, 0x0001 is opcode 0x00010001: an end too.
  rig.load_list(0, display_list_builder().word(1).word(1).words());
  rig.walk();
  EXPECT_EQ(ends, 2);
}

TEST_F(walk_fixture, an_incomplete_list_draws_nothing_and_calls_no_hook) {
  int calls = 0;
  rig.gameplay.on_walk_begin = [&] { calls += 1; };
  rig.gameplay.on_walk_end = [&] { calls += 1; };
  rig.polygon_rom = kx_test::facing_square().bytes();
  rig.load_list(
      0, scene().matrix(translation_matrix(0, 0, 8)).draw_object(0x40100, 0, 0).end().words());
  rig.renderer.list_control[1] = 0x001e;
  rig.renderer.view->matrix[0] = 5;
  rig.walk();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(rig.flushes.empty());
  EXPECT_TRUE(rig.renderer.skip_frame);
  EXPECT_EQ(rig.renderer.view->matrix[0], 5.0f);  // the view stays as it was
}

TEST_F(walk_fixture, window_command_places_the_window_and_flushes_the_old_one) {
  rig.polygon_rom = kx_test::facing_square().bytes();
  display_list_builder list = scene();
  list.matrix(translation_matrix(0, 0, 8)).draw_object(0x40100, 0x12000000, 0);
  // Low words: centre y 38, bottom 38, top 422: cy 384 and y from 0 to 384.
  list.window(100, 38, 10, 38, 300, 422).end();
  rig.load_list(0, list.words());
  rig.walk();
  ASSERT_EQ(rig.flushes.size(), 1u);  // the second view has nothing pending
  ASSERT_EQ(rig.flushes[0].quads.size(), 1u);
  EXPECT_EQ(rig.flushes[0].view.centre_y, 192);
  const render3d::view_t& v = *rig.renderer.view;
  EXPECT_EQ(v.centre_x, 100);
  EXPECT_EQ(v.centre_y, 384);
  EXPECT_EQ(v.window_y0, 0.0f);
  EXPECT_EQ(v.window_y1, 384.0f);
  EXPECT_EQ(v.window_x0, 10.0f);
  EXPECT_EQ(v.window_x1, 300.0f);
  // The scale seen before is applied again to the new window.
  EXPECT_EQ(v.scale_x, 256.0f);
  // The walk stamps the command's whole polygon word on its quads.
  EXPECT_EQ(rig.flushes[0].quads[0].polygon_address, 0x12000000u);
}

TEST_F(walk_fixture, scale_specular_light_and_colour_commands_reach_the_view) {
  display_list_builder list;
  list.scale(2, 3).specular(3).light(3, 0, 4).colour_entries(7, {0x01804020}).end();
  rig.load_list(0, list.words());
  rig.walk();
  const render3d::view_t& v = *rig.renderer.view;
  EXPECT_EQ(v.scale_x, 8.0f);
  EXPECT_EQ(v.scale_y, 12.0f);
  EXPECT_EQ(v.specular_on, 1);
  EXPECT_FLOAT_EQ(v.light[0], 0.6f);
  EXPECT_FLOAT_EQ(v.light[2], 0.8f);
  EXPECT_EQ(v.colours[7], render3d::colour_entry_from_item(0x01804020));
  rig.load_list(0, display_list_builder().specular(2).centre(5, 6).end().words());
  rig.walk();
  EXPECT_EQ(v.specular_on, 0);
  EXPECT_EQ(v.centre_offset_x, 5.0f);
  EXPECT_EQ(v.scale_x, 8.0f);  // no scale command in this walk: not re-applied
}

TEST_F(walk_fixture, texture_and_polygon_commands_step_by_their_counts) {
  // Count 0: command 4 writes one word and is 8 words long; command 5 writes
  // nothing and is 6 long.
  display_list_builder list;
  list.opcode(4).value(0x40200).value(0).value(0x9999);
  list.opcode(5).value(0x800000).value(0);
  list.specular(1).end();
  rig.load_list(0, list.words());
  rig.walk();
  EXPECT_EQ(rig.renderer.texture_ram[0x200 * 2], 0x99);
  EXPECT_EQ(rig.renderer.view->specular_on, 1);
}

TEST_F(walk_fixture, a_command_wraps_round_the_end_of_the_ring) {
  // A command 5 (into no memory) at word 0 is 0x7ffc words long; the draw
  // command at 0x7ffc then reads words 0x7ffc-0x7fff and 0-3: its polygon
  // address is words 0-1 (the 5 of the first command), its size words 2-3.
  std::vector<uint16_t> ring(0x8000, 0);
  ring[0] = 5;
  ring[4] = (0x7ffc - 6) / 2;
  ring[0x7ffc] = 1;
  ring[0x7ffe] = 0x0100;
  ring[0x7fff] = 0x0004;
  rig.load_list(0, ring);
  // The model at ROM word 5, already at depth 8 (the walk's matrix is the identity).
  model_builder mesh({-1, 1, 8}, {-1, -1, 8});
  mesh.record(kx_test::polygon_bits{.type = 1, .link = 2, .depth_mode = 1}, {0, 0, -1}, {1, 1, 8},
              {1, -1, 8});
  mesh.end();
  rig.polygon_rom.assign(20, 0);
  const auto bytes = mesh.bytes();
  rig.polygon_rom.insert(rig.polygon_rom.end(), bytes.begin(), bytes.end());
  rig.renderer.texture_ram[0x100 * 2] = 0x05;
  rig.renderer.texture_ram[0x100 * 2 + 1] = 0x04;
  render3d::view_t& v = *rig.renderer.view;
  v.set_scale(256, 256);
  v.set_window(248, 192, 0, 495, 0, 383);
  rig.walk();
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].polygon_address, 5u);
  EXPECT_EQ(quads[0].colour, 0xff0084u);
}

TEST_F(walk_fixture, hud_centres_mark_views_and_windows) {
  rig.presentation.hud_view_centres = {{-232, 134, -1}};
  rig.presentation.hud_window_centres = {{405, 59, 1}};
  rig.polygon_rom = kx_test::facing_square().bytes();
  rig.renderer.board.isolated_playback = true;  // HUD objects are not drawn in playback
  display_list_builder list = scene();
  list.matrix(translation_matrix(0, 0, 8)).draw_object(0x40100, 0, 0);  // world: drawn
  list.centre(-232, 134).draw_object(0x40100, 0, 0);                    // HUD view: dropped
  list.centre(0, 0).window(405, 363, 0, 39, 495, 422);                  // window centre (405, 59)
  list.draw_object(0x40100, 0, 0).end();                                // HUD window: dropped
  rig.load_list(0, list.words());
  rig.walk();
  EXPECT_EQ(rig.all_quads().size(), 1u);
}

TEST_F(walk_fixture, overlay_objects_wait_for_the_overlay_pass) {
  rig.polygon_rom = kx_test::facing_square().bytes();
  display_list_builder list = scene();
  list.matrix(translation_matrix(0, 0, 8)).overlay_object(0x40100, 0, 0);
  list.draw_object(0x40100, 0, 0).end();
  rig.load_list(0, list.words());
  rig.walk();
  EXPECT_TRUE(rig.renderer.overlay_objects_seen);
  ASSERT_EQ(rig.all_quads().size(), 1u);
  EXPECT_EQ(rig.all_quads()[0].polygon_address, 0u);  // from command 1 with polygon 0
  rig.flushes.clear();
  rig.walk(1);
  ASSERT_EQ(rig.all_quads().size(), 1u);              // only the overlay object
  EXPECT_EQ(rig.all_quads()[0].polygon_address, 0u);  // overlay quads keep 0
}

TEST_F(walk_fixture, matrix_loads_draw_the_extra_records_kept_for_their_word) {
  rig.polygon_rom = kx_test::facing_square().bytes();
  display_list_builder list = scene();
  const uint32_t matrix_word = list.position();
  list.matrix(translation_matrix(0, 0, 8)).end();
  rig.load_list(0, list.words());
  auto& observed = rig.renderer.observed_lists[0];
  observed.object_numbers.assign(0x8000, 0);
  observed.object_numbers[matrix_word] = 77;
  game::extra_model record;
  record.texture = 0x40100;
  record.polygon = 0x55000000;  // the first model in ROM, polygon bits above 23 ignored
  record.has_matrix = 1;
  record.matrix = translation_matrix(2, 0, 0);
  record.brightness = 0.5f;
  observed.extra_records[matrix_word] = {record};
  uint32_t seen_object = 0;
  rig.gameplay.draw_object = [&](uint32_t object, uint32_t, uint32_t, uint32_t, const float*) {
    seen_object = object;
    return game::object_hooks{};
  };
  rig.renderer.colour_cache[{}] = {1};
  rig.walk();
  EXPECT_TRUE(rig.renderer.colour_cache.empty());
  EXPECT_EQ(seen_object, 77u);
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].polygon_address, 0x55000000u);
  // Moved by the record's matrix: x from 1 to 3 at z 8.
  EXPECT_FLOAT_EQ(quads[0].corners[2].x, 3.0f);
  // Red 31 -> 255 * 0.5 = 127.5 rounds to 128; blue 16 -> 132 * 0.5 = 66.
  EXPECT_EQ(quads[0].colour, (128u << 16) | 66u);
  EXPECT_EQ(rig.renderer.brightness_factor, 1.0f);
  EXPECT_EQ(rig.renderer.view->matrix, translation_matrix(0, 0, 8));
}

TEST_F(walk_fixture, look_back_axis_comes_from_the_marked_matrix_load) {
  display_list_builder list;
  list.nop();
  const uint32_t marked = list.position();
  list.matrix({1, 0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 3}).end();
  rig.load_list(0, list.words());
  rig.renderer.observed_lists[0].look_back_marked = true;
  rig.renderer.observed_lists[0].look_back_position = marked;
  rig.renderer.cameras.look_back_view = true;
  rig.walk();
  const auto& axis = rig.renderer.cameras.look_back_axis;
  EXPECT_EQ(axis.centre, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(axis.direction, (std::array<float, 3>{0, 1, 0}));  // (0, 2, 0) made unit
  // With the free camera on the axis stays as reset.
  rig.renderer.cameras.free_camera_on = true;
  rig.walk();
  EXPECT_EQ(axis.centre, (std::array<float, 3>{0, 0, 0}));
}

TEST_F(walk_fixture, replay_camera_draws_its_extra_object_once_and_sets_the_scale) {
  rig.polygon_rom = kx_test::facing_square().bytes();
  auto& r = rig.renderer;
  r.cameras.replay_camera_active = true;
  r.cameras.replay_camera = translation_matrix(0, 0, 0);
  r.replay.extra_object_valid = true;
  r.replay.extra_texture = 0x40100;
  r.replay.extra_polygon = 0;
  r.replay.extra_matrix = translation_matrix(0, 0, 16);
  r.replay.projection_scale_valid = true;
  r.replay.projection_scale = {32, 32};
  display_list_builder list = scene();
  list.matrix(translation_matrix(0, 0, 8)).draw_object(0x40100, 0, 0).draw_object(0x40100, 0, 0);
  list.end();
  rig.load_list(0, list.words());
  rig.walk();
  EXPECT_EQ(r.view->scale_x, 128.0f);  // 4 x the replay camera's value, not the list's 64
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(quads[0].corners[0].z, 16.0f);  // the extra object, with its own matrix
  EXPECT_EQ(quads[1].corners[0].z, 8.0f);
  EXPECT_EQ(quads[2].corners[0].z, 8.0f);
}

TEST_F(walk_fixture, tracing_capture_is_on_for_world_objects_only) {
  rig.polygon_rom = kx_test::facing_square().bytes();
  rig.presentation.raytrace_allowed = 1;
  rig.renderer.switches.rt_shadows_override = {1, 1};
  rig.presentation.hud_view_centres = {{-232, 134, -1}};
  std::vector<bool> captured;
  rig.gameplay.draw_object = [&](uint32_t, uint32_t, uint32_t, uint32_t, const float*) {
    captured.push_back(rig.renderer.rt_capture);
    return game::object_hooks{};
  };
  display_list_builder list = scene();
  list.matrix(translation_matrix(0, 0, 8)).draw_object(0x40100, 0, 0);
  list.centre(-232, 134).draw_object(0x40100, 0, 0).end();
  rig.load_list(0, list.words());
  rig.walk();
  EXPECT_EQ(captured, (std::vector<bool>{true, false}));
  EXPECT_FALSE(rig.renderer.rt_capture);
  rig.presentation.raytrace_allowed = 0;  // the game does not allow tracing
  captured.clear();
  rig.walk();
  EXPECT_EQ(captured, (std::vector<bool>{false, false}));
}

TEST_F(walk_fixture, a_list_of_no_operations_still_ends) {
  rig.load_list(0, {});
  rig.walk();
  EXPECT_TRUE(rig.flushes.empty());
  // A command 4 whose count wraps its length to 0 repeats on the same word;
  // the walk is cut after its command bound, and the items it writes are cut
  // to the memory and the walk's budget.
  display_list_builder stuck;
  stuck.opcode(4).value(0x40000).value(0x7ffffffc);
  rig.load_list(0, stuck.words());
  rig.walk();
  // Item 0x3ffd is the low word of list word (6 + 2 * 0x3ffd) mod 0x8000 = 0.
  EXPECT_EQ(rig.renderer.texture_ram[0x3ffd * 2], 4);
}

}  // namespace
