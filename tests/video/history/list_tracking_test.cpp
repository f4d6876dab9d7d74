// Display-list words tied to the game objects that wrote them.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/video/history/history_rig.h"

namespace {

// The program counter that both annotations below match. Tests move to another value, such as
// draw_pc + 2 or 0, to write from an instruction without an annotation.
constexpr uint32_t draw_pc = 0x2000;
using kx_test::first_id;
// Exclusive end of the id range: end_id - 1 is still identified, end_id itself is not.
constexpr uint32_t end_id = 0x410000;

struct tracking_fixture : testing::Test {
  kx_test::history_rig rig;
  tracking_fixture() {
    rig.render.presentation.annotation_range = {first_id, end_id};
    // Both entries share one program counter, so the caller decides between them. The entry
    // without a caller takes the writes that the first one turns down.
    rig.render.presentation.list_annotations = {
        // The object pointer in r3 plus 0x10, only when called from 0x3000.
        {.pc = draw_pc, .register_number = 3, .caller = 0x3000, .offset = 0x10, .kind = 2},
        // The word at r4 plus 4 holds the object id.
        {.pc = draw_pc, .register_number = 4, .offset = 4, .indirect = 1, .kind = 0},
    };
    // Tests put the caller's return word at this address in rig.memory, where the caller condition
    // of the first annotation looks for it.
    rig.registers[31] = 0x53fff0;  // stack pointer
    rig.set_pc(draw_pc);
  }
  const history::list_tracking& list(int n) const { return rig.frames.lists[n]; }
};

// Each row writes the same word 77, so a row also has to replace what the row before it left
// there.
TEST_F(tracking_fixture, the_object_table_identifies_the_writer) {
  struct row {
    const char* name;
    uint32_t caller;   // the word at the stack pointer
    uint32_t r3, r4;   // registers
    uint32_t pointed;  // the word at r4 + 4
    // An entry that matches but yields an id outside the range stores 1 instead of the id, while
    // the kind of that entry is still kept.
    int32_t id;
    uint8_t kind;
  };
  const row rows[] = {
      {"caller_matches", 0x3000, first_id, 0, 0, static_cast<int32_t>(first_id + 0x10), 2},
      {"other_caller_takes_the_indirect_entry", 0x3004, 0, 0x500100, first_id + 8,
       static_cast<int32_t>(first_id + 8), 0},
      {"end_id_is_not_identified", 0x3000, end_id - 0x10, 0, 0, 1, 2},
      {"below_first_id", 0x3000, first_id - 0x11, 0, 0, 1, 2},
      {"last_id_in_range", 0x3000, end_id - 0x11, 0, 0, static_cast<int32_t>(end_id - 1), 2},
  };
  for (const row& r : rows) {
    // With caller 0x3004 the first entry fails, so the word at 0x500100 + 4 is read and gives
    // 0x400008 with kind 0. With caller 0x3000 and r3 = 0x3fffef, adding 0x10 gives 0x3fffff, one
    // below the range, so the id becomes 1.
    rig.memory = {{0x53fff0, r.caller}, {r.r4 + 4, r.pointed}};
    rig.registers[3] = r.r3;
    rig.registers[4] = r.r4;
    rig.frames.note_list_write(0, 77);
    EXPECT_EQ(list(0).word_object_ids.at(77), r.id) << r.name;
    EXPECT_EQ(list(0).word_kinds.at(77), r.kind) << r.name;
    EXPECT_EQ(rig.render.renderer.observed_lists[0].object_numbers.at(77),
              static_cast<uint32_t>(r.id))
        << r.name;
  }
}

TEST_F(tracking_fixture, a_write_from_an_unknown_instruction_clears_the_word) {
  rig.memory = {{0x53fff0, 0x3000}};
  rig.registers[3] = first_id;
  rig.frames.note_list_write(1, 5);
  ASSERT_EQ(list(1).word_object_ids[5], static_cast<int32_t>(first_id + 0x10));
  // Two bytes past the annotated instruction no entry matches, so the write must wipe the old
  // owner rather than leave it on a word that now has other content.
  rig.set_pc(draw_pc + 2);
  rig.frames.note_list_write(1, 5 + 0x8000);  // the same word, by the ring's index
  EXPECT_EQ(list(1).word_object_ids[5], 0);
  EXPECT_EQ(list(1).word_kinds[5], 0);
  EXPECT_EQ(list(0).word_object_ids.size(), 0u);  // the other list stays unused
}

TEST_F(tracking_fixture, the_annotation_hook_may_move_the_word) {
  // The hook gets the word number by reference, so changing it chooses the word under which the
  // returned records are stored.
  rig.render.gameplay.annotate_list_word = [](uint32_t& word) {
    std::vector<game::extra_model> records;
    if (word == 10) {
      word = 0x8000 + 20;  // taken modulo the list
      records.resize(1);
      records[0].polygon = 0xabc;
    }
    return records;
  };
  // Word 20 is written before anything is attached to it. The two writes of word 10 then both land
  // on 0x8014 modulo 0x8000 = 20, and the second must leave one entry there, not add another.
  rig.frames.note_list_write(0, 20);
  rig.frames.note_list_write(0, 10);
  rig.frames.note_list_write(0, 10);  // nothing stays under the written word
  const auto& kept = list(0).word_annotations;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.at(20).at(0).polygon, 0xabcu);
  EXPECT_EQ(rig.render.renderer.observed_lists[0].extra_records.count(20), 1u);
  EXPECT_EQ(rig.render.renderer.observed_lists[0].extra_records.count(10), 0u);
  // For word 20 the hook returns no records, so this write has nothing to store and drops what was
  // attached.
  rig.frames.note_list_write(0, 20);  // written again: forgotten
  EXPECT_TRUE(list(0).word_annotations.empty());
}

