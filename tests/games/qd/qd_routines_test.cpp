// The racing hooks reached from the V60's own bus accesses: small routines at
// the game's addresses make a mask test at a routine + 15 with R25 set, write
// the scenery list at 0xff7dc5, read the polygon budget at 0xff84a2 and write
// display-list words at 0xff8500 called from the car and scenery return
// addresses. The same program runs interpreted and recompiled, with the same
// results.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chips/rec/rec.h"
#include "games/qd/qd.h"
#include "qd_test_board.h"
#include "v60_encoder.h"

namespace qd = game::qd;
using qd_test::course_board;
using v60_test::assembler;
using v60_test::direct;
using v60_test::imm;
using v60_test::ind;
using v60_test::reg;

namespace qd_routines {
namespace {

constexpr uint32_t boot = 0xf80000;
constexpr uint32_t results = 0x530000;  // what the program keeps: the budget it read
constexpr uint32_t record = qd_test::animated_records;
constexpr uint32_t car_list_word = 0x600010;      // display list 0, word 8
constexpr uint32_t scenery_list_word = 0x600020;  // word 16

void place(std::vector<uint8_t>& image, const assembler& code) {
  std::copy(code.bytes().begin(), code.bytes().end(), image.begin() + code.origin());
}

// A call site whose return address is `returning`: it calls the routine
// whose address is in R8, then returns to its caller.
uint32_t call_site_returning_to(std::vector<uint8_t>& image, uint32_t returning) {
  assembler sizing(0);
  sizing.op("jsr", {ind(8)});
  const uint32_t site = returning - static_cast<uint32_t>(sizing.bytes().size());
  assembler call(site);
  call.op("jsr", {ind(8)});
  call.op("rsr");
  place(image, call);
  return site;
}

// Calls `routine` through a call site (R8 set to it first).
void call_through(assembler& main, uint32_t site, uint32_t routine) {
  main.op("mov.w", {imm(routine), reg(8)});
  main.op("jsr", {direct(site)});
}

// The program: a mask test of the animated routine 0xffaab5 (the draw mask's
// word of cell 0x44) for the record in R25; the scenery list (count 1, cell
// 0x44, camera cell 0x44 in R21); a new display list; car 1 drawn; the
// budget read and the scenery word, both from the scenery routine; then it
// keeps the budget it read and idles.
std::vector<uint32_t> write_program(std::vector<uint8_t>& image) {
  assembler reset(0xfffff0);
  reset.op("jmp", {direct(boot)});
  place(image, reset);

  assembler mask_test(0xffaab5 + 15);
  mask_test.op("mov.w", {direct(0x501ac8), reg(6)});
  mask_test.op("rsr");
  place(image, mask_test);
  assembler scenery_list(0xff7dc5);
  scenery_list.op("mov.h", {reg(0), direct(0x501cc0)});
  scenery_list.op("rsr");
  place(image, scenery_list);
  assembler budget(0xff84a2);
  budget.op("mov.w", {direct(0x5011b0), reg(5)});
  budget.op("rsr");
  place(image, budget);
  assembler draw(0xff8500);
  draw.op("mov.h", {reg(0), ind(7)});
  draw.op("rsr");
  place(image, draw);
  const uint32_t scenery_site = call_site_returning_to(image, 0xff846f);
  const uint32_t car_site = call_site_returning_to(image, 0xfefc3c);

  assembler main(boot);
  main.op("mov.w", {imm(0x53f800), reg(31)});
  main.op("mov.w", {imm(record), reg(25)});
  main.op("jsr", {direct(0xffaab5 + 15)});
  main.op("mov.w", {imm(0x44), reg(21)});
  main.op("mov.w", {imm(0x4401), reg(0)});
  main.op("jsr", {direct(0xff7dc5)});
  main.op("mov.w", {imm(0), reg(0)});
  main.op("mov.h", {reg(0), direct(0x600000)});  // word 0: a new list
  main.op("mov.w", {imm(course_board::car(1)), reg(19)});
  main.op("mov.w", {imm(car_list_word), reg(7)});
  call_through(main, car_site, 0xff8500);
  main.op("mov.w", {imm(0x44), reg(22)});
  call_through(main, scenery_site, 0xff84a2);
  main.op("mov.w", {imm(scenery_list_word), reg(7)});
  call_through(main, scenery_site, 0xff8500);
  main.op("mov.w", {reg(5), direct(results)});
  const assembler::label idle = main.new_label();
  main.bind(idle);
  main.branch("br", idle);
  place(image, main);
  return {boot, 0xffaab5 + 15, 0xff7dc5, 0xff84a2, 0xff8500, scenery_site, car_site};
}

// The course the program draws: every cell one entry, rival cars 1 (drawn
// by the game) and 2 at reduced detail, one trackside object and the
// animated record of 0xffaab5, all at cell 0x45.
void lay_course(course_board& b) {
  for (uint32_t cell = 0; cell < 256; ++cell)
    b.put_cell(cell, {{0x100 + cell, 0x40000 + cell, 10}});
  b.set_phase(20);
  b.put32(0x501320, course_board::car(0));
  b.put32(0x5011b0, 1000);
  for (int n : {1, 2}) {
    b.put_car(n, 0x45, 1.0f * n, 0.0f, 0.0f);
    b.put32(course_board::car(n) + 0xa8,
            b.descriptor(static_cast<uint32_t>(n), 0x210 + n, 0x41000));
  }
  const uint32_t trackside = qd_test::trackside_first;
  b.put32(trackside, 0x80000000);
  b.put32(trackside + 10, 0xffcc7d);
  b.put16(trackside + 52, 0x45);
  b.put32(trackside + 76, b.descriptor(10, 0x300, 0x42000));
  b.put32(0x501368, trackside + 128);
  b.put32(record + 10, 0xffaab5);
  b.put16(record + 52, 0x44);
  b.put32(record + 24, b.descriptor(11, 0x400, 0x43000));
}

struct run_result {
  std::vector<game::extra_model> car_word, scenery_word;
  uint32_t budget = 0;
  std::vector<qd::cell_check> checks;
  uint8_t pending = 0;
  bool halted = false;
};

run_result run(bool recompiled) {
  course_board b;
  qd::set_lod(b.machine, true);
  const std::vector<uint32_t> entries = write_program(b.machine.images().maincpu);
  b.machine.reset();
  lay_course(b);
  rec::runtime_handle runtime;
  if (recompiled) {
    rec::make_runtime(runtime);
    rec::attach_cpu_to_runtime(runtime, &b.machine.cpu(), "qd_routines");
    rec::hints code_map;
    code_map.entries.insert(entries.begin(), entries.end());
    rec::native_stats stats;
    const bool built = rec::build_native(b.machine.images().maincpu, code_map,
                                         {{0x400000, 0x410000}, {0x500000, 0x540000}}, &stats);
    EXPECT_TRUE(built);
    EXPECT_GE(stats.functions, entries.size());  // the routines run as native code
    b.machine.native_run = [&runtime](int& budget) { rec::run_runtime(runtime, budget); };
  }
  for (int line = 0; line < 40; ++line) b.machine.run_line();
  run_result out;
  const auto& records = b.machine.renderer().observed_lists[0].extra_records;
  if (auto it = records.find(8); it != records.end()) out.car_word = it->second;
  if (auto it = records.find(16); it != records.end()) out.scenery_word = it->second;
  out.budget = b.word_at(results);
  out.checks = b.state().previous_cell_checks;
  out.pending = b.state().scenery_pending;
  out.halted = b.machine.halted();
  if (recompiled) {
    b.machine.native_run = nullptr;
    rec::select_runtime(runtime);
    rec::detach_cpu(&b.machine.cpu());
  }
  return out;
}

std::vector<uint64_t> anchors(const std::vector<game::extra_model>& models) {
  std::vector<uint64_t> out;
  for (const game::extra_model& m : models) out.push_back((uint64_t{m.polygon} << 32) | m.anchor);
  return out;
}

TEST(qd_routines, the_hooks_answer_the_games_own_accesses_interpreted_and_recompiled) {
  const run_result interpreted = run(false);
  ASSERT_FALSE(interpreted.halted);
  // The budget read from the scenery routine with a list pending: no limit.
  EXPECT_EQ(interpreted.budget, 0x7fffffffu);
  EXPECT_TRUE(interpreted.car_word.empty());
  EXPECT_EQ(interpreted.pending, 0);
  EXPECT_TRUE(interpreted.checks.empty());  // the pass used the mask test
  // Every cell but the listed one, rival car 2 (car 1 the game drew), the
  // trackside object and the animated object whose mask bit was clear.
  const std::vector<game::extra_model>& models = interpreted.scenery_word;
  ASSERT_EQ(models.size(), 255u + 3u);
  EXPECT_EQ(models[0].polygon, 0x134u);  // the nearest cell not listed
  EXPECT_EQ(models[255].polygon, 0x212u);
  EXPECT_EQ(models[255].anchor, uint64_t{course_board::car(2)} << 2);
  EXPECT_EQ(models[256].polygon, 0x300u);
  EXPECT_EQ(models[257].polygon, 0x400u);
  EXPECT_EQ(models[257].anchor, uint64_t{record} << 2);

  const run_result recompiled = run(true);
  ASSERT_FALSE(recompiled.halted);
  EXPECT_EQ(recompiled.budget, interpreted.budget);
  EXPECT_EQ(recompiled.pending, interpreted.pending);
  EXPECT_EQ(recompiled.car_word.size(), interpreted.car_word.size());
  EXPECT_EQ(anchors(recompiled.scenery_word), anchors(interpreted.scenery_word));
}

}  // namespace
}  // namespace qd_routines
