// The floating-point unit against an independent black box: qemu-m68k -cpu
// m68040 running the same program, assembled with Debian's
// binutils-m68k-linux-gnu. Each case loads FP0-FP7 with fixed-seed values of
// every class (normal, wide-range, zero, infinity, NaN, denormal, integral
// and half-integral, single-width), picks a rounding mode, runs one
// instruction and stores FP0-FP7, FPSR, D0-D7, A0-A1 and a 32-byte buffer.
//
// Where qemu 7.2 is known to differ, the cases are shaped or the bits left
// out, each for its reason:
//  - FPSR's exception and accrued bytes: qemu never sets them (the core sets
//    them from the software floating point's flags; fpu_test.cpp checks them);
//  - the condition codes after FMOVE to memory or a data register: qemu sets
//    them, the processor leaves them;
//  - the FMOD and FREM quotient byte: qemu's is not the quotient (FMOD of
//    0.1324 by 0.02475 gives 1, not 5); the values agree;
//  - FSGLMUL and FSGLDIV: qemu takes denormal operands as zero and cuts the
//    other operands' significands to 24 bits first, the core rounds the exact
//    result once; the operands here are normal with 24-bit significands;
//  - two NaN operands: qemu returns the source's NaN, the core the
//    destination's; NaNs are only placed so that no dyadic form meets two;
//  - FCMP of two minus infinities: qemu sets Z alone, the processor N and Z;
//  - FMOVEM of several control registers: qemu puts FPIAR lowest and FPCR
//    highest, the processor FPCR lowest; FMOVE.B and FMOVE.W to a data
//    register: qemu writes the whole long conversion;
//  - FDBcc: qemu 7.2 does not run it; extended immediates: the assembler's
//    layout is not the processor's.
// fpu_test.cpp covers all of these, and what qemu cannot decide (packed
// decimal, FMOVECR, sine and cosine), by tables.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qemu_harness.h"
#include "chips/m68k/softfloat/softfloat.h"