TEST_F(tracking_fixture, without_smoothing_only_object_hooks_turn_tracking_on) {
  rig.smoothing = false;
  rig.memory = {{0x53fff0, 0x3000}};
  rig.registers[3] = first_id;
  rig.frames.note_list_write(0, 3);
  EXPECT_TRUE(list(0).word_object_ids.empty());
  // The hook answers false for every id. Its presence alone turns the tracking on, not its answer.
  rig.render.gameplay.is_camera_object = [](uint32_t) { return false; };
  rig.frames.note_list_write(0, 3);
  EXPECT_EQ(list(0).word_object_ids.at(3), static_cast<int32_t>(first_id + 0x10));
  // Without the presentation's tracking flag nothing is kept either way.
  rig.render.presentation.track_lists = 0;
  // With tracking on, a write from an unannotated instruction would set the id to 0. That the old
  // id survives shows that the write was ignored.
  rig.set_pc(0);
  rig.frames.note_list_write(0, 3);
  EXPECT_EQ(list(0).word_object_ids.at(3), static_cast<int32_t>(first_id + 0x10));
}

TEST_F(tracking_fixture, word_0_forgets_the_light_and_camera_until_written_again) {
  rig.memory = {{0x53fff0, 0x3000}};
  rig.registers[3] = first_id;
  // The hooks see the id after the annotation's offset of 0x10 is added, so r3 = first_id is the
  // light and r3 = first_id + 0x10 is the camera.
  rig.render.gameplay.is_light_object = [](uint32_t id) { return id == first_id + 0x10; };
  rig.render.gameplay.is_camera_object = [](uint32_t id) { return id == first_id + 0x20; };
  rig.frames.note_list_write(0, 40);
  rig.registers[3] = first_id + 0x10;
  rig.frames.note_list_write(0, 50);
  rig.registers[3] = first_id;
  rig.frames.note_list_write(0, 60);  // a second light object: the first is kept
  EXPECT_EQ(list(0).light_position.word, 40u);
  EXPECT_TRUE(list(0).camera_position.found);
  EXPECT_EQ(list(0).camera_position.word, 50u);
  EXPECT_TRUE(rig.render.renderer.observed_lists[0].camera_seen);
  // No annotation matches this program counter, so word 0 brings no object of its own and the test
  // sees only the forgetting.
  rig.set_pc(0);
  rig.frames.note_list_write(0, 0);
  EXPECT_FALSE(list(0).light_position.found);
  EXPECT_FALSE(list(0).camera_position.found);
  EXPECT_FALSE(rig.render.renderer.observed_lists[0].camera_seen);
}

