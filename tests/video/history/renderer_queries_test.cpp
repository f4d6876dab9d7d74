// The renderer's queries during a smoothed picture, the row scroll at a
// picture's time, and the row-scrolled draw that must leave tile RAM as the
// machine left it.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

#include "support/display_list_builder.h"
#include "support/render_rig.h"
#include "tests/video/history/blend_fixture.h"
#include "video/tiles/tile_layers.h"

namespace {

using history::pose_matrix;
using kx_test::blend_rig;
using kx_test::frame_of;
using kx_test::pose_at;
using kx_test::slot_at;

// Two frames whose two slots are blended halfway, with one shared viewport.
struct blended_rig : blend_rig {
  // Both frames use this same key, which is how the two recorded centres are found as a pair.
  history::view_key key{1, 2, 3, 4, 5, 6, 7, 8};

  // With jump 0.1 the slots go from x = 0 to 2 and from 4 to 4.1. With jump 40 they go from 0 to
  // 42 and from 4 to 44, so both jump far, which counts as a cut.
  void blend(float jump) {
    auto a = frame_of({slot_at(5, 0, 0, 10), slot_at(6, 4, 0, 10)}, 1);
    auto b = frame_of(
        {slot_at(5, 2 + (jump > 1.0f ? jump : 0.0f), 0, 10), slot_at(6, 4 + jump, 0, 10)}, 2);
    // View centres are stored as float bits. Halfway between 10 and 14 is 12, and between 20 and
    // 30 it is 25.
    a.views[key] = {std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(20.0f), true};
    b.views[key] = {std::bit_cast<uint32_t>(14.0f), std::bit_cast<uint32_t>(30.0f), true};
    frames.blend_slots(a, b, 0.5);
    // The blended slots answer queries only while this flag is set.
    frames.smooth_drawing = true;
  }
};

TEST(renderer_queries, the_smoothed_matrix_answers_for_blended_slots_only) {
  blended_rig rig;
  rig.blend(0.1f);
  history::frame_history& f = rig.frames;
  pose_matrix pose = pose_at(9, 9, 9);
  f.walk_slot = -1;  // before the walk loads a matrix
  EXPECT_FALSE(f.smoothed_matrix(pose));
  EXPECT_EQ(pose, pose_at(9, 9, 9));
  // Two slots were blended, so index 2 is the first one past them and the caller's matrix must
  // stay untouched.
  f.walk_slot = 2;
  EXPECT_FALSE(f.smoothed_matrix(pose));
  f.walk_slot = 0;
  ASSERT_TRUE(f.smoothed_matrix(pose));
  // Slot 0 goes from x = 0 to 2, and at weight 0.5 that gives 1.
  EXPECT_EQ(pose, pose_at(1, 0, 10));
  // A successful answer also leaves pointers to the older and newer poses of the slot, for use
  // while its objects are decoded.
  ASSERT_NE(f.current_source_pose, nullptr);
  EXPECT_EQ(*f.current_source_pose, pose_at(0, 0, 10));
  EXPECT_EQ(*f.current_target_pose, pose_at(2, 0, 10));
  // Extrapolated slots carry no blend partners for the object decoder.
  f.extrapolation_valid = true;
  ASSERT_TRUE(f.smoothed_matrix(pose));
  EXPECT_EQ(f.current_source_pose, nullptr);
  EXPECT_EQ(f.current_partner_light, nullptr);
  // Drawing the older frame as recorded: no answer.
  f.extrapolation_valid = false;
  f.draw_from_older = true;
  EXPECT_FALSE(f.smoothed_matrix(pose));
}

TEST(renderer_queries, after_a_cut_neither_matrices_nor_viewport_centres_are_blended) {
  for (float jump : {0.1f, 40.0f}) {
    blended_rig rig;
    rig.blend(jump);  // far jumps of both slots are a cut
    history::frame_history& f = rig.frames;
    // -1 marks values that no answer has touched, since the lookup reports only by writing to its
    // two outputs.
    float a = -1.0f, b = -1.0f;
    f.lookup_view_override(rig.key, a, b);
    pose_matrix pose{};
    f.walk_slot = 0;
    const bool cut = jump > 1.0f;
    EXPECT_EQ(f.blend_cut, cut);
    if (cut) {
      EXPECT_EQ(a, -1.0f);
      EXPECT_FALSE(f.smoothed_matrix(pose));
    } else {
      EXPECT_EQ(a, 12.0f);
      EXPECT_EQ(b, 25.0f);
      EXPECT_TRUE(f.smoothed_matrix(pose));
    }
    // Outside a smoothed picture nothing answers.
    f.smooth_drawing = false;
    EXPECT_FALSE(f.smoothed_matrix(pose));
    a = -1.0f;
    f.lookup_view_override(rig.key, a, b);
    EXPECT_EQ(a, -1.0f);
    pose_matrix out{};
    // With no smoothed picture under way the recorded pose comes back as it went in, so the caller
    // can use the output in both cases.
    f.smoothed_object_matrix(0, pose_at(1, 2, 3), out);
    EXPECT_EQ(out, pose_at(1, 2, 3));
  }
}

TEST(renderer_queries, the_newest_frame_shows_drawn_and_annotated_objects) {
  blend_rig rig;
  EXPECT_FALSE(rig.frames.frame_shows_object(5));
  // One slot carries three ids by different routes: 5 from the helper, 0x9000 as a second identity
  // and 0x7777 from an annotation. Each must count as shown.
  history::logic_slot slot = slot_at(5, 0, 0, 0);
  slot.identities.push_back(0x9000);
  slot.annotations = {kx_test::annotation_at(0x7777, 0, 0, 0, 0, 0)};
  rig.frames.newer = frame_of({slot}, 8);
  for (uint32_t shown : {5u, 0x9000u, 0x7777u}) EXPECT_TRUE(rig.frames.frame_shows_object(shown));
  EXPECT_FALSE(rig.frames.frame_shows_object(6));

  float weight = 0.0f;
  int32_t older_frame = 0, newer_frame = 0;
  std::array<float, 3> mean{};
  rig.frames.shown_weight = 0.25f;
  rig.frames.shown_mean_position = {1, 2, 3};
  EXPECT_EQ(rig.frames.smooth_status(weight, older_frame, newer_frame, mean.data()), 8);
  EXPECT_EQ(weight, 0.25f);
  // There is no older frame in this rig, which is reported as -1. The weight and mean position
  // come straight from the shown_ fields.
  EXPECT_EQ(older_frame, -1);
  EXPECT_EQ(newer_frame, 8);
  EXPECT_EQ(mean, (std::array<float, 3>{1, 2, 3}));
}

// Snapshots of frames 4 to 19 (the ring holds 16) with row 0 moving by 10 a frame.
struct scroll_rig : blend_rig {
  scroll_rig() {
    frame_counter = 20;
    // Frame j sits at index j % 16, so frames 16 to 19 occupy indexes 0 to 3 and frame 3 is no
    // longer there.
    for (int64_t j = 4; j < 20; ++j) {
      history::row_scroll_snapshot& s = frames.row_scroll_ring[j % 16];
      s.frame = j;
      s.scene = 3;
      // The % binds before the |, so frame 10 stores 0x400 | 100. The expected values contain no
      // 0x400, so the lookup has to mask off that bit.
      s.rows[0] = static_cast<uint16_t>(0x400 | (10 * j) % 512);
      // Row 1 holds 505 at frame 4 and 515 % 512 = 3 at frame 5. Time 4.9 must go forward through
      // the wrap: 505 + 9 = 514, which is 2, and not back from 505 towards 3.
      s.rows[1] = static_cast<uint16_t>((505 + 10 * (j - 4)) % 512);
    }
  }
};

struct row_case {
  std::string name;
  int row;
  int scene;
  // The picture's time in frame numbers, with a fraction between two frames. The value is compared
  // only when a result is expected.
  double x;
  bool found;
  float value;
};

// The newest frame is 19, so time 4.0 is the last one covered, and 3.5 would need frame 3. Beyond
// 19 the last step of 180 to 190 is carried on: 19.5 gives 195, while 40 is too far and stays at
// 190.
TEST(renderer_queries, row_scroll_is_interpolated_within_fifteen_frames_and_extrapolated_one_step) {
  const std::vector<row_case> cases = {
      {"between two frames", 0, 3, 10.25, true, 102.5f},
      {"fifteen frames back", 0, 3, 4.0, true, 40.0f},
      {"sixteen frames back", 0, 3, 3.5, false, 0.0f},
      {"at the newest frame", 0, 3, 19.0, true, 190.0f},
      {"half a step beyond it", 0, 3, 19.5, true, 195.0f},
      {"almost a step beyond it", 0, 3, 19.99, true, 199.9f},
      {"never more than one step", 0, 3, 40.0, true, 190.0f},
      {"wrapping past 512", 1, 3, 4.9, true, 2.0f},
      {"another scene", 0, 4, 10.0, false, 0.0f},
      {"a row past the table", 384, 3, 10.0, false, 0.0f},
      {"a time before zero", 0, 3, -0.5, false, 0.0f},
      {"no number", 0, 3, std::nan(""), false, 0.0f},
  };
  for (const row_case& c : cases) {
    scroll_rig rig;
    float value = 0.0f;
    EXPECT_EQ(rig.frames.row_scroll_at(c.row, c.scene, c.x, value), c.found) << c.name;
    if (c.found) {
      EXPECT_NEAR(value, c.value, 1e-4f) << c.name;
    }
  }
  // A last step above 128 pixels is not carried on.
  scroll_rig rig;
  // Frame 18 now holds 60, so the step to 190 at frame 19 is 130 pixels, just over the limit, and
  // the value stays at 190.
  rig.frames.row_scroll_ring[18 % 16].rows[0] = 190 - 130;
  float value = 0.0f;
  ASSERT_TRUE(rig.frames.row_scroll_at(0, 3, 19.5, value));
  EXPECT_EQ(value, 190.0f);
}

// A row-scrolled layer 0 in scene 3, its rows one and a fifth pixels behind
// at the picture's time.
struct row_draw_rig : blend_rig {
  std::vector<uint16_t> tile_ram = std::vector<uint16_t>(0x8000);
  std::vector<uint8_t> work_ram = std::vector<uint8_t>(0x40000);
  tiles::row_offset_layer remainder;
  // Stays -1 until the draw invalidates a layer, so a test can tell layer 0 from no call.
  int invalidated = -1;

