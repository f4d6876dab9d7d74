// The integer families of the 68020 against an independent black box:
// qemu-m68k -cpu m68020 running the same small program, assembled and linked
// with Debian's binutils-m68k-linux-gnu. Each case loads the registers with
// fixed-seed random values, runs one instruction and stores D0-D7, A0-A6, the
// CCR and its 32-byte memory buffer; qemu writes those slots to its standard
// output, the core leaves them in its memory, and the two must agree byte for
// byte.
//
// Left out, because the core is designed to differ there: BCD digits above
// 9, V of ABCD, SBCD and NBCD and N of NBCD (undefined in the manual), and N
// and Z after a divide overflow (undefined). Left out because qemu differs
// from the measured 68000, whose vectors the core passes: N of ABCD and SBCD,
// and V of ASL on memory (qemu clears it; the processor sets it when bit 15
// changes). Left out because qemu 7.2 lacks them on the 68020: CMP2 and CHK2
// (taken as illegal), PACK and UNPK (a segmentation fault, the register forms
// included), CALLM and RTM; integer_test.cpp covers them by tables. Also no
// exceptions, and no word or long access at an odd address (the board's bus
// forces bit 0 of such addresses to 0).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qemu_harness.h"

namespace qemu_compare_test {

using m68k_test::bus;
using m68k_test::hex;
using m68k_test::tool_exists;
constexpr uint32_t slot_bytes = 96;  // 15 registers, CCR, pad, 32-byte buffer
constexpr uint32_t ccr_offset = 60;  // the CCR word within a slot
constexpr uint32_t buffer_offset = 64;

constexpr uint32_t flag_z = 4, flag_n = 8, flag_v = 2;

// One instruction form: `prelude` runs before the CCR is loaded (to shape the
// operands), `body` is the instruction under test.
struct form {
  const char* body;
  const char* prelude = "";
  uint32_t ccr_undefined = 0;       // CCR bits that are not compared
  uint32_t ccr_undefined_on_v = 0;  // not compared when V ends set
};

const form forms[] = {
    // additions, subtractions, comparisons, logical operations
    {"add.l %d1,%d0"},
    {"addx.w %d1,%d0"},
    {"subx.b %d1,%d0"},
    {"negx.l %d0"},
    {"addx.l -(%a1),-(%a0)", "lea 16(%a0),%a0"},
    {"cmpm.w (%a0)+,(%a1)+"},
    {"cmp.w %d1,%d0"},
    {"cmpa.w %d1,%a2"},
    {"sub.b (%a0)+,%d0"},
    {"eor.l %d1,(%a0)"},
    {"not.w %d0"},
    {"extb.l %d0"},
    {"tst.w %a2"},
    // memory operands through the 68020's addressing, scaled indexes included
    {"add.l 4(%a0,%d1.l*4),%d0", "and.l #3,%d1"},
    {"subq.l #3,8(%a0)"},
    {"addi.b #0x7f,3(%a0)"},
    {"neg.w 6(%a0,%d1.w*2)", "and.l #7,%d1"},
    {"cmpi.w #0x1234,(%a0)", "move.w #0x1234,(%a0)"},
    {"and.w %d1,10(%a0)"},
    {"mulu.w 2(%a0),%d0"},
    {"divu.w 2(%a0,%d1.l*8),%d0", "and.l #1,%d1\n or.w #1,2(%a0,%d1.l*8)", 0, flag_n | flag_z},
    // single bits
    {"bchg %d1,%d0"},
    {"bset %d1,(%a0)"},
    {"btst #5,(%a0)"},
    {"tas (%a0)"},
    // shifts and rotates, counts in a register (taken modulo 64) and immediate
    {"asl.l %d1,%d0"},
    {"asl.b %d1,%d0"},
    {"asr.w %d1,%d0"},
    {"lsr.b %d1,%d0"},
    {"lsl.l %d1,%d0"},
    {"rol.w %d1,%d0"},
    {"ror.l %d1,%d0"},
    {"roxl.b %d1,%d0"},
    {"roxr.l %d1,%d0"},
    {"roxl.w %d1,%d0"},
    {"asl.b #5,%d0"},
    {"roxr.w #7,%d0"},
    {"asl.w (%a0)", "", flag_v},
    {"roxr.w (%a0)"},
    {"ror.w 2(%a0)"},
    // multiply and divide (divisors made nonzero)
    {"mulu.w %d1,%d0"},
    {"muls.w %d1,%d0"},
    {"divu.w %d1,%d0", "or.w #1,%d1", 0, flag_n | flag_z},
    {"divs.w %d1,%d0", "or.w #1,%d1", 0, flag_n | flag_z},
    {"divs.w %d1,%d0", "or.w #1,%d1\n lsr.l #8,%d0", 0, flag_n | flag_z},
    {"mulu.l %d1,%d2:%d0"},
    {"muls.l %d1,%d2:%d0"},
    {"mulu.l %d1,%d0"},
    {"muls.l %d1,%d0"},
    {"muls.l %d1,%d0", "ext.l %d1\n ext.l %d0"},
    {"divu.l %d1,%d2:%d0", "or.l #1,%d1", 0, flag_n | flag_z},
    {"divu.l %d1,%d2:%d0", "lsr.l #4,%d2\n or.l #0x10000000,%d1", 0, flag_n | flag_z},
    {"divs.l %d1,%d2:%d0", "or.l #1,%d1", 0, flag_n | flag_z},
    {"divs.l %d1,%d2:%d0", "asr.l #8,%d2\n or.l #0x04000000,%d1", 0, flag_n | flag_z},
    {"divul.l %d1,%d2:%d0", "or.l #1,%d1", 0, flag_n | flag_z},
    {"divsl.l %d1,%d2:%d0", "or.l #1,%d1", 0, flag_n | flag_z},
    {"divs.l %d1,%d0", "or.l #1,%d1", 0, flag_n | flag_z},
    // decimal arithmetic on valid digits
    {"abcd %d1,%d0", "and.l #0x99999999,%d0\n and.l #0x99999999,%d1", flag_v | flag_n},
    {"sbcd %d1,%d0", "and.l #0x99999999,%d0\n and.l #0x99999999,%d1", flag_v | flag_n},
    {"nbcd %d0", "and.l #0x99999999,%d0", flag_v | flag_n},
    // bit fields: register operands, and memory at even byte addresses
    {"bftst %d0{%d1:%d2}"},
    {"bfextu %d0{%d1:%d2},%d3"},
    {"bfexts %d0{%d1:%d2},%d3"},
    {"bfffo %d0{%d1:%d2},%d3"},
    {"bfchg %d0{%d1:%d2}"},
    {"bfclr %d0{%d1:%d2}"},
    {"bfset %d0{%d1:%d2}"},
    {"bfins %d3,%d0{%d1:%d2}"},
    {"bfextu %d0{#28:#8},%d3"},
    {"bfexts (%a0){%d1:%d2},%d3", "and.l #0x37,%d1"},
    {"bfffo (%a0){%d1:%d2},%d3", "and.l #0x37,%d1"},
    {"bftst (%a0){%d1:%d2}", "and.l #0x37,%d1\n sub.l #16,%d1"},
    {"bfchg (%a0){%d1:%d2}", "and.l #0x37,%d1"},
    {"bfins %d3,(%a0){%d1:%d2}", "and.l #0x37,%d1"},
    {"bfset 2(%a0){#7:#28}"},
    {"bfextu 2(%a0,%d4.w*2){%d1:%d2},%d3", "and.l #0x37,%d1\n and.l #3,%d4"},
    // compare-and-swap and bounds
    {"cas.l %d1,%d2,(%a0)"},
    {"cas.l %d1,%d2,(%a0)", "move.l (%a0),%d1"},
    {"cas.b %d1,%d2,(%a0)+"},
    {"cas2.l %d1:%d3,%d2:%d4,(%a0):(%a1)"},
    {"cas2.w %d1:%d3,%d2:%d4,(%a0):(%a1)", "move.w (%a0),%d1"},
    {"cas2.l %d1:%d3,%d2:%d4,(%a0):(%a1)", "move.l (%a0),%d1\n move.l (%a1),%d3"},
};

constexpr int instances_per_form = 4;

struct built_program {
  std::string source;
  std::vector<uint32_t> ccr_masks;    // bits compared, per case
  std::vector<uint32_t> ccr_masks_v;  // bits compared when V is set
};

built_program write_program() {
  built_program built;
  std::mt19937 random(0x68020);
  std::ostringstream text;
  std::ostringstream slots;
  text << " .text\n .globl _start\n_start:\n";
  int index = 0;
  for (const form& f : forms) {
    for (int instance = 0; instance < instances_per_form; ++instance, ++index) {
      const std::string slot = "slot_" + std::to_string(index);
      text << slot << "_code:\n";
      text << " lea " << slot << "+" << buffer_offset << ",%a0\n";
      text << " lea " << slot << "+" << buffer_offset + 16 << ",%a1\n";
      for (int r = 0; r < 8; ++r) text << " move.l #" << hex(random()) << ",%d" << r << "\n";
      for (int r = 2; r < 7; ++r) text << " move.l #" << hex(random()) << ",%a" << r << "\n";
      text << " " << f.prelude << "\n";
      text << " move.w #" << (random() & 0x1F) << ",%ccr\n";
      text << " " << f.body << "\n";
      text << " move.w %ccr," << slot << "+" << ccr_offset << "\n";
      text << " movem.l %d0-%d7/%a0-%a6," << slot << "\n";
      slots << slot << ":\n .fill " << buffer_offset << ",1,0\n .byte ";
      for (int b = 0; b < 32; ++b) slots << (b ? "," : "") << (random() & 0xFF);
      slots << "\n";
      built.ccr_masks.push_back(0x1F & ~f.ccr_undefined);
      built.ccr_masks_v.push_back(0x1F & ~f.ccr_undefined & ~f.ccr_undefined_on_v);
    }
  }
  text << m68k_test::qemu_program_end << " .data\n .align 4\nslots:\n"
       << slots.str() << "slots_end:\n";
  built.source = text.str();
  return built;
}

TEST(m68k_qemu_integer, integer_forms_agree_with_qemu_m68020) {
  // The set-up script installs both tools, so a missing one is a fault of
  // the machine the tests run on, not a reason to pass.
  ASSERT_TRUE(tool_exists("qemu-m68k"))
      << "qemu-m68k is missing (Debian package qemu-user; scripts/setup.sh installs it)";
  ASSERT_TRUE(tool_exists("m68k-linux-gnu-as"))
      << "m68k-linux-gnu-as is missing (Debian package binutils-m68k-linux-gnu)";

  const built_program built = write_program();
  const auto result = m68k_test::run_on_qemu_and_core(built.source, "m68020", M68020);
  ASSERT_TRUE(result);
  const std::string* const expected = &result->expected;
  const uint32_t slots = result->slots;

  int differing = 0;
  const size_t cases = built.ccr_masks.size();
  for (size_t c = 0; c < cases; ++c) {
    const uint32_t base = static_cast<uint32_t>(c * slot_bytes);
    std::ostringstream problems;
    for (uint32_t i = 0; i < slot_bytes; ++i) {
      const uint32_t want = static_cast<uint8_t>((*expected)[base + i]);
      uint32_t got = bus().peek8(slots + base + i);
      if (i == ccr_offset + 1) {
        const uint32_t mask = (want & flag_v) ? built.ccr_masks_v[c] : built.ccr_masks[c];
        if (((want ^ got) & mask) != 0) problems << " ccr " << hex(want) << " got " << hex(got);
        continue;
      }
      if (want != got) {
        problems << " byte " << i << ": " << hex(want) << " got " << hex(got);
      }
    }
    if (!problems.str().empty() && ++differing <= 20) {
      ADD_FAILURE() << forms[c / instances_per_form].body << " (case " << c
                    << "):" << problems.str();
    }
  }
  EXPECT_EQ(differing, 0) << "of " << cases << " cases";
}

}  // namespace qemu_compare_test