TEST_F(tracking_fixture, the_frame_hooks_and_camera_are_gathered_once_per_frame) {
  int pose_calls = 0;
  int visibility_calls = 0;
  rig.render.gameplay.capture_object_poses = [&] {
    pose_calls += 1;
    return std::vector<game::object_pose>(2);
  };
  rig.render.gameplay.object_visibility = [&](uint32_t id) {
    visibility_calls += 1;
    return std::vector<game::visibility_record>{{id, {1, 2, 3}, 1}};
  };
  rig.render.presentation.camera_address = 0x501b00;
  // Stores the floats 1 to 12 as the camera's twelve values, each split into two 16-bit halves
  // with the low half at the lower address. Element 11 is therefore 12.
  for (int i = 0; i < 12; ++i) {
    const float f = static_cast<float>(i + 1);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    rig.put_work_word(0x501b00 + 4 * i, static_cast<uint16_t>(bits));
    rig.put_work_word(0x501b02 + 4 * i, static_cast<uint16_t>(bits >> 16));
  }
  rig.memory = {{0x53fff0, 0x3000}};
  rig.registers[3] = first_id;
  // Three writes within one frame number must call each hook once. The single visibility call is
  // made for the one object that wrote all three words.
  for (uint32_t word = 1; word < 4; ++word) rig.frames.note_list_write(1, word);
  EXPECT_EQ(pose_calls, 1);
  EXPECT_EQ(visibility_calls, 1);
  EXPECT_EQ(list(1).list_poses.size(), 2u);
  ASSERT_EQ(list(1).list_visibility.size(), 1u);
  EXPECT_EQ(list(1).list_visibility[0].id, first_id + 0x10);
  EXPECT_TRUE(list(1).captured_camera_valid);
  EXPECT_EQ(list(1).captured_camera[11], 12.0f);
  // A new frame number is what makes the next write gather again, even though that write repeats
  // an earlier word.
  rig.render.frame_counter += 1;
  rig.frames.note_list_write(1, 1);
  EXPECT_EQ(pose_calls, 2);
  EXPECT_EQ(visibility_calls, 2);

  // The game's own camera hook replaces the work-RAM camera.
  rig.render.gameplay.list_camera = [](int list) {
    game::list_camera_record camera;
    camera.rows[2][3] = static_cast<float>(list + 40);
    camera.valid = true;
    return camera;
  };
  // The frame number has not moved since the last write, yet the hook's camera shows at once. For
  // list 1 it gives 1 + 40 = 41 in row 2, column 3, which is element 2 * 4 + 3 = 11.
  rig.frames.note_list_write(1, 2);
  EXPECT_EQ(list(1).captured_camera[11], 41.0f);  // the translation's z
}

// The list counts as having captured poses only while the frame's capture
// gave some: a frame with no cars takes the mark away again.
TEST_F(tracking_fixture, captured_poses_mark_the_list_only_when_there_are_some) {
  size_t cars = 0;
  rig.render.gameplay.capture_object_poses = [&] { return std::vector<game::object_pose>(cars); };
  rig.memory = {{0x53fff0, 0x3000}};
  rig.registers[3] = first_id;
  const bool* captured = &rig.render.renderer.observed_lists[0].poses_captured;
  // The closing 0 is the important case, since it follows a frame with two poses whose mark must
  // go. The frame number rises before each write because poses are gathered once per frame.
  for (const size_t count : {size_t{0}, size_t{2}, size_t{0}}) {
    cars = count;
    rig.render.frame_counter += 1;
    rig.frames.note_list_write(0, 5);
    EXPECT_EQ(*captured, count != 0) << count;
  }
}

}  // namespace
