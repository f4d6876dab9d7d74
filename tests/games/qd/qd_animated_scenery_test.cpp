// Animated scenery and the course-cell masks: the mask tests the game's
// routines make (recorded through the 32-bit read filter), the objects the
// pass builds from them per routine (the palm with its own light, the gated
// routines), the car visibility list, and their messages for bad game data.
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

// The address of the record, 0x40c000 in the log messages below. Tests write its fields at byte
// offsets and pass it in register 25.
constexpr uint32_t record = qd_test::animated_records;
constexpr uint32_t model_table = 0x208000;  // 128 descriptor addresses
// The view the palm's record points to through its word at +14. Its light is the three floats at
// +16, +20 and +24.
constexpr uint32_t palm_view = 0x520000;

// The polygon of the descriptor at a fixed model address.
uint32_t fixed_polygon(uint32_t address) {
  // Takes address bits 4 to 11, so 0x2e0110 gives 0x511 and 0x2e04e0 gives 0x54e. The nine fixed
  // models get nine different numbers, all below the 0x600 and 0x700 used for the record's own
  // models, so a polygon number alone tells which model was drawn.
  return 0x500 + ((address >> 4) & 0xff);
}

// An animated record of a routine at cell 0x44, position (5, 6, 7), angles
// 44 = 0x1000, 42 = 0x0400, 46 = 0x0800, frame byte 3; its models: word 24 a
// descriptor of polygon 0x600, or for the table routines the model table
// (entry n polygon 0x700 + n); and every fixed model of the routines.
void put_animated(course_board& b, uint32_t routine) {
  b.put32(record + 10, routine);
  b.put16(record + 52, 0x44);
  b.put_placement(record, 5.0f, 6.0f, 7.0f, 0x0400, 0x1000, 0x0800);
  // The table index is this byte less one: 3 picks entry 2, which is why the table routines are
  // expected to draw polygon 0x702.
  b.put8(record + 28, 3);
  for (uint32_t n = 0; n < 128; ++n)
    b.put32(model_table + 4 * n, b.descriptor(n, 0x700 + n, 0x46000));
  // These four routines read word 24 as the address of a table of descriptors; the other routines
  // tested here read it as the address of one descriptor.
  const bool table =
      routine == 0xffb0dc || routine == 0xffc1a3 || routine == 0xffbf6c || routine == 0xffdc3e;
  // Descriptor 200 lies outside the 0 to 127 taken by the table entries, so writing it leaves them
  // alone.
  b.put32(record + 24, table ? model_table : b.descriptor(200, 0x600, 0x46000));
  for (uint32_t address : {0x2e00e0u, 0x2e0110u, 0x2e0130u, 0x2e0140u, 0x2e0150u, 0x2e0170u,
                           0x2e0180u, 0x2e01c0u, 0x2e04e0u})
    b.put_descriptor(address, fixed_polygon(address), 0x47000);
  // Positions that sit at fixed program addresses and not in the record. All four get the same
  // values, so the pose test can tell a fixed place from the record's (5, 6, 7), but not one fixed
  // place from another.
  for (uint32_t place : {0xffd73au, 0xffd8e3u, 0xffda78u, 0xffdbdeu}) {
    b.put_float(place, 50.0f);
    b.put_float(place + 4, 60.0f);
    b.put_float(place + 8, 70.0f);
  }
  b.put32(record + 14, palm_view);
  // The three values are exact in binary floating point, so the palm test can compare the light
  // with plain equality.
  b.put_float(palm_view + 16, 0.5f);
  b.put_float(palm_view + 20, -1.0f);
  b.put_float(palm_view + 24, 0.25f);
}

// The routine's mask test as the game makes it (its bit read as `bit`), the
// next scenery list, and the pass at the scenery routine.
std::vector<game::extra_model> animated_pass(course_board& b, uint32_t routine, uint32_t mask,
                                             uint8_t bit = 0) {
  b.use_scenery_table();
  // The filter learns which record is being tested from register 25, so it must be set before the
  // read.
  b.set_reg(25, record);
  // The mask test sits 15 bytes into each routine: 0xffaab5 makes its test at 0xffaac4.
  b.at(routine + 15);
  // A mask holds 32 cells a word. Cell 0x44 is 68, so its bit is bit 4 of word 2, at mask + 8.
  const uint32_t word = mask + 4 * (0x44 / 32);
  // The filter only records: the value read must come back unchanged. Setting or clearing the
  // whole word makes the cell's bit equal `bit` without working out its position.
  EXPECT_EQ(b.hooks().filter_read32(routine + 15, word, bit ? 0xffffffffu : 0u),
            bit ? 0xffffffffu : 0u);
  b.list_scenery({}, 0x44);
  return b.scenery_word(0x44);
}

