// The analysis of small encoded programs: kinds and targets, the edges'
// cleaning between the two walks, and how functions are formed.
#include <gtest/gtest.h>

#include <algorithm>

#include "chips/rec/analysis.h"
#include "rec_machine.h"
#include "v60_encoder.h"

namespace rec_analysis_test {

using namespace v60_test;

constexpr uint32_t origin = 0x1000;

// Zero-filled image of 16 MB with each program copied to its own origin. Where two programs
// overlap, the later one in the list wins. The copy has no bounds check, so a program must end
// inside the image.
std::vector<unsigned char> image_with(std::initializer_list<const assembler*> programs) {
  std::vector<unsigned char> image(0x1000000, 0);
  image[0xfffff0] = 0xca;  // rsr at the reset address, so that empty memory is not walked
  for (const assembler* p : programs) {
    std::copy(p->bytes().begin(), p->bytes().end(), image.begin() + p->origin());
  }
  return image;
}

// Passes an empty list of decode ranges. A test that needs to limit the walk calls rec::analyse
// itself, as DecodeRangesLimitTheWalk does.
rec::analysis analyse(const std::vector<unsigned char>& image, const rec::hints& h) {
  return rec::analyse(image, h, true, {});
}

// The pointer leads into `a.functions`, so it is good only while that analysis lives. An entry
// that formed no function gives nullptr, which several tests expect as the right result.
const rec::function* function_at(const rec::analysis& a, uint32_t entry) {
  for (const rec::function& f : a.functions) {
    if (f.entry == entry) return &f;
  }
  return nullptr;
}

bool contains(const rec::function& f, uint32_t pc) {
  return std::find(f.instructions.begin(), f.instructions.end(), pc) != f.instructions.end();
}

// Row i of the table belongs to the i-th instruction the assembler was given, so an instruction
// added above needs its row at the same place below.
TEST(rec_analysis_test, KindsAndTargetsOfEachTransfer) {
  assembler a(origin);
  a.branch("bsr", 0x1800);
  a.op("call", {direct(0x1900), imm(0)});
  a.op("jsr", {pc_rel(0x1a00)});
  a.branch("be", 0x1000);
  a.branch("bne", 0x1200);
  a.loop("dbne", 3, 0x1000);
  a.op("trap", {imm(3)});
  a.op("add.w", {reg(1), reg(2)});
  a.op("jmp", {ind(3)});
  rec::hints h;
  h.entries.insert(origin);
  std::vector<unsigned char> image = image_with({&a});
  // Each target outside the program gets a one-byte return, so that the walk ends there and does
  // not run on into the zero bytes. 0x1000 needs none, as it is the program's own start.
  for (uint32_t target : {0x1200, 0x1800, 0x1900, 0x1a00}) image[target] = 0xca;  // rsr
  rec::analysis result = analyse(image, h);
  struct expected {
    rec::flow_kind kind;
    std::vector<uint32_t> targets;
  };
  const expected table[] = {
      {rec::flow_kind::call, {0x1800}},   {rec::flow_kind::call, {0x1900}},
      {rec::flow_kind::call, {0x1a00}},   {rec::flow_kind::branch, {0x1000}},
      {rec::flow_kind::branch, {0x1200}}, {rec::flow_kind::branch, {0x1000}},
      {rec::flow_kind::call, {}},         {rec::flow_kind::normal, {}},
      {rec::flow_kind::jump, {}},
  };
  // A fatal check, because the loop uses one index for both lists.
  ASSERT_EQ(a.lines().size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    const auto& line = a.lines()[i];
    // The lookup throws when nothing was decoded at the address, so a skipped instruction fails
    // the test as well.
    const rec::instruction& insn = result.instructions.at(line.address);
    EXPECT_EQ(insn.kind, table[i].kind) << line.text;
    EXPECT_EQ(insn.targets, table[i].targets) << line.text;
    EXPECT_EQ(insn.length, line.length) << line.text;
    EXPECT_EQ(insn.text, line.text);
  }
  // Call targets are entries of their own.
  EXPECT_NE(function_at(result, 0x1800), nullptr);
  EXPECT_NE(function_at(result, 0x1a00), nullptr);
  EXPECT_NE(function_at(result, 0xfffff0), nullptr);  // the reset address is an entry
}

// The hints hold four source and target pairs, and only the one from the jump to 0x1100 may be
// left. Each of the others is dropped for its own reason: a source that is not an indirect
// transfer, a target that is the next instruction anyway, and a source where nothing was decoded.
TEST(rec_analysis_test, EdgesAreCleanedBetweenTheWalks) {
  assembler a(origin);
  a.op("add.w", {reg(1), reg(2)});  // 1000: normal, its edge goes
  uint32_t jump = a.here();
  a.op("jmp", {ind(3)});  // an edge to its own fall-through and to 1100
  uint32_t fall_through = a.here();
  a.op("rsr");
  assembler only_by_dropped(0x1200);
  only_by_dropped.op("rsr");
  assembler hinted(0x1100);
  hinted.op("rsr");
  rec::hints h;
  h.entries.insert(origin);
  // This edge is the only way to 0x1200. Once it is dropped, the second walk no longer gets there,
  // so the instruction must be absent from the result.
  h.edges[origin] = {0x1200};
  h.edges[jump] = {fall_through, 0x1100};
  h.edges[0x1300] = {0x1400};  // no instruction there
  rec::analysis result = analyse(image_with({&a, &only_by_dropped, &hinted}), h);
  EXPECT_EQ(result.edges, (std::map<uint32_t, std::set<uint32_t>>{{jump, {0x1100}}}));
  EXPECT_EQ(result.instructions.count(0x1200), 0u) << "decoded only by the first walk";
  EXPECT_EQ(result.instructions.at(jump).hinted_targets, std::vector<uint32_t>{0x1100});
  const rec::function* f = function_at(result, origin);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(contains(*f, 0x1100));
  // The jump does not continue to the next instruction by itself, and the edge that led there is
  // gone, so the return after it belongs to no path of this function.
  EXPECT_FALSE(contains(*f, fall_through));

  rec::hints only_fall_through;
  only_fall_through.entries.insert(origin);
  only_fall_through.edges[jump] = {fall_through};
  // When the last target of a source is dropped, the source goes too: the map must be empty, not
  // hold a jump with an empty set.
  EXPECT_TRUE(analyse(image_with({&a}), only_fall_through).edges.empty());
}

// A call into the middle of a function makes a second function there, and the two list the same
// instructions. Code is not split between them: each holds all that its own entry reaches.
TEST(rec_analysis_test, FunctionsShareCodeAndStartWithTheirEntry) {
  assembler a(origin);
  auto back = a.new_label(), inner_label = a.new_label();
  a.bind(back);
  a.op("add.w", {reg(1), reg(2)});
  const uint32_t inner = a.here();
  a.bind(inner_label);
  a.op("add.w", {reg(3), reg(4)});
  a.branch("bne", back);
  a.op("rsr");
  // Near the end of the low area: its branch leads out of the decoded areas.
  constexpr uint32_t caller_origin = 0xff000;
  assembler caller(caller_origin);
  caller.op("jsr", {direct(inner)});  // into the middle of the first function
  caller.branch("be", 0x100010);
  caller.op("rsr");
  rec::hints h;
  h.entries = {origin, caller_origin};
  rec::analysis result = analyse(image_with({&a, &caller}), h);
  const rec::function* inner_function = function_at(result, inner);
  ASSERT_NE(inner_function, nullptr);
  // The entry comes first even though `origin`, a lower address, is in the same list. The list can
  // therefore not be taken as sorted by address.
  EXPECT_EQ(inner_function->instructions.front(), inner);
  EXPECT_TRUE(contains(*inner_function, origin)) << "through the branch back";
  const rec::function* outer = function_at(result, origin);
  ASSERT_NE(outer, nullptr);
  EXPECT_TRUE(contains(*outer, inner));
  const rec::function* calling = function_at(result, caller_origin);
  ASSERT_NE(calling, nullptr);
  // The jsr, the branch and the return. The called code stays out of the caller's list, and the
  // branch to 0x100010 adds nothing.
  EXPECT_EQ(calling->instructions.size(), 3u);
  EXPECT_EQ(result.instructions.count(0x100010), 0u);
}

TEST(rec_analysis_test, ProfiledCodeIsDecodedButNoFunction) {
  assembler a(0x200000);
  a.op("add.w", {reg(1), reg(2)}).op("rsr");
  rec::hints h;
  // A profiled address is a place to start decoding from, but unlike one in `entries` it does not
  // make a function.
  h.profiled_pcs.insert(0x200000);
  rec::analysis result = analyse(image_with({&a}), h);
  EXPECT_EQ(result.instructions.count(0x200000), 1u);
  EXPECT_EQ(function_at(result, 0x200000), nullptr);
}

TEST(rec_analysis_test, DecodeRangesLimitTheWalk) {
  assembler a(0x400000);
  a.op("add.w", {reg(1), reg(2)});
  a.branch("br", 0x1000);
  rec::hints h;
  h.entries.insert(0x400000);
  // The range covers both instructions but neither the branch's target nor the reset address. That
  // leaves one function, where the unlimited analyses also have one at 0xfffff0.
  rec::analysis result = rec::analyse(image_with({&a}), h, true, {{0x400000, 0x400010}});
  ASSERT_EQ(result.functions.size(), 1u);
  EXPECT_EQ(result.functions[0].instructions.size(), 2u);
  EXPECT_EQ(result.instructions.count(0x1000), 0u);
  EXPECT_EQ(result.instructions.count(0xfffff0), 0u);
}

TEST(rec_analysis_test, UndecodableBytesEndAFunction) {
  assembler a(origin);
  a.op("add.w", {reg(1), reg(2)});
  const uint32_t bad = a.here();
  // Zero bytes follow the opcode because unknown_opcode() tries each candidate with zeros after
  // it.
  a.raw({rec_test::unknown_opcode(), 0, 0, 0});
  rec::hints h;
  // `bad` is hinted as an entry too, to show that a hint does not force a function: the
  // instruction is recorded with kind bad, and the function before it ends at its last decodable
  // instruction.
  h.entries = {origin, bad};
  rec::analysis result = analyse(image_with({&a}), h);
  EXPECT_EQ(result.instructions.at(bad).kind, rec::flow_kind::bad);
  ASSERT_NE(function_at(result, origin), nullptr);
  EXPECT_EQ(function_at(result, origin)->instructions, std::vector<uint32_t>{origin});
  EXPECT_EQ(function_at(result, bad), nullptr);
}

}  // namespace rec_analysis_test