  row_draw_rig() {
    frames.board.tile_ram = &tile_ram;
    frames.board.work_ram = &work_ram;
    work_ram[0x1138] = 3;
    rules.row_scroll_tracks = {{{3, 0, 1, 0, 0, 0}}};
    // This bit makes layer 0 scroll by rows. The plain-composition test clears it to turn that
    // off.
    tile_ram[0x5000] = 0x8000;
    frame_counter = 3;
    for (int64_t j = 1; j < 3; ++j) {
      history::row_scroll_snapshot& s = frames.row_scroll_ring[j];
      s.frame = j;
      s.scene = 3;
      for (int i = 0; i < history::row_scroll_rows; ++i) {
        // Row i holds 104 + i at frame 1 and 108 + i at frame 2. The bits of 0xa000 are no part of
        // the offset and must survive the rewriting of the rows.
        s.rows[i] = static_cast<uint16_t>(0xa000 | (100 + i + 4 * j));
      }
    }
    // Tile RAM starts with the rows of the newest snapshot, frame 2, as the machine would have
    // left them.
    for (int i = 0; i < history::row_scroll_rows; ++i)
      tile_ram[0x4000 + i] = frames.row_scroll_ring[2].rows[i];
  }

  // The callbacks write to this rig's own tile RAM and fields, so the rig must outlive the draw.
  // The at() call makes a word outside tile RAM throw.
  history::frame_history::row_scroll_draw draw(const std::function<void()>& compose) {
    return {.write_tile = [this](uint32_t word, uint16_t value) { tile_ram.at(word) = value; },
            .compose = compose,
            .invalidate_layer = [this](int layer) { invalidated = layer; },
            .compose_on_cpu = nullptr,
            .remainder = &remainder};
  }
};

TEST(renderer_queries, the_row_scrolled_draw_leaves_tile_ram_as_it_was) {
  row_draw_rig rig;
  const std::vector<uint16_t> before = rig.tile_ram;
  bool composed = false;
  // Time 1.3 gives row i the value 104 + i + 0.3 * 4 = 105.2 + i. The whole part goes into tile
  // RAM, and the 0.2 goes into the remainder.
  rig.frames.draw_with_row_scroll(1.3, rig.draw([&] {
    composed = true;
    // The composition sees the rows of the picture's time and their remainders.
    EXPECT_EQ(rig.tile_ram[0x4000], 0xa000 | 105);
    EXPECT_EQ(rig.tile_ram[0x4000 + 383], 0xa000 | (105 + 383));
    EXPECT_TRUE(rig.remainder.active);
    EXPECT_EQ(rig.remainder.layer, 0);
    EXPECT_NEAR(rig.remainder.offsets[7], 0.2f, 1e-4f);
  }));
  EXPECT_TRUE(composed);
  // The rewritten rows exist only during the composition. Afterwards each word is back, including
  // the 0xa000 bits, and the remainder is switched off.
  EXPECT_EQ(rig.tile_ram, before);
  EXPECT_FALSE(rig.remainder.active);
  EXPECT_EQ(rig.invalidated, 0);
}

TEST(renderer_queries, the_row_scrolled_draw_puts_tile_ram_back_when_the_composition_throws) {
  row_draw_rig rig;
  const std::vector<uint16_t> before = rig.tile_ram;
  // The exception must reach the caller, and the rows must be put back on the way out, or the game
  // would later read offsets that it never wrote.
  EXPECT_THROW(rig.frames.draw_with_row_scroll(1.3, rig.draw([] { throw std::bad_alloc(); })),
               std::bad_alloc);
  EXPECT_EQ(rig.tile_ram, before);
  EXPECT_FALSE(rig.remainder.active);
  EXPECT_EQ(rig.remainder.layer, -1);
  EXPECT_EQ(rig.invalidated, 0);
}

TEST(renderer_queries, without_a_row_scrolled_layer_the_picture_is_composed_plainly) {
  row_draw_rig rig;
  rig.tile_ram[0x5000] = 0;  // the tilemap scrolls as a whole
  const std::vector<uint16_t> before = rig.tile_ram;
  int composed = 0;
  // compose still has to run exactly once here, with tile RAM untouched while it runs and no layer
  // invalidated.
  rig.frames.draw_with_row_scroll(1.3, rig.draw([&] {
    composed += 1;
    EXPECT_EQ(rig.tile_ram, before);
    EXPECT_FALSE(rig.remainder.active);
  }));
  EXPECT_EQ(composed, 1);
  EXPECT_EQ(rig.invalidated, -1);
}

}  // namespace

