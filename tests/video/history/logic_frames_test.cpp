// Logic frames: recording at the frame end, the hash, the history of three,
// the motion estimate and the steady rule.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "tests/video/history/history_rig.h"

namespace {

using kx_test::display_list_builder;
using kx_test::history_rig;
using kx_test::object_list;
using kx_test::translation_matrix;

// Recomputes the hash by hand, one xor and one multiply for each value, so the order in which
// words and records are fed in is part of what is checked.
TEST(logic_frames, the_hash_covers_the_words_and_the_attached_records) {
  history_rig rig;
  rig.render.gameplay.annotate_list_word = [](uint32_t& word) {
    std::vector<game::extra_model> records;
    if (word == 0) {  // the first matrix command
      records.resize(1);
      records[0] = {.texture = 1, .polygon = 2, .size = 3, .object_number = 4};
      records[0].matrix[11] = 2.5f;
      records[0].has_matrix = 1;
    }
    return records;
  };
  const display_list_builder list = object_list(2);
  rig.write_list(0, list);
  rig.end_frame();

  const std::vector<uint16_t> ring = list.ring();
  uint64_t h = 0x14650fb0739d0383ull;
  const auto step = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
  for (uint16_t w : ring) step(w);
  // The records follow all the ring's words, led by their slot number. The slot is 1 because slot
  // 0 stands for the state before the first matrix.
  step(1);  // slot 1, the first matrix: its record's words and matrix
  for (uint32_t w : {1u, 2u, 3u, 4u}) step(w);
  // Matrix values enter by their bit patterns, not as rounded numbers. Only element 11 was set, so
  // the other eleven steps feed 0.
  for (int i = 0; i < 12; ++i) step(i == 11 ? std::bit_cast<uint32_t>(2.5f) : 0u);
  EXPECT_EQ(rig.frames.newer.hash, h);
  // list_hash covers the words alone. A list with attached records thus gets another value here
  // than in its logic frame.
  EXPECT_EQ(history::list_hash(ring), [&] {
    uint64_t words_only = 0x14650fb0739d0383ull;
    for (uint16_t w : ring) words_only = (words_only ^ w) * 0x100000001b3ull;
    return words_only;
  }());
}

TEST(logic_frames, a_new_list_moves_the_history_and_an_equal_one_is_dropped) {
  history_rig rig;
  rig.tile_ram[0x5002] = 0x123;
  rig.tile_ram[0x5006] = 0x2ff;
  rig.write_list(0, object_list(3));
  rig.end_frame();
  // This is a reference to the newest place, not a copy, so it shows whichever frame is there. It
  // is read only before the next recording.
  const history::logic_frame& first = rig.frames.newer;
  EXPECT_EQ(first.list.size(), 0x8000u);
  EXPECT_EQ(first.frame, 0);
  EXPECT_EQ(first.scroll_x, 0x123);
  EXPECT_EQ(first.scroll_y, 0x2ff);
  EXPECT_EQ(first.object_count, 3u);
  // Three matrices give slots 1 to 3, and slot 0 comes before them.
  EXPECT_EQ(first.slots.size(), 4u);
  EXPECT_EQ(first.motion, -1.0);  // nothing before it
  EXPECT_EQ(rig.frames.frame_object_count, 3);

  // The frame counter still advances when an equal list is dropped, which is why the next new list
  // gets number 2 and not 1.
  rig.end_frame();  // the same list: no new frame
  EXPECT_EQ(rig.frames.newer.frame, 0);
  EXPECT_TRUE(rig.frames.older.list.empty());

  // A game drawing at half rate: a new list every second frame.
  rig.write_list(0, object_list(3, 0.5f));
  rig.end_frame();
  EXPECT_EQ(rig.frames.newer.frame, 2);
  EXPECT_EQ(rig.frames.older.frame, 0);
  // All three objects moved from x = k to k + 0.5, so the estimate is 0.5 although two frame
  // numbers lie between the lists.
  EXPECT_DOUBLE_EQ(rig.frames.newer.motion, 0.5);
  rig.write_list(0, object_list(3, 1.0f));
  rig.end_frame();
  rig.write_list(0, object_list(3, 1.5f));
  rig.end_frame();
  EXPECT_EQ(rig.frames.newer.frame, 4);
  EXPECT_EQ(rig.frames.older.frame, 3);
  // Lists were recorded at 0, 2, 3 and 4. Only three are kept, so frame 0 has dropped out.
  EXPECT_EQ(rig.frames.oldest.frame, 2);
}

TEST(logic_frames, an_unfinished_list_records_only_the_scroll) {
  history_rig rig;
  rig.write_list(0, object_list(2));
  rig.end_frame();
  // This overwrites the ready status that write_list stored, so it has to come after that call.
  rig.render.renderer.list_control[1] = 0x0f;  // one status bit missing
  rig.render.lists[0][0] = 0;                  // changed, but not finished
  rig.tile_ram[0x5002] = 7;
  rig.end_frame();
  EXPECT_EQ(rig.frames.newer.frame, 0);
  EXPECT_EQ(rig.frames.frame_object_count, 2);
  // The counter is 1 at this frame end, so both scroll rings gain an entry for frame 1 while the
  // newest list stays at frame 0.
  EXPECT_EQ(rig.frames.scroll_ring[1].frame, 1);
  EXPECT_EQ(rig.frames.scroll_ring[1].x_word, 7);
  EXPECT_EQ(rig.frames.row_scroll_ring[1].frame, 1);
}

TEST(logic_frames, a_list_without_objects_empties_the_history_and_draws) {
  struct row {
    bool draw, defer;
    int draws;
    bool pending;
  };
  // Without a draw request nothing is drawn. With one, the rig counts a draw, unless drawing is
  // deferred: then the call reports none and leaves redraw_pending set instead.
  for (const row r :
       {row{false, false, 0, false}, row{true, false, 1, false}, row{true, true, 0, true}}) {
    history_rig rig;
    rig.frames.defer_draw = r.defer;
    rig.write_list(0, object_list(2));
    rig.end_frame();
    rig.write_list(0, object_list(2, 1.0f));
    rig.end_frame();
    display_list_builder empty;
    // A matrix without an object: the list is finished and not blank, but its object count is 0,
    // and that is what empties the history.
    empty.matrix(translation_matrix(0, 0, 1)).end();
    rig.write_list(0, empty);
    rig.end_frame(r.draw);
    EXPECT_TRUE(rig.frames.newer.list.empty()) << r.draw << r.defer;
    EXPECT_TRUE(rig.frames.older.list.empty());
    EXPECT_TRUE(rig.frames.oldest.list.empty());
    EXPECT_EQ(rig.frames.frame_object_count, 0);
    EXPECT_EQ(rig.draws, r.draws) << r.draw << r.defer;
    EXPECT_EQ(rig.frames.redraw_pending, r.pending) << r.draw << r.defer;
  }
}

// Builds a frame from pairs of identity and x. Identity 0 makes a slot with no identities, and
// pose[9] is where a pose holds its x.
history::logic_frame frame_with_slots(const std::vector<std::pair<uint32_t, float>>& slots) {
  history::logic_frame frame;
  for (const auto& [identity, x] : slots) {
    history::logic_slot slot;
    if (identity != 0) slot.identities = {identity};
    slot.pose[9] = x;
    frame.slots.push_back(slot);
  }
  return frame;
}

// A result of -1 means that the frames cannot be compared. In "four" the slot without identity is
// left out, and the distances 4, 2, 1 and 3 sort to 1, 2, 3, 4, whose upper middle is 3. In
// "three" the move to -2 counts as 2, so distances have no sign.
TEST(logic_frames, the_motion_estimate_is_the_upper_median) {
  struct row {
    const char* name;
    std::vector<std::pair<uint32_t, float>> a, b;
    double motion;
  };
  const row rows[] = {
      {"no_slots", {}, {}, -1.0},
      {"different_lengths", {{1, 0}}, {{1, 0}, {2, 0}}, -1.0},
      {"first_identities_differ", {{1, 0}, {2, 0}}, {{1, 1}, {3, 1}}, -1.0},
      {"one_side_without_identity", {{1, 0}, {0, 0}}, {{1, 1}, {2, 1}}, -1.0},
      {"no_identities", {{0, 0}}, {{0, 5}}, -1.0},
      {"one", {{1, 0}}, {{1, 2}}, 2.0},
      {"four",
       {{1, 0}, {2, 0}, {3, 0}, {0, 0}, {4, 0}},
       {{1, 4}, {2, 2}, {3, 1}, {0, 9}, {4, 3}},
       3.0},
      {"three", {{1, 0}, {2, 0}, {3, 0}}, {{1, 3}, {2, 1}, {3, -2}}, 2.0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(history::motion_estimate(frame_with_slots(r.a), frame_with_slots(r.b)), r.motion)
        << r.name;
  }
}

TEST(logic_frames, the_steady_rule_at_its_bounds) {
  // One object: at -r in the older frame, at 0 in the newer one (motion r),
  // at m in the new one (motion m). Float distances sit as close to the
  // bounds as floats allow: r = 0.01 and 0.3 and m = 0.05 r are not steady.
  const float above_0_01 = std::nextafter(0.01f, 1.0f);
  const float below_0_3 = std::nextafter(0.3f, 0.0f);
  // The limit for r = 0.25 is 0.05 * 0.25 = 0.0125, and this is the nearest float under it.
  const float below_limit = std::nextafter(0.0125f, 0.0f);
  struct row {
    const char* name;
    float r, m;
    // The first frame has number 0. Numbers 1 and 3 leave gaps of 1 and 2, which is uneven, while
    // 2 and 4 leave two equal gaps.
    int newer_frame, new_frame;
    bool steady;
  };
  const row rows[] = {
      {"steady", 0.1f, 0.001f, 1, 2, true},
      {"r_just_above_0_01", above_0_01, 0.0001f, 1, 2, true},
      {"r_at_0_01", 0.01f, 0.0001f, 1, 2, false},
      {"r_just_below_0_3", below_0_3, 0.0001f, 1, 2, true},
      {"r_at_0_3", 0.3f, 0.0001f, 1, 2, false},
      {"m_just_below_0_05_r", 0.25f, below_limit, 1, 2, true},
      {"m_at_0_05_r", 0.25f, 0.0125f, 1, 2, false},
      {"uneven_frames", 0.1f, 0.001f, 1, 3, false},
      {"even_gaps_of_two", 0.1f, 0.001f, 2, 4, true},
  };
  for (const row& r : rows) {
    history_rig rig;
    rig.write_list(0, object_list(1, -r.r));
    rig.end_frame();
    // end_frame has already advanced the counter, so it is set here, before the write, to give the
    // next frame the number the row asks for.
    rig.render.frame_counter = r.newer_frame;
    rig.write_list(0, object_list(1, 0.0f));
    rig.end_frame();
    rig.render.frame_counter = r.new_frame;
    rig.write_list(0, object_list(1, r.m));
    rig.end_frame();
    const history::logic_frame& f = rig.frames.newer;
    ASSERT_EQ(f.frame, r.new_frame) << r.name;
    EXPECT_EQ(f.steady, r.steady) << r.name << " m " << f.motion;
    // A steady frame carries the motion of the frame before it, about r, and not its own small
    // motion m. Otherwise the field is 0.
    EXPECT_EQ(f.steady_motion, r.steady ? rig.frames.older.motion : 0.0) << r.name;
  }
}

TEST(logic_frames, smoothing_changes_and_clearing) {
  history_rig rig;
  rig.write_list(0, object_list(1));
  rig.end_frame();
  rig.write_list(0, object_list(1, 1.0f));
  rig.end_frame();
  rig.write_list(0, object_list(1, 2.0f));
  rig.end_frame();
  rig.frames.clear_logic_frames();
  // Clearing leaves the newest list in both places, so a blend between them has no movement from
  // before the clear.
  EXPECT_EQ(rig.frames.older.hash, rig.frames.newer.hash);
  EXPECT_EQ(rig.frames.older.frame, 2);
  EXPECT_TRUE(rig.frames.oldest.list.empty());

  // These fields are filled by hand because the recordings above leave them without the content
  // whose removal is checked.
  rig.frames.row_scroll_history[3].resize(2);
  rig.frames.lists[0].list_visibility.resize(1);
  rig.frames.lists[1].last_noted_frame = 5;
  rig.frames.smoothing_changed();
  EXPECT_TRUE(rig.frames.newer.list.empty());
  EXPECT_TRUE(rig.frames.older.list.empty());
  EXPECT_EQ(rig.frames.newer.motion, -1.0);
  EXPECT_TRUE(rig.frames.row_scroll_history[3].empty());
  EXPECT_TRUE(rig.frames.lists[0].list_visibility.empty());
  EXPECT_EQ(rig.frames.lists[1].last_noted_frame, -1);
}

}  // namespace
