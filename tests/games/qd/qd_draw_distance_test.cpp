// Draw distance and level of detail on a synthetic course: the scenery-list
// watch and its near cells, the extra-scenery pass (cell order, the cells the
// game draws, rival cars, trackside objects), the budget and detail filters,
// the skip flag, and each message of bad game data printed once with the
// hook's neutral answer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/log/log_capture.h"
#include "games/qd/qd.h"
#include "qd_pose_reference.h"
#include "qd_test_board.h"

namespace qd = game::qd;
using qd_test::course_board;

namespace {

// Keeps the pass's order, so comparing against a vector checks the sequence as well as the
// contents. Tests where order does not matter compare the size or pick cells out of it.
std::vector<uint32_t> polygons_of(const std::vector<game::extra_model>& models) {
  std::vector<uint32_t> out;
  for (const game::extra_model& m : models) out.push_back(m.polygon);
  return out;
}

// Every cell holds one entry: polygon 0x100 + cell, texture 0x40000 + cell, 10 polygons.
void one_entry_per_cell(course_board& b) {
  // The polygon carries its cell, so a test gets the cell back by subtracting 0x100. The range
  // 0x100 to 0x1ff also keeps clear of polygon 0, which ends a cell's list.
  for (uint32_t cell = 0; cell < 256; ++cell)
    b.put_cell(cell, {{0x100 + cell, 0x40000 + cell, 10}});
}

// The near block reaches two cells each way from the camera's cell, with the row in the high hex
// digit and the column in the low one, and is clipped at the grid's edges. Camera 0x1f is row 1,
// column 15: rows 0 to 3 and columns 13 to 15 remain, so 12 cells.
TEST(qd_draw_distance, the_watch_marks_the_cells_near_the_camera_inside_the_grid) {
  struct case_ {
    uint32_t camera;
    size_t near;
    std::vector<uint32_t> inside, outside;
  };
  // The outside cells lie just past the block or where a wrapped index would land. For camera
  // 0x00, 0x03 and 0x30 are one step too far, while 0x0f and 0xf0 would be marked if columns or
  // rows wrapped round.
  const case_ cases[] = {
      {0x00, 9, {0x00, 0x02, 0x22}, {0x03, 0x30, 0xf0, 0x0f}},  // a corner: 3 x 3
      {0xff, 9, {0xff, 0xdd}, {0xcc, 0x0f}},
      {0x88, 25, {0x66, 0x6a, 0xaa, 0xa6}, {0x65, 0x5a}},
      {0x1f, 12, {0x0d, 0x3f}, {0x1c, 0x10}},  // row 1 at the edge: 4 x 3, no wrap
  };
  for (const case_& c : cases) {
    course_board b;
    // Gives the frame one mask test before the watch runs, so that its move to the previous
    // frame's list can be seen below.
    b.state().cell_checks = {{0x40c000, 0}};
    b.list_scenery({0x10, 0x11}, c.camera);
    const qd::gameplay_state& s = b.state();
    EXPECT_EQ(s.near_cells.count(), c.near) << c.camera;
    for (uint32_t cell : c.inside) EXPECT_TRUE(s.near_cells[cell]) << c.camera << " " << cell;
    for (uint32_t cell : c.outside) EXPECT_FALSE(s.near_cells[cell]) << c.camera << " " << cell;
    EXPECT_EQ(s.scenery_pending, 1);
    // Both flags must be set for the sum to be 2, so this checks the two listed cells at once.
    EXPECT_EQ(s.listed_cells[0x10] + s.listed_cells[0x11], 2);
    // The mask tests of the frame become the previous frame's.
    EXPECT_EQ(s.previous_cell_checks, (std::vector<qd::cell_check>{{0x40c000, 0}}));
    // The current list has to be emptied after the move, or the next frame's tests would be added
    // to the old ones.
    EXPECT_TRUE(s.cell_checks.empty());
  }
}

// A write is taken when its lane mask covers the low byte, so 0x00ff and 0xffff pass and 0xff00
// does not. The program counter must match exactly: 0xff7dc7, two past the right one, is ignored.
TEST(qd_draw_distance, the_watch_needs_the_count_byte_and_the_scenery_routine) {
  struct case_ {
    uint16_t lanes;
    uint32_t pc;
    bool seen;
  };
  for (const case_& c : {case_{0x00ff, 0xff7dc5, true}, case_{0xffff, 0xff7dc5, true},
                         case_{0xff00, 0xff7dc5, false}, case_{0x00ff, 0xff7dc7, false}}) {
    // The frame is complete and valid in all four cases: a count of 1, the cell 0x44 after it and
    // the same camera cell in register 21. Only the lanes or the program counter can therefore
    // make the watch ignore the write.
    course_board b;
    b.put8(0x501cc0, 1);
    b.put8(0x501cc1, 0x44);
    b.at(c.pc);
    b.set_reg(21, 0x44);
    b.hooks().on_watch_write(c.lanes);
    EXPECT_EQ(b.state().scenery_pending, c.seen ? 1 : 0) << c.lanes << " " << c.pc;
  }
}

// The pass's entry: extended draw distance or the rear view (not under the
// free camera), a pending list, and the scenery routine's call.
TEST(qd_draw_distance, the_pass_runs_once_per_list_at_the_scenery_routine) {
  // The first two rows are the two ways to run; the others each spoil one condition. They put the
  // free camera over the rear view, leave both modes off, give no list, move the program counter
  // by 4, or return to a place where a car is drawn.
  struct case_ {
    bool extended, look_back, free_camera, listed;
    uint32_t pc, returning;
    bool runs;
  };
  const case_ cases[] = {
      {true, false, false, true, 0xff8500, 0xff846f, true},
      {false, true, false, true, 0xff8500, 0xff846f, true},
      {false, true, true, true, 0xff8500, 0xff846f, false},
      {false, false, false, true, 0xff8500, 0xff846f, false},
      {true, false, false, false, 0xff8500, 0xff846f, false},
      {true, false, false, true, 0xff8504, 0xff846f, false},
      {true, false, false, true, 0xff8500, 0xfefc3c, false},
  };
  // Only 0x44 is listed, so a pass that runs has other cells to add even at the arcade distance
  // (25 - 1 = 24). A result that is not empty is thus enough to show that it ran.
  for (const case_& c : cases) {
    course_board b;
    one_entry_per_cell(b);
    qd::set_draw_distance(b.machine, c.extended);
    if (c.listed) b.list_scenery({0x44}, 0x44);
    b.machine.set_free_camera_mode(c.free_camera);
    b.machine.set_look_back(c.look_back);
    b.at(c.pc, c.returning);
    // The last case returns to 0xfefc3c, which the rival car test uses for a car the game draws,
    // with its record in register 19. A real record here keeps that case from being one of bad
    // data.
    b.set_reg(19, course_board::car(1));
    b.set_reg(22, 0x44);
    // Any value other than zero serves, so that a hook which cleared or advanced the index would
    // be caught.
    uint32_t word = 9;
    const std::vector<game::extra_model> first = b.hooks().annotate_list_word(word);
    EXPECT_EQ(!first.empty(), c.runs) << c.extended << c.look_back << c.free_camera << c.listed
                                      << std::hex << c.pc << " " << c.returning;
    EXPECT_EQ(word, 9u);  // the word index is left as it is
    // One pass per list.
    if (c.runs) {
      // The first call uses up the pending list, so asking again with the same registers must give
      // nothing. Otherwise the scenery would be added twice.
      EXPECT_TRUE(b.hooks().annotate_list_word(word).empty());
    }
  }
}

// Distance is measured in a straight line over rows and columns, not as a count of steps. From
// 0x11, cell 0x22 is one row and one column off (1 + 1 = 2) and 0x13 is two columns off (4), so
// 0x122 precedes 0x113 although both are two steps away.
TEST(qd_draw_distance, cells_come_nearest_the_anchor_first_with_ties_by_cell_number) {
  course_board b;
  one_entry_per_cell(b);
  // With no listed cells nothing is left to the game, so all 256 cells must come from the pass.
  b.list_scenery({}, 0x11);
  const std::vector<game::extra_model> models = b.scenery_word(0x11);
  ASSERT_EQ(models.size(), 256u);
  const std::vector<uint32_t> polygons = polygons_of(models);
  // Thirteen entries cover the anchor, its 4 side neighbours, its 4 diagonal ones, the 2 cells two
  // steps straight off, and the first 2 at squared distance 5. The cut falls inside that last
  // group, where cell number decides the order.
  const std::vector<uint32_t> first(polygons.begin(), polygons.begin() + 13);
  EXPECT_EQ(first, (std::vector<uint32_t>{0x111, 0x101, 0x110, 0x112, 0x121, 0x100, 0x102, 0x120,
                                          0x122, 0x113, 0x131, 0x103, 0x123}));
  EXPECT_EQ(polygons.back(), 0x1ffu);
  // A ground cell belongs to no object, so it has no matrix, object number or anchor of its own.
  // Its size is 0 even though the entry was stored with a count of 10, and its texture is 0x40000
  // + 0x11.
  const game::extra_model& m = models.front();
  EXPECT_EQ(m.texture, 0x40011u);
  EXPECT_EQ(m.size, 0u);
  EXPECT_EQ(m.object_number, 0u);
  EXPECT_EQ(m.has_matrix, 0);
  EXPECT_EQ(m.brightness, 1.0f);
  EXPECT_EQ(m.anchor, 0u);
}

// The near block of 0x44 lies wholly inside the grid, so its 25 cells are not clipped and the two
// listed ones leave 23.
TEST(qd_draw_distance, the_arcade_distance_under_the_rear_view_adds_the_near_cells_the_game_left) {
  course_board b;
  one_entry_per_cell(b);
  qd::set_draw_distance(b.machine, false);
  b.list_scenery({0x44, 0x45}, 0x44);
  b.machine.set_look_back(true);
  const std::vector<uint32_t> polygons = polygons_of(b.scenery_word(0x44));
  EXPECT_EQ(polygons.size(), 23u);  // the 5 x 5 block less the two listed cells
  for (uint32_t polygon : polygons) {
    const uint32_t cell = polygon - 0x100;
    EXPECT_TRUE(b.state().near_cells[cell]) << cell;
    EXPECT_NE(cell, 0x44u);
    EXPECT_NE(cell, 0x45u);
  }
}

// With the game's level of detail the budget decides which listed cells the
// game draws: the first always, the others while the count stays within it.
TEST(qd_draw_distance, listed_cells_over_the_budget_are_drawn_as_extra_scenery) {
  struct case_ {
    const char* what;
    bool lod;
    uint32_t counted, budget;
    std::vector<uint32_t> extra;  // the listed cells among the extra scenery
  };
  // Drawing 0x44 adds 20 to the counter and 0x45 adds another 20. From 70 the count is 90 when
  // 0x45 is reached, within 100, and 110 at 0x46, so only 0x46 is left to the pass. From
  // 0x7ffffffa the first cell brings it to 0x8000000e, negative when signed, and both later cells
  // are drawn.
  const case_ cases[] = {
      {"full detail", false, 100, 50, {}},
      {"over the budget", true, 100, 50, {0x45, 0x46}},
      {"within it", true, 10, 100, {}},
      {"passed by the second cell", true, 70, 100, {0x46}},
      // The counter wraps as the game's does and compares signed: past
      // 0x7fffffff it is negative, so under the budget again.
      {"wrapping", true, 0x7ffffffa, 100, {}},
  };
  for (const case_& c : cases) {
    course_board b;
    // Two entries of 10 check that the whole cell is counted. If only the first were, the count
    // starting from 70 would be 80 and then 100, not 90 and 110.
    b.put_cell(0x44, {{0x144, 0x40000, 10}, {0x244, 0x40000, 10}});
    b.put_cell(0x45, {{0x145, 0x40000, 20}});
    b.put_cell(0x46, {{0x146, 0x40000, 1}});
    qd::set_lod(b.machine, c.lod);
    // The counter is set before the list is made, as the decision for each cell starts from the
    // value already counted.
    b.put32(0x5011a0, c.counted);
    b.put32(0x5011b0, c.budget);
    b.list_scenery({0x44, 0x45, 0x46}, 0x44);
    std::vector<uint32_t> listed;
    // Only the first polygon of each listed cell is looked for. 0x244 belongs to the same cell as
    // 0x144 and would name no cell after the subtraction.
    for (uint32_t polygon : polygons_of(b.scenery_word(0x44)))
      if (polygon == 0x145 || polygon == 0x146 || polygon == 0x144)
        listed.push_back(polygon - 0x100);
    EXPECT_EQ(listed, c.extra) << c.what;
  }
}

// Car n's record with its models: reduced 0x21n, body 0x22n, the shadow and
// wheel model 3 (wheel word 6).
void put_rival(course_board& b, int n, uint32_t cell) {
  const uint32_t car = course_board::car(n);
  // The x position includes the car's number, so a model placed from the wrong record shows up in
  // the pose check: car 1 stands at x = 11.
  b.put_car(n, cell, 10.0f + n, 2.0f, -30.0f);
  // The heading is stored in two parts that are added: 0x1000 + 0x0200 gives the 0x1200 the poses
  // expect. The word 0xfc00 further down is a signed angle, -0x400.
  b.put16(car + 0x4e, 0x1000);
  b.put16(car + 0x6e, 0x0200);
  b.put16(car + 0x4c, 0x0800);
  b.put16(car + 0x50, 0xfc00);
  b.put16(car + 0x2a, 0x0100);
  b.put16(car + 0x2e, 0x0300);
  b.put_float(car + 0x52, 0.5f);
  // Each car takes two descriptor slots, 2n and 2n + 1, so the rivals do not overwrite one
  // another. The wheels use slot 40, well above them.
  b.put32(car + 0xa8, b.descriptor(2 * n, 0x210 + n, 0x41000));
  b.put32(car + 0xac, b.descriptor(2 * n + 1, 0x220 + n, 0x42000));
  b.put16(car + 0xb4, 0x0006);
  b.put_descriptor(0x2e06a0, 0x300, 0x43000);
  b.put32(0xff13b9 + 4 * 3, b.descriptor(40, 0x333, 0x44000));
}

// Full detail gives three models for the rival, reduced detail a single one without shadow or
// wheels. The player's car shares the cell and has complete models, so it would appear in the
// result if it were not left out.
TEST(qd_draw_distance, rival_cars_at_full_and_reduced_detail_in_a_race) {
  for (bool lod : {false, true}) {
    course_board b;
    b.use_scenery_table();
    b.set_phase(20);
    b.put32(0x501320, course_board::car(0));
    put_rival(b, 0, 0x44);  // the player: never a rival
    put_rival(b, 1, 0x44);
    qd::set_lod(b.machine, lod);
    b.list_scenery({}, 0x44);
    const std::vector<game::extra_model> models = b.scenery_word(0x44);
    const uint32_t car = course_board::car(1);
    const glm::vec3 position(11.0f, 2.0f, -30.0f);
    qd_test::reference_pose body = qd_test::angles_pose(0x1200, 0x0800, -0x400);
    // The height of 0.5 comes from the float at offset 0x52. It lifts the body but not the shadow,
    // which stays at the car's stored position.
    body.translation = position + glm::vec3(0, 0.5f, 0);
    if (lod) {
      ASSERT_EQ(models.size(), 1u);
      EXPECT_EQ(models[0].polygon, 0x211u);
      // An anchor is the record's address shifted left by two, with the part in the two low bits:
      // body 0, shadow 1, wheels 2. The reduced model uses the body's number, so both levels of
      // detail share one anchor.
      EXPECT_EQ(models[0].anchor, uint64_t{car} << 2);
      qd_test::expect_pose(models[0], body, "reduced");
      continue;
    }
    ASSERT_EQ(models.size(), 3u);
    // The order is part of the check: shadow first, then body, then wheels.
    EXPECT_EQ(polygons_of(models), (std::vector<uint32_t>{0x300, 0x221, 0x333}));
    EXPECT_EQ(models[0].anchor, (uint64_t{car} << 2) + 1);
    EXPECT_EQ(models[1].anchor, (uint64_t{car} << 2) + 0);
    EXPECT_EQ(models[2].anchor, (uint64_t{car} << 2) + 2);
    EXPECT_EQ(models[1].texture, 0x42000u);
    for (const game::extra_model& m : models) {
      EXPECT_EQ(m.object_number, car);
      EXPECT_EQ(m.size, 0u);
      EXPECT_EQ(m.brightness, 1.0f);
    }
    // The shadow has its own two tilt angles, from offsets 0x2a and 0x2e, but the body's heading.
    // Its first and third rows are then shortened by the cosines of the body's tilts, so a leaning
    // car casts a smaller shadow.
    qd_test::reference_pose shadow = qd_test::angles_pose(0x1200, 0x0100, 0x0300);
    shadow.set_row(0, shadow.row(0) * std::cos(qd_test::radians(-0x400)));
    shadow.set_row(2, shadow.row(2) * std::cos(qd_test::radians(0x800)));
    shadow.translation = position;
    qd_test::expect_pose(models[0], shadow, "shadow");
    qd_test::expect_pose(models[1], body, "body");
    qd_test::reference_pose wheels = body;
    // The wheels sit 0.15 below the body along the body's own up axis, not the world's, so they
    // stay in place under it when the car tilts.
    wheels.translation = body.translation - 0.15f * body.row(1);
    qd_test::expect_pose(models[2], wheels, "wheels");
  }
}

// Reduced detail is used so that an added rival is exactly one polygon, 0x211. The rear view is on
// throughout, which lets the pass run in the arcade row too.
TEST(qd_draw_distance, rival_cars_follow_the_near_cells_the_drawn_cars_and_the_draw_mask) {
  struct case_ {
    const char* what;
    uint8_t phase;
    bool extended, drawn_by_game, other_drawn, masked;
    uint32_t cell;
    bool added;
  };
  // Cell 0x45 is next to the camera's 0x44, while 0x99 is five rows and columns away, outside the
  // near block. The two far rows differ in the draw distance alone.
  const case_ cases[] = {
      {"near", 20, false, false, false, false, 0x45, true},
      {"far, arcade", 20, false, false, false, false, 0x99, false},
      {"far, extended", 20, true, false, false, false, 0x99, true},
      {"attract", 3, true, false, false, false, 0x45, true},
      {"course selection", 16, true, false, false, false, 0x45, false},
      {"drawn by the game", 20, true, true, false, false, 0x45, false},
      {"masked", 20, true, false, false, true, 0x45, false},
      // Once the game drew a car in this list, the mask no longer decides.
      {"masked, another drawn", 20, true, false, true, true, 0x45, true},
  };
  for (const case_& c : cases) {
    course_board b;
    b.use_scenery_table();
    b.set_phase(c.phase);
    put_rival(b, 1, c.cell);
    put_rival(b, 2, 0x44);
    b.put32(0x501320, course_board::car(2));
    qd::set_lod(b.machine, true);
    qd::set_draw_distance(b.machine, c.extended);
    b.machine.set_look_back(true);
    if (c.masked) b.set_mask_bit(0x501ac0, c.cell);
    b.list_scenery({}, 0x44);
    uint32_t word = 0;
    // This call must precede the loop: the cars reported there have to count for the new list, and
    // the pass that reads them comes last.
    b.hooks().annotate_list_word(word);  // a new list
    // Car 3 is never set up as a rival; only its record address is reported. It stands for some
    // other car the game drew, which is what makes the mask stop deciding for car 1.
    for (int n : {1, 3}) {
      if ((n == 1 && !c.drawn_by_game) || (n == 3 && !c.other_drawn)) continue;
      // The two cars are reported from different return addresses, so more than one of the places
      // where the game draws a car is covered.
      b.at(0xff8500, n == 1 ? 0xfefc3c : 0xfefd18);
      b.set_reg(19, course_board::car(n));
      word = 3;
      EXPECT_TRUE(b.hooks().annotate_list_word(word).empty());
    }
    const std::vector<uint32_t> polygons = polygons_of(b.scenery_word(0x44));
    EXPECT_EQ(polygons, c.added ? std::vector<uint32_t>{0x211} : std::vector<uint32_t>{}) << c.what;
  }
}

// A trackside record of a type at a cell, active.
uint32_t put_trackside(course_board& b, int n, uint32_t type, uint32_t cell) {
  // Records are 128 bytes apart. Each call also moves the end address to just after its own
  // record, so records must be put in rising order of n or the later ones fall outside the range.
  const uint32_t record = qd_test::trackside_first + 128 * static_cast<uint32_t>(n);
  b.put32(record, 0x80000000);
  b.put32(record + 10, type);
  b.put16(record + 52, static_cast<uint16_t>(cell));
  // Three different angles are stored so that a pose which takes them in the wrong order cannot
  // match, and x names the record.
  b.put_placement(record, 100.0f + static_cast<float>(n), 1.0f, -50.0f, 0x0400, 0x2000, 0x0800);
  b.put32(0x501368, record + 128);
  return record;
}

// All records are in 0x99, far from the camera, so the order of the models follows the order of
// the records. Each type keeps its model descriptors at other offsets, and a record of an unknown
// type adds nothing.
TEST(qd_draw_distance, the_four_trackside_types_and_their_poses) {
  course_board b;
  b.use_scenery_table();
  const uint32_t plain = put_trackside(b, 0, 0xffacf0, 0x99);
  b.put32(plain + 24, b.descriptor(1, 0x401, 0x45000));
  const uint32_t raised = put_trackside(b, 1, 0xffcc7d, 0x99);
  b.put32(raised + 76, b.descriptor(2, 0x402, 0x45000));
  b.put_float(raised + 94, 3.0f);
  b.put_float(raised + 103, 0.25f);
  const uint32_t two_part = put_trackside(b, 2, 0xffd2d8, 0x99);
  b.put32(two_part + 68, b.descriptor(3, 0x403, 0x45000));
  b.put32(two_part + 24, b.descriptor(4, 0x404, 0x45000));
  b.put_float(two_part + 76, 6.0f);
  const uint32_t cows = put_trackside(b, 3, 0xffc380, 0x99);
  b.put8(cows + 90, 3);
  b.put8(cows + 91, 0);        // (0 - 1) mod 256: the largest size
  // The word 0x0015 selects entry 5 of the table, so its 0x10 bit takes no part in the choice.
  b.put16(cows + 74, 0x0015);  // model 5
  b.put32(0xfd9503 + 4 * 5, b.descriptor(5, 0x405, 0x45000));
  put_trackside(b, 4, 0x123456, 0x99);  // no trackside type
  b.list_scenery({}, 0x44);
  const std::vector<game::extra_model> models = b.scenery_word(0x44);
  ASSERT_EQ(polygons_of(models),
            (std::vector<uint32_t>{0x401, 0x402, 0x403, 0x404, 0x405, 0x405, 0x405}));
  std::vector<uint64_t> anchors;
  for (const game::extra_model& m : models) anchors.push_back(m.anchor);
  // The two-part object numbers its parts 1 and 2 and leaves 0 unused, whereas the cows count from
  // 0.
  EXPECT_EQ(anchors, (std::vector<uint64_t>{uint64_t{plain} << 2, uint64_t{raised} << 2,
                                            (uint64_t{two_part} << 2) + 1,
                                            (uint64_t{two_part} << 2) + 2, uint64_t{cows} << 2,
                                            (uint64_t{cows} << 2) + 1, (uint64_t{cows} << 2) + 2}));

  // The plain object ignores the first two stored angles and uses only the third, 0x0800, in the
  // second place of the pose. The raised one uses all three.
  qd_test::reference_pose p = qd_test::angles_pose(0, 0x0800, 0);
  p.translation = {100.0f, 1.0f, -50.0f};
  qd_test::expect_pose(models[0], p, "plain");
  p = qd_test::angles_pose(0x2000, 0x0400, 0x0800);
  // Two offsets add up here: 3 units straight up from offset 94, then 0.25 along the object's own
  // tilted up axis from offset 103.
  p.translation = glm::vec3(101.0f, 1.0f + 3.0f, -50.0f) + 0.25f * p.row(1);
  qd_test::expect_pose(models[1], p, "raised");
  // The first part turns by the heading only. The second also takes the angle 0x0800, but is
  // placed along the first part's axes: 6 up, from offset 76, and 0.2 back.
  qd_test::reference_pose a = qd_test::angles_pose(0x2000, 0, 0);
  a.translation = {102.0f, 1.0f, -50.0f};
  qd_test::expect_pose(models[2], a, "two-part A");
  qd_test::reference_pose b_pose = qd_test::angles_pose(0x2000, 0, 0x0800);
  b_pose.translation = a.translation + 6.0f * a.row(1) - 0.2f * a.row(2);
  qd_test::expect_pose(models[3], b_pose, "two-part B");
  const qd_test::reference_pose cow = qd_test::angles_pose(0x2000 + 0x8000, 0x0400, 0);
  // The three angles lie about 0x5555 apart modulo 0x10000, a third of a turn, so the cows stand
  // evenly on a circle of radius 2 round the record's position. All of them face the same way.
  const int32_t spread[3] = {0xd556, 0x2aaa, 0x8000};
  for (int n = 0; n < 3; ++n) {
    qd_test::reference_pose want = cow;
    want.translation = glm::vec3(103.0f, 1.0f, -50.0f) +
                       2.0f * glm::vec3(std::sin(qd_test::radians(-0x2000 - spread[n])), 0.0f,
                                        std::cos(qd_test::radians(-0x2000 - spread[n])));
    // The size is applied to the third cow alone. Here the byte 0 becomes 255 and the factor (255
    // + 76.5) / 331.5 is exactly 1, so the largest size leaves the model as it is.
    if (n == 2) want.rotation *= (255.0f + 76.5f) / 331.5f;
    qd_test::expect_pose(models[4 + n], want, "cow");
  }
}

// The four near records give polygons 0x410 to 0x413 by type. Only 0x411 and 0x412 may appear, the
// latter twice because both parts of that object share a descriptor.
TEST(qd_draw_distance, the_arcade_distance_adds_only_the_two_nearer_trackside_types_unmasked) {
  course_board b;
  b.use_scenery_table();
  qd::set_draw_distance(b.machine, false);
  b.machine.set_look_back(true);
  const uint32_t types[] = {0xffacf0, 0xffcc7d, 0xffd2d8, 0xffc380};
  for (int n = 0; n < 4; ++n) {
    const uint32_t record = put_trackside(b, n, types[n], 0x45);
    // The model is written at all the offsets the types use, so a type that is missing from the
    // result was left out by the rule and not for want of a model. Poses are not compared in this
    // test.
    for (uint32_t offset : {24u, 68u, 76u})
      b.put32(record + offset, b.descriptor(n, 0x410 + n, 0x45000));
    b.put8(record + 90, 1);
    b.put32(0xfd9503, b.descriptor(n, 0x410 + n, 0x45000));
  }
  put_trackside(b, 4, 0xffcc7d, 0x99);  // far
  b.put32(qd_test::trackside_first + 128 * 4 + 76, b.descriptor(9, 0x419, 0x45000));
  // This record is of an accepted type and in a near cell, so the mask bit is the only thing that
  // keeps it out.
  const uint32_t masked = put_trackside(b, 5, 0xffcc7d, 0x46);
  b.put32(masked + 76, b.descriptor(10, 0x41a, 0x45000));
  b.set_mask_bit(0x501ac0, 0x46);
  b.list_scenery({}, 0x44);
  EXPECT_EQ(polygons_of(b.scenery_word(0x44)), (std::vector<uint32_t>{0x411, 0x412, 0x412}));
}

// A single cow stands on the record's position, without the 2 unit offset that a group of three
// gets. Size byte 1 becomes 0, giving the smallest factor, 76.5 / 331.5 or about 0.23.
TEST(qd_draw_distance, one_cow_stands_at_the_base_pose_scaled_by_its_size) {
  course_board b;
  b.use_scenery_table();
  const uint32_t cows = put_trackside(b, 0, 0xffc380, 0x44);
  b.put8(cows + 90, 1);
  b.put8(cows + 91, 1);  // size 0
  b.put32(0xfd9503, b.descriptor(0, 0x405, 0x45000));
  b.list_scenery({}, 0x44);
  const std::vector<game::extra_model> models = b.scenery_word(0x44);
  ASSERT_EQ(models.size(), 1u);
  qd_test::reference_pose want = qd_test::angles_pose(0xa000, 0x0400, 0);
  want.rotation *= 76.5f / 331.5f;
  want.translation = {100.0f, 1.0f, -50.0f};
  qd_test::expect_pose(models[0], want, "one cow");
}

TEST(qd_draw_distance, budget_and_detail_filters) {
  struct case_ {
    uint32_t pc, returning;
    bool lod, extended, look_back, free_camera, pending;
    uint32_t result;  // 1: the value read, unchanged
  };
  // The hook is handed the value 1, so a result of 1 means it was passed through. The unlimited
  // value is the largest signed number, as the game's counter is compared signed.
  constexpr uint32_t unchanged = 1, unlimited = 0x7fffffff;
  // With full detail the place of the read decides, and 0xff848a counts as well when it returns to
  // 0xffd72b. With the game's level of detail the return address matters too: 0xff846f is lifted
  // only while a list is pending, the others only at the extended distance or under the rear view
  // without the free camera.
  const case_ cases[] = {
      {0xff5e33, 0, false, false, false, false, false, unlimited},
      {0xff84a2, 0, false, false, false, false, false, unlimited},
      {0xff848a, 0xffd72b, false, true, false, false, false, unlimited},
      {0xff8400, 0xffd72b, false, true, false, false, false, unchanged},
      {0xff5e33, 0xffd72b, true, true, false, false, false, unchanged},
      {0xff84a2, 0xff846f, true, true, false, false, true, unlimited},
      {0xff84a2, 0xff846f, true, true, false, false, false, unchanged},
      {0xff848a, 0xff846f, true, true, false, false, true, unchanged},
      {0xff848a, 0xffd72b, true, true, false, false, false, unlimited},
      {0xff84a2, 0xffb254, true, true, false, false, false, unlimited},
      {0xff84a2, 0xffcec9, true, true, false, false, false, unlimited},
      {0xff84a2, 0xffb81c, true, false, true, false, false, unlimited},
      {0xff84a2, 0xffb81c, true, false, true, true, false, unchanged},
      {0xff84a2, 0xffb81c, true, false, false, false, false, unchanged},
      {0xff84a2, 0xff1234, true, true, false, false, false, unchanged},
  };
  for (const case_& c : cases) {
    course_board b;
    qd::set_lod(b.machine, c.lod);
    qd::set_draw_distance(b.machine, c.extended);
    // The flag is set directly, because only its effect on the filter is tested and no list is
    // needed.
    b.state().scenery_pending = c.pending;
    b.machine.set_free_camera_mode(c.free_camera);
    b.machine.set_look_back(c.look_back);
    b.at(c.pc, c.returning);
    const uint32_t got = b.hooks().filter_read32(c.pc, 0x5011b0, 1);
    EXPECT_EQ(got, c.result) << std::hex << c.pc << " " << c.returning << " lod " << c.lod;
  }
  struct copro_case {
    uint32_t pc;
    bool lod;
    uint32_t result;
  };
  // As floats, 0x3f800000 is 1.0 and 0xbf800000 is -1.0. The value is replaced only at the two
  // exact read addresses and only at full detail; 0xff0d3c is one past the second and leaves it
  // alone.
  for (const copro_case& c :
       {copro_case{0xfefbf5, false, 0xbf800000}, copro_case{0xff0d3b, false, 0xbf800000},
        copro_case{0xfefbf5, true, 0x3f800000}, copro_case{0xff0d3c, false, 0x3f800000}}) {
    course_board b;
    qd::set_lod(b.machine, c.lod);
    EXPECT_EQ(b.hooks().filter_copro_read(c.pc, 0x3f800000), c.result) << std::hex << c.pc;
  }
}

TEST(qd_draw_distance, the_skip_flag_leaves_the_games_own_trackside_objects_to_the_pass) {
  struct case_ {
    uint32_t object, type, size;
    bool extended, hidden;
  };
  // The records run from 0x407900 to 0x40ff80, the last that fits before 0x410000, which is
  // already outside. An object of size 0 stays visible, as do those of another type or at the
  // arcade distance, where the game's own must remain.
  const case_ cases[] = {
      {0x407900, 0xffacf0, 4, true, true},   {0x40ff80, 0xffc380, 4, true, true},
      {0x407a00, 0xffcc7d, 4, true, true},   {0x407a00, 0xffd2d8, 4, true, true},
      {0x407a00, 0xffd2d8, 4, false, false}, {0x407a00, 0xffd2d8, 0, true, false},
      {0x407a00, 0xffaab5, 4, true, false},  {0x410000, 0xffacf0, 4, true, false},
  };
  for (const case_& c : cases) {
    course_board b;
    qd::set_draw_distance(b.machine, c.extended);
    // The address 0x410000 is past the records, so no type is written there; the hook has to
    // refuse it by its address.
    if (c.object < 0x410000) b.put32(c.object + 10, c.type);
    const game::object_hooks hooks =
        b.hooks().draw_object(c.object, 0x40000, 0x100, c.size, nullptr);
    EXPECT_EQ(hooks.hidden, c.hidden ? 1 : 0) << std::hex << c.object << " " << c.type;
  }
}

// Broken game data: each message is printed once on the machine's log, the
// hook gives its neutral answer, and the game goes on.
TEST(qd_draw_distance, each_message_of_bad_game_data_once_with_a_neutral_answer) {
  struct case_ {
    const char* message;
    std::function<void(course_board&)> break_it;
    bool at_watch;  // the fault is met by the watch (else by the pass)
  };
  // Messages give cells in decimal and records and addresses in hex, so cell 0x44 is printed as 68
  // and 0x99 as 153. The break steps run after a valid frame and rival car 1 are set up, and each
  // spoils only what its message names.
  const std::vector<case_> cases = {
      {"QD draw distance: invalid scenery count 26", [](course_board& b) { b.put8(0x501cc0, 26); },
       true},
      {"QD draw distance: duplicate scenery cell 68",
       [](course_board& b) {
         b.put8(0x501cc0, 2);
         // The first listed cell, at 0x501cc1, is already 0x44, so this makes the second a repeat
         // of it.
         b.put8(0x501cc2, 0x44);
       },
       true},
      {"QD draw distance: invalid camera cell 256", [](course_board& b) { b.set_reg(21, 256); },
       true},
      {"QD draw distance: invalid scenery ROM address 00400000",
       [](course_board& b) { b.put32(0x501948, 0x400000); }, false},
      {"QD draw distance: invalid scenery ROM address 00fffe00",
       [](course_board& b) { b.put32(0x501948, 0xfffe00); }, false},
      {"QD draw distance: invalid scenery polygon 00004000 in cell 68",
       [](course_board& b) {
         b.put_cell(0x44, {{0x4000, 0, 1}});
       },
       false},
      {"QD draw distance: unterminated scenery cell 153",
       [](course_board& b) {
         // Points the cell at 4096 entries of 12 bytes, none with the polygon 0 that ends a list.
         // The reader must give up by itself instead of running on through the ROM.
         b.put32(qd_test::scenery_table + 4 * 0x99, 0x120000);
         for (uint32_t n = 0; n < 4096; ++n) b.put32(0x120000 + 12 * n, 0x100);
       },
       false},
      {"QD draw distance: invalid anchor cell 256", [](course_board& b) { b.set_reg(22, 256); },
       false},
      {"QD draw distance: invalid car cell 300 for record 400f80",
       [](course_board& b) { put_rival(b, 1, 300); }, false},
      {"QD draw distance: non-finite pose for record 400f80",
       [](course_board& b) { b.put_float(course_board::car(1) + 0x22, INFINITY); }, false},
      {"QD draw distance: invalid car polygon 00000000 for record 400f80",
       [](course_board& b) { b.put_descriptor(0x2e06a0, 0, 0); }, false},
      {"QD draw distance: invalid car polygon 00004000 for record 400f80",
       [](course_board& b) { b.put_descriptor(0x2e06a0, 0x4000, 0); }, false},
      {"QD draw distance: invalid scenery ROM address 00500000",
       [](course_board& b) { b.put32(course_board::car(1) + 0xac, 0x500000); }, false},
      {"QD draw distance: invalid scenery records end 407904",
       [](course_board& b) { b.put32(0x501368, 0x407904); }, false},
      {"QD draw distance: invalid scenery records end 410080",
       [](course_board& b) { b.put32(0x501368, 0x410080); }, false},
      {"QD draw distance: invalid trackside object cell 256",
       [](course_board& b) { put_trackside(b, 0, 0xffcc7d, 256); }, false},
      {"QD draw distance: invalid cow count 4 for record 407900",
       [](course_board& b) {
         b.put8(put_trackside(b, 0, 0xffc380, 0x44) + 90, 4);
         // The cow model is valid, so the count of 4 is the only thing wrong with this record.
         b.put32(0xfd9503, b.descriptor(0, 0x405, 0x45000));
       },
       false},
  };
  for (const case_& c : cases) {
    course_board b;
    one_entry_per_cell(b);
    b.set_phase(20);
    put_rival(b, 1, 0x44);
    b.put8(0x501cc0, 1);
    b.put8(0x501cc1, 0x44);
    b.at(0xff7dc5);
    b.set_reg(21, 0x44);
    b.set_reg(22, 0x44);
    log_capture log;
    {
      log_scope scope(log.record());
      // Must come after the setup, which would otherwise write the good values back over the
      // broken ones.
      c.break_it(b);
      // The second round meets the same fault again, which is what shows that the message is
      // printed once and not once per frame.
      for (int repeat = 0; repeat < 2; ++repeat) {
        // Refilled on each round, because a watch that accepts the list moves these tests away,
        // while one that refuses it must leave them in place.
        b.state().cell_checks = {{0x40c000, 0}};
        b.at(0xff7dc5);
        b.hooks().on_watch_write(0x00ff);
        if (c.at_watch) {
          // Nothing marked: no list pending, the mask tests kept.
          EXPECT_EQ(b.state().scenery_pending, 0) << c.message;
          EXPECT_TRUE(b.state().near_cells.none()) << c.message;
          EXPECT_EQ(b.state().cell_checks.size(), 1u) << c.message;
          continue;
        }
        // For the faults of the pass, the watch must still accept the list; otherwise the empty
        // answer below would prove nothing about the pass.
        ASSERT_EQ(b.state().scenery_pending, 1) << c.message;
        b.at(0xff8500, 0xff846f);
        uint32_t word = 4;
        // One bad item empties the whole answer, even though the other cells are good: the pass
        // adds everything or nothing.
        EXPECT_TRUE(b.hooks().annotate_list_word(word).empty()) << c.message;
      }
    }
    EXPECT_EQ(log.text(), std::string(c.message) + "\n");
  }
}

// The address 0x400d01 does not fall on a car record. Were it marked as drawn, the draw mask would
// stop deciding for the rival cars, so the flag has to stay 0.
TEST(qd_draw_distance, a_drawn_car_that_is_no_car_record_is_told_once_and_marks_nothing) {
  course_board b;
  log_capture log;
  {
    log_scope scope(log.record());
    for (int repeat = 0; repeat < 2; ++repeat) {
      b.at(0xff8500, 0xfefca4);
      b.set_reg(19, 0x400d01);
      uint32_t word = 0;
      EXPECT_TRUE(b.hooks().annotate_list_word(word).empty());
    }
  }
  EXPECT_EQ(log.text(), "QD draw distance: invalid drawn car record 400d01\n");
  EXPECT_EQ(b.state().any_drawn_car, 0);
}

}  // namespace