namespace walk_through_history {

// The 3D walk drawing a logic frame asks the real history: the first matrix
// load is the history's slot 1, blended halfway; a load past the blended
// slots keeps the list's matrix.
TEST(renderer_queries, the_walk_draws_a_slot_at_its_blended_pose) {
  // Two rigs work together: this one holds the blended history, and the render rig below walks the
  // list and asks it through the lookups.
  blended_rig blend;
  blend.blend(0.1f);
  history::walk_lookups lookups(blend.frames);
  kx_test::render_rig rig;
  rig.polygon_rom = kx_test::facing_square().bytes();
  rig.renderer.texture_ram[(0x40100 - 0x40000) * 2] = 0x05;
  rig.renderer.texture_ram[(0x40100 - 0x40000) * 2 + 1] = 0x04;  // unlit
  kx_test::display_list_builder list = kx_test::full_window_view();
  // The list itself puts both objects at x = 0, 8 ahead, so a quad found anywhere else got its
  // pose from the history.
  list.matrix(kx_test::translation_matrix(0, 0, 8)).draw_object(0x40100, 0, 0);
  list.matrix(kx_test::translation_matrix(0, 0, 8)).draw_object(0x40100, 0, 0);
  list.end();
  // The walk gets a bare pointer to these words, so the copy must live until the walk is done.
  const std::vector<uint16_t> copy = list.ring();
  // Three slots, one for the state before any matrix and one for each of the two loads.
  const std::vector<render3d::smoothed_slot> slots(3);
  render3d::smoothed_walk& s = rig.renderer.smooth;
  s.on = true;
  s.weight = 0.5f;
  s.list = copy.data();
  s.slots = slots;
  s.lookups = &lookups;
  rig.walk();
  const auto quads = rig.all_quads();
  ASSERT_EQ(quads.size(), 2u);
  // Slot 1 moved from x 4 to 4.1: drawn at 4.05, 10 ahead.
  EXPECT_NEAR((quads[0].corners[0].x + quads[0].corners[2].x) / 2, 4.05f, 1e-5);
  EXPECT_NEAR(quads[0].corners[0].z, 10.0f, 1e-5);
  // The second load is slot 2, past the two blended ones, so its quad stays where the list put it.
  EXPECT_NEAR((quads[1].corners[0].x + quads[1].corners[2].x) / 2, 0.0f, 1e-5);
  EXPECT_NEAR(quads[1].corners[0].z, 8.0f, 1e-5);
  // The walk leaves the number of its last matrix load in the history, and two loads make that 2.
  EXPECT_EQ(blend.frames.walk_slot, 2);
}

}  // namespace walk_through_history
