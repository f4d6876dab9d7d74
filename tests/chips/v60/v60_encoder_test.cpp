// The test assembler: bytes and texts of known encodings, labels.
#include <gtest/gtest.h>

#include "v60_encoder.h"

namespace v60_test {
namespace {

// Checks the assembler against hand-written bytes and text, with no CPU involved. Each table row
// assembles its one instruction while the table is being built, and the loop then only compares
// the finished program with the expected values. A second test builds a two-instruction program to
// check how labels are resolved.
struct encoding_row {
  assembler program;
  std::vector<uint8_t> bytes;
  const char* text;
};

assembler at(uint32_t origin) {
  return assembler(origin);
}

TEST(v60_encoder, KnownEncodingsAndTexts) {
  // Branch and PC-relative displacements count from the start of the instruction: br at 10 to E
  // stores -2, or fe. The jmp from 100 to 180 needs +80, one more than a signed byte holds, so it
  // takes the 16-bit form 80 00.
  encoding_row rows[] = {
      {at(0).op("mov.b", {direct(0x12345678), reg(5)}),
       {0x09, 0x25, 0xf3, 0x78, 0x56, 0x34, 0x12},
       "mov.b   12345678, R5"},
      {at(0x10).branch("br", 0xe), {0x6a, 0xfe}, "br      E"},
      {at(0x1000).loop("dbl", 5, 0xff0), {0xc6, 0x25, 0xf0, 0xff}, "dbl     R5, FF0[PC]"},
      {at(0).op("add.w", {disp(-0x80, 3), indexed(0x10, 3, 2)}),
       {0x84, 0xa0, 0x03, 0x80, 0xc2, 0x03, 0x10},
       "add.w   -80[R3], 10[R3](R2)"},
      {at(0).op("push", {imm(0x1234)}), {0xee, 0xf4, 0x34, 0x12, 0, 0}, "push    #1234"},
      {at(0).op("pop", {autoinc(31)}), {0xe7, 0x9f}, "pop     [SP+]"},
      {at(0x100).op("jmp", {pc_rel(0x180)}), {0xd6, 0xf1, 0x80, 0x00}, "jmp     180[PC]"},
      {at(0).op("rsr"), {0xca}, "rsr"},
      {at(0).op("movea.w", {double_disp(4, -2, 1), reg(2)}),
       {0x44, 0x62, 0x01, 0xfe, 0x04},
       "movea.w 4[-2[R1]], R2"},
      {at(0).op("xch.w", {reg(1), ind(2)}), {0x45, 0x01, 0x62}, "xch.w   R1, [R2]"},
      {at(0).op("inc.b", {direct_deferred_indexed(0x2000, 7)}),
       {0xd9, 0xc7, 0xfb, 0x00, 0x20, 0, 0},
       "inc.b   [2000](R7)"},
      {at(0).op("movcu.b", {ind(3), imm(3), ind(4), reg(5)}),
       {0x58, 0x08, 0x63, 0x03, 0x64, 0x85},
       "movcu.b [R3], #3, [R4], R5"},
      {at(0).op("insbfr", {reg(1), disp(10, 3), imm(3)}),
       {0x5d, 0x58, 0x61, 0x03, 0x0a, 0x03},
       "insbfr  R1, A@[R3], #3"},
      {at(0).op("extbfz", {autoinc(2), reg(7), reg(4)}),
       {0x5d, 0x69, 0x82, 0x87, 0x64},
       "extbfz  @[R2+], R7, R4"},
      {at(0).op("cvt.sw", {imm(0x40200000), reg(2)}),
       {0x5f, 0x21, 0xf4, 0x00, 0x00, 0x20, 0x40, 0x62},
       "cvt.sw  #40200000, R2"},
  };
  for (encoding_row& r : rows) {
    EXPECT_EQ(r.program.bytes(), r.bytes) << r.text;
    // Must be fatal, since the next lines index the first text line.
    ASSERT_EQ(r.program.lines().size(), 1u);
    EXPECT_EQ(r.program.lines()[0].text, r.text);
    EXPECT_EQ(r.program.lines()[0].length, r.bytes.size());
  }
}

TEST(v60_encoder, LabelsFixBranchesBothWays) {
  assembler program(0x100);
  auto loop = program.new_label();
  auto done = program.new_label();
  program.bind(loop);
  // The label has no address yet, so the displacement and the text can only be completed by the
  // later bind.
  program.branch("be", done);
  program.loop("dbr", 1, loop);
  program.bind(done);
  // Forward, 106 - 100 gives 06; backward, 100 - 102 gives -2, stored as fe ff.
  EXPECT_EQ(program.bytes(), (std::vector<uint8_t>{0x64, 0x06, 0xc6, 0xa1, 0xfe, 0xff}));
  EXPECT_EQ(program.lines()[0].text, "be      106");
  EXPECT_EQ(program.lines()[1].text, "dbr     R1, 100[PC]");
}

}  // namespace
}  // namespace v60_test