TEST(qd_animated_scenery, mask_tests_are_kept_only_at_the_routines_word_for_the_cell) {
  struct case_ {
    const char* what;
    uint32_t pc, address, cell;
    bool kept;
  };
  // 0xffaab5 tests the draw mask; cell 0x45 is bit 5 of its third word.
  const case_ cases[] = {
      {"its word", 0xffaac4, 0x501ac8, 0x45, true},
      {"another word", 0xffaac4, 0x501acc, 0x45, false},
      {"the other mask", 0xffaac4, 0x501aa8, 0x45, false},
      {"another instruction", 0xffaac5, 0x501ac8, 0x45, false},
      {"a cell above 255", 0xffaac4, 0x501ac8, 0x145, false},
      {"the game mask's routine", 0xffabe0, 0x501aa8, 0x45, true},
  };
  // A new board for each case, so a test kept by one case cannot be counted in the next.
  for (const case_& c : cases) {
    course_board b;
    b.put16(record + 52, static_cast<uint16_t>(c.cell));
    b.set_reg(25, record);
    b.at(c.pc);
    // The value is handed back as it was even when the test is not kept. 0x20 is bit 5, the bit of
    // cell 0x45, so a kept test has bit 1.
    EXPECT_EQ(b.hooks().filter_read32(c.pc, c.address, 0x20), 0x20u) << c.what;
    const std::vector<qd::cell_check> want =
        c.kept ? std::vector<qd::cell_check>{{record, 1}} : std::vector<qd::cell_check>{};
    EXPECT_EQ(b.state().cell_checks, want) << c.what;
  }
  // At most 4096 a frame: the 4097th is dropped.
  course_board b;
  b.put16(record + 52, 0x45);
  b.set_reg(25, record);
  b.at(0xffaac4);
  // The first 4096 reads have the cell's bit set and the last has it clear. A final bit of 1
  // therefore shows that the extra test was dropped and did not replace the last one kept.
  for (int n = 0; n < 4097; ++n) b.hooks().filter_read32(0xffaac4, 0x501ac8, n == 4096 ? 0 : 0x20);
  ASSERT_EQ(b.state().cell_checks.size(), 4096u);
  EXPECT_EQ(b.state().cell_checks.back().bit, 1);
}