namespace qemu_fpu_compare_test {

using m68k_test::bus;
using m68k_test::hex;

constexpr uint32_t slot_bytes = 176;
constexpr uint32_t fpsr_offset = 96;
constexpr uint32_t registers_offset = 100;  // D0-D7, A0, A1
constexpr uint32_t buffer_offset = 140;

// What the 32-byte buffer at A0 holds before the instruction.
enum class buffer_kind { raw, extended, doubles, singles };

struct form {
  std::string body;
  buffer_kind buffer = buffer_kind::raw;
  const char* prelude = "";
  uint32_t fpsr_ignored = 0;  // FPSR bits not compared, beyond the exception bytes
  bool narrow = false;        // operands are normal with 24-bit significands
};

// qemu reports no exceptions: FPSR's exception and accrued bytes stay 0.
constexpr uint32_t exception_bytes = 0x0000FFFF;
// qemu sets the condition codes after FMOVE to memory; the processor leaves
// them.
constexpr uint32_t condition_codes = 0x0F000000;
// qemu's FMOD and FREM quotient byte is not the quotient (FMOD of 0.1324 by
// 0.02475 gives 1, not 5).
constexpr uint32_t quotient_byte = 0x00FF0000;
constexpr uint32_t fpsr_n_bit = 1u << 27, fpsr_z_bit = 1u << 26;

// FScc after FCMP for every condition, then the rest.
const char* const conditions[] = {"f",    "eq",  "ogt", "oge", "olt", "ole", "ogl", "or",
                                  "un",   "ueq", "ugt", "uge", "ult", "ule", "ne",  "t",
                                  "sf",   "seq", "gt",  "ge",  "lt",  "le",  "gl",  "gle",
                                  "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st"};

std::vector<form> all_forms() {
  std::vector<form> forms = {
      // register to register
      {"fadd.x %fp1,%fp0"},
      {"fsub.x %fp2,%fp3"},
      {"fmul.x %fp1,%fp0"},
      {"fdiv.x %fp1,%fp0"},
      {"fsqrt.x %fp1,%fp0"},
      {"fmove.x %fp1,%fp0"},
      {"fabs.x %fp1,%fp0"},
      {"fneg.x %fp1"},
      {"fcmp.x %fp1,%fp0"},
      {"ftst.x %fp0"},
      {"fint.x %fp1,%fp0"},
      {"fintrz.x %fp1,%fp0"},
      {"fgetexp.x %fp1,%fp0"},
      {"fmod.x %fp1,%fp0", buffer_kind::raw, "", quotient_byte},
      {"frem.x %fp1,%fp0", buffer_kind::raw, "", quotient_byte},
      // qemu takes denormal operands of these two as zero and cuts the
      // others' significands to 24 bits before the operation; the core
      // rounds the exact result once
      {"fsglmul.x %fp1,%fp0", buffer_kind::raw, "", 0, true},
      {"fsgldiv.x %fp1,%fp0", buffer_kind::raw, "", 0, true},
      {"fsadd.x %fp1,%fp0"},
      {"fdadd.x %fp1,%fp0"},
      {"fssub.x %fp1,%fp0"},
      {"fdsub.x %fp1,%fp0"},
      {"fsmul.x %fp1,%fp0"},
      {"fdmul.x %fp1,%fp0"},
      {"fsdiv.x %fp1,%fp0"},
      {"fddiv.x %fp1,%fp0"},
      {"fssqrt.x %fp1,%fp0"},
      {"fdsqrt.x %fp1,%fp0"},
      {"fsmove.x %fp1,%fp0"},
      {"fdmove.x %fp1,%fp0"},
      {"fsabs.x %fp1,%fp0"},
      {"fdneg.x %fp1,%fp0"},
      // memory and data-register sources in every format
      {"fadd.s (%a0),%fp0", buffer_kind::singles},
      {"fmul.d 8(%a0),%fp1", buffer_kind::doubles},
      {"fsub.x (%a0),%fp2", buffer_kind::extended},
      {"fmove.x (%a0)+,%fp3", buffer_kind::extended},
      {"fmove.x 12(%a0),%fp4", buffer_kind::extended},
      {"fadd.l (%a0),%fp0"},
      {"fdiv.w 2(%a0),%fp0"},
      {"fmove.b 3(%a0),%fp0"},
      {"fmove.l %d1,%fp4"},
      {"fmove.s %d2,%fp5"},
      {"fmove.w %d3,%fp6"},
      {"fmove.b %d3,%fp7"},
      {"fcmp.d (%a0),%fp0", buffer_kind::doubles},
      {"fmove.d 4(%a0,%d4.l*8),%fp2", buffer_kind::doubles, "and.l #1,%d4"},
      {"fmove.s -(%a1),%fp1", buffer_kind::singles},
      {"fadd.s #0r1.5,%fp0"},
      {"fmul.d #0r-2.75e10,%fp1"},
      {"fmove.l #123456789,%fp2"},
      {"fsub.w #-300,%fp3"},
      // register to memory and data registers
      {"fmove.s %fp0,(%a0)", buffer_kind::raw, "", condition_codes},
      {"fmove.d %fp1,(%a0)+", buffer_kind::raw, "", condition_codes},
      {"fmove.x %fp2,-(%a1)", buffer_kind::raw, "", condition_codes},
      {"fmove.l %fp0,%d0", buffer_kind::raw, "", condition_codes},
      {"fmove.l %fp3,4(%a0)", buffer_kind::raw, "", condition_codes},
      {"fmove.w %fp1,(%a0)", buffer_kind::raw, "", condition_codes},
      {"fmove.b %fp2,3(%a0)", buffer_kind::raw, "", condition_codes},
      {"fmove.s %fp0,%d0", buffer_kind::raw, "", condition_codes},
      {"fmove.d %fp4,8(%a0,%d4.w*8)", buffer_kind::raw, "and.l #1,%d4", condition_codes},
      // register lists and control registers
      {"fmovem.x %fp0/%fp2,-(%a1)"},
      {"fmovem.x %fp1-%fp2,(%a0)"},
      {"fmovem.x %fp3/%fp5,4(%a0)"},
      {"fmovem.x (%a0)+,%fp0/%fp3", buffer_kind::extended},
      {"fmovem.x (%a0),%fp6-%fp7", buffer_kind::extended},
      {"fmove.l %fpcr,%d0"},
      {"fmove.l %d1,%fpcr\n fadd.x %fp1,%fp0", buffer_kind::raw, "and.l #0x30,%d1"},
      {"fmove.l (%a0),%fpsr", buffer_kind::raw, "and.l #0x0F000000,(%a0)"},
      // branches and set-on-condition to memory
      {"fcmp.x %fp1,%fp0\n fbeq 1f\n moveq #1,%d0\n1:"},
      {"fcmp.x %fp1,%fp0\n fbogt 1f\n moveq #1,%d0\n1:"},
      {"fcmp.x %fp1,%fp0\n fbult 1f\n moveq #1,%d0\n1:"},
      {"fcmp.x %fp1,%fp0\n fbun 1f\n moveq #1,%d0\n1:"},
      {"ftst.x %fp0\n fbngle.l 1f\n moveq #1,%d0\n1:"},
      {"ftst.x %fp0\n fsne (%a0)"},
      {"fcmp.x %fp1,%fp0\n fsgt 3(%a0)"},
      {"fcmp.x %fp1,%fp0\n fsule -(%a1)"},
  };
  for (const char* c : conditions)
    forms.push_back({std::string("fcmp.x %fp1,%fp0\n fs") + c + " %d0"});
  return forms;
}

constexpr int instances_per_form = 6;

// A value of a random class, as the register image.
sf_extended random_value(std::mt19937& random, bool narrow = false, bool nan = true) {
  sf_state s;
  const uint16_t sign = (random() & 1) ? 0x8000 : 0;
  const uint64_t bits = (uint64_t{random()} << 32) | random();
  uint32_t kind = random() % 12;
  if (narrow && (kind < 4 || kind == 8 || kind >= 10)) kind = 9;
  if (!nan && kind == 6) kind = 5;
  switch (kind) {
    case 0:
    case 1:
    case 2:
      return {static_cast<uint16_t>(sign | (0x3FFF - 20 + random() % 41)),
              bits | (uint64_t{1} << 63)};
    case 3:
      return {static_cast<uint16_t>(sign | (1 + random() % 0x7FFE)), bits | (uint64_t{1} << 63)};
    case 4:
      return {sign, 0};
    case 5:
      return {static_cast<uint16_t>(sign | 0x7FFF), uint64_t{1} << 63};
    case 6:
      return {static_cast<uint16_t>(sign | 0x7FFF), (uint64_t{3} << 62) | (bits >> 2)};
    case 7: {
      // integral and half-integral values
      sf_extended v = sf_int32_to_extended(s, static_cast<int32_t>(random() % 81) - 40);
      return sf_extended_div(s, v, sf_int32_to_extended(s, 2));
    }
    case 8:
      return {sign, bits >> (1 + random() % 60)};
    case 9:
      return {static_cast<uint16_t>(sign | (0x3FFF - 10 + random() % 21)),
              (bits | (uint64_t{1} << 63)) & ~((uint64_t{1} << 40) - 1)};
    case 10:
      // around the int32 range
      return {static_cast<uint16_t>(sign | (0x3FFF + 30 + random() % 3)),
              bits | (uint64_t{1} << 63)};
    default:
      return {static_cast<uint16_t>(sign | (0x3FFF + random() % 64)), bits | (uint64_t{1} << 63)};
  }
}

void emit_extended(std::ostringstream& out, sf_extended v) {
  out << " .long " << hex(uint32_t{v.sign_exponent} << 16) << "," << hex(v.significand >> 32) << ","
      << hex(static_cast<uint32_t>(v.significand)) << "\n";
}

void emit_buffer(std::ostringstream& out, buffer_kind kind, std::mt19937& random) {
  sf_state s;
  switch (kind) {
    case buffer_kind::raw:
      out << " .byte ";
      for (int b = 0; b < 32; ++b) out << (b ? "," : "") << (random() & 0xFF);
      out << "\n";
      return;
    case buffer_kind::extended:
      emit_extended(out, random_value(random, false, false));
      emit_extended(out, random_value(random, false, false));
      out << " .long " << hex(random()) << "," << hex(random()) << "\n";
      return;
    case buffer_kind::doubles:
      for (int i = 0; i < 4; ++i) {
        const uint64_t d = sf_extended_to_double(s, random_value(random, false, false));
        out << " .long " << hex(d >> 32) << "," << hex(static_cast<uint32_t>(d)) << "\n";
      }
      return;
    case buffer_kind::singles:
      for (int i = 0; i < 8; ++i) {
        out << " .long " << hex(sf_extended_to_single(s, random_value(random, false, false)))
            << "\n";
      }
      return;
  }
}

struct built_program {
  std::string source;
  std::vector<const form*> case_forms;
  std::vector<std::string> inputs;  // FP0 and FP1 before the instruction, for the reports
};

built_program write_program(const std::vector<form>& forms) {
  built_program built;
  std::mt19937 random(0x68040);
  std::ostringstream text;
  std::ostringstream data;
  text << " .text\n .globl _start\n_start:\n";
  int index = 0;
  for (const form& f : forms) {
    for (int instance = 0; instance < instances_per_form; ++instance, ++index) {
      const std::string slot = "slot_" + std::to_string(index);
      text << " lea " << slot << "+" << buffer_offset << ",%a0\n";
      text << " lea " << slot << "+" << buffer_offset + 32 << ",%a1\n";
      for (int r = 0; r < 8; ++r) text << " move.l #" << hex(random()) << ",%d" << r << "\n";
      text << " fmovem.x in_" << index << ",%fp0-%fp7\n";
      text << " fmove.l #0,%fpsr\n";
      const uint32_t mode = random() & 3;
      text << " fmove.l #" << (mode << 4) << ",%fpcr\n";
      text << " " << f.prelude << "\n";
      text << " " << f.body << "\n";
      text << " fmove.l %fpsr," << slot << "+" << fpsr_offset << "\n";
      text << " fmove.l #0,%fpcr\n";
      text << " fmovem.x %fp0-%fp7," << slot << "\n";
      text << " movem.l %d0-%d7/%a0-%a1," << slot << "+" << registers_offset << "\n";
      data << "in_" << index << ":\n";
      std::ostringstream first_two;
      for (int r = 0; r < 8; ++r) {
        // NaNs only in the even registers, so no dyadic form meets two
        const sf_extended v = random_value(random, f.narrow, r % 2 == 0);
        emit_extended(data, v);
        if (r < 2)
          first_two << " fp" << r << "=" << hex(v.sign_exponent) << ":" << hex(v.significand >> 32)
                    << ":" << hex(static_cast<uint32_t>(v.significand));
      }
      built.inputs.push_back(first_two.str() + " mode " + std::to_string(mode));
      data << slot << ":\n .fill " << buffer_offset << ",1,0\n";
      emit_buffer(data, f.buffer, random);
      data << " .fill " << slot_bytes - buffer_offset - 32 << ",1,0\n";
      built.case_forms.push_back(&f);
    }
  }
  // The inputs follow the slots, so that `slots` to `slots_end` is only them.
  std::ostringstream slots_only;
  built.source = text.str() + m68k_test::qemu_program_end + " .data\n .align 4\n";
  // Slots and inputs are interleaved above; split them into two sections.
  std::istringstream lines(data.str());
  std::ostringstream inputs;
  bool in_input = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("in_", 0) == 0) in_input = true;
    if (line.rfind("slot_", 0) == 0) in_input = false;
    (in_input ? inputs : slots_only) << line << "\n";
  }
  built.source += inputs.str() + "slots:\n" + slots_only.str() + "slots_end:\n";
  return built;
}

