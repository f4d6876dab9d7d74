// Slots, viewports, carry-over, camera turn and object motion of logic frames.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "tests/video/history/history_rig.h"
#include "video/history/matrices.h"
#include "video/render3d/view.h"

namespace {

using kx_test::display_list_builder;
using kx_test::history_rig;
using kx_test::object_list;
using kx_test::translation_matrix;

using kx_test::first_id;
constexpr uint32_t object_words = 34;  // a matrix and one object in object_list

history::logic_frame record(const display_list_builder& list) {
  history_rig rig;
  rig.write_list(0, list);
  rig.end_frame();
  return rig.frames.newer;
}

TEST(slots, a_list_starting_with_an_unknown_opcode_has_only_the_identity_slot) {
  display_list_builder list;
  list.end(0x2a).matrix(translation_matrix(1, 2, 3)).draw_object(1, 2, 3).end();
  history_rig rig;
  history::logic_frame frame;
  frame.list = list.ring();
  rig.frames.build_slots(frame, 0);
  ASSERT_EQ(frame.slots.size(), 1u);
  EXPECT_EQ(frame.slots[0].pose, (history::pose_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(frame.slots[0].kind, 1);
  EXPECT_EQ(frame.object_count, 0u);
}

TEST(slots, matrices_make_slots_with_what_they_draw) {
  history_rig rig;
  rig.render.presentation.hud_window_centres = {{100, 400, 0}};
  display_list_builder list;
  list.light(0, -3, 4)                      // 0
      .window(100, 22, 0, 0, 10, 10)        // 8: centre (100, 400)
      .matrix(translation_matrix(1, 2, 3))  // 24
      .draw_object(0x40000, 0x100, 5);      // 50
  list.matrix(translation_matrix(4, 5, 6))  // 58
      .draw_object(0x40000, 0x200, 0)       // 84
      .overlay_object(0x40000, 0x300, 0)    // 92
      .end();
  // The annotated word is the second matrix's position.
  rig.render.gameplay.annotate_list_word = [](uint32_t& word) {
    std::vector<game::extra_model> records;
    if (word == 58) {
      records.resize(2);
      records[0].polygon = 0x77;
      records[1].polygon = 0x78;
    }
    return records;
  };
  rig.write_list(0, list);
  rig.end_frame();
  const history::logic_frame& f = rig.frames.newer;
  ASSERT_EQ(f.slots.size(), 3u);
  EXPECT_EQ(f.object_count, 3u);
  EXPECT_TRUE(f.special_pass);
  const history::logic_slot& a = f.slots[1];
  EXPECT_EQ(a.pose, translation_matrix(1, 2, 3));
  EXPECT_EQ(a.identities, (std::vector<uint32_t>{0x100}));
  EXPECT_TRUE(a.centre_match);
  EXPECT_TRUE(a.light_set);
  EXPECT_EQ(a.light, render3d::light_vector(0, -3, 4));
  EXPECT_FALSE(a.special_pass);
  EXPECT_EQ(a.kind, 0);  // words were tracked, none identified
  const history::logic_slot& b = f.slots[2];
  EXPECT_EQ(b.identities, (std::vector<uint32_t>{0x77, 0x78, 0x200, 0x300}));
  EXPECT_EQ(b.annotations.size(), 2u);
  EXPECT_TRUE(b.special_pass);
  EXPECT_TRUE(b.drawn.empty());  // no visibility record
}

TEST(slots, viewports_and_their_centres) {
  display_list_builder list;
  list.window(1, 2, 3, 4, 5, 6).scale(10, 20).draw_object(0, 1, 0);
  // The same viewport with another first parameter: the same entry.
  list.opcode(3).value(99);
  for (int v : {1, 2, 3, 4, 5, 6}) list.value(static_cast<uint32_t>(v));
  list.draw_object(0, 2, 0);
  // Another viewport (view-select words set) keeps its one centre.
  list.centre(7, 8).scale(10, 20).draw_object(0, 3, 0);
  // Back to the first viewport with another centre: no longer unique.
  list.window(1, 2, 3, 4, 5, 6).centre(0, 0).scale(11, 20).draw_object(0, 4, 0).end();
  // The last one set the view-select words back to zero explicitly.
  const history::logic_frame f = record(list);
  ASSERT_EQ(f.views.size(), 2u);
  const history::view_key first{1, 2, 3, 4, 5, 6, 0, 0};
  ASSERT_EQ(f.views.count(first), 1u);
  EXPECT_FALSE(f.views.at(first).unique);
  EXPECT_EQ(f.views.at(first).x, std::bit_cast<uint32_t>(10.0f));
  const history::view_key second{
      1, 2, 3, 4, 5, 6, std::bit_cast<uint32_t>(7.0f), std::bit_cast<uint32_t>(8.0f)};
  ASSERT_EQ(f.views.count(second), 1u);
  EXPECT_TRUE(f.views.at(second).unique);
}

TEST(slots, inline_polygons_are_skipped_by_their_blocks) {
  std::vector<kx_test::strip_record> strips(3);
  strips[0].control = 2;
  strips[1].control = 1;
  strips[2].control = 3;
  display_list_builder list;
  list.inline_polygons(0, {}, {}, strips).draw_object(0, 5, 0).end();
  const history::logic_frame f = record(list);
  EXPECT_EQ(f.object_count, 1u);
  EXPECT_EQ(f.slots[0].identities, (std::vector<uint32_t>{5}));
}

TEST(slots, an_inline_polygon_command_without_end_ends_the_walk) {
  // Every block says another follows: the command is cut at the list's end
  // and the walk returns, rather than going round the ring for ever.
  std::vector<uint16_t> ring(0x8000, 0x0001);
  ring[0] = 2;
  ring[1] = 0;
  history_rig rig;
  history::logic_frame frame;
  frame.list = ring;
  rig.frames.build_slots(frame, 0);
  EXPECT_EQ(frame.slots.size(), 1u);
  EXPECT_EQ(frame.object_count, 0u);
}

TEST(slots, cameras_differ_above_25_degrees_or_the_tolerance) {
  const auto turned = [](double degrees, float x) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(a));
    const float s = static_cast<float>(std::sin(a));
    // A turn about y; the camera at x (the translation of its inverse).
    return std::array<float, 12>{c, 0, -s, 0, 1, 0, s, 0, c, -c * x, 0, -s * x};
  };
  const std::array<float, 12> still = turned(0, 0);
  struct row {
    double degrees;
    float x;
    bool differ;
  };
  for (const row r : {row{25.0, 0, false}, row{25.01, 0, true}, row{-25.01, 0, true},
                      row{10, 8.0f, false}, row{0, 8.01f, true}}) {
    EXPECT_EQ(history::cameras_differ(still, turned(r.degrees, r.x), 8.0f), r.differ)
        << r.degrees << " " << r.x;
  }
}

// A half-rate game: objects X and Y in frame 0, only X in frame `gap`, where
// the game's visibility records put Y `distance` further along x.
bool carries(int gap, float distance) {
  history_rig rig;
  rig.render.presentation.annotation_range = {first_id, first_id + 0x10000};
  rig.render.presentation.list_annotations = {{.pc = 0x2000, .register_number = 3, .kind = 1}};
  rig.registers[3] = first_id;
  rig.set_pc(0x2000);
  std::vector<game::visibility_record> visible{{first_id + 1, {0, 0, 0}, 1},
                                               {first_id + 2, {0, 0, 0}, 1}};
  rig.render.gameplay.object_visibility = [&](uint32_t) { return visible; };
  rig.render.gameplay.list_camera = [](int) {
    game::list_camera_record camera;
    camera.rows = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    camera.valid = true;
    return camera;
  };
  const auto draw = [&](int objects) {
    rig.write_list(0, object_list(objects));
    for (int k = 0; k < objects; ++k) {
      rig.frames.lists[0].word_object_ids[object_words * k] =
          static_cast<int32_t>(first_id) + 1 + k;
    }
    rig.end_frame();
  };
  // Tracking keeps the visibility of the frame of each list's first write.
  draw(2);
  EXPECT_EQ(rig.frames.newer.slots.size(), 3u);
  rig.render.frame_counter = static_cast<uint64_t>(gap);
  visible[1].position[0] = distance;
  draw(1);
  const history::logic_frame& f = rig.frames.newer;
  if (f.slots.size() < 3 || !f.slots.back().carried) return false;
  EXPECT_EQ(f.slots.back().pose[9], 1.0f + distance);  // moved by the records' delta
  EXPECT_EQ(f.slots.back().visibility.position[0], distance);
  return true;
}

TEST(slots, objects_a_half_rate_game_left_out_are_carried_over) {
  struct row {
    int gap;
    float distance;
    bool carried;
  };
  for (const row r : {row{2, 0.0f, true}, row{2, 8.0f, true}, row{2, 8.01f, false},
                      row{1, 0.0f, false}, row{3, 0.0f, false}}) {
    EXPECT_EQ(carries(r.gap, r.distance), r.carried) << r.gap << " " << r.distance;
  }
}

// A camera turning about y by `degrees` from the list before.
struct turning_rig {
  history_rig rig;
  double angle = 0.0;
  int frame = 0;
  turning_rig() {
    rig.render.presentation.annotation_range = {first_id, first_id + 0x10000};
    rig.render.presentation.list_annotations = {{.pc = 0x2000, .register_number = 3, .kind = 1}};
    rig.registers[3] = first_id + 5;
    rig.set_pc(0x2000);
    rig.render.gameplay.list_camera = [this](int) {
      const float c = static_cast<float>(std::cos(angle));
      const float s = static_cast<float>(std::sin(angle));
      game::list_camera_record camera;
      camera.rows = {{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}}};
      camera.valid = true;
      return camera;
    };
  }
  const history::logic_frame& turn(double degrees) {
    angle += degrees * 3.14159265358979323846 / 180.0;
    rig.render.frame_counter = static_cast<uint64_t>(frame);
    // The object stays put in front of the camera; only the list changes.
    display_list_builder list;
    list.specular(static_cast<uint16_t>(frame))
        .matrix(translation_matrix(0, 0, 10))
        .draw_object(0, 0x1000, 0)
        .end();
    rig.write_list(0, list);
    rig.end_frame();
    frame += 1;
    return rig.frames.newer;
  }
};