TEST(qd_animated_scenery, each_routine_adds_its_parts) {
  struct case_ {
    uint32_t routine, mask;
    std::vector<uint32_t> polygons;
    bool default_light;
  };
  // The first words of the two masks. They are 0x20 bytes apart, which is eight words or 256 cells
  // each.
  const uint32_t draw = 0x501ac0, game = 0x501aa0;
  const std::vector<case_> cases = {
      {0xffaab5, draw, {0x600}, false},
      {0xffabd1, game, {0x600}, false},
      {0xffb56f, game, {0x600}, false},
      {0xffb66a, draw, {0x600}, false},
      {0xffb0dc, draw, {0x702}, true},
      {0xffb75a, draw, {0x600, fixed_polygon(0x2e00e0)}, false},
      {0xffc1a3, game, {fixed_polygon(0x2e01c0), 0x702}, false},
      {0xffd0d3, draw, {0x600}, true},
      {0xffd635, game, {0x600}, false},
      {0xffd76b, game, {0x600, fixed_polygon(0x2e0110)}, false},
      {0xffd919,
       game,
       {fixed_polygon(0x2e0130), fixed_polygon(0x2e0140), fixed_polygon(0x2e0150)},
       false},
      {0xffdaab, game, {0x600, fixed_polygon(0x2e0170), fixed_polygon(0x2e0180)}, false},
      {0xffbf6c,
       game,
       {0x700, 0x701, 0x702, 0x703, 0x704, 0x705, 0x706, 0x707, 0x708, 0x709},
       false},
  };
  for (const case_& c : cases) {
    course_board b;
    put_animated(b, c.routine);
    // Opens the gate byte for every routine; with 0 here, 0xffd919 adds nothing, as the test of
    // what is left out shows.
    b.put8(0x501a35, 1);
    const std::vector<game::extra_model> models = animated_pass(b, c.routine, c.mask);
    std::vector<uint32_t> polygons;
    for (size_t n = 0; n < models.size(); ++n) {
      polygons.push_back(models[n].polygon);
      // The anchor is the record's address times four plus the part's number, so the parts of
      // record 0x40c000 count up from 0x1030000. The order of the parts matters for this reason as
      // well as for the polygon list.
      EXPECT_EQ(models[n].anchor, (uint64_t{record} << 2) + n) << std::hex << c.routine;
      EXPECT_EQ(models[n].object_number, record);
      // The default light is looked for on the last part alone; the parts before it must carry
      // none.
      const bool lit = c.default_light && n + 1 == models.size();
      EXPECT_EQ(models[n].has_light, lit ? 1 : 0) << std::hex << c.routine;
      if (lit) {
        EXPECT_EQ(models[n].light, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
      }
    }
    EXPECT_EQ(polygons, c.polygons) << std::hex << c.routine;
    // The pass uses the tests once.
    EXPECT_TRUE(b.state().previous_cell_checks.empty());
  }
}

TEST(qd_animated_scenery, poses_of_the_base_the_fixed_places_the_arm_and_the_doubled_turn) {
  const glm::vec3 position(5.0f, 6.0f, 7.0f);
  {
    course_board b;
    put_animated(b, 0xffaab5);
    const auto models = animated_pass(b, 0xffaab5, 0x501ac0);
    ASSERT_EQ(models.size(), 1u);
    // The arguments are the angles at 44, 42 and 46 in that order. The base turns by the first
    // alone, though the record has all three set.
    qd_test::reference_pose want = qd_test::angles_pose(0x1000, 0, 0);
    want.translation = position;
    qd_test::expect_pose(models[0], want, "base");
  }
  {
    course_board b;
    put_animated(b, 0xffd635);
    b.put8(0x501a35, 1);
    const auto models = animated_pass(b, 0xffd635, 0x501aa0);
    ASSERT_EQ(models.size(), 1u);
    qd_test::reference_pose want = qd_test::angles_pose(0x1000, 0, 0);
    // The turn still comes from the record, but the position is replaced by the floats at the
    // fixed program address.
    want.translation = {50.0f, 60.0f, 70.0f};
    qd_test::expect_pose(models[0], want, "fixed place");
  }
  {
    course_board b;
    put_animated(b, 0xffb75a);
    const auto models = animated_pass(b, 0xffb75a, 0x501ac0);
    ASSERT_EQ(models.size(), 2u);
    const qd_test::reference_pose base = qd_test::angles_pose(0x1000, 0, 0);
    qd_test::reference_pose want = qd_test::angles_pose(0x1000, 0, 0x0800);
    // The arm's offset is measured along rows 1 and 2 of the base's rotation, before the arm's own
    // turn by angle 46. Using the arm's turned rows here would put it in another place.
    want.translation = position + 11.54f * base.row(1) - 4.44f * base.row(2);
    qd_test::expect_pose(models[1], want, "arm");
  }
  {
    course_board b;
    put_animated(b, 0xffd0d3);
    const auto models = animated_pass(b, 0xffd0d3, 0x501ac0);
    ASSERT_EQ(models.size(), 1u);
    qd_test::reference_pose want = qd_test::angles_pose(0x1000, 0x0400, 0x0800);
    // Every entry of the rotation matrix is doubled, not the angles, so the model comes out twice
    // as large. The translation is set afterwards and stays as the record has it.
    want.rotation *= 2.0f;
    want.translation = position;
    qd_test::expect_pose(models[0], want, "doubled");
  }
}

TEST(qd_animated_scenery, the_palm_and_its_own_light) {
  for (bool leaves : {false, true}) {
    course_board b;
    put_animated(b, 0xffdc3e);
    // A byte of 2 adds three copies of the leaf model after the table model; 0 leaves the table
    // model by itself.
    b.put8(record + 54, leaves ? 2 : 0);
    const auto models = animated_pass(b, 0xffdc3e, 0x501ac0);
    std::vector<uint32_t> polygons;
    for (const game::extra_model& m : models) {
      polygons.push_back(m.polygon);
      // Each part of the palm carries the light read from its view, unlike the default light of
      // the other routines, which sits on the last part.
      EXPECT_EQ(m.has_light, 1);
      EXPECT_EQ(m.light, (std::array<float, 3>{0.5f, -1.0f, 0.25f}));
    }
    const uint32_t leaf = fixed_polygon(0x2e04e0);
    const std::vector<uint32_t> want =
        leaves ? std::vector<uint32_t>{0x702, leaf, leaf, leaf} : std::vector<uint32_t>{0x702};
    EXPECT_EQ(polygons, want);
  }
  // The table index wraps: a frame byte of 0 is the last of 128 entries for
  // the palm, of 32 for the other table routine.
  struct case_ {
    uint32_t routine, polygon;
  };
  // The index is the byte less one, cut to the table's size: 0 becomes 127 for the palm, giving
  // 0x700 + 0x7f, and 31 for the other routine, giving 0x700 + 0x1f.
  for (const case_& c : {case_{0xffdc3e, 0x77f}, case_{0xffb0dc, 0x71f}}) {
    course_board b;
    put_animated(b, c.routine);
    b.put8(record + 28, 0);
    const auto models = animated_pass(b, c.routine, 0x501ac0);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].polygon, c.polygon);
  }
}