std::string describe(const std::string& bytes, uint32_t base, uint32_t from, uint32_t count) {
  std::ostringstream out;
  out << std::hex;
  for (uint32_t i = 0; i < count; ++i) {
    out << ((static_cast<uint8_t>(bytes[base + from + i]) >> 4) & 15)
        << (static_cast<uint8_t>(bytes[base + from + i]) & 15);
  }
  return out.str();
}

TEST(m68k_qemu_fpu, fpu_forms_agree_with_qemu_m68040) {
  // The set-up script installs both tools, so a missing one is a fault of
  // the machine the tests run on, not a reason to pass.
  ASSERT_TRUE(m68k_test::tool_exists("qemu-m68k"))
      << "qemu-m68k is missing (Debian package qemu-user; scripts/setup.sh installs it)";
  ASSERT_TRUE(m68k_test::tool_exists("m68k-linux-gnu-as"))
      << "m68k-linux-gnu-as is missing (Debian package binutils-m68k-linux-gnu)";
  const std::vector<form> forms = all_forms();
  const built_program built = write_program(forms);
  const auto result = m68k_test::run_on_qemu_and_core(built.source, "m68040", M68040);
  ASSERT_TRUE(result);

  std::string got(result->expected.size(), '\0');
  for (size_t i = 0; i < got.size(); ++i)
    got[i] = static_cast<char>(bus().peek8(result->slots + i));
  int differing = 0;
  for (size_t c = 0; c < built.case_forms.size(); ++c) {
    const uint32_t base = static_cast<uint32_t>(c * slot_bytes);
    std::ostringstream problems;
    for (uint32_t field = 0; field < slot_bytes; field += 4) {
      const std::string want = describe(result->expected, base, field, 4);
      const std::string have = describe(got, base, field, 4);
      if (field == fpsr_offset) {
        const uint32_t ignored = exception_bytes | built.case_forms[c]->fpsr_ignored;
        const uint32_t w = static_cast<uint32_t>(std::stoul(want, nullptr, 16));
        const uint32_t h = static_cast<uint32_t>(std::stoul(have, nullptr, 16));
        // qemu gives equal minus infinities Z alone; the processor adds N,
        // which no condition reads once Z is set.
        const bool both_equal = (w & h & fpsr_z_bit) != 0;
        if (((w ^ h) & ~ignored & ~(both_equal ? fpsr_n_bit : 0)) == 0) continue;
      }
      if (want != have) problems << " @" << field << " " << want << " got " << have;
    }
    if (!problems.str().empty() && ++differing <= 60) {
      ADD_FAILURE() << built.case_forms[c]->body << " (case " << c << "):" << problems.str()
                    << " from" << built.inputs[c];
    }
  }
  EXPECT_EQ(differing, 0) << "of " << built.case_forms.size() << " cases";
}

}  // namespace qemu_fpu_compare_test