TEST(camera_turn, a_reversal_holds_the_raw_camera_for_seven_frames) {
  turning_rig t;
  EXPECT_EQ(t.turn(0).turn_mode, 1);
  EXPECT_EQ(t.turn(2).turn_mode, 2);
  for (int i = 0; i < 4; ++i) t.turn(2);
  const history::logic_frame& reversed = t.turn(-2);
  EXPECT_EQ(reversed.turn_hold, 8);
  std::vector<int> holds;
  for (int i = 0; i < 9; ++i) {
    const history::logic_frame& f = t.turn(-2.0 - 0.3 * i);  // a turn speeding up
    holds.push_back(f.turn_hold);
    if (f.turn_hold >= 1) {
      const history::quaternion raw = history::rotation_quaternion(f.camera);
      EXPECT_EQ(f.camera_turn, (std::array<float, 4>{raw.w, raw.x, raw.y, raw.z})) << i;
      EXPECT_EQ(f.turn_rate, f.measured_turn) << i;
    }
  }
  EXPECT_EQ(holds, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0, 0}));
  const history::logic_frame& tracked = t.rig.frames.newer;
  const std::array<float, 4>& q = tracked.camera_turn;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-6);
  EXPECT_NE(tracked.turn_rate, tracked.measured_turn);  // tracked, not the raw measure
}