TEST(qd_animated_scenery, what_the_pass_leaves_out) {
  struct case_ {
    const char* what;
    uint32_t routine, mask;
    uint8_t bit, gate;
    bool extended;
    uint32_t cell;
    bool drawn;
  };
  const case_ cases[] = {
      {"drawn by the game", 0xffaab5, 0x501ac0, 1, 0, true, 0x44, false},
      {"gated", 0xffd919, 0x501aa0, 0, 0, true, 0x44, false},
      {"gate open", 0xffd919, 0x501aa0, 0, 1, true, 0x44, true},
      {"far at the arcade distance", 0xffaab5, 0x501ac0, 0, 0, false, 0x99, false},
      {"near at the arcade distance", 0xffaab5, 0x501ac0, 0, 0, false, 0x45, true},
  };
  for (const case_& c : cases) {
    course_board b;
    put_animated(b, c.routine);
    b.put8(0x501a35, c.gate);
    // Set before the mask test is made, because setting the distance also empties the tests held
    // from before.
    qd::set_draw_distance(b.machine, c.extended);
    b.machine.set_look_back(true);
    // The test is made at the record's cell; the record moves to `cell` after it.
    b.set_reg(25, record);
    b.at(c.routine + 15);
    // The word at +8 and bit 0x10 belong to cell 0x44, where the record still stands at this
    // moment.
    b.hooks().filter_read32(c.routine + 15, c.mask + 8, c.bit ? 0x10 : 0);
    b.put16(record + 52, static_cast<uint16_t>(c.cell));
    b.use_scenery_table();
    // The view is from cell 0x44, so at the arcade distance a record moved to 0x45 is drawn and
    // one moved to 0x99 is not. The pass thus judges by the cell the record has now, not the one
    // it was tested at.
    b.list_scenery({}, 0x44);
    EXPECT_EQ(!b.scenery_word(0x44).empty(), c.drawn) << c.what;
  }
  // A new draw distance forgets the tests.
  course_board b;
  b.state().previous_cell_checks = {{record, 0}};
  qd::set_draw_distance(b.machine, true);
  EXPECT_TRUE(b.state().previous_cell_checks.empty());
}

TEST(qd_animated_scenery, the_car_visibility_list) {
  course_board b;
  b.set_phase(20);
  b.put_car(0, 0x44, 1.0f, 2.0f, 3.0f);
  b.put_car(3, 0x45, 4.0f, 5.0f, 6.0f);
  b.put_car(8, 0x46, 7.0f, 8.0f, 9.0f);  // not among the first eight
  // Marks cell 0x45 as drawn by the game. The flag is the opposite of this bit, so car 3 gets 0
  // while car 0, in cell 0x44 with a clear bit, gets 1.
  b.set_mask_bit(0x501ac0, 0x45);
  // Car 5 was never placed, yet asking about it gives the list: the argument has to be the address
  // of one of the first eight records, and the answer holds the cars that are present.
  const auto list = b.hooks().object_visibility(course_board::car(5));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, course_board::car(0));
  EXPECT_EQ(list[0].position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(list[0].flag, 1);
  EXPECT_EQ(list[1].id, course_board::car(3));
  EXPECT_EQ(list[1].flag, 0);
  EXPECT_TRUE(b.hooks().object_visibility(0x402100).empty());  // the ninth record
  // One byte past the start of the first record: an address inside a record is not accepted as the
  // record.
  EXPECT_TRUE(b.hooks().object_visibility(0x400d01).empty());
  // The list depends on the game's phase: 16 gives none, while 20 and 3 both give the two cars.
  b.set_phase(16);
  EXPECT_TRUE(b.hooks().object_visibility(course_board::car(0)).empty());
  b.set_phase(3);
  EXPECT_EQ(b.hooks().object_visibility(course_board::car(0)).size(), 2u);
}