TEST(camera_turn, a_jump_beyond_25_degrees_measures_no_turn) {
  turning_rig t;
  t.turn(0);
  t.turn(3);
  const history::logic_frame& jumped = t.turn(30);
  EXPECT_EQ(jumped.turn_mode, 1);
  EXPECT_EQ(jumped.turn_rate, (std::array<float, 3>{}));
  EXPECT_EQ(t.turn(3).turn_mode, 2);
}

TEST(camera_turn, turn_continuity_lets_a_steady_turn_pass_the_25_degree_test) {
  for (const bool continuity : {false, true}) {
    turning_rig t;
    t.rig.render.presentation.motion_flag = continuity ? 1 : 0;
    t.turn(0);
    t.turn(20);
    EXPECT_EQ(t.turn(20).turn_mode, 2);
    const history::logic_frame& faster = t.turn(30);  // within twice the last turn, same way
    EXPECT_EQ(faster.turn_mode, continuity ? 2 : 1) << continuity;
    EXPECT_EQ(t.turn(-50).turn_mode, 1) << continuity;  // a turn back is a cut either way
  }
}

TEST(object_motion, records_start_at_the_second_turned_frame_and_learn_from_the_third) {
  turning_rig t;
  EXPECT_TRUE(t.turn(0).object_motion.empty());  // no measured turn yet
  std::vector<history::object_motion_record> records;
  for (int i = 0; i < 4; ++i) {
    const history::logic_frame& f = t.turn(1.0 + i);
    ASSERT_EQ(f.object_motion.size(), 1u) << i;
    records.push_back(f.object_motion[0]);
  }
  EXPECT_EQ(records[0].id, static_cast<int32_t>(first_id + 5));
  EXPECT_EQ(records[0].sightings, 1);
  EXPECT_EQ(records[0].camera_weight, 0.0f);
  EXPECT_EQ(records[0].d_prev, (std::array<float, 3>{}));
  EXPECT_NEAR(records[0].d[2], 1.0f, 1e-5);  // the object straight ahead
  EXPECT_EQ(records[1].sightings, 2);
  EXPECT_EQ(records[1].camera_weight, 0.0f);
  EXPECT_EQ(records[1].camera_jitter, 0.0f);
  EXPECT_EQ(records[1].d_prev, records[0].d);
  // From the third sighting: the object stays in front of the camera while
  // the world turns under it, so it follows the camera.
  EXPECT_EQ(records[2].sightings, 2);
  EXPECT_EQ(records[2].camera_weight, 0.25f);
  EXPECT_EQ(records[3].camera_weight, 0.5f);
}

}  // namespace