TEST(qd_animated_scenery, each_message_of_bad_game_data_once_with_a_neutral_answer) {
  struct case_ {
    const char* message;
    uint32_t routine, mask;
    std::function<void(course_board&)> break_it;
  };
  // The second palm view fails by its end: 0x53ffe8 + 24 puts the last float at 0x540000. The
  // lights fail in three ways: a zero vector has no direction, NAN is not a number, and 3e38 fits
  // a float but its square does not, so the length overflows.
  const std::vector<case_> cases = {
      {"QD draw distance: invalid animated scenery cell 300", 0xffaab5, 0x501ac0,
       [](course_board& b) { b.put16(record + 52, 300); }},
      {"QD draw distance: invalid polygon 00000000 for animated record 40c000", 0xffaab5, 0x501ac0,
       [](course_board& b) { b.put_descriptor(b.word_at(record + 24), 0, 0); }},
      {"QD draw distance: invalid palm view 00400000 for record 40c000", 0xffdc3e, 0x501ac0,
       [](course_board& b) { b.put32(record + 14, 0x400000); }},
      {"QD draw distance: invalid palm view 0053ffe8 for record 40c000", 0xffdc3e, 0x501ac0,
       [](course_board& b) { b.put32(record + 14, 0x53ffe8); }},
      {"QD draw distance: invalid palm light for record 40c000", 0xffdc3e, 0x501ac0,
       [](course_board& b) {
         b.put_float(palm_view + 20, 0.0f);
         b.put_float(palm_view + 16, 0.0f);
         b.put_float(palm_view + 24, 0.0f);
       }},
      {"QD draw distance: invalid palm light for record 40c000", 0xffdc3e, 0x501ac0,
       [](course_board& b) { b.put_float(palm_view + 16, NAN); }},
      {"QD draw distance: invalid palm light for record 40c000", 0xffdc3e, 0x501ac0,
       [](course_board& b) { b.put_float(palm_view + 16, 3e38f); }},
  };
  for (const case_& c : cases) {
    course_board b;
    put_animated(b, c.routine);
    const uint32_t mask = c.mask;
    log_capture log;
    {
      log_scope scope(log.record());
      // The second round meets the same bad data, and the log must still hold a single line.
      for (int repeat = 0; repeat < 2; ++repeat) {
        // Puts back the valid cell, since the first case leaves 300 there and a test at a cell
        // above 255 is not kept. Without this the second round would never reach the check.
        b.put16(record + 52, 0x44);
        b.set_reg(25, record);
        b.at(c.routine + 15);
        b.hooks().filter_read32(c.routine + 15, mask + 8, 0);
        // The data is broken after the mask test, so the test is kept and the pass itself has to
        // find the fault.
        c.break_it(b);
        b.use_scenery_table();
        b.list_scenery({}, 0x44);
        EXPECT_TRUE(b.scenery_word(0x44).empty()) << c.message;
      }
    }
    EXPECT_EQ(log.text(), std::string(c.message) + "\n");
  }
  struct visibility_case {
    const char* message;
    std::function<void(course_board&)> break_it;
  };
  // 256 is the first value past the last course cell, 255. The field at +0x34 is the same offset
  // 52 that holds the cell in the animated records.
  const std::vector<visibility_case> visibility = {
      {"QD car visibility: invalid course cell 256 for record 400f80",
       [](course_board& b) { b.put16(course_board::car(1) + 0x34, 256); }},
      {"QD car visibility: non-finite position for record 400f80",
       [](course_board& b) { b.put_float(course_board::car(1) + 0x26, NAN); }},
  };
  for (const visibility_case& c : visibility) {
    course_board b;
    b.set_phase(20);
    // Car 0 is valid and is the one asked about, yet the answer is empty: one bad record among the
    // cars drops the whole list, not just its own entry.
    b.put_car(0, 0x44, 1.0f, 2.0f, 3.0f);
    b.put_car(1, 0x44, 1.0f, 2.0f, 3.0f);
    c.break_it(b);
    log_capture log;
    {
      log_scope scope(log.record());
      for (int repeat = 0; repeat < 2; ++repeat)
        EXPECT_TRUE(b.hooks().object_visibility(course_board::car(0)).empty()) << c.message;
    }
    EXPECT_EQ(log.text(), std::string(c.message) + "\n");
  }
}

}  // namespace
